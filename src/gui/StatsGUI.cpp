/*
 * Shows the source's frame rate and pixel throughput, read afresh on each draw.
 */
#include "gui/StatsGUI.h"

#include <imgui.h>

#include <utility>

StatsGUI::StatsGUI(std::shared_ptr<Pipeline> pipeline) : pipeline(std::move(pipeline)) {}

std::string StatsGUI::name() const {
    return "Stats";
}

void StatsGUI::draw() {
    // Both stay 0 unless a source exists and the pipeline runs.
    float fps = 0.0f;
    float megapixels_per_second = 0.0f;
    if (pipeline->running && pipeline->source) {
        PerformanceMonitor& monitor = pipeline->source->monitor;
        fps = static_cast<float>(monitor.rate());
        // Scaled to millions: 2,500,000 is shown as 2.5.
        megapixels_per_second = static_cast<float>(monitor.throughput() / 1e6);
    }
    // A step of 0 hides the plus and minus buttons.
    ImGui::InputFloat("FPS", &fps, 0.0f, 0.0f, "%.1f", ImGuiInputTextFlags_ReadOnly);
    ImGui::InputFloat("MP/s", &megapixels_per_second, 0.0f, 0.0f, "%.1f", ImGuiInputTextFlags_ReadOnly);
}
