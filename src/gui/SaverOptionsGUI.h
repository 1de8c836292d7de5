#pragma once

#include <memory>
#include <string>

#include "Pipeline.h"
#include "cuda_proc/OpticalFlowSaverSettings.h"
#include "gui/GUIComponent.h"

// The "Saving" window: whether the saver is in the chain, its folder, fields and compression.
class SaverOptionsGUI : public GUIComponent {
public:
    SaverOptionsGUI(std::shared_ptr<Pipeline> pipeline, std::shared_ptr<OpticalFlowSaverSettings> settings);
    std::string name() const override;
    void draw() override;

    std::shared_ptr<OpticalFlowSaverSettings> settings;
    std::shared_ptr<Pipeline> pipeline;
};
