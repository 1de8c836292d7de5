#pragma once

#include <filesystem>
#include <memory>

struct ImFont;
struct GLFWimage;
struct FIBITMAP;

// Where the program and its shipped files are, where the user's settings go, and the
// one-time FreeImage set-up.

// The running executable, from /proc/self/exe (symbolic links resolved); empty when the
// link cannot be read.
std::filesystem::path executable_path();
// Its folder, which holds resources/ and shaders/.
std::filesystem::path executable_directory();

// The symbol font (field and axis labels at U+E000..U+E00E); set by load_fonts.
extern ImFont* symbol_font;

// Adds resources/SegoeUI_Latin.ttf (18 * scale px, the default font) and
// resources/LatexSymbols.ttf (90 * scale px, U+E000..U+E00E) to the current ImGui
// context's font atlas, sets symbol_font and builds the atlas. Throws std::runtime_error
// "failed to load segoe font" / "failed to load latex symbols font".
void load_fonts(float scale);

// resources/morvalen.png as RGBA rows from the top down, ready for glfwSetWindowIcon. The
// pixels come from malloc; the caller frees them with free.
GLFWimage load_window_icon();

// $HOME + "/." + "Morvalen"; logs and returns the empty path when HOME is unset.
std::filesystem::path config_directory();
// Creates the configuration directory (one level) when missing and logs which case
// applied. Never throws.
void ensure_config_directory();

// Initialises FreeImage once per process, from any thread.
void init_freeimage();
void init_freeimage_once();
// FreeImage's error callback: throws std::invalid_argument
// "free image error with format " + format name + ": " + message.
[[noreturn]] void freeimage_error_handler(int format, const char* message);

// A FreeImage bitmap released with FreeImage_Unload when its owner goes.
struct FreeImageUnload {
    void operator()(FIBITMAP* bitmap) const;
};
using FreeImageBitmap = std::unique_ptr<FIBITMAP, FreeImageUnload>;
