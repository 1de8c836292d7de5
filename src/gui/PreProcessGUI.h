#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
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
    // A tile grid or clip limit typed and refused stays in its field, with the reason under
    // it, until a usable value is typed; the settings keep the last one taken.
    template <typename T>
    struct Refused {
        T value;
        std::string reason;
    };
    std::optional<Refused<std::array<uint32_t, 2>>> refused_grid;
    std::optional<Refused<double>> refused_clip;

private:
    void draw_high_pass();
    void draw_clahe();
};
