#pragma once

#include <neoapi/neoapi.hpp>

#include <map>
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
    // Whether a feature is writable, by feature name: asked once for the panel's lifetime,
    // whichever camera is connected later.
    std::map<std::string, bool> writable_cache;
    // What the camera refused last, by feature name: a read while it keeps failing, a write
    // until a later write is taken. Shown under the feature's row and logged once.
    struct Refusal {
        std::string text;
        bool write = false;
    };
    std::map<std::string, Refusal> refusals;

    bool is_writable_cached(const NeoAPI::BaseFeature& feature);
    void draw_double_feature(NeoAPI::DoubleFeature& feature, bool force_slider);
    void draw_integer_feature(NeoAPI::IntegerFeature& feature);

private:
    // Draws one row; a refusal of the SDK (its exceptions are no standard exceptions) is
    // kept and shown instead of leaving the frame loop.
    template <typename Row>
    void guarded_row(const NeoAPI::BaseFeature& feature, Row&& row);
    void refuse(const std::string& name, const std::string& text, bool write);
};
