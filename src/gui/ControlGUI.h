#pragma once

#include <memory>
#include <string>

#include "PipelineManager.h"
#include "gui/GUIComponent.h"

// The "Control" window: the one button that starts ("Start") and stops ("Stop") the pipeline.
class ControlGUI : public GUIComponent {
public:
    explicit ControlGUI(std::shared_ptr<PipelineManager> pipeline_manager);
    std::string name() const override;
    void draw() override;

    std::shared_ptr<PipelineManager> pipeline_manager;
};
