// Runs one resource loader from wherever this executable has been copied to, so that the
// tests can arrange the resources folder beside it (missing, broken or test-made files).
//   resource_probe exe          executable path and directory
//   resource_probe fonts SCALE  "ok <fonts> <text size> <symbol size>" or "error <text>"
//   resource_probe icon         "ok <w> <h> <rgba of the top-left> <rgba of the bottom-right>" or "error <text>"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "Resources.h"

namespace {

void print_pixel(const GLFWimage& icon, int x, int y) {
    const unsigned char* p = icon.pixels + (size_t(y) * size_t(icon.width) + size_t(x)) * 4;
    std::cout << ' ' << int(p[0]) << ',' << int(p[1]) << ',' << int(p[2]) << ',' << int(p[3]);
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "exe") {
            std::cout << executable_path().string() << '\n' << executable_directory().string() << '\n';
        } else if (command == "fonts" && argc > 2) {
            ImGui::CreateContext();
            load_fonts(std::stof(argv[2]));
            ImFontAtlas* atlas = ImGui::GetIO().Fonts;
            std::cout << "ok " << atlas->Fonts.Size << ' ' << atlas->Fonts[0]->FontSize << ' '
                      << symbol_font->FontSize << '\n';
            ImGui::DestroyContext();
        } else if (command == "icon") {
            GLFWimage icon = load_window_icon();
            std::cout << "ok " << icon.width << ' ' << icon.height;
            print_pixel(icon, 0, 0);
            print_pixel(icon, icon.width - 1, icon.height - 1);
            std::cout << '\n';
            std::free(icon.pixels);
        } else {
            std::cerr << "usage: resource_probe exe | fonts SCALE | icon\n";
            return 2;
        }
    } catch (const std::exception& error) {
        std::cout << "error " << error.what() << '\n';
    }
    return 0;
}
