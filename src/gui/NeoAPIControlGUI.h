#pragma once

#include <memory>
#include <string>

#include "Pipeline.h"
#include "gui/GUIComponent.h"

// "NeoAPI" in the "Settings" window: five features of the connected Baumer camera, changed live.
class NeoAPIControlGUI : public GUIComponent {
public:
    explicit NeoAPIControlGUI(std::shared_ptr<Pipeline> pipeline);
    std::string name() const override;
    void draw() override;

    bool is_available() override;
    std::shared_ptr<Pipeline> pipeline;
};
