/*
 * Operates ImGui panels without a real window or a graphics device: frame draws the panel once,
 * and mouse and keys are ImGuiIO fields set between frames. A widget is named by a path that is
 * hashed to its ImGui id, and found by moving the mouse until ImGui reports that id as hovered.
 * Clicks and typing build on this search and spread over several frames, because ImGui notices
 * input by comparing one frame with the next. Text and screenshots are worked out on the CPU from
 * the draw lists of the last rendered frame.
 */
#include "PanelHarness.h"

#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

WidgetPath::WidgetPath(const char* label) : parts{PathPart(label)} {}

WidgetPath::WidgetPath(std::string label) : parts{PathPart(std::move(label))} {}

// ImGui names the popup window of an open combo by its depth, and the item sits under its index
// there: index 4, label 64x64 and depth 0 give ##Combo_00/4/64x64.
WidgetPath combo_item(int index, const std::string& label, int depth) {
    char window[16];
    std::snprintf(window, sizeof window, "##Combo_%02d", depth);
    return WidgetPath{PathPart(window), PathPart(index), PathPart(label)};
}

// For messages only; ids are hashed from the parts. An empty last label leaves a trailing slash,
// as in Settings/CLAHE/0/.
std::string WidgetPath::text() const {
    std::string joined;
    for (const PathPart& part : parts) {
        if (!joined.empty()) {
            joined += '/';
        }
        if (const auto* label = std::get_if<std::string>(&part.value)) {
            joined += *label;
        } else {
            joined += std::to_string(std::get<int>(part.value));
        }
    }
    return joined;
}

PanelHarness::PanelHarness(std::function<void()> draw, std::string window_name, ImVec2 display_size)
    : draw(std::move(draw)), window_name(std::move(window_name)), display_size(display_size) {
    IMGUI_CHECKVERSION();
    context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    // Without an ini file no window layout is loaded or saved, so one run cannot influence the
    // next.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display_size;
    io.DeltaTime = 1.0f / 60.0f;
    // Maps each key to itself, so that set_key can index KeysDown directly with an ImGuiKey.
    for (int key = 0; key < ImGuiKey_COUNT; ++key) {
        io.KeyMap[key] = key;
    }
    // Builds the font atlas, which must exist before the first NewFrame. The pixels stay the
    // atlas's property; screenshot reads them later, so the context must still be alive then.
    io.Fonts->GetTexDataAsRGBA32(&font_pixels, &font_width, &font_height);
    // No renderer looks this id up; screenshot takes its texels from font_pixels.
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    ImGui::StyleColorsDark();
    move_away();
}

PanelHarness::~PanelHarness() {
    ImGui::DestroyContext(context);
}

const std::string& PanelHarness::frame() {
    // Another harness may have made its own context current since the last call.
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = display_size;
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    // The window is pinned to the whole display, so that positions found in one frame hold in the
    // next and a screenshot covers all of it.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display_size);
    ImGui::Begin(window_name.c_str(), nullptr,
                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings);
    draw();
    ImGui::End();
    ImGui::Render();
    // The draw data is complete only after Render. The returned reference shows the new text after
    // the next frame.
    last_text = read_text();
    return last_text;
}

void PanelHarness::frames(int count) {
    for (int i = 0; i < count; ++i) {
        frame();
    }
}

// Follows ImGui's id stack: each part is hashed with the id so far as seed, starting from 0 with
// the window's name. Numbers are hashed by their bytes, as PushID(int) does, so the number 0 and
// the label "0" give different ids.
ImGuiID widget_id(const WidgetPath& full_path) {
    ImGuiID seed = 0;
    for (const PathPart& part : full_path.parts) {
        if (const auto* label = std::get_if<std::string>(&part.value)) {
            seed = ImHashStr(label->c_str(), 0, seed);
        } else {
            const int number = std::get<int>(part.value);
            seed = ImHashData(&number, sizeof number, seed);
        }
    }
    return seed;
}

// A single part is short for a widget directly in the harness's window, whose name is put in
// front. Longer paths must already begin with a window's name.
ImGuiID PanelHarness::id_of(const WidgetPath& path) const {
    if (path.parts.size() != 1) {
        return widget_id(path);
    }
    WidgetPath full = path;
    full.parts.insert(full.parts.begin(), PathPart(window_name));
    return widget_id(full);
}

// Draws a frame with the mouse at the point and leaves it there; callers that need it gone call
// move_away.
bool PanelHarness::hovered_at(ImVec2 point, ImGuiID id) {
    ImGui::GetIO().MousePos = point;
    frame();
    return context->HoveredId == id;
}

std::optional<ImVec2> scan_for_widget(ImGuiID id, const std::string& window_title,
                                      const std::function<ImGuiID(ImVec2)>& hover_at) {
    ImGuiWindow* window = ImGui::FindWindowByName(window_title.c_str());
    if (window == nullptr || !window->Active) {  // not drawn in the last frame
        return std::nullopt;
    }
    // Most widgets start at the window's left padding, and widgets placed beside another one
    // share its row.
    const ImRect area = window->Rect();
    const float left = area.Min.x + window->WindowPadding.x + 4.0f;
    std::vector<float> busy_rows;
    std::vector<float> all_rows;
    // First pass, one probe every 3 pixels down the left edge. Each probe draws a frame when
    // called from find, so a window 900 pixels high costs up to 300 frames.
    for (float y = area.Min.y + 1.0f; y < area.Max.y; y += 3.0f) {
        const ImGuiID hovered = hover_at(ImVec2(left, y));
        if (hovered == id) {
            // One pixel further in than the hit, to keep off the widget's edge.
            return ImVec2(left, y + 1.0f);
        }
        if (hovered != 0) {
            busy_rows.push_back(y);
        }
        all_rows.push_back(y);
    }
    // Second pass, across the rows: those with some widget at the left come first, as the one
    // sought may stand beside it, then all rows. At 480 pixels width a row takes 40 probes, so the
    // order saves many frames.
    for (const std::vector<float>* rows : {&busy_rows, &all_rows}) {
        for (float y : *rows) {
            for (float x = area.Min.x + 2.0f; x < area.Max.x; x += 12.0f) {
                if (hover_at(ImVec2(x, y)) == id) {
                    return ImVec2(x + 1.0f, y + 1.0f);
                }
            }
        }
    }
    return std::nullopt;
}

std::optional<ImVec2> PanelHarness::find(const WidgetPath& path) {
    const ImGuiID id = id_of(path);
    // A longer path names the window to search in its first part, which must be a label; a number
    // there makes std::get throw.
    const std::string window_title =
        path.parts.size() == 1 ? window_name : std::get<std::string>(path.parts.front().value);
    auto known = found.find(id);
    // The remembered point costs one frame to check, against hundreds for a scan. It is checked
    // because the layout may have shifted since; on a miss the scan runs again.
    if (known != found.end() && hovered_at(known->second, id)) {
        return known->second;
    }
    std::optional<ImVec2> point = scan_for_widget(id, window_title, [this](ImVec2 at) {
        ImGui::GetIO().MousePos = at;
        frame();
        return context->HoveredId;
    });
    if (point) {
        found[id] = *point;
    } else {
        // A widget that is gone must not leave its old point behind.
        found.erase(id);
    }
    move_away();
    return point;
}

ImVec2 PanelHarness::require(const WidgetPath& path) {
    std::optional<ImVec2> point = find(path);
    if (!point) {
        throw std::runtime_error("widget not found: " + path.text());
    }
    return *point;
}

bool PanelHarness::is_disabled(const WidgetPath& path) {
    const ImVec2 point = require(path);
    // A scan ends with the mouse moved away, so the widget is hovered once more to make ImGui fill
    // in the disabled flag read next.
    hovered_at(point, id_of(path));
    const bool disabled = context->HoveredIdDisabled;
    move_away();
    return disabled;
}

void PanelHarness::hover(const WidgetPath& path) {
    const ImVec2 point = require(path);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = point;
    frame();
    // Tooltips of hovered items show once the mouse has rested.
    frames(2);
}

void PanelHarness::click(const WidgetPath& path, bool ctrl) {
    const ImVec2 point = require(path);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = point;
    io.KeyCtrl = ctrl;
    // The mouse rests on the widget for a frame before the button goes down, and press and release
    // get a frame each, or ImGui would not see them as separate changes. Ctrl stays down until the
    // release has been drawn; the last frame shows what the click changed.
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
    io.KeyCtrl = false;
    frame();
}

void PanelHarness::set_key(ImGuiKey key, bool down) {
    ImGui::GetIO().KeysDown[key] = down;
}

void PanelHarness::press_key(ImGuiKey key) {
    set_key(key, true);
    frame();
    set_key(key, false);
    frame();
}

void PanelHarness::type_into(const WidgetPath& path, const std::string& text, bool ctrl_click) {
    // With ctrl_click, ImGui turns a slider or drag field into a text field; a plain input field
    // needs only a click.
    click(path, ctrl_click);
    ImGuiIO& io = ImGui::GetIO();
    // Ctrl+A selects the old text, so that the typed characters replace it instead of being added.
    io.KeyCtrl = true;
    press_key(ImGuiKey_A);
    // Ctrl must be up again before the characters arrive, since ImGui drops typed text while it is
    // held.
    io.KeyCtrl = false;
    io.AddInputCharactersUTF8(text.c_str());
    frame();
    press_key(ImGuiKey_Enter);
    move_away();
}

// Far outside the display, so nothing is hovered. It draws no frame, so the effect shows from the
// next one on.
void PanelHarness::move_away() {
    ImGui::SetCurrentContext(context);
    ImGui::GetIO().MousePos = ImVec2(-1000.0f, -1000.0f);
}

std::string PanelHarness::read_text() const {
    // Every glyph is a quad of four vertices whose texture coordinates are the glyph's own
    // corners in the font atlas; the text is read back from those, window by window, line
    // by line.
    const ImFont* font = ImGui::GetFont();
    // Keyed by the glyph's top left corner in the atlas. Comparing floats exactly works because
    // ImGui copies these coordinates into the vertices unchanged. Glyphs without a quad, such as
    // the space, are left out.
    std::map<std::pair<float, float>, const ImFontGlyph*> glyphs;
    for (const ImFontGlyph& glyph : font->Glyphs) {
        if (glyph.Visible) {
            glyphs[{glyph.U0, glyph.V0}] = &glyph;
        }
    }
    const float space = font->FindGlyph(' ') != nullptr ? font->FindGlyph(' ')->AdvanceX : 4.0f;
    struct Placed {
        float line, x;
        const ImFontGlyph* glyph;
    };
    std::string text;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int list = 0; data != nullptr && list < data->CmdListsCount; ++list) {
        const ImVector<ImDrawVert>& vertices = data->CmdLists[list]->VtxBuffer;
        std::vector<Placed> placed;
        // Where no glyph starts, the search moves on by a single vertex, since other shapes need
        // not have four.
        for (int i = 0; i + 3 < vertices.Size; ++i) {
            auto found_glyph = glyphs.find({vertices[i].uv.x, vertices[i].uv.y});
            if (found_glyph == glyphs.end()) {
                continue;
            }
            const ImFontGlyph* glyph = found_glyph->second;
            const ImVec2 uv1 = vertices[i + 1].uv, uv2 = vertices[i + 2].uv, uv3 = vertices[i + 3].uv;
            // The other three corners must match as well, clockwise from the top right, so that a
            // shape that merely shares the first coordinate is not read as a letter.
            if (uv1.x != glyph->U1 || uv1.y != glyph->V0 || uv2.x != glyph->U1 || uv2.y != glyph->V1 ||
                uv3.x != glyph->U0 || uv3.y != glyph->V1) {
                continue;
            }
            // Taking off the glyph's own offset gives the top of its line and the pen position, so
            // that a tall and a low letter of one line get the same line value. Rounding lets
            // these be compared for equality.
            placed.push_back({std::round(vertices[i].pos.y - glyph->Y0), vertices[i].pos.x - glyph->X0, glyph});
            i += 3;
        }
        std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
            return a.line != b.line ? a.line < b.line : a.x < b.x;
        });
        for (size_t k = 0; k < placed.size(); ++k) {
            if (k > 0 && placed[k].line != placed[k - 1].line) {
                // Spaces are recovered from gaps: with a space 7 wide, a letter at 10 advancing by
                // 7 and the next at 24 leave a gap of 7, more than 3.5, so one space is added. A
                // wider gap also gives just one.
                text += '\n';
            } else if (k > 0 && placed[k].x - (placed[k - 1].x + placed[k - 1].glyph->AdvanceX) > 0.5f * space) {
                text += ' ';
            }
            text += static_cast<char>(placed[k].glyph->Codepoint < 128 ? placed[k].glyph->Codepoint : '?');
        }
        if (!placed.empty()) {
            text += '\n';
        }
    }
    return text;
}

namespace {

struct Colour {
    float r, g, b, a;
};

// ImGui's shift constants keep this right for either byte order of packed colours; 255 becomes
// 1.0.
Colour unpack(ImU32 colour) {
    return {static_cast<float>((colour >> IM_COL32_R_SHIFT) & 0xFF) / 255.0f,
            static_cast<float>((colour >> IM_COL32_G_SHIFT) & 0xFF) / 255.0f,
            static_cast<float>((colour >> IM_COL32_B_SHIFT) & 0xFF) / 255.0f,
            static_cast<float>((colour >> IM_COL32_A_SHIFT) & 0xFF) / 255.0f};
}

// Twice the signed area of the triangle a, b, (x, y), and zero on the line through a and b. For a
// (0, 0), b (4, 0) and the point (1, 2) it is 8.
float edge(const ImVec2& a, const ImVec2& b, float x, float y) {
    return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
}

}  // namespace

void PanelHarness::screenshot_if_asked(const std::string& name) const {
    // Unset or empty means no picture, so tests can call this unconditionally.
    const char* folder = std::getenv("MORVALEN_PANEL_SCREENSHOTS");
    if (folder != nullptr && *folder != '\0') {
        screenshot(std::string(folder) + "/" + name + ".png");
    }
}

void PanelHarness::screenshot(const std::string& path) const {
    const ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr || !data->Valid) {
        throw std::runtime_error("no frame rendered for the screenshot");
    }
    const int width = static_cast<int>(display_size.x);
    const int height = static_cast<int>(display_size.y);
    std::vector<Colour> pixels(static_cast<size_t>(width) * height, Colour{0.0f, 0.0f, 0.0f, 1.0f});
    // Nearest texel. The clamp matters at the far edge: u = 1 in an atlas 512 wide would give
    // column 512, and becomes 511.
    auto texel = [&](float u, float v) {
        const int x = std::clamp(static_cast<int>(u * font_width), 0, font_width - 1);
        const int y = std::clamp(static_cast<int>(v * font_height), 0, font_height - 1);
        const unsigned char* p = font_pixels + 4 * (static_cast<size_t>(y) * font_width + x);
        return Colour{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
    };
    for (int list = 0; list < data->CmdListsCount; ++list) {
        const ImDrawList* draw_list = data->CmdLists[list];
        for (const ImDrawCmd& command : draw_list->CmdBuffer) {
            if (command.UserCallback != nullptr) {
                continue;
            }
            const ImVec4 clip = command.ClipRect;
            for (unsigned i = 0; i + 2 < command.ElemCount; i += 3) {
                const ImDrawVert* v[3];
                for (int k = 0; k < 3; ++k) {
                    v[k] = &draw_list->VtxBuffer[command.VtxOffset + draw_list->IdxBuffer[command.IdxOffset + i + k]];
                }
                const float area = edge(v[0]->pos, v[1]->pos, v[2]->pos.x, v[2]->pos.y);
                // A triangle without area covers no pixel, and the weights below divide by the
                // area.
                if (std::fabs(area) < 1e-6f) {
                    continue;
                }
                // The box to fill is the triangle's bounds cut down to the clip rectangle and the
                // picture. A triangle from x 10.2 to 310 with the clip's right edge at 300 gives
                // columns 10 to 299.
                const int x0 = std::max(static_cast<int>(std::floor(std::max(
                                   clip.x, std::min({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x})))), 0);
                const int x1 = std::min(static_cast<int>(std::ceil(std::min(
                                   clip.z, std::max({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x})))), width);
                const int y0 = std::max(static_cast<int>(std::floor(std::max(
                                   clip.y, std::min({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y})))), 0);
                const int y1 = std::min(static_cast<int>(std::ceil(std::min(
                                   clip.w, std::max({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y})))), height);
                const Colour c[3] = {unpack(v[0]->col), unpack(v[1]->col), unpack(v[2]->col)};
                for (int y = y0; y < y1; ++y) {
                    for (int x = x0; x < x1; ++x) {
                        const float px = x + 0.5f, py = y + 0.5f;
                        // Dividing by the signed area makes the weights positive inside the
                        // triangle whichever way round its corners run. They add up to 1, so any
                        // negative one means the pixel's centre lies outside.
                        const float w0 = edge(v[1]->pos, v[2]->pos, px, py) / area;
                        const float w1 = edge(v[2]->pos, v[0]->pos, px, py) / area;
                        const float w2 = 1.0f - w0 - w1;
                        if (w0 < 0.0f || w1 < 0.0f || w2 < 0.0f) {
                            continue;
                        }
                        const Colour t = texel(w0 * v[0]->uv.x + w1 * v[1]->uv.x + w2 * v[2]->uv.x,
                                               w0 * v[0]->uv.y + w1 * v[1]->uv.y + w2 * v[2]->uv.y);
                        // Vertex and texture opacity multiply, and the colour is laid over what is
                        // there: white at 0.25 on black gives 0.25. Triangles are taken in draw
                        // order, so later ones cover earlier ones.
                        const float alpha = (w0 * c[0].a + w1 * c[1].a + w2 * c[2].a) * t.a;
                        Colour& out = pixels[static_cast<size_t>(y) * width + x];
                        out.r = out.r * (1 - alpha) + (w0 * c[0].r + w1 * c[1].r + w2 * c[2].r) * t.r * alpha;
                        out.g = out.g * (1 - alpha) + (w0 * c[0].g + w1 * c[1].g + w2 * c[2].g) * t.g * alpha;
                        out.b = out.b * (1 - alpha) + (w0 * c[0].b + w1 * c[1].b + w2 * c[2].b) * t.b * alpha;
                    }
                }
            }
        }
    }
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24);
    if (bitmap == nullptr) {
        throw std::runtime_error("cannot allocate the screenshot");
    }
    for (int y = 0; y < height; ++y) {
        BYTE* row = FreeImage_GetScanLine(bitmap, height - 1 - y);  // FreeImage rows run bottom up
        for (int x = 0; x < width; ++x) {
            const Colour& p = pixels[static_cast<size_t>(y) * width + x];
            // The FI_RGBA constants give FreeImage's byte order on this platform. The clamp keeps
            // rounding errors within a byte; 0.5 becomes 128.
            row[3 * x + FI_RGBA_RED] = static_cast<BYTE>(std::lround(std::clamp(p.r, 0.0f, 1.0f) * 255));
            row[3 * x + FI_RGBA_GREEN] = static_cast<BYTE>(std::lround(std::clamp(p.g, 0.0f, 1.0f) * 255));
            row[3 * x + FI_RGBA_BLUE] = static_cast<BYTE>(std::lround(std::clamp(p.b, 0.0f, 1.0f) * 255));
        }
    }
    const bool saved = FreeImage_Save(FIF_PNG, bitmap, path.c_str(), PNG_DEFAULT);
    // Released before the result is checked, so that a failed save does not leak the bitmap.
    FreeImage_Unload(bitmap);
    if (!saved) {
        throw std::runtime_error("cannot write the screenshot " + path);
    }
}
