#include "gui/ControlGUI.h"

#include <imgui.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "Dialog.h"
#include "FileImageSource.h"
#include "GLRenderer.h"
#include "RunChecks.h"

ControlGUI::ControlGUI(std::shared_ptr<PipelineManager> pipeline_manager)
    : pipeline_manager(std::move(pipeline_manager)) {}

std::string ControlGUI::name() const {
    return "Control";
}

void ControlGUI::draw() {
    // The manager may replace its pipeline's parts, so it is asked again on every frame.
    const std::shared_ptr<Pipeline>& pipeline = pipeline_manager->pipeline;
    if (pipeline->running) {
        if (ImGui::Button("Stop")) {
            pipeline->stop(false);
        }
        return;
    }
    if (!ImGui::Button("Start")) {
        return;
    }
    // The renderer still holds the optical-flow engine's buffers of the frames it shows;
    // they go back to their pools before the chain (and its engine) is rebuilt.
    if (auto renderer = std::dynamic_pointer_cast<GLRenderer>(pipeline->sink)) {
        renderer->release_engine_buffers();
    }
    try {
        pipeline_manager->build_pipeline();
        // Images the engines cannot take are refused here, with their own size, rather than
        // ending the run at its first frame.
        if (auto files = std::dynamic_pointer_cast<FileImageSource>(pipeline->source)) {
            if (const FileRunRefusal refusal = prepare_file_run(*files, *pipeline_manager)) {
                throw std::invalid_argument(
                    (refusal.kind == FileRunRefusal::Kind::clahe_grid ? "CLAHE tile grid: " : "") + refusal.reason);
            }
        }
        pipeline->run();
    } catch (const std::exception& error) {
        Dialog::message("Warning", std::string("Failed to start pipeline: ") + error.what(), DialogChoice::ok,
                        DialogIcon::info);
    }
}
