#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ControlGUI;
class DisplayOptionsGUI;
class DisplayWindow;
class GLRenderer;
class GUIComponent;
class OpticalFlowImage;
class PipelineManager;
class SaverOptionsGUI;
class SourceChooserGUI;
class StatsGUI;
struct GLFWwindow;

// Registered before glfwInit: logs "glfw error <code>: <description>" and ends the process
// with status 1, except for the two refusals the window expects while it looks for a
// context (no OpenGL 4.6, no 4-sample framebuffer), which it handles itself.
void glfw_error_callback(int error, const char* description);

// OpenGL debug output (synchronous, so it runs on the thread of the failing call): five log
// lines per message, none for the ids 131169, 131185, 131204 and 131218.
void gl_debug_message_callback(unsigned source, unsigned type, unsigned id, unsigned severity, int length,
                               const char* message, const void* user);

// The main window: one GLFW window with an OpenGL core debug context, a Dear ImGui context,
// the fixed tiled layout of the panels, and the frame loop that runs on the main thread
// until the window is closed.
class GUIWindow {
public:
    // Window, context, ImGui, fonts and icon. Throws std::runtime_error "failed to init glfw".
    GUIWindow(int width, int height);
    ~GUIWindow();
    GUIWindow(const GUIWindow&) = delete;
    GUIWindow& operator=(const GUIWindow&) = delete;

    void create_components(std::shared_ptr<GLRenderer> renderer, std::shared_ptr<PipelineManager> pipeline_manager);
    // The frame loop; returns when the window is closed, after ImGui and GLFW are shut down.
    void run();

    // The loop for at most `frames` frames, without the shut-down that run does after it;
    // false once the window has been asked to close. For harnesses that drive the window.
    bool run_frames(uint64_t frames);
    // Called every frame between the back-ends' new frame and ImGui::NewFrame: where a
    // harness sets the mouse and wheel in ImGui's IO.
    std::function<void()> on_input;
    // Called every frame after everything is drawn, before the buffers are swapped.
    std::function<void()> on_drawn;
    uint64_t frames_drawn = 0;
    // Draws every pass of the loop. Otherwise a pass draws only after input or window events
    // (and a few frames to settle), when a new picture has arrived, or when 250 ms have
    // passed; a harness that feeds ImGui's IO itself sets this.
    bool redraw_every_frame = false;
    // Input and window events seen so far (each one asks for a redraw).
    static uint64_t window_events();

    // Rectangles of the fixed layout, in ImGui screen coordinates.
    struct Rect {
        float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    };
    struct Layout {
        Rect top;          // "Control"
        Rect middle_left;  // "Display Options", "Stats", "About"
        Rect bottom_left;  // "Image Source", "Settings", "Saving"
        Rect right;        // "Display"
    };
    // Left column 0.2 of the width: its upper half split 0.3 (top) to 0.7 (middle-left), its
    // lower half the bottom-left node; the right 0.8 of the width.
    static Layout compute_layout(float x, float y, float width, float height);
    // Brings a window that shares its place with others to the front of its tabs.
    void select_tab(const std::string& title);

    // The font scale: the content scale times MORVALEN_FONT_SCALE (its text, or null when
    // unset). A text that is not a number, or a number outside 0 < n <= 8, is logged and the
    // content scale is used alone.
    static float font_scale(float content_scale, const char* variable);

    // OpenGL version and samples of the context that was created.
    int gl_major = 0;
    int gl_minor = 0;
    int samples = 0;
    // The least time between two drawn frames: one refresh of the monitor (60 Hz when unknown).
    std::chrono::nanoseconds frame_interval{16666667};

    GLFWwindow* window = nullptr;
    std::string ini_path;
    bool build_layout = true;
    std::shared_ptr<PipelineManager> pipeline_manager;
    std::shared_ptr<GLRenderer> renderer;
    std::shared_ptr<DisplayWindow> display_window;
    std::shared_ptr<SourceChooserGUI> source_chooser;
    std::shared_ptr<ControlGUI> control;
    std::shared_ptr<DisplayOptionsGUI> display_options;
    std::shared_ptr<StatsGUI> stats;
    std::shared_ptr<SaverOptionsGUI> saver_options;
    std::vector<std::shared_ptr<GUIComponent>> settings_components;

private:
    // One place of the layout and the windows it shows as tabs (one without a tab bar).
    struct Node {
        std::vector<std::string> titles;
        size_t selected = 0;
    };

    void create_window(int width, int height);
    void draw_frame();
    bool needs_redraw();
    void wait_for_next_frame();
    void automatic_stop();
    void draw_layout();
    void draw_node(Node& node, const Rect& rect, const std::function<void(const std::string&)>& draw_window);
    void draw_window_content(const std::string& title);
    void draw_settings();
    void draw_about();
    void shutdown();

    std::vector<Node> nodes;
    std::chrono::steady_clock::time_point last_frame_start;
    std::chrono::steady_clock::time_point last_draw;
    uint64_t drawn_events = 0;
    int settle_frames = 0;
    std::weak_ptr<OpticalFlowImage> last_drawn_frame;
    bool has_last_frame = false;
    bool shut_down = false;
};
