/*
 * Checks which files list_image_files picks from a folder and in what order, using temporary
 * folders filled for each case. The order rests on a key in which digit runs are padded with
 * zeros, so that plain text comparison sorts numbers by value; the last test checks that padding
 * on its own, through regex_replace_with and pad_digit_runs. Files that are passed over are
 * logged, and the tests read those lines through CaptureLog.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "CaptureLog.h"
#include "ImageFolder.h"
#include "TempDir.h"

namespace {

// Keeps order and duplicates, so comparing the result also checks the sorting.
std::vector<std::string> names_of(const std::vector<std::string>& paths) {
    std::vector<std::string> names;
    for (const std::string& path : paths) {
        names.push_back(std::filesystem::path(path).filename().string());
    }
    return names;
}

std::vector<std::string> listed_names(const TempDir& dir) {
    return names_of(list_image_files(dir.path.string()));
}

}  // namespace

TEST(ImageFolder, ExtensionListInOrder) {
    EXPECT_EQ(image_file_extensions,
              (std::vector<std::string>{".tif", ".tiff", ".bmp", ".jpg", ".jpeg", ".png", ".gif", ".raw"}));
}

TEST(ImageFolder, AcceptsEveryExtensionInAnyCaseAndLogsTheRest) {
    TempDir dir;
    const std::vector<std::string> accepted = {"a.tif", "b.TIF", "c.Tif", "d.tiff", "e.BMP", "f.jpg",
                                               "g.JPEG", "h.png", "i.gIf", "j.raw"};
    // Near misses: a known extension that is not the last one, a name equal to an extension
    // without its dot, names with no extension, and a cut-off extension.
    const std::vector<std::string> rejected = {"x.tif.bak", "notes.txt", "tif", "k", "Makefile", "y.pn"};
    for (const auto& name : accepted) dir.touch(name);
    for (const auto& name : rejected) dir.touch(name);

    CaptureLog log;
    std::vector<std::string> paths = list_image_files(dir.path.string());
    std::string logged = log.text();

    EXPECT_EQ(names_of(paths), (std::vector<std::string>{"a.tif", "b.TIF", "c.Tif", "d.tiff", "e.BMP", "f.jpg",
                                                         "g.JPEG", "h.png", "i.gIf", "j.raw"}))
        << "upper case sorts before lower case only within equal prefixes; these differ in the first letter";
    for (const auto& path : paths) {
        // Paths open the file without further joining.
        EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
        EXPECT_EQ(std::filesystem::path(path).parent_path(), dir.path);
    }
    for (const auto& name : rejected) {
        std::string line = "unsupported file type " + (dir.path / name).string() + "\n";
        // Searched for line by line, since the order in which a directory is read is not
        // specified.
        EXPECT_NE(logged.find(line), std::string::npos) << name;
    }
    // With each rejected name found above, an equal number of lines shows that no accepted file
    // was logged.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), static_cast<long>(rejected.size()));
}

TEST(ImageFolder, ListsOnlyRegularFiles) {
    TempDir dir;
    dir.touch("real.png");
    std::filesystem::create_directory(dir.path / "folder.png");
    // A link counts as what it points to: this one is listed, while the dangling one is logged
    // like the folder, despite their .png names.
    std::filesystem::create_symlink(dir.path / "real.png", dir.path / "link.png");
    std::filesystem::create_symlink(dir.path / "missing.png", dir.path / "dangling.png");
    CaptureLog log;
    EXPECT_EQ(listed_names(dir), (std::vector<std::string>{"link.png", "real.png"}));
    std::string logged = log.text();
    EXPECT_NE(logged.find("unsupported file type " + (dir.path / "folder.png").string() + "\n"), std::string::npos);
    EXPECT_NE(logged.find("unsupported file type " + (dir.path / "dangling.png").string() + "\n"),
              std::string::npos);
}

// Each digit run is compared by itself: a2b99 comes before a12b3 because 2 is less than 12, and
// a12b3 before a12b10 because the first runs are equal and 3 is less than 10.
TEST(ImageFolder, NaturalOrderWithTiesBrokenByPath) {
    struct Row {
        std::vector<std::string> files;
        std::vector<std::string> expected;
    } rows[] = {
        {{"img2.png", "img10.png", "img1.png"}, {"img1.png", "img2.png", "img10.png"}},
        {{"frame_100.tif", "frame_99.tif", "frame_0.tif"}, {"frame_0.tif", "frame_99.tif", "frame_100.tif"}},
        // Equal keys: the path decides, the same on every run.
        {{"a1.png", "a01.png", "a001.png"}, {"a001.png", "a01.png", "a1.png"}},
        {{"a12b3.png", "a12b10.png", "a2b99.png"}, {"a2b99.png", "a12b3.png", "a12b10.png"}},
        // Byte order: upper case before lower case.
        {{"b1.png", "B2.png", "a3.png"}, {"B2.png", "a3.png", "b1.png"}},
        // A run of 20 or more digits is not padded and compares by its leading characters.
        // Here 20 zeros then 99999 sorts before 5, although its value is larger.
        {{"x5.png", "x0000000000000000000099999.png"}, {"x0000000000000000000099999.png", "x5.png"}},
    };
    for (const Row& row : rows) {
        TempDir dir;
        for (const auto& name : row.files) dir.touch(name);
        EXPECT_EQ(listed_names(dir), row.expected);
    }
}

TEST(ImageFolder, EmptyAndMissingFolders) {
    TempDir dir;
    dir.touch("readme.txt");
    CaptureLog log;
    EXPECT_TRUE(list_image_files(dir.path.string()).empty());
    // A missing folder, or a file given as the folder, throws, so a caller can tell it from a
    // folder without images.
    EXPECT_THROW(list_image_files((dir.path / "nope").string()), std::filesystem::filesystem_error);
    EXPECT_THROW(list_image_files((dir.path / "readme.txt").string()), std::filesystem::filesystem_error);
}

// Runs are padded to 20 digits: img7 gets 19 zeros, a run of 19 digits gets one, and runs of 20 or
// 21 stay as they are. Text without digits, even empty text, passes through unchanged.
TEST(ImageFolder, DigitRunPaddingAndReplacement) {
    const std::regex digits("\\d+");
    struct Row {
        const char* text;
        const char* key;
    } rows[] = {
        {"img7.tif", "img00000000000000000007.tif"},
        {"a12b3.png", "a00000000000000000012b00000000000000000003.png"},
        {"no digits", "no digits"},
        {"", ""},
        {"42", "00000000000000000042"},
        {"12345678901234567890", "12345678901234567890"},
        {"123456789012345678901x", "123456789012345678901x"},
        {"1234567890123456789", "01234567890123456789"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(regex_replace_with(row.text, digits, pad_digit_runs), row.key) << row.text;
    }
    // Any replacement function, left to right without overlap.
    int calls = 0;
    // The function is called once per match, and X+ takes XX as a single match, so there are two
    // calls. Text between matches is copied as it is.
    EXPECT_EQ(regex_replace_with("aXbXXc", std::regex("X+"),
                                 [&](const std::smatch& m) { return "<" + std::to_string(++calls) + ":" + m.str() + ">"; }),
              "a<1:X>b<2:XX>c");
}
