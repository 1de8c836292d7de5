#include "gui/PostProcessGUI.h"

#include <imgui.h>

#include <atomic>
#include <exception>
#include <utility>
#include <vector>

#include <cuda_runtime.h>

#include "CheckError.h"
#include "CudaImageOwned.h"
#include "FileImageSource.h"
#include "Log.h"
#include "cuda_proc/NvofaEngine.h"

// The post-processing thread reads every parameter below on each frame: each widget works on
// a local copy that is stored, as one atomic write, only when the user changed it.

namespace {

constexpr const char* alpha_tooltip = "New frame weight for exponential moving average";

void float_slider(const char* label, std::atomic<float>& field, float min, float max) {
    float value = field;
    if (ImGui::SliderFloat(label, &value, min, max, "%.3f")) {
        field = value;
    }
}

void alpha_slider(std::atomic<float>& field) {
    float_slider("Alpha", field, 0.0f, 1.0f);
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", alpha_tooltip);
    }
}

}  // namespace

PostProcessGUI::PostProcessGUI(std::shared_ptr<PipelineManager> pipeline_manager)
    : pipeline_manager(std::move(pipeline_manager)) {}

std::string PostProcessGUI::name() const {
    return "Post Processing";
}

void PostProcessGUI::draw() {
    // Decides which steps the chain has: read when it is rebuilt at the next start.
    ImGui::BeginDisabled(pipeline_manager->pipeline->running);
    ImGui::Checkbox("Postprocessing", &pipeline_manager->post_process);
    ImGui::EndDisabled();

    if (std::dynamic_pointer_cast<NvofaEngine>(pipeline_manager->engine)) {
        draw_nvofa_detector();
        draw_correlation_window();
    }
    draw_universal_detector();
    draw_vector_mask();
}

void PostProcessGUI::draw_nvofa_detector() {
    if (!ImGui::TreeNode("NVOFA Outlier Detector")) {
        return;
    }
    alpha_slider(pipeline_manager->nvofa_outlier_settings->alpha);
    ImGui::TreePop();
}

void PostProcessGUI::draw_correlation_window() {
    if (!ImGui::TreeNode("Correlation Window")) {
        return;
    }
    static const char* const sizes[] = {"16x16", "24x24", "32x32", "48x48", "64x64"};
    std::atomic<int32_t>& window_index = pipeline_manager->shake_settings->window_index;
    int index = window_index;
    if (ImGui::Combo("Size", &index, sizes, IM_ARRAYSIZE(sizes))) {
        window_index = index;
    }
    ImGui::TextUnformatted("Stepover: 50%");
    ImGui::TreePop();
}

void PostProcessGUI::draw_universal_detector() {
    if (!ImGui::TreeNode("Universal Outlier Detector")) {
        return;
    }
    UniversalOutlierDetectorSettings& settings = *pipeline_manager->universal_outlier_settings;
    float_slider("Threshold", settings.threshold, 0.0f, 4.0f);
    float_slider("Noise Regularizer", settings.noise, 0.0f, 0.5f);
    alpha_slider(settings.alpha);
    uint32_t radius = settings.radius;
    const uint32_t radius_min = 1;
    const uint32_t radius_max = 2;
    // The step has kernels for these two only: a value typed beyond them is held at the end.
    if (ImGui::SliderScalar("Radius", ImGuiDataType_U32, &radius, &radius_min, &radius_max, nullptr,
                            ImGuiSliderFlags_AlwaysClamp)) {
        settings.radius = radius;
    }
    ImGui::TreePop();
}

void PostProcessGUI::draw_vector_mask() {
    const bool open = ImGui::TreeNode("Vector Mask");
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", "Set vectors to NAN where mask is non-zero.");
    }
    if (!open) {
        return;
    }
    VectorMaskSettings& settings = *pipeline_manager->vector_mask_settings;
    bool enabled = settings.enabled;
    if (ImGui::Checkbox("Enable", &enabled)) {
        settings.enabled = enabled;
    }
    ImGui::BeginDisabled(!enabled);
    if (ImGui::Button("Select Mask Image")) {
        // An earlier chooser still open is waited for as it is replaced.
        mask_dialog = Dialog::open_file("Select Mask Image", ".", {"All Files", "*"});
    }
    if (mask_dialog && mask_dialog->ready()) {
        const std::vector<std::string> paths = mask_dialog->result_paths();
        mask_dialog.reset();
        // Every answer loads, the same file as before too: it may have changed on disk.
        if (!paths.empty()) {
            load_mask(paths.front());
        }
    }
    if (!mask_path.empty()) {
        ImGui::TextWrapped("%s", mask_path.c_str());
    }
    ImGui::EndDisabled();
    ImGui::TreePop();
}

bool PostProcessGUI::load_mask(const std::string& path) {
    std::string failure;
    try {
        const std::shared_ptr<CPUImageOwned> host = FileImageSource::load_image(path);
        if (host->format.pixel_format != PixelFormat::U8) {
            failure = "the mask must be an 8-bit grey image";
        } else {
            auto mask = std::make_shared<CudaImageOwned>(host, cudaStreamPerThread);
            CHECK_CUDA(cudaStreamSynchronize(cudaStreamPerThread));
            // The step holds the mask it is using; the old one goes when it lets go.
            pipeline_manager->vector_mask_settings->mask = std::move(mask);
            mask_path = path;
            return true;
        }
    } catch (const std::exception& error) {
        failure = error.what();
    }
    LogLine() << "cannot use mask image " << path << ": " << failure;
    Dialog::message("Warning", "Cannot use mask image " + path + ": " + failure, DialogChoice::ok,
                    DialogIcon::warning);
    return false;
}
