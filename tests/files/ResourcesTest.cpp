// Executable and configuration folders, window fonts and icon.

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/wait.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "CaptureLog.h"
#include "Resources.h"
#include "TestImages.h"

namespace fs = std::filesystem;
using testing::StartsWith;

namespace {

// Sets HOME for one test and puts the old value back.
class HomeVariable {
public:
    explicit HomeVariable(const std::optional<std::string>& value) {
        if (const char* old = std::getenv("HOME")) {
            // Copies the text, because the pointer from getenv may no longer be valid once setenv
            // or unsetenv has run.
            saved = old;
        }
        set(value);
    }
    // Runs also when a failed ASSERT leaves the test early, so later tests see the HOME they
    // started with.
    ~HomeVariable() { set(saved); }

private:
    // Tells an unset variable (nullopt) from an empty one (""), since the tests expect different
    // results for the two. The 1 passed to setenv replaces an existing value; with 0 the old HOME
    // would stay.
    static void set(const std::optional<std::string>& value) {
        if (value) {
            setenv("HOME", value->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }
    std::optional<std::string> saved;
};

// Each call has its own CaptureLog, so the returned text holds the messages of that one call.
std::string ensure_and_log() {
    CaptureLog log;
    ensure_config_directory();
    return log.text();
}

TEST(ConfigDirectory, IsTheHiddenFolderInHome) {
    struct Case {
        std::optional<std::string> home;
        std::string path;
    };
    for (const Case& c : {Case{"/home/user", "/home/user/.Morvalen"},
                          Case{"/home/user/", "/home/user//.Morvalen"},  // plain text concatenation
                          Case{"relative", "relative/.Morvalen"},
                          Case{"", "/.Morvalen"}}) {
        HomeVariable home(c.home);
        CaptureLog log;
        // Compares strings because fs::path equality goes by path elements and would take "//" and
        // "/" for the same. Joining with the path operator would also give other results: a single
        // slash in the second case, and ".Morvalen" without a slash for an empty HOME.
        EXPECT_EQ(config_directory().string(), c.path);
        EXPECT_EQ(log.text(), "");
    }
}

TEST(ConfigDirectory, WithoutHomeIsEmptyAndLogged) {
    HomeVariable home(std::nullopt);
    CaptureLog log;
    // An empty path is how the missing variable is signalled; nothing is thrown.
    EXPECT_TRUE(config_directory().empty());
    EXPECT_EQ(log.text(), "failed to find config directory path\n");
}

TEST(EnsureConfigDirectory, CreatesOnceThenReuses) {
    fs::path folder = scratch_folder();
    HomeVariable home(folder.string());
    fs::path expected = folder / ".Morvalen";

    EXPECT_EQ(ensure_and_log(), "created config directory \"" + expected.string() + "\"\n");
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_EQ(ensure_and_log(), "using existing config directory \"" + expected.string() + "\"\n");
    EXPECT_TRUE(fs::is_directory(expected));
}

TEST(EnsureConfigDirectory, PathIsQuotedWithEscapes) {
    fs::path base = scratch_folder();
    fs::path folder = base / "a \"quoted\" back\\slash";
    // The home folder has to exist beforehand, because ensure_config_directory adds only the last
    // level.
    fs::create_directories(folder);
    HomeVariable home(folder.string());
    // Quotes and backslashes in the path each gain a backslash in the log: back\slash is logged as
    // back\\slash. The base part is inserted unescaped, so the scratch folder's own path must
    // contain neither character.
    EXPECT_EQ(ensure_and_log(), "created config directory \"" + base.string() +
                                    "/a \\\"quoted\\\" back\\\\slash/.Morvalen\"\n");
}

TEST(EnsureConfigDirectory, PlainFileInTheWayCountsAsExisting) {
    fs::path folder = scratch_folder();
    write_text(folder / ".Morvalen", "not a folder");
    HomeVariable home(folder.string());
    // The message is the same as for a real folder: whatever already has this name counts as
    // existing, and the file is left as it was.
    EXPECT_EQ(ensure_and_log(), "using existing config directory \"" + (folder / ".Morvalen").string() + "\"\n");
    EXPECT_TRUE(fs::is_regular_file(folder / ".Morvalen"));
}

TEST(EnsureConfigDirectory, FailureIsLoggedNotThrown) {
    // None of these three levels exists, so creating .Morvalen below them fails with code 2, the
    // system's "No such file or directory".
    fs::path missing = scratch_folder() / "no" / "such" / "home";
    {
        HomeVariable home(missing.string());
        EXPECT_EQ(ensure_and_log(), "failed to create config directory \"" + missing.string() +
                                        "/.Morvalen\", error code 2, message No such file or directory\n");
        EXPECT_FALSE(fs::exists(missing));  // only one level is ever made
    }
    {
        HomeVariable home(std::nullopt);
        std::string log = ensure_and_log();
        // Two lines are expected: config_directory reports the missing HOME, then creating a
        // folder at the empty path it returned fails too. The code and message of that second
        // failure are left open.
        EXPECT_THAT(log, StartsWith("failed to find config directory path\n"
                                    "failed to create config directory \"\", error code "));
    }
}

TEST(ExecutablePath, IsTheRunningTestProgram) {
    fs::path exe = executable_path();
    EXPECT_TRUE(exe.is_absolute());
    // Compares the files themselves, not the spelling of their paths, so the link in /proc matches
    // the program it points to.
    EXPECT_TRUE(fs::equivalent(exe, "/proc/self/exe"));
    EXPECT_EQ(executable_directory(), exe.parent_path());
    // Tied to the name of the test executable; renaming that program means changing this line.
    EXPECT_EQ(exe.filename(), "files_unit");
}

// The fonts and icon the build made, found beside the test program (tests/resources).
class InstalledResources : public testing::Test {
protected:
    // The fonts go into the current context's atlas, so a context has to exist before load_fonts
    // is called.
    void SetUp() override { context = ImGui::CreateContext(); }
    void TearDown() override {
        ImGui::DestroyContext(context);
        // The font belongs to the atlas that went with the context, so the global pointer would
        // otherwise dangle into the next test.
        symbol_font = nullptr;
    }
    ImGuiContext* context = nullptr;
};

// 18 and 90 px at scale 1, 27 and 135 at 1.5; every symbol label makes it into the atlas
// at every scale (Dear ImGui would silently leave out one wider than its atlas).
TEST_F(InstalledResources, FontSizesAndEverySymbolAtManyScales) {
    for (float scale : {0.5f, 1.0f, 1.5f, 2.0f, 3.0f}) {
        SCOPED_TRACE(scale);
        // Every scale starts with a new context and an empty atlas, so the count of two fonts
        // speaks for this load alone. Storing it in the member lets TearDown destroy the last one.
        ImGui::DestroyContext(context);
        context = ImGui::CreateContext();
        load_fonts(scale);
        ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        ASSERT_EQ(atlas->Fonts.Size, 2);
        EXPECT_TRUE(atlas->IsBuilt());
        EXPECT_FLOAT_EQ(atlas->Fonts[0]->FontSize, 18.0f * scale);
        EXPECT_EQ(symbol_font, atlas->Fonts[1]);
        EXPECT_FLOAT_EQ(symbol_font->FontSize, 90.0f * scale);
        for (ImWchar c = 0xE000; c <= 0xE00E; ++c) {
            // The plain FindGlyph would return the fallback glyph for a missing code point and
            // hide the gap; this variant returns null.
            const ImFontGlyph* glyph = symbol_font->FindGlyphNoFallback(c);
            ASSERT_NE(glyph, nullptr) << std::hex << int(c);
            EXPECT_TRUE(glyph->Visible) << std::hex << int(c);
            // The limits grow with the scale: at 2.0 a label must advance more than 72 pixels and
            // be more than 50 high.
            EXPECT_GT(glyph->AdvanceX, 36.0f * scale) << std::hex << int(c);  // a label, not a letter
            EXPECT_GT(glyph->Y1 - glyph->Y0, 25.0f * scale) << std::hex << int(c);
        }
        // 0xE00E is the last of the 15 labels. A label added to the font needs this bound and the
        // loops over the range changed as well.
        EXPECT_EQ(symbol_font->FindGlyphNoFallback(0xE00F), nullptr);
    }
}

TEST_F(InstalledResources, TextFontCoversLatinOne) {
    load_fonts(1.0f);
    ImFont* text = ImGui::GetIO().Fonts->Fonts[0];
    // Besides plain ASCII, this samples the upper half of Latin-1: e acute, the micro sign and
    // 0xFF, the last code point of the range.
    for (ImWchar c : {ImWchar('A'), ImWchar('z'), ImWchar('0'), ImWchar(0xE9), ImWchar(0xB5), ImWchar(0xFF)}) {
        const ImFontGlyph* glyph = text->FindGlyphNoFallback(c);
        ASSERT_NE(glyph, nullptr) << int(c);
        EXPECT_TRUE(glyph->Visible) << int(c);
    }
}

// Each private-use code point is a label of its own, unlike every other one.
TEST_F(InstalledResources, SymbolLabelsAreDistinct) {
    load_fonts(1.0f);
    std::vector<const ImFontGlyph*> glyphs;
    for (ImWchar c = 0xE000; c <= 0xE00E; ++c) {
        glyphs.push_back(symbol_font->FindGlyphNoFallback(c));
        // Stops here on a missing glyph, because the bitmap lambda below dereferences every
        // pointer.
        ASSERT_NE(glyphs.back(), nullptr);
    }

    // Compare the rasterised pixels of every pair.
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    // Texture coordinates run from 0 to 1, so multiplying by the atlas size gives pixels: in an
    // atlas 512 wide, U0 = 0.25 is column 128. The rows are joined into one vector, so labels of
    // different size mostly differ in length already.
    auto bitmap = [&](const ImFontGlyph* g) {
        std::vector<unsigned char> out;
        for (int y = int(g->V0 * float(height)); y < int(g->V1 * float(height)); ++y) {
            for (int x = int(g->U0 * float(width)); x < int(g->U1 * float(width)); ++x) {
                out.push_back(pixels[y * width + x]);
            }
        }
        return out;
    };
    for (size_t i = 0; i < glyphs.size(); ++i) {
        // Starting at i + 1 compares each pair once and never a glyph with itself: 15 * 14 / 2 =
        // 105 comparisons.
        for (size_t j = i + 1; j < glyphs.size(); ++j) {
            EXPECT_NE(bitmap(glyphs[i]), bitmap(glyphs[j])) << std::hex << 0xE000 + i << " and " << 0xE000 + j;
        }
    }
}

TEST(InstalledIcon, IsRgbaWithTransparentCornersAndAnOpaqueCentre) {
    GLFWimage icon = load_window_icon();
    ASSERT_NE(icon.pixels, nullptr);
    EXPECT_EQ(icon.width, 128);
    EXPECT_EQ(icon.height, 128);
    auto pixel = [&](int x, int y) {
        // Four bytes per pixel in rows without padding: (64, 64) starts at (64 * 128 + 64) * 4 =
        // 33024.
        const unsigned char* p = icon.pixels + (size_t(y) * size_t(icon.width) + size_t(x)) * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(0, 0)[3], 0);
    EXPECT_EQ(pixel(127, 127)[3], 0);
    EXPECT_EQ(pixel(64, 64)[3], 255);  // the white vortex core
    EXPECT_GT(pixel(64, 64)[0], 240);
    // The tile is dark blue: blue above red (a swapped byte order would show it the other way).
    std::array<int, 4> tile = pixel(20, 64);
    EXPECT_EQ(tile[3], 255);
    EXPECT_GT(tile[2], tile[0] + 10);
    // The pixel buffer belongs to the caller and is released with free, not delete.
    std::free(icon.pixels);
}

// --- Error paths, through a copy of the probe program with its own resources folder ---

std::vector<unsigned char> png_chunk(const char* kind, const std::vector<unsigned char>& data) {
    std::vector<unsigned char> out;
    // PNG stores its numbers with the highest byte first: 13 becomes 0, 0, 0, 13.
    auto be32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) {
            out.push_back(static_cast<unsigned char>(v >> s));
        }
    };
    // The length counts the data alone, without the four letters of the kind or the checksum; for
    // IEND it is 0.
    be32(uint32_t(data.size()));
    std::vector<unsigned char> body(kind, kind + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    // The checksum covers the kind and the data but not the length, which is why body is built
    // separately from out.
    be32(uint32_t(crc32(0, body.data(), uInt(body.size()))));
    return out;
}

// A PNG written byte by byte, independent of FreeImage: colour type 6 (RGBA) or 2 (RGB).
void write_png(const fs::path& path, int width, int height, bool alpha,
               const std::function<std::array<unsigned char, 4>(int, int)>& pixel) {
    std::vector<unsigned char> raw;
    for (int y = 0; y < height; ++y) {
        // Each row starts with its filter type, 0 for unfiltered. A 6 x 4 RGB image thus takes 4 *
        // (1 + 18) = 76 bytes before compression.
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            std::array<unsigned char, 4> p = pixel(x, y);
            raw.insert(raw.end(), p.begin(), p.begin() + (alpha ? 4 : 3));
        }
    }
    // compressBound gives the worst-case size. compress then replaces size with the length really
    // used, and the resize below keeps the unused tail out of the IDAT chunk.
    std::vector<unsigned char> packed(compressBound(uLong(raw.size())));
    uLongf size = uLongf(packed.size());
    // A failed ASSERT leaves only this function; the calling test would carry on without the file.
    ASSERT_EQ(compress(packed.data(), &size, raw.data(), uLong(raw.size())), Z_OK);
    packed.resize(size);
    std::vector<unsigned char> header;
    for (int v : {width, height}) {
        for (int s = 24; s >= 0; s -= 8) {
            header.push_back(static_cast<unsigned char>(v >> s));
        }
    }
    // After width and height come bit depth 8, the colour type, and zeros for compression, filter
    // method and no interlacing, 13 bytes in total.
    header.insert(header.end(), {8, static_cast<unsigned char>(alpha ? 6 : 2), 0, 0, 0});
    std::vector<unsigned char> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (const auto& chunk : {png_chunk("IHDR", header), png_chunk("IDAT", packed), png_chunk("IEND", {})}) {
        file.insert(file.end(), chunk.begin(), chunk.end());
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the probe reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

// Runs a copy of the probe as a separate process, with a resources folder beside it that starts
// out empty. Each test puts in just the files it needs, so missing and broken resources can be
// tried without touching the installed ones.
class Probe : public testing::Test {
protected:
    void SetUp() override {
        folder = scratch_folder();
        fs::copy_file(RESOURCE_PROBE, folder / "probe");
        fs::create_directory(folder / "resources");
    }
    // The probe's first output line.
    std::string run(const std::string& arguments) {
        std::string command = (folder / "probe").string() + " " + arguments + " 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        std::string out;
        char buffer[512];
        while (pipe != nullptr && std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
            out += buffer;
        }
        // If popen failed, the status stays -1, which does not count as a normal exit, so the
        // expectation below fails.
        int status = pipe != nullptr ? pclose(pipe) : -1;
        // The probe prints an error it has caught and still exits with 0, so any other status
        // means it crashed, aborted or did not start.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << " ended with status " << status;
        return out.substr(0, out.find('\n'));
    }
    void install(const char* name) {
        fs::copy_file(fs::path(MORVALEN_BINARY_DIR) / "resources" / name, folder / "resources" / name);
    }
    fs::path folder;
};

TEST_F(Probe, ExecutablePathFollowsTheCopy) {
    std::string out;
    // Reads the pipe itself because two lines are expected, the program and its folder, and run
    // returns only the first.
    FILE* pipe = popen(((folder / "probe").string() + " exe").c_str(), "r");
    char buffer[4096];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        out += buffer;
    }
    pclose(pipe);
    EXPECT_EQ(out, (folder / "probe").string() + "\n" + folder.string() + "\n");
}

TEST_F(Probe, FontErrors) {
    EXPECT_EQ(run("fonts 1"), "error failed to load segoe font");  // the text font is tried first
    install("SegoeUI_Latin.ttf");
    EXPECT_EQ(run("fonts 1"), "error failed to load latex symbols font");
    // Not a font: refused before Dear ImGui would assert on it.
    write_text(folder / "resources" / "LatexSymbols.ttf", std::string("\0\1\0\0", 4) + "truncated table directory");
    EXPECT_EQ(run("fonts 1"), "error failed to load latex symbols font");
    // copy_file throws when the target already exists, so the broken font has to be removed before
    // the real one is installed.
    fs::remove(folder / "resources" / "LatexSymbols.ttf");
    install("LatexSymbols.ttf");
    // 36 and 180 are the two font sizes at scale 2: 18 * 2 and 90 * 2.
    EXPECT_EQ(run("fonts 2"), "ok 2 36 180");
}

TEST_F(Probe, IconErrors) {
    std::string path = (folder / "resources" / "morvalen.png").string();
    EXPECT_EQ(run("icon"), "error free image error with format unknown: FreeImage_Load: failed to open file " + path);

    write_text(path, "no picture in here");
    // A file that opens but holds no image gets a different message from the missing file above.
    EXPECT_EQ(run("icon"), "error failed to load " + path);

    auto colour = [](int x, int y) { return std::array<unsigned char, 4>{200, 100, 50, (unsigned char)(x + y)}; };
    write_png(path, 6, 4, false, colour);
    // The image is valid, but with three channels it has 24 bits per pixel; it is refused, not
    // given an alpha channel.
    EXPECT_EQ(run("icon"), "error expected 32 bits per pixel in icon png");
}

TEST_F(Probe, IconPixelsReachTheWindowAsRgbaTopRowFirst) {
    // Distinct values in every channel, and distinct corners.
    write_png(folder / "resources" / "morvalen.png", 5, 3, true, [](int x, int y) {
        return std::array<unsigned char, 4>{static_cast<unsigned char>(10 + x), static_cast<unsigned char>(100 + y),
                                            static_cast<unsigned char>(200 + x + y), static_cast<unsigned char>(50 * y + x)};
    });
    // After the size come the first and the last pixel. The last is x = 4, y = 2: 10 + 4, 100 + 2,
    // 200 + 6 and 50 * 2 + 4, so 14,102,206,104. With red and blue swapped the first would begin
    // with 200, and with the rows upside down it would be 10,102,202,100.
    EXPECT_EQ(run("icon"), "ok 5 3 10,100,200,0 14,102,206,104");
}

}  // namespace
