#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Dialog.h"
#include "Pipeline.h"
#include "cuda_proc/OpticalFlowSaverSettings.h"
#include "gui/GUIComponent.h"

// The "Saving" window: whether the saver is in the chain, its folder, fields and compression.
class SaverOptionsGUI : public GUIComponent {
public:
    SaverOptionsGUI(std::shared_ptr<Pipeline> pipeline, std::shared_ptr<OpticalFlowSaverSettings> settings);
    std::string name() const override;
    void draw() override;

    // The pending "Choose Output Folder" chooser; empty when none is open.
    std::optional<Dialog> folder_dialog;
    std::shared_ptr<OpticalFlowSaverSettings> settings;
    std::shared_ptr<Pipeline> pipeline;

private:
    // A check box on one switch of the settings, read and written under their mutex.
    void checkbox(const char* label, bool OpticalFlowSaverSettings::*field, const char* tooltip = nullptr);
    void take_chosen_folder();
};
