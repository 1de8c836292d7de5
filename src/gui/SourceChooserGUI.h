#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CameraAPI.h"
#include "CameraSource.h"
#include "Dialog.h"
#include "PipelineManager.h"
#include "gui/GUIComponent.h"

// The "Image Source" window: pair mode, a folder of files or a camera as the pipeline's source.
class SourceChooserGUI : public GUIComponent {
public:
    explicit SourceChooserGUI(std::shared_ptr<PipelineManager> pipeline_manager);
    std::string name() const override;
    void draw() override;

    // The pending "Select Image Directory" chooser; empty when none is open.
    std::optional<Dialog> folder_dialog;
    std::vector<std::string> files;  // listing of the last accepted folder
    bool preload = false;
    bool loop = false;
    std::vector<std::shared_ptr<CameraSource>> cameras;  // result of the last camera search
    uint64_t selected_camera = 0;
    std::shared_ptr<PipelineManager> pipeline_manager;

private:
    void draw_pair_mode();
    void draw_file_source_popup();
    void draw_camera_popup();
    // Takes the chooser's answer once it is closed: the listing of the chosen folder.
    void poll_folder_dialog();
    void search_cameras(CameraAPI& api);
};
