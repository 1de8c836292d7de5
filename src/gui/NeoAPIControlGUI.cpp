/*
 * Draws the camera's rows and sends edits straight back to it. Each frame, the draw call finds the
 * camera source behind the pipeline and hands its features to the row methods, which read the
 * current value, show a widget and write only when the widget reports a change. Every row runs
 * inside one guard that turns exceptions into stored refusals, so a failing feature doesn't stop
 * the rows after it. Writability and refusals outlive the frame in two maps keyed by feature name.
 */
#include "gui/NeoAPIControlGUI.h"

#include <imgui.h>

#include <cstdint>
#include <exception>
#include <utility>

#include "Log.h"
#include "NeoAPISource.h"
#include "gui/RefusedText.h"

namespace {

// A write the camera refused, told apart from a refused read.
struct WriteRefused {
    std::string text;
};

std::string label_of(const NeoAPI::BaseFeature& feature) {
    return std::string(feature.GetDisplayName().c_str()) + " " + feature.GetUnit().c_str();
}

// Only the Set call is wrapped, so a NeoException from anywhere else in a row still counts as a
// failed read.
template <typename Feature, typename Value>
void write(Feature& feature, Value value) {
    try {
        feature.Set(value);
    } catch (const NeoAPI::NeoException& error) {
        throw WriteRefused{error.GetDescription().c_str()};
    }
}

}  // namespace

NeoAPIControlGUI::NeoAPIControlGUI(std::shared_ptr<Pipeline> pipeline) : pipeline(std::move(pipeline)) {}

std::string NeoAPIControlGUI::name() const {
    return "NeoAPI";
}

bool NeoAPIControlGUI::is_available() {
    auto source = std::dynamic_pointer_cast<NeoAPISource>(pipeline->source);
    return source && source->cam.IsConnected();
}

// The entry is stored only after IsWritable returns: if it throws, nothing is cached and the next
// frame asks again.
bool NeoAPIControlGUI::is_writable_cached(const NeoAPI::BaseFeature& feature) {
    const std::string feature_name = feature.GetName().c_str();
    auto found = writable_cache.find(feature_name);
    if (found != writable_cache.end()) {
        return found->second;
    }
    const bool writable = feature.IsWritable();
    writable_cache.emplace(feature_name, writable);
    return writable;
}

void NeoAPIControlGUI::draw() {
    auto source = std::dynamic_pointer_cast<NeoAPISource>(pipeline->source);
    if (!source) {
        return;
    }
    NeoAPI::FeatureAccess& features = source->cam.f();
    // ImGui needs EndChild for every BeginChild, which holds here because the guard catches the
    // rows' SDK and standard exceptions.
    ImGui::BeginChild("NeoAPISettingsList", ImVec2(0.0f, 500.0f), true, 0);
    draw_double_feature(features.AcquisitionFrameRate, false);
    draw_double_feature(features.ExposureTime, false);
    draw_double_feature(features.Gain, false);
    draw_integer_feature(features.DeviceLinkThroughputLimit);
    draw_double_feature(features.DeviceClockFrequency, true);
    ImGui::EndChild();
}

// The row returns true only after a write went through, which clears any refusal. False means
// nothing was written and clears only a read failure: after a refused write, later frames read
// without fault, yet the text stays.
template <typename Row>
void NeoAPIControlGUI::guarded_row(const NeoAPI::BaseFeature& feature, Row&& row) {
    const std::string feature_name = feature.GetName().c_str();
    try {
        if (row()) {
            refusals.erase(feature_name);  // a write was taken
        } else if (auto found = refusals.find(feature_name); found != refusals.end() && !found->second.write) {
            refusals.erase(found);  // read again without fault
        }
    } catch (const WriteRefused& refused) {
        refuse(feature_name, "Writing " + feature_name + " refused: " + refused.text, true);
    } catch (const NeoAPI::NeoException& error) {
        refuse(feature_name, "Reading " + feature_name + " failed: " + error.GetDescription().c_str(), false);
    } catch (const std::exception& error) {
        refuse(feature_name, "Reading " + feature_name + " failed: " + error.what(), false);
    }
    // Looked up after the handlers, so a refusal shows in the same frame it occurs.
    if (auto found = refusals.find(feature_name); found != refusals.end()) {
        refused_text(found->second.text);
    }
}

void NeoAPIControlGUI::refuse(const std::string& name, const std::string& text, bool write) {
    Refusal& refusal = refusals[name];
    // Compared before the entry is overwritten: a read failing with the same text on every frame
    // adds no further log lines.
    if (refusal.text != text) {
        LogLine() << "NeoAPI: " << text;
    }
    refusal = Refusal{text, write};
}

void NeoAPIControlGUI::draw_double_feature(NeoAPI::DoubleFeature& feature, bool force_slider) {
    guarded_row(feature, [&] {
        if (!feature.IsAvailable()) {
            return false;
        }
        const std::string label = label_of(feature);
        double value = feature.Get();
        const std::string representation = feature.GetRepresentation().c_str();
        const bool linear = representation == "Linear";
        const bool logarithmic = representation == "Logarithmic";
        const bool writable = is_writable_cached(feature);
        bool changed;
        // Read-only wins over force_slider. A writable feature whose representation is neither
        // "Linear" nor "Logarithmic" gets an input field, unless force_slider asks for a slider,
        // which is then linear.
        if (!writable || (!force_slider && !linear && !logarithmic)) {
            changed = ImGui::InputScalar(label.c_str(), ImGuiDataType_Double, &value, nullptr, nullptr, nullptr,
                                         writable ? 0 : ImGuiInputTextFlags_ReadOnly);
        } else {
            const double min = feature.GetMin();
            const double max = feature.GetMax();
            changed = ImGui::SliderScalar(label.c_str(), ImGuiDataType_Double, &value, &min, &max, nullptr,
                                          logarithmic ? ImGuiSliderFlags_Logarithmic : 0);
        }
        if (changed) {
            write(feature, value);
        }
        return changed;
    });
}

// Availability is tested first, so an unavailable feature never reaches the writability cache.
void NeoAPIControlGUI::draw_integer_feature(NeoAPI::IntegerFeature& feature) {
    guarded_row(feature, [&] {
        // An integer feature that cannot be written gets no row at all.
        if (!feature.IsAvailable() || !is_writable_cached(feature)) {
            return false;
        }
        int64_t value = feature.Get();
        const int64_t min = feature.GetMin();
        const int64_t max = feature.GetMax();
        const std::string label = label_of(feature);
        // ImGui reads all three pointers as the type the enum names, so value, min and max must
        // stay int64_t.
        const bool changed = ImGui::SliderScalar(label.c_str(), ImGuiDataType_S64, &value, &min, &max);
        if (changed) {
            write(feature, value);
        }
        return changed;
    });
}
