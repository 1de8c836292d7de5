#pragma once

#include <memory>
#include <string>

#include "PipelineManager.h"
#include "gui/GUIComponent.h"

// "Post Processing" in the "Settings" window: outlier tests, correlation window, vector mask.
class PostProcessGUI : public GUIComponent {
public:
    explicit PostProcessGUI(std::shared_ptr<PipelineManager> pipeline_manager);
    std::string name() const override;
    void draw() override;

    std::shared_ptr<PipelineManager> pipeline_manager;
};
