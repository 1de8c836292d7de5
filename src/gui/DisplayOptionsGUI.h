#pragma once

#include <memory>
#include <string>

#include "GLRenderer.h"
#include "gui/GUIComponent.h"

// The "Display Options" window: edits the renderer's DisplaySettings in place.
class DisplayOptionsGUI : public GUIComponent {
public:
    explicit DisplayOptionsGUI(std::shared_ptr<GLRenderer> renderer);
    std::string name() const override;
    void draw() override;

    std::shared_ptr<GLRenderer> renderer;

private:
    void draw_scalar_field(DisplaySettings& settings, float window_width);
    // "Range" in the chosen units, stored in pixels per frame.
    void draw_range(DisplaySettings& settings);
};
