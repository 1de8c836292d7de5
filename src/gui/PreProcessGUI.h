#pragma once

#include <memory>
#include <string>

#include "PipelineManager.h"
#include "gui/GUIComponent.h"

// "Pre Processing" in the "Settings" window: high-pass filter and CLAHE.
class PreProcessGUI : public GUIComponent {
public:
    explicit PreProcessGUI(std::shared_ptr<PipelineManager> pipeline_manager);
    std::string name() const override;
    void draw() override;

    std::shared_ptr<PipelineManager> pipeline_manager;
    // Why the last tile grid or clip limit typed was refused; empty once a value is taken.
    std::string grid_refusal;
    std::string clip_refusal;

private:
    void draw_high_pass();
    void draw_clahe();
};
