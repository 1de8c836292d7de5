/*
 * Calls a panel's draw, and the matching TreePop, only while its node is open.
 */
#include "TreeNodes.h"

#include <imgui.h>

void draw_in_tree_nodes(std::initializer_list<GUIComponent*> panels) {
    for (GUIComponent* panel : panels) {
        if (ImGui::TreeNode(panel->name().c_str())) {
            panel->draw();
            ImGui::TreePop();
        }
    }
}
