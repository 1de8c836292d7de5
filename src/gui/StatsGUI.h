#pragma once

#include <memory>
#include <string>

#include "Pipeline.h"
#include "gui/GUIComponent.h"

// The "Stats" window: frames and megapixels per second at the source of the running pipeline.
class StatsGUI : public GUIComponent {
public:
    explicit StatsGUI(std::shared_ptr<Pipeline> pipeline);
    std::string name() const override;
    void draw() override;

    std::shared_ptr<Pipeline> pipeline;
};
