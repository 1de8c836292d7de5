#include "gui/PreProcessGUI.h"

#include <imgui.h>

#include <array>
#include <cstdint>
#include <utility>

#include "cuda_proc/CLAHELimits.h"
#include "gui/RefusedText.h"

// The engine threads read every field below on each frame: each widget works on a local copy
// that is stored, as one atomic write, only when the user changed it.

namespace {

// A switch of the pre-processing engine.
void switch_box(const char* label, std::atomic<bool>& field) {
    bool value = field;
    if (ImGui::Checkbox(label, &value)) {
        field = value;
    }
}

}  // namespace

PreProcessGUI::PreProcessGUI(std::shared_ptr<PipelineManager> pipeline_manager)
    : pipeline_manager(std::move(pipeline_manager)) {}

std::string PreProcessGUI::name() const {
    return "Pre Processing";
}

void PreProcessGUI::draw() {
    if (ImGui::TreeNode("High Pass Filter")) {
        draw_high_pass();
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("CLAHE")) {
        draw_clahe();
        ImGui::TreePop();
    }
}

void PreProcessGUI::draw_high_pass() {
    switch_box("Enable High Pass Filter", pipeline_manager->pre_settings->high_pass_enabled);
    static const char* const sigmas[] = {"sigma=1.0px", "sigma=1.6px", "sigma=2.2px", "sigma=2.8px",
                                         "sigma=3.4px", "sigma=4.0px", "sigma=4.6px"};
    std::atomic<int32_t>& filter_size = pipeline_manager->high_pass_settings->filter_size;
    int index = filter_size;
    if (ImGui::Combo("Gaussian", &index, sigmas, IM_ARRAYSIZE(sigmas))) {
        filter_size = index;
    }
}

void PreProcessGUI::draw_clahe() {
    switch_box("Enable CLAHE", pipeline_manager->pre_settings->clahe_enabled);
    CLAHESettings& settings = *pipeline_manager->clahe_settings;

    // A grid or limit the step cannot take is refused here, as the command line refuses it,
    // and the step goes on with the last one taken.
    std::array<uint32_t, 2> grid = refused_grid ? refused_grid->value : settings.tile_grid.load();
    if (ImGui::InputScalarN("Tile Grid Dimensions", ImGuiDataType_U32, grid.data(), 2)) {
        std::string reason = clahe_settings_problem(grid[0], grid[1], settings.clip_limit);
        if (reason.empty()) {
            settings.tile_grid = grid;
            refused_grid.reset();
        } else {
            refused_grid = Refused<std::array<uint32_t, 2>>{grid, std::move(reason)};
        }
    }
    if (refused_grid) {
        refused_text("Refused: " + refused_grid->reason);
    }
    double clip_limit = refused_clip ? refused_clip->value : settings.clip_limit.load();
    if (ImGui::InputDouble("Clip Limit", &clip_limit, 0.0, 0.0, "%.6f")) {
        const std::array<uint32_t, 2> taken_grid = settings.tile_grid;
        std::string reason = clahe_settings_problem(taken_grid[0], taken_grid[1], clip_limit);
        if (reason.empty()) {
            settings.clip_limit = clip_limit;
            refused_clip.reset();
        } else {
            refused_clip = Refused<double>{clip_limit, std::move(reason)};
        }
    }
    if (refused_clip) {
        refused_text("Refused: " + refused_clip->reason);
    }
}
