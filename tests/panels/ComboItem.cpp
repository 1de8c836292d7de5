#include "ComboItem.h"

#include <stdexcept>
#include <string>

void choose_combo_item(PanelHarness& harness, const WidgetPath& combo, int index, const char* label) {
    harness.click(combo);
    // ImGui::Combo draws its list in the popup window "##Combo_00", one selectable per item
    // from the top: the index-th item hovered going down is the one to click.
    ImGuiWindow* list = ImGui::FindWindowByName("##Combo_00");
    if (list == nullptr || !list->WasActive) {
        throw std::runtime_error("the list of " + combo.text() + " did not open");
    }
    ImGuiIO& io = ImGui::GetIO();
    const ImRect area = list->Rect();
    ImGuiID last = 0;
    int seen = -1;
    for (float y = area.Min.y + 1.0f; y < area.Max.y; y += 2.0f) {
        io.MousePos = ImVec2(area.Min.x + list->WindowPadding.x + 4.0f, y);
        harness.frame();
        const ImGuiID hovered = harness.context->HoveredId;
        if (hovered == 0 || hovered == last) continue;
        last = hovered;
        if (++seen < index) continue;
        io.MouseDown[0] = true;
        harness.frame();
        io.MouseDown[0] = false;
        harness.frame();
        harness.move_away();
        harness.frame();
        // The closed combo shows the chosen item.
        if (!harness.shows(label)) {
            throw std::runtime_error(std::string("item ") + std::to_string(index) + " of " + combo.text() + " is not " +
                                     label);
        }
        return;
    }
    throw std::runtime_error(std::string("no item ") + label + " in the list of " + combo.text());
}
