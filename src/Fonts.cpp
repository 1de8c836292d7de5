// The window fonts of Resources.h, apart from the rest so that only the window links
// Dear ImGui and stb_truetype.
#include "Resources.h"

#include <imgui.h>
#include <stb/stb_truetype.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

ImFont* symbol_font = nullptr;

namespace {

// The atlas keeps a pointer to the range for every rebuild, so it lives for ever.
const ImWchar symbol_ranges[] = {0xE000, 0xE00E, 0};

uint32_t read_be32(const std::vector<unsigned char>& data, size_t at) {
    return (uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16) | (uint32_t(data[at + 2]) << 8) |
           uint32_t(data[at + 3]);
}

// Dear ImGui asserts (and so aborts the process) on a font file it cannot open or parse,
// so the file is read and checked here first: a single-font TrueType/OpenType file whose
// table directory lies inside the file, and which stb_truetype accepts.
bool is_loadable_font(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::vector<unsigned char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (data.size() < 12) {
        return false;
    }
    uint32_t tag = read_be32(data, 0);
    if (tag != 0x00010000u && tag != 0x74727565u /* true */ && tag != 0x4f54544fu /* OTTO */) {
        return false;
    }
    size_t tables = (size_t(data[4]) << 8) | data[5];
    if (12 + 16 * tables > data.size()) {
        return false;
    }
    for (size_t i = 0; i < tables; ++i) {
        uint64_t offset = read_be32(data, 12 + 16 * i + 8);
        uint64_t length = read_be32(data, 12 + 16 * i + 12);
        if (offset + length > data.size()) {
            return false;
        }
    }
    stbtt_fontinfo info;
    return stbtt_InitFont(&info, data.data(), 0) != 0;
}

ImFont* add_font(ImFontAtlas* atlas, const std::filesystem::path& path, float size, const ImWchar* ranges,
                 const char* error) {
    if (!is_loadable_font(path)) {
        throw std::runtime_error(error);
    }
    ImFont* font = atlas->AddFontFromFileTTF(path.c_str(), size, nullptr, ranges);
    if (font == nullptr) {
        throw std::runtime_error(error);
    }
    return font;
}

bool holds_every_symbol(ImFont* font) {
    for (ImWchar c = symbol_ranges[0]; c <= symbol_ranges[1]; ++c) {
        const ImFontGlyph* glyph = font->FindGlyphNoFallback(c);
        if (glyph == nullptr || glyph->AdvanceX <= 0.0f) {
            return false;
        }
    }
    return true;
}

}  // namespace

void load_fonts(float scale) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    std::filesystem::path resources = executable_directory() / "resources";

    add_font(atlas, resources / "SegoeUI_Latin.ttf", 18.0f * scale, atlas->GetGlyphRangesDefault(),
             "failed to load segoe font");

    symbol_font = add_font(atlas, resources / "LatexSymbols.ttf", 90.0f * scale, symbol_ranges,
                           "failed to load latex symbols font");

    atlas->Build();
    // Dear ImGui picks the atlas width from the total glyph area and leaves out (as empty
    // glyphs) any glyph wider than that; the symbols are whole labels, rasterised large,
    // so widen the atlas until every one of them is in.
    for (int width = atlas->TexWidth * 2; !holds_every_symbol(symbol_font) && width <= 16384; width *= 2) {
        atlas->TexDesiredWidth = width;
        atlas->Build();
    }
}
