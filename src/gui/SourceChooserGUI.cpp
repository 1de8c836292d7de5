/*
 * Lets the user pick how images are paired and which source the pipeline reads. A folder goes from
 * the chooser through a listing to a file source, and a camera goes from a search to a selection;
 * either one reaches the pipeline only when OK is pressed in its modal popup. The window is
 * redrawn each frame, so dialogs, listings and selections are kept in members between draws.
 * Failures while listing or searching become a log line and a warning.
 */
#include "gui/SourceChooserGUI.h"

#include <imgui.h>

#include <exception>
#include <utility>

#include "CameraRegistry.h"
#include "FileImageSource.h"
#include "ImageFolder.h"
#include "Log.h"
#include "gui/ChosenPath.h"

namespace {

constexpr float popup_button_width = 120.0f;

void warn(const std::string& text) {
    Dialog::message("Warning", text, DialogChoice::ok, DialogIcon::info);
}

}  // namespace

SourceChooserGUI::SourceChooserGUI(std::shared_ptr<PipelineManager> pipeline_manager)
    : pipeline_manager(std::move(pipeline_manager)) {}

std::string SourceChooserGUI::name() const {
    return "Source Chooser";
}

void SourceChooserGUI::draw() {
    draw_pair_mode();
    // A chooser left open when its popup was closed is still answered and taken here, so it
    // never blocks "Open File Source" for good.
    poll_folder_dialog();

    const std::shared_ptr<Pipeline>& pipeline = pipeline_manager->pipeline;
    // Everything up to EndDisabled, popups included, is inactive while the pipeline runs, so the
    // source cannot be swapped under it from here.
    ImGui::BeginDisabled(pipeline->running);
    // The button comes first in the condition so that it is drawn even while a chooser is pending;
    // only its effect is suppressed.
    if (ImGui::Button("Open File Source") && !folder_dialog) {
        ImGui::OpenPopup("Choose File Source");
    }
    draw_file_source_popup();

    // OpenPopup and BeginPopupModal must be called at the same ImGui ID level to match. The search
    // opens its popup from here, so no ID is pushed around this loop.
    for (CameraAPI* api : camera_apis()) {
        if (ImGui::Button(api->name().c_str())) {
            search_cameras(*api);
        }
    }
    draw_camera_popup();
    ImGui::EndDisabled();
}

void SourceChooserGUI::draw_pair_mode() {
    static const char* const pair_modes[] = {"Continuous", "A/B Pairs", "A/B Pairs (offset 1)"};
    // The pre-processing thread reads the mode on every frame: it is read once into a local
    // and written back as one store.
    int pair_mode = pipeline_manager->pre_settings->pair_mode;
    // ImGui's default width leaves the label too little room in the narrow column.
    ImGui::PushItemWidth(0.55f * ImGui::GetWindowWidth());
    if (ImGui::Combo("Pair Mode", &pair_mode, pair_modes, IM_ARRAYSIZE(pair_modes))) {
        pipeline_manager->pre_settings->pair_mode = pair_mode;
    }
    ImGui::PopItemWidth();
}

void SourceChooserGUI::draw_file_source_popup() {
    // False means the popup is closed, and EndPopup must then not be called.
    if (!ImGui::BeginPopupModal("Choose File Source")) {
        return;
    }
    if (ImGui::Button("Select directory")) {
        folder_dialog = Dialog::select_folder("Select Image Directory", ".");
    }

    ImGui::BeginChild("FileList", ImVec2(0, 200), true);
    for (const std::string& file : files) {
        ImGui::TextUnformatted(file.c_str());
    }
    ImGui::EndChild();

    ImGui::Checkbox("Loop forever", &loop);
    if (ImGui::Button("Cancel", ImVec2(popup_button_width, 0))) {
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("OK", ImVec2(popup_button_width, 0))) {
        // With an empty listing, OK just closes the popup and the pipeline keeps its source. The
        // options are set before the new source is handed over.
        if (!files.empty()) {
            auto source = std::make_shared<FileImageSource>(files);
            source->loop = loop;
            source->preload = preload;
            pipeline_manager->pipeline->source = std::move(source);
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Returns at once while no chooser exists or the user has not answered, so it can run on every
// draw.
void SourceChooserGUI::poll_folder_dialog() {
    if (!folder_dialog || !folder_dialog->ready()) {
        return;
    }
    std::string folder = strip_chosen_path(folder_dialog->result());
    // Dropped before the listing is read, so "Open File Source" works again even if listing fails.
    folder_dialog.reset();
    if (folder.empty()) {
        return;  // cancelled: the previous listing stays
    }
    try {
        // The assignment happens only when the call returns; an exception leaves the old entries
        // in place.
        files = list_image_files(folder);
    } catch (const std::exception& error) {
        // An unreadable folder is the user's to fix; the program and the old listing stay.
        LogLine() << "cannot list folder " << folder << ": " << error.what();
        warn("Cannot list folder " + folder + ": " + error.what());
    }
}

// Ends in one of three ways: a warning about the failure, a warning that nothing was found, or the
// popup with the first camera selected. The old result is cleared first, so a failed search leaves
// no cameras from an earlier one.
void SourceChooserGUI::search_cameras(CameraAPI& api) {
    const std::string api_name = api.name();
    cameras.clear();
    std::string failure;
    try {
        cameras = api.find_cameras();
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        // Camera SDKs throw classes of their own.
        failure = "unknown error";
    }
    if (!failure.empty()) {
        LogLine() << "camera search failed for " << api_name << ": " << failure;
        warn("Camera search failed for " + api_name + ": " + failure);
        return;
    }
    if (cameras.empty()) {
        warn("No cameras found for " + api_name);
        return;
    }
    selected_camera = 0;
    ImGui::OpenPopup("Choose Camera");
}

void SourceChooserGUI::draw_camera_popup() {
    if (!ImGui::BeginPopupModal("Choose Camera")) {
        return;
    }
    ImGui::TextUnformatted("Choose camera");
    ImGui::Separator();
    // Keeps the index inside the list before it is used below. For an empty list it becomes 0,
    // which is still no valid index, so the code that reads a camera checks for emptiness as well.
    if (selected_camera >= cameras.size()) {
        selected_camera = 0;
    }
    if (!cameras.empty()) {
        const std::string preview = cameras[selected_camera]->display_name();
        // The combo is as wide as its preview, its padding and its arrow button.
        const ImGuiStyle& style = ImGui::GetStyle();
        ImGui::SetNextItemWidth(ImGui::CalcTextSize(preview.c_str()).x + style.FramePadding.x * 2.0f +
                                ImGui::GetFrameHeight());
        if (ImGui::BeginCombo("Camera", preview.c_str())) {
            for (uint64_t i = 0; i < cameras.size(); ++i) {
                // ImGui derives a widget's identity from its label; the index keeps two cameras
                // with the same display name apart.
                ImGui::PushID(static_cast<int>(i));
                const bool selected = i == selected_camera;
                if (ImGui::Selectable(cameras[i]->display_name().c_str(), selected)) {
                    selected_camera = i;
                }
                if (selected) {
                    ImGui::SetItemDefaultFocus();
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        // Drawn after the combo, so a new choice shows its own description in the same frame.
        ImGui::TextUnformatted(cameras[selected_camera]->description().c_str());
    }
    if (ImGui::Button("Cancel", ImVec2(popup_button_width, 0))) {
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("OK", ImVec2(popup_button_width, 0))) {
        if (!cameras.empty()) {
            // The pipeline shares ownership of the camera with the list, so a later search that
            // clears the list does not destroy it.
            pipeline_manager->pipeline->source = cameras[selected_camera];
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
