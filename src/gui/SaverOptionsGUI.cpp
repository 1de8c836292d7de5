/*
 * Draws the saver's switches and output folder, all held in a settings object shared under its
 * mutex. Each widget copies a value out under the lock, draws without it, and locks again only to
 * store a change. The folder chooser is polled on each draw, so the window never waits for its
 * answer.
 */
#include "gui/SaverOptionsGUI.h"

#include <imgui.h>

#include <mutex>
#include <utility>

#include "gui/ChosenPath.h"

SaverOptionsGUI::SaverOptionsGUI(std::shared_ptr<Pipeline> pipeline,
                                 std::shared_ptr<OpticalFlowSaverSettings> settings)
    : settings(std::move(settings)), pipeline(std::move(pipeline)) {}

std::string SaverOptionsGUI::name() const {
    return "Saver Options";
}

// The member pointer selects which switch to edit, so one body serves them all. ImGui edits the
// local copy, and the lock is not held while the widget or tooltip is drawn.
void SaverOptionsGUI::checkbox(const char* label, bool OpticalFlowSaverSettings::*field, const char* tooltip) {
    bool value;
    {
        std::lock_guard lock(settings->mutex);
        value = (*settings).*field;
    }
    if (ImGui::Checkbox(label, &value)) {
        std::lock_guard lock(settings->mutex);
        (*settings).*field = value;
    }
    if (tooltip != nullptr && ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", tooltip);
    }
}

void SaverOptionsGUI::take_chosen_folder() {
    if (!folder_dialog || !folder_dialog->ready()) {
        return;
    }
    // A cancelled chooser answers nothing, which clears the folder.
    std::string folder = strip_chosen_path(folder_dialog->result());
    folder_dialog.reset();
    std::lock_guard lock(settings->mutex);
    settings->output_directory = std::move(folder);
}

void SaverOptionsGUI::draw() {
    // Disabled scopes nest: the inner one cannot re-enable what a running pipeline has greyed out.
    // Each needs its EndDisabled even when its condition is false.
    ImGui::BeginDisabled(pipeline->running);
    checkbox("Enable", &OpticalFlowSaverSettings::enabled);
    // Read again after the check box, so a click on "Enable" affects the widgets below in the same
    // frame.
    bool enabled;
    {
        std::lock_guard lock(settings->mutex);
        enabled = settings->enabled;
    }
    ImGui::BeginDisabled(!enabled);

    if (ImGui::Button("Set Output Folder")) {
        folder_dialog = Dialog::select_folder("Choose Output Folder", "");
    }
    take_chosen_folder();

    std::string folder;
    {
        std::lock_guard lock(settings->mutex);
        folder = settings->output_directory;
    }
    ImGui::TextUnformatted(folder.empty() ? "<no directory chosen>" : folder.c_str());

    // TreePop belongs only to an open node, hence inside the branch.
    if (ImGui::TreeNode("Fields")) {
        checkbox("Processed Vectors", &OpticalFlowSaverSettings::save_processed_vecs);
        checkbox("Processed Images", &OpticalFlowSaverSettings::save_processed_images);
        checkbox("Raw Vectors", &OpticalFlowSaverSettings::save_raw_vecs, "Vectors from NVOFA, 32=1px/frame");
        checkbox("Raw Images", &OpticalFlowSaverSettings::save_raw_images, "Images before preprocessing");
        checkbox("Vorticity", &OpticalFlowSaverSettings::save_vorticity, "Curl of processed vectors [1/frame]");
        ImGui::TreePop();
    }
    checkbox("Compression (zlib)", &OpticalFlowSaverSettings::compression);

    ImGui::EndDisabled();
    ImGui::EndDisabled();
}
