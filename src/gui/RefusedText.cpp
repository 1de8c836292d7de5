/*
 * Draws wrapped red text and restores the previous text colour afterwards.
 */
#include "gui/RefusedText.h"

#include <imgui.h>

void refused_text(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.35f, 0.3f, 1.0f));
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
}
