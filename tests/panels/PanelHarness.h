#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// One scope of a widget's id path: a window name, a label (tree node, button, ...) or an
// integer pushed with ImGui::PushID(int) (as ImGui::Combo does around each item).
struct PathPart {
    std::variant<std::string, int> value;
    PathPart(const char* text) : value(std::string(text)) {}
    PathPart(std::string text) : value(std::move(text)) {}
    PathPart(int number) : value(number) {}
};

// The path of item i (labelled label) of an ImGui::Combo list whose popup is nested depth
// popups deep (0 for a combo in a plain window, 1 inside a modal popup).
struct WidgetPath;
WidgetPath combo_item(int index, const std::string& label, int depth = 0);

// Where a widget is: the name of the window it is drawn in, then the id scopes pushed around
// it (tree nodes, PushID), then its label, as ImGui hashes them into the widget's id.
// A single label stands for that label in the harness's own window.
struct WidgetPath {
    std::vector<PathPart> parts;
    WidgetPath(const char* label);
    WidgetPath(std::string label);
    WidgetPath(std::initializer_list<PathPart> full_path) : parts(full_path) {}
    // The path as "window/scope/label", for messages.
    std::string text() const;
};

// The id ImGui gives the widget at a full path (window name first).
ImGuiID widget_id(const WidgetPath& full_path);

// Looks, in the current ImGui context, for a point of the window window_title where the widget
// id is hovered. hover_at runs one frame with the mouse at a point and returns the id ImGui
// then reports hovered. The window's left column is tried first, then the rows where
// something was hovered there, then every row. Also for driving the real window.
std::optional<ImVec2> scan_for_widget(ImGuiID id, const std::string& window_title,
                                      const std::function<ImGuiID(ImVec2)>& hover_at);

// Drives panels in an ImGui context without a platform or renderer back-end: each frame
// opens one window (window_name) filling the display and calls the draw function inside it.
// The mouse and keyboard are fed through ImGuiIO as a user would use them; widgets are
// found by their ids by moving the mouse over their window until ImGui reports them hovered,
// so only widgets that are really drawn and reachable can be found and clicked. Each frame's
// visible text (labels, texts, field contents, popups, tooltips) is read back from the glyphs
// in its draw data.
class PanelHarness {
public:
    // The window is titled window_name (the panel's window title, for screenshots).
    explicit PanelHarness(std::function<void()> draw, std::string window_name = "Panel",
                          ImVec2 display_size = ImVec2(480, 720));
    ~PanelHarness();
    PanelHarness(const PanelHarness&) = delete;
    PanelHarness& operator=(const PanelHarness&) = delete;

    // Runs one frame; returns the text it rendered.
    const std::string& frame();
    void frames(int count);
    // The text the last frame shows: each window's lines in drawing order (back to front),
    // glyphs of a line in order, a blank where they stand apart.
    const std::string& text() const { return last_text; }
    bool shows(const std::string& fragment) const { return last_text.find(fragment) != std::string::npos; }

    ImGuiID id_of(const WidgetPath& path) const;
    // A point where the widget reacts to the mouse, when it is drawn and can be hovered
    // (not under a modal popup), else nothing.
    std::optional<ImVec2> find(const WidgetPath& path);
    bool exists(const WidgetPath& path) { return find(path).has_value(); }
    // Hovers the widget: true when ImGui draws it disabled. The widget must exist.
    bool is_disabled(const WidgetPath& path);
    // Moves the mouse onto the widget, presses and releases the left button (one frame
    // each). The widget must exist.
    void click(const WidgetPath& path, bool ctrl = false);
    // Leaves the mouse over the widget for a frame (tooltips).
    void hover(const WidgetPath& path);
    // Clicks a text field (ctrl-click for sliders and drags), selects its text, types text
    // and presses Enter.
    void type_into(const WidgetPath& path, const std::string& text, bool ctrl_click = false);
    void press_key(ImGuiKey key);
    // Moves the mouse to a point away from every widget.
    void move_away();

    // Renders the last frame's draw data on the processor into an RGBA image and writes it
    // as a PNG file.
    void screenshot(const std::string& path) const;
    // When MORVALEN_PANEL_SCREENSHOTS names a folder, writes the last frame there as
    // <name>.png (for looking at the panels; tests pass either way).
    void screenshot_if_asked(const std::string& name) const;

    ImGuiContext* context = nullptr;

private:
    std::string read_text() const;
    bool hovered_at(ImVec2 point, ImGuiID id);
    ImVec2 require(const WidgetPath& path);
    void set_key(ImGuiKey key, bool down);

    std::function<void()> draw;
    std::string window_name;
    ImVec2 display_size;
    std::string last_text;
    std::map<ImGuiID, ImVec2> found;  // last point where each widget was hovered
    unsigned char* font_pixels = nullptr;
    int font_width = 0;
    int font_height = 0;
};
