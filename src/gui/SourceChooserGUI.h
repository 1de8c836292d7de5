#pragma once

#include <memory>
#include <string>

#include "PipelineManager.h"
#include "gui/GUIComponent.h"

// The "Image Source" window: pair mode, a folder of files or a camera as the pipeline's source.
class SourceChooserGUI : public GUIComponent {
public:
    explicit SourceChooserGUI(std::shared_ptr<PipelineManager> pipeline_manager);
    std::string name() const override;
    void draw() override;

    std::shared_ptr<PipelineManager> pipeline_manager;
};
