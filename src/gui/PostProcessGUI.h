#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Dialog.h"
#include "PipelineManager.h"
#include "gui/GUIComponent.h"

// "Post Processing" in the "Settings" window: outlier tests, correlation window, vector mask.
class PostProcessGUI : public GUIComponent {
public:
    explicit PostProcessGUI(std::shared_ptr<PipelineManager> pipeline_manager);
    std::string name() const override;
    void draw() override;

    std::shared_ptr<PipelineManager> pipeline_manager;
    // Path of the mask in use; empty until one was loaded.
    std::string mask_path;
    // The pending "Select Mask Image" chooser; empty when none is open.
    std::optional<Dialog> mask_dialog;

    // Loads an 8-bit grey image and makes it the vector mask. A file that cannot be loaded or
    // is not 8-bit grey leaves the mask as it was, logs why and shows it in a message box;
    // false then.
    bool load_mask(const std::string& path);

private:
    void draw_nvofa_detector();
    void draw_correlation_window();
    void draw_universal_detector();
    void draw_vector_mask();
};
