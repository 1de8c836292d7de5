/*
 * Opens the GLFW window with an OpenGL core context, sets up Dear ImGui in it and runs the loop
 * that draws the program's panels around the camera picture. The constructor makes the window,
 * context and fonts, and create_components then supplies the panels; until that call the tiles are
 * drawn empty. Each pass of draw_frame waits for its turn, handles events, stops a finished
 * source, fetches the newest picture and draws only if needs_redraw agrees. GLFW callbacks share
 * event_count with that decision, and create_window shares the refusal variables with the error
 * callback. shutdown takes everything down in reverse order and must run while the context still
 * exists.
 */
#include <glad/gl.h>
// glad first: it must be the only OpenGL header.
#include "gui/GUIWindow.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "CheckError.h"
#include "Dialog.h"
#include "FileImageSource.h"
#include "GLRenderer.h"
#include "Log.h"
#include "Pipeline.h"
#include "PipelineManager.h"
#include "Resources.h"
#include "StopSignals.h"
#include "gui/ControlGUI.h"
#include "gui/DisplayOptionsGUI.h"
#include "gui/DisplayWindow.h"
#if MORVALEN_HAVE_NEOAPI
#include "gui/NeoAPIControlGUI.h"
#endif
#include "gui/PostProcessGUI.h"
#include "gui/PreProcessGUI.h"
#include "gui/SaverOptionsGUI.h"
#include "gui/SourceChooserGUI.h"
#include "gui/StatsGUI.h"

namespace {

constexpr const char* display_name = "Morvalen";
constexpr const char* version = "1.0";

// While the window looks for a context it can have, GLFW's refusal of a version or of a
// framebuffer format is an answer, not a failure: the callback records it here instead.
bool expecting_refusal = false;
// Zero means that no refusal was reported; create_window clears it before each attempt, so a value
// left by an earlier one cannot choose a fallback.
int refused_error = 0;
std::string refused_description;

// A value outside the cases still gives a line, so each message that is logged has its source,
// type and severity lines.
const char* debug_source_line(GLenum source) {
    switch (source) {
    case GL_DEBUG_SOURCE_API: return "Source: API";
    case GL_DEBUG_SOURCE_WINDOW_SYSTEM: return "Source: Window System";
    case GL_DEBUG_SOURCE_SHADER_COMPILER: return "Source: Shader Compiler";
    case GL_DEBUG_SOURCE_THIRD_PARTY: return "Source: Third Party";
    case GL_DEBUG_SOURCE_APPLICATION: return "Source: Application";
    case GL_DEBUG_SOURCE_OTHER: return "Source: Other";
    default: return "Source: Unknown";
    }
}

const char* debug_type_line(GLenum type) {
    switch (type) {
    case GL_DEBUG_TYPE_ERROR: return "Type: Error";
    case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR: return "Type: Deprecated Behaviour";
    case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR: return "Type: Undefined Behaviour";
    case GL_DEBUG_TYPE_PORTABILITY: return "Type: Portability";
    case GL_DEBUG_TYPE_PERFORMANCE: return "Type: Performance";
    case GL_DEBUG_TYPE_OTHER: return "Type: Other";
    case GL_DEBUG_TYPE_MARKER: return "Type: Marker";
    case GL_DEBUG_TYPE_PUSH_GROUP: return "Type: Push Group";
    case GL_DEBUG_TYPE_POP_GROUP: return "Type: Pop Group";
    default: return "Type: Default";
    }
}

const char* debug_severity_line(GLenum severity) {
    switch (severity) {
    case GL_DEBUG_SEVERITY_HIGH: return "Severity: high";
    case GL_DEBUG_SEVERITY_MEDIUM: return "Severity: medium";
    case GL_DEBUG_SEVERITY_LOW: return "Severity: low";
    case GL_DEBUG_SEVERITY_NOTIFICATION: return "Severity: notification";
    default: return "Severity: unknown";
    }
}

// Has the calling convention and GL types that the driver needs in a callback, and passes
// everything on to the function below, which is declared with plain integer types.
void GLAPIENTRY debug_message_entry(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                    const GLchar* message, const void* user) {
    gl_debug_message_callback(source, type, id, severity, length, message, user);
}

// Every input or window event counts here; a frame is drawn again when the count moved.
uint64_t event_count = 0;

// These drop their arguments because needs_redraw only compares the count with the one it stored
// in drawn_events. They run while GLFW processes events, in glfwPollEvents or
// glfwWaitEventsTimeout.
void count_cursor(GLFWwindow*, double, double) { ++event_count; }
void count_button(GLFWwindow*, int, int, int) { ++event_count; }
void count_scroll(GLFWwindow*, double, double) { ++event_count; }
void count_key(GLFWwindow*, int, int, int, int) { ++event_count; }
void count_char(GLFWwindow*, unsigned) { ++event_count; }
// Serves both the focus and the cursor-enter callback, as both pass a window and one int.
void count_flag(GLFWwindow*, int) { ++event_count; }
void count_size(GLFWwindow*, int, int) { ++event_count; }
void count_refresh(GLFWwindow*) { ++event_count; }

// After an event ImGui needs a few frames to settle (hover, focus, opening nodes); without
// events or new pictures the window is still redrawn this often (statistics, choosers).
constexpr int settle_frames_after_event = 4;
// With no other reason to draw, this comes to about four frames a second.
constexpr std::chrono::milliseconds keep_alive{250};

// The tiled windows stay where the layout puts them.
constexpr ImGuiWindowFlags tile_flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus;

}  // namespace

// Has two outcomes: while create_window has set expecting_refusal, a version or format refusal is
// stored and control goes back to GLFW; any other error is logged and ends the process. std::exit
// does not unwind the stack, so the destructors of local objects up the call chain do not run.
void glfw_error_callback(int error, const char* description) {
    if (expecting_refusal && (error == GLFW_VERSION_UNAVAILABLE || error == GLFW_FORMAT_UNAVAILABLE)) {
        refused_error = error;
        // Copied into a string because GLFW's text is valid only until the callback returns, while
        // create_window may need it later.
        refused_description = description != nullptr ? description : "";
        return;
    }
    LogLine() << "glfw error " << error << ": " << (description != nullptr ? description : "");
    std::exit(1);
}

void gl_debug_message_callback(unsigned source, unsigned type, unsigned id, unsigned severity, int length,
                               const char* message, const void*) {
    // Driver chatter: buffer placement, shader recompilation and the like.
    if (id == 131169 || id == 131185 || id == 131204 || id == 131218) {
        return;
    }
    // A length of zero or more gives the exact number of characters, so the text need not end in a
    // null character; a negative length means that it does. A null message is logged as empty
    // text.
    const std::string text = message == nullptr ? std::string()
                             : length >= 0      ? std::string(message, static_cast<size_t>(length))
                                                : std::string(message);
    LogLine() << "---------------";
    LogLine() << "Debug message (" << id << "): " << text;
    LogLine() << debug_source_line(source);
    LogLine() << debug_type_line(type);
    LogLine() << debug_severity_line(severity);
}

// Returns the factor for the font size: the monitor's scale times the variable's number. A scale
// of 1.5 with "2" gives 3; an unset variable or one that is refused leaves 1.5.
float GUIWindow::font_scale(float content_scale, const char* variable) {
    if (variable == nullptr) {
        return content_scale;
    }
    // The whole text must be the number: "1.5x" or "" is a mistake, not 1.5 or 0.
    errno = 0;
    char* end = nullptr;
    const float factor = std::strtof(variable, &end);
    // strtof leaves end at the start if it read nothing, and at the first character it could not
    // use otherwise; for "1.5x" that is the x. ERANGE catches numbers too large or too small for a
    // float.
    const bool number = end != variable && *end == '\0' && errno != ERANGE;
    // strtof also accepts "inf" and "nan". A NaN fails both comparisons, so only isfinite keeps it
    // out.
    if (!number || !std::isfinite(factor) || factor <= 0.0f || factor > 8.0f) {
        LogLine() << "MORVALEN_FONT_SCALE \"" << variable << "\" is not a number above 0 and at most 8; "
                  << "the fonts use the monitor's content scale " << content_scale << " alone";
        return content_scale;
    }
    return content_scale * factor;
}

// Splits the viewport into three tiles on the left and one on the right. Sizes are rounded down
// and the last tile of each direction takes the remainder, so no gap or overlap appears. For 1683
// by 1051 the left column is 336 wide and the right tile 1347; the heights are 158, 367 and 526,
// which add up to 1051.
GUIWindow::Layout GUIWindow::compute_layout(float x, float y, float width, float height) {
    const float left_width = std::floor(width * 0.2f);
    const float upper_height = std::floor(height * 0.5f);
    const float middle_height = std::floor(upper_height * 0.7f);
    const float top_height = upper_height - middle_height;
    Layout layout;
    layout.top = {x, y, left_width, top_height};
    layout.middle_left = {x, y + top_height, left_width, middle_height};
    layout.bottom_left = {x, y + upper_height, left_width, height - upper_height};
    layout.right = {x + left_width, y, width - left_width, height};
    return layout;
}

GUIWindow::GUIWindow(int width, int height) {
    // GLFW allows this before glfwInit, so an error during initialisation already reaches the
    // callback, which logs it and exits. The exception below is for a failure that came without a
    // report.
    glfwSetErrorCallback(glfw_error_callback);
    if (glfwInit() == GLFW_FALSE) {
        throw std::runtime_error("failed to init glfw");
    }
    create_window(width, height);
    // The context must be current before GLAD loads the function pointers, and before any GL call
    // that follows.
    glfwMakeContextCurrent(window);

    if (gladLoadGL(glfwGetProcAddress) == 0) {
        LogLine() << "Failed to initialize GLAD";
        std::exit(1);
    }
    const GLubyte* renderer_name = CHECK_GL(glGetString(GL_RENDERER));
    LogLine() << "OpenGL Renderer: " << (renderer_name != nullptr ? reinterpret_cast<const char*>(renderer_name) : "");
    CHECK_GL(glGetIntegerv(GL_MAJOR_VERSION, &gl_major));
    CHECK_GL(glGetIntegerv(GL_MINOR_VERSION, &gl_minor));

    CHECK_GL(glEnable(GL_DEBUG_OUTPUT));
    // Makes the driver call back on the thread of the offending GL call and before that call
    // returns, so a breakpoint in the callback shows where the message came from.
    CHECK_GL(glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS));
    CHECK_GL(glDebugMessageCallback(debug_message_entry, nullptr));
    // A count of zero with no ids selects whole groups, here messages of every source, type and
    // severity. Unwanted ids are dropped later, in gl_debug_message_callback.
    CHECK_GL(glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE));

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;

    // ImGui keeps the pointer and not a copy of the text, so the string is a member: it must stay
    // unchanged until shutdown has destroyed the ImGui context, which may still write the file.
    ini_path = (config_directory() / "imgui.ini").string();
    io.IniFilename = ini_path.c_str();

    ImGui::StyleColorsDark();

    // Installed first: ImGui's back-end passes the events it handles on to them.
    glfwSetCursorPosCallback(window, count_cursor);
    glfwSetMouseButtonCallback(window, count_button);
    glfwSetScrollCallback(window, count_scroll);
    glfwSetKeyCallback(window, count_key);
    glfwSetCharCallback(window, count_char);
    glfwSetWindowFocusCallback(window, count_flag);
    glfwSetCursorEnterCallback(window, count_flag);
    glfwSetFramebufferSizeCallback(window, count_size);
    glfwSetWindowRefreshCallback(window, count_refresh);
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 130");

    float content_scale = 1.0f;
    glfwGetWindowContentScale(window, &content_scale, nullptr);
    load_fonts(font_scale(content_scale, std::getenv("MORVALEN_FONT_SCALE")));

    GLFWimage icon = load_window_icon();
    glfwSetWindowIcon(window, 1, &icon);
    // GLFW copies the pixels in glfwSetWindowIcon, so they can be released at once.
    std::free(icon.pixels);

    // Swaps wait for the display where the driver can; where they do not (a virtual X
    // server, vsync off) the loop paces itself to one pass per refresh (wait_for_next_frame),
    // or it would spin and take a core from the pipeline.
    glfwSwapInterval(1);
    const GLFWvidmode* mode = glfwGetVideoMode(glfwGetPrimaryMonitor());
    // A monitor without a usable rate counts as 60 Hz, which gives an interval of 16,666,666 ns
    // and also keeps the division below from dividing by zero.
    const int refresh = mode != nullptr && mode->refreshRate > 0 ? mode->refreshRate : 60;
    frame_interval = std::chrono::nanoseconds(1'000'000'000LL / refresh);

    // The order matters: draw_layout uses entries 0, 1 and 2 for the top, middle and bottom tiles
    // on the left. "Display" is not drawn through its entry, since DisplayWindow draws itself. The
    // titles are also the keys that draw_window_content and select_tab compare, so a renamed title
    // must change there too.
    nodes = {
        {{"Control"}},
        {{"Display Options", "Stats", "About"}},
        {{"Image Source", "Settings", "Saving"}},
        {{"Display"}},
    };
}

// Tries 4.6 with 4 samples first and gives up one demand per refusal. If both are refused, the
// attempts are 4.6 with 4, 4.5 with 4 and 4.5 with 0. Each fallback can be taken once only, so the
// loop ends after three attempts at most.
void GUIWindow::create_window(int width, int height) {
    int minor = 6;
    int sample_count = 4;
    for (;;) {
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, minor);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
        glfwWindowHint(GLFW_OPENGL_DEBUG_CONTEXT, GLFW_TRUE);
        glfwWindowHint(GLFW_SAMPLES, sample_count);
        expecting_refusal = true;
        refused_error = 0;
        window = glfwCreateWindow(width, height, display_name, nullptr, nullptr);
        expecting_refusal = false;
        if (window != nullptr) {
            // Keeps the number asked for in the attempt that succeeded, which is 4 or 0.
            samples = sample_count;
            return;
        }
        // Mesa's llvmpipe, for one, offers 4.5 core, which has every call the program makes.
        if (refused_error == GLFW_VERSION_UNAVAILABLE && minor == 6) {
            LogLine() << "OpenGL 4.6 is not available; using an OpenGL 4.5 core context";
            minor = 5;
            continue;
        }
        if (refused_error == GLFW_FORMAT_UNAVAILABLE && sample_count == 4) {
            LogLine() << "no framebuffer with 4 samples; the window draws without multisampling";
            sample_count = 0;
            continue;
        }
        // A refusal met again after its fallback (or a failure without a report) ends the
        // process as any other GLFW error does.
        glfw_error_callback(refused_error, refused_error != 0 ? refused_description.c_str()
                                                              : "no window could be created");
        std::exit(1);
    }
}

GUIWindow::~GUIWindow() {
    shutdown();
}

// Must follow the constructor, because the panels belong to a window and context that exist. The
// order in which settings_components is filled is the order of the sections under "Settings".
void GUIWindow::create_components(std::shared_ptr<GLRenderer> renderer_in,
                                  std::shared_ptr<PipelineManager> manager_in) {
    renderer = std::move(renderer_in);
    pipeline_manager = std::move(manager_in);
    display_window = std::make_shared<DisplayWindow>(renderer);
    display_window->window_flags = tile_flags;
    control = std::make_shared<ControlGUI>(pipeline_manager);
    source_chooser = std::make_shared<SourceChooserGUI>(pipeline_manager);
    settings_components.push_back(std::make_shared<PreProcessGUI>(pipeline_manager));
    settings_components.push_back(std::make_shared<PostProcessGUI>(pipeline_manager));
    saver_options = std::make_shared<SaverOptionsGUI>(pipeline_manager->pipeline, pipeline_manager->saver_settings);
    display_options = std::make_shared<DisplayOptionsGUI>(renderer);
    stats = std::make_shared<StatsGUI>(pipeline_manager->pipeline);
#if MORVALEN_HAVE_NEOAPI
    settings_components.push_back(std::make_shared<NeoAPIControlGUI>(pipeline_manager->pipeline));
#endif
}

void GUIWindow::run() {
    while (run_frames(UINT64_MAX)) {
    }
    shutdown();
}

// Counts passes of draw_frame, not pictures shown: a pass that needs_redraw turns down uses up one
// of the frames too. Returns false once the window is to close, whether that was seen before a
// pass or came during the last one.
bool GUIWindow::run_frames(uint64_t frames) {
    for (uint64_t i = 0; i < frames; ++i) {
        // A first SIGINT or SIGTERM ends the run as closing the window does.
        if (StopSignals::requested()) {
            glfwSetWindowShouldClose(window, GLFW_TRUE);
        }
        if (glfwWindowShouldClose(window)) {
            return false;
        }
        draw_frame();
    }
    return !glfwWindowShouldClose(window);
}

// Keeps the starts of two passes at least one refresh apart. At 60 Hz, a pass that took 5 ms
// leaves about 11.7 ms to wait; one that took longer than the interval leaves none, and the first
// pass never waits.
void GUIWindow::wait_for_next_frame() {
    using clock = std::chrono::steady_clock;
    if (has_last_frame) {
        // Events are handled while waiting, so input is not delayed, but the next frame is
        // not drawn before one refresh has passed.
        const clock::time_point due = last_frame_start + frame_interval;
        // glfwWaitEventsTimeout returns at the first event, often long before the timeout, so the
        // remaining time is computed again until it has run out.
        for (clock::time_point now = clock::now(); now < due; now = clock::now()) {
            glfwWaitEventsTimeout(std::chrono::duration<double>(due - now).count());
            if (glfwWindowShouldClose(window)) {
                break;
            }
        }
    }
    // Taken from the clock and not from due, so a late pass moves the schedule instead of causing
    // a burst of short ones to catch up.
    last_frame_start = clock::now();
    has_last_frame = true;
}

// Runs once per pass on the GUI's thread and stops a running pipeline whose source has no more to
// give. Other kinds of source fail the cast to FileImageSource and stop without a warning.
void GUIWindow::automatic_stop() {
    if (!pipeline_manager) {
        return;
    }
    Pipeline& pipeline = *pipeline_manager->pipeline;
    if (pipeline.running && pipeline.source && pipeline.source->finished) {
        pipeline.stop(true);
        // A folder source also finishes on a file it cannot play, after the frames before it.
        if (auto files = std::dynamic_pointer_cast<FileImageSource>(pipeline.source)) {
            if (const std::string error = files->input_error(); !error.empty()) {
                LogLine() << error;
                Dialog::message("Warning", error, DialogChoice::ok, DialogIcon::warning);
            }
        }
    }
}

uint64_t GUIWindow::window_events() {
    return event_count;
}

// Not a pure question: a true answer also stores the event count, picture and time as drawn. Call
// it once per pass, after take_newest_frame, and draw whenever it returns true, or that change is
// never shown.
bool GUIWindow::needs_redraw() {
    const auto now = std::chrono::steady_clock::now();
    // The last picture is held weakly, so remembering it does not keep its memory in use. If it
    // has been freed, lock gives null and any current picture counts as new.
    const bool new_picture = renderer && renderer->current_frame && renderer->current_frame != last_drawn_frame.lock();
    const bool redraw = redraw_every_frame || frames_drawn == 0 || event_count != drawn_events || new_picture ||
                        settle_frames > 0 || now - last_draw >= keep_alive;
    if (redraw) {
        // An event sets the counter to 4 in the frame that shows it, and the next four passes
        // count it down to 0. One single event therefore draws five frames.
        settle_frames = event_count != drawn_events ? settle_frames_after_event : std::max(0, settle_frames - 1);
        drawn_events = event_count;
        last_drawn_frame = renderer ? renderer->current_frame : nullptr;
        last_draw = now;
    }
    return redraw;
}

// The order of the steps carries the result: events and the newest picture come before the redraw
// decision, the layout comes before the GL drawing that uses its rectangles, and ImGui's own
// drawing comes last.
void GUIWindow::draw_frame() {
    wait_for_next_frame();
    glfwPollEvents();
    automatic_stop();

    if (renderer) {
        renderer->take_newest_frame();
    }
    // Nothing has changed since the last drawn frame: drawing it again would only take the
    // processor from the pipeline (on a software renderer a frame costs milliseconds).
    if (!needs_redraw()) {
        // Drops this reference to the picture, so a skipped pass does not hold it until the next
        // drawn frame.
        if (renderer) {
            renderer->current_frame.reset();
        }
        return;
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    // Called after the back-ends have passed on their input and before ImGui::NewFrame processes
    // it, so input added here counts in this same frame.
    if (on_input) {
        on_input();
    }
    ImGui::NewFrame();
    draw_layout();
    ImGui::Render();

    int width = 0;
    int height = 0;
    // The size in pixels, which glViewport needs; on scaled displays it can differ from the window
    // size in screen coordinates.
    glfwGetFramebufferSize(window, &width, &height);
    CHECK_GL(glViewport(0, 0, width, height));
    const bool dark = !renderer || renderer->display_settings.theme == 0;
    const float clear = dark ? 0.0f : 1.0f;
    CHECK_GL(glClearColor(clear, clear, clear, 1.0f));
    CHECK_GL(glClear(GL_COLOR_BUFFER_BIT));

    // The visibility flags and rectangles were set by the display window during draw_layout above,
    // so the picture matches the overlays of the same frame.
    if (renderer && display_window) {
        const Vec2 framebuffer{float(width), float(height)};
        if (display_window->image_visible) {
            renderer->draw_image(display_window->image_position, display_window->image_size, framebuffer);
        }
        if (display_window->color_scale_visible) {
            renderer->draw_color_scale(display_window->color_scale_position, display_window->color_scale_size,
                                       framebuffer);
        }
        renderer->current_frame.reset();
    }

    // Drawn after the picture and the colour scale, so that ticks, axes and read-out lie on top of
    // them.
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // Runs before the swap, while the back buffer still holds the finished frame; after the swap
    // its contents are undefined.
    if (on_drawn) {
        on_drawn();
    }
    glfwSwapBuffers(window);
    ++frames_drawn;
}

// Takes effect in the next drawn frame, and an unknown title changes nothing. While build_layout
// is still set, the next draw_layout puts the choice back to the first tab.
void GUIWindow::select_tab(const std::string& title) {
    for (Node& node : nodes) {
        for (size_t i = 0; i < node.titles.size(); ++i) {
            if (node.titles[i] == title) {
                node.selected = i;
            }
        }
    }
}

void GUIWindow::draw_layout() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    // Windows that never come to the front are kept in creation order at the back, which puts
    // "Root" above the tiles made after it; it takes no input, so the mouse reaches them.
    ImGui::Begin("Root", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus | ImGuiWindowFlags_NoInputs);
    // Undoes the three pushes above straight after Begin, so that only "Root" is drawn without
    // rounding, border and padding. The count must match the pushes.
    ImGui::PopStyleVar(3);

    // The layout of every start: each place shows the first of its windows.
    if (build_layout) {
        build_layout = false;
        for (Node& node : nodes) {
            node.selected = 0;
        }
    }
    // Recomputed every frame, so it follows the viewport through every resize.
    const Layout layout = compute_layout(viewport->Pos.x, viewport->Pos.y, viewport->Size.x, viewport->Size.y);
    const auto draw_content = [this](const std::string& title) { draw_window_content(title); };
    draw_node(nodes[0], layout.top, draw_content);
    draw_node(nodes[1], layout.middle_left, draw_content);
    draw_node(nodes[2], layout.bottom_left, draw_content);

    const Rect& right = layout.right;
    // Position and size apply to the next window that is begun, so no other window may be opened
    // between here and display_window->draw.
    ImGui::SetNextWindowPos(ImVec2(right.x, right.y));
    ImGui::SetNextWindowSize(ImVec2(right.w, right.h));
    if (display_window) {
        display_window->draw();
    }
    ImGui::End();
}

// Draws one tile as the ImGui window named after its selected title. Each tab is thus a window of
// its own, and ImGui keeps its state, such as scrolling, separately.
void GUIWindow::draw_node(Node& node, const Rect& rect,
                          const std::function<void(const std::string&)>& draw_window) {
    const std::string& title = node.titles[node.selected];
    const bool tabs = node.titles.size() > 1;
    ImGui::SetNextWindowPos(ImVec2(rect.x, rect.y));
    ImGui::SetNextWindowSize(ImVec2(rect.w, rect.h));
    // Windows sharing a place show their titles as tabs instead of a title bar; the ones
    // behind are not drawn.
    if (ImGui::Begin(title.c_str(), nullptr, tile_flags | (tabs ? ImGuiWindowFlags_NoTitleBar : 0))) {
        // A click is only noted here and takes effect at the end, so the content drawn below still
        // fits the window already begun. With "Display Options" open, a click on "Stats" shows it
        // in the next frame, which the settle frames make sure is drawn.
        size_t chosen = node.selected;
        if (tabs && ImGui::BeginTabBar("##tabs")) {
            for (size_t i = 0; i < node.titles.size(); ++i) {
                if (i == node.selected) {
                    // SetSelected in every frame makes node.selected the only record of the open
                    // tab, so select_tab works as well as a click. The other titles are buttons,
                    // which report a click but cannot become selected on their own.
                    if (ImGui::BeginTabItem(node.titles[i].c_str(), nullptr, ImGuiTabItemFlags_SetSelected)) {
                        ImGui::EndTabItem();
                    }
                } else if (ImGui::TabItemButton(node.titles[i].c_str())) {
                    chosen = i;
                }
            }
            ImGui::EndTabBar();
        }
        draw_window(title);
        node.selected = chosen;
    }
    // ImGui requires End after each Begin, even one that returned false, so it stands outside the
    // condition.
    ImGui::End();
}

// Finds the panel by its title; a title without a branch draws nothing.
void GUIWindow::draw_window_content(const std::string& title) {
    // Generic because the panels are held through pointers of different types. The check covers
    // frames drawn before create_components, when the pointers are still empty.
    const auto draw = [](const auto& component) {
        if (component) {
            component->draw();
        }
    };
    if (title == "Control") {
        draw(control);
    } else if (title == "Display Options") {
        draw(display_options);
    } else if (title == "Stats") {
        draw(stats);
    } else if (title == "About") {
        draw_about();
    } else if (title == "Image Source") {
        draw(source_chooser);
    } else if (title == "Settings") {
        draw_settings();
    } else if (title == "Saving") {
        draw(saver_options);
    }
}

void GUIWindow::draw_settings() {
    ImGui::PushItemWidth(ImGui::GetWindowWidth() * 0.4f);
    for (const auto& component : settings_components) {
        // Asked again in every drawn frame, so a section comes and goes with the state of its
        // component.
        if (!component->is_available()) {
            continue;
        }
        // TreePop belongs only to a node that is open, so it stays inside this condition.
        if (ImGui::TreeNode(component->name().c_str())) {
            component->draw();
            ImGui::TreePop();
        }
    }
    ImGui::PopItemWidth();
}

void GUIWindow::draw_about() {
    ImGui::TextWrapped("%s %s by the Morvalen developers: particle image velocimetry on live camera images",
                       display_name, version);
}

// Called by run and again by the destructor; shut_down makes the second call do nothing.
void GUIWindow::shutdown() {
    if (shut_down || window == nullptr) {
        return;
    }
    shut_down = true;
    // Nobody can answer a chooser whose window has gone: end its zenity with the window.
    Dialog::close_all();
    // The back-ends go first, since they need both the ImGui context and the GL context to release
    // what they hold. The ImGui context follows, then the window with its GL context, and GLFW
    // itself last.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
}
