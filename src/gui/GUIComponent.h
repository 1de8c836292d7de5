#pragma once

#include <string>

// One panel of the window.
class GUIComponent {
public:
    virtual ~GUIComponent() = default;
    virtual std::string name() const = 0;
    virtual bool is_available() { return true; }
    // Draws into the ImGui window that is current.
    virtual void draw() = 0;
};
