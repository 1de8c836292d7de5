/*
 * Checks how command-line text becomes numbers, options and settings, and what is reported when it
 * cannot. The integer tests call the converters directly, while the option tests go through a
 * helper that builds an argument vector and captures both streams and the exit code. Errors arise
 * at two stages: parsing refuses malformed text and values outside a fixed choice, and applying
 * the settings refuses numbers the CLAHE step cannot use.
 */
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "CommandLine.h"
#include "PipelineManager.h"
#include "TestContext.h"

namespace {

struct IntegerCase {
    const char* text;
    int64_t expected;
};

// The prefix selects the base: 0x for hexadecimal, 0b for binary, a leading 0 for octal, so "010"
// is 8. A sign may come before the prefix, as in "-0x10" for -16. The last two texts are the exact
// ends of the 64-bit range.
TEST(IntegerText, ReadsEveryBase) {
    const IntegerCase cases[] = {
        {"16", 16},   {"0x10", 16}, {"0X1f", 31}, {"0b101", 5}, {"0B11", 3},
        {"010", 8},   {"0", 0},     {"-3", -3},   {"-0x10", -16}, {"+7", 7},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_integer_text(c.text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()),
                  c.expected)
            << c.text;
}

// The exception type tells two faults apart: invalid_argument for text that is not an integer,
// out_of_range for a well-formed one beyond the limits. "09" belongs to the first group because 9
// is not an octal digit. Surrounding space and trailing characters are not skipped.
TEST(IntegerText, RefusesMalformedAndOutOfRange) {
    for (const char* text : {"", "x", "0x", "0b", "12a", "09", "0b2", "1.5", " 1", "--1"})
        EXPECT_THROW(parse_integer_text(text, -100, 100), std::invalid_argument) << text;
    // The first two miss the limits by one; the last two do not even fit int64_t and must still
    // count as out of range, not as malformed.
    for (const char* text : {"101", "-101", "9223372036854775808", "0xffffffffffffffffff"})
        EXPECT_THROW(parse_integer_text(text, -100, 100), std::out_of_range) << text;
    // A minus sign makes unsigned text malformed rather than out of range. The next two lines sit
    // on either side of the 32-bit limit: 0x100000000 is one more than 0xffffffff.
    EXPECT_THROW(parse_unsigned_text("-1", 10), std::invalid_argument);
    EXPECT_THROW(parse_unsigned_text("0x100000000", std::numeric_limits<uint32_t>::max()), std::out_of_range);
    EXPECT_EQ(parse_unsigned_text("0xffffffff", std::numeric_limits<uint32_t>::max()), 0xffffffffu);
}

// Outcome of one parse. An empty code means the program should carry on; otherwise it is the exit
// code to end with.
struct Parsed {
    std::optional<int> code;
    std::string out;
    std::string err;
};

// Puts a program name in front, as argv[0], and parses. The pointers refer to the strings in args,
// so they are collected only after the insertion and args stays unchanged until the parse is done.
// The caller keeps cli to query the values afterwards.
Parsed parse(CommandLine& cli, std::vector<std::string> args) {
    args.insert(args.begin(), "morvalen");
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    std::ostringstream out, err;
    Parsed p;
    p.code = cli.parse(static_cast<int>(argv.size()), argv.data(), out, err);
    p.out = out.str();
    p.err = err.str();
    return p;
}

TEST(CommandLine, DefaultsWhenNothingIsGiven) {
    CommandLine cli;
    const auto p = parse(cli, {});
    ASSERT_FALSE(p.code);
    EXPECT_EQ(cli.get_int32("gpu"), 0);
    EXPECT_EQ(cli.get_uint32("block-size"), 4u);
    EXPECT_DOUBLE_EQ(cli.get_double("clahe-clip-limit"), 2.0);
    EXPECT_EQ(cli.get_uint32_list("clahe-grid-size"), (std::vector<uint32_t>{8, 8}));
    // Having a default does not make an option used: is_used reports only what was given. An
    // unknown name throws instead of answering false.
    for (const char* name : {"nogui", "clahe", "pairs", "files", "files-offset", "high-pass", "camera", "json-stats"})
        EXPECT_FALSE(cli.is_used(name)) << name;
    EXPECT_THROW(cli.is_used("no-such-option"), std::invalid_argument);
}

// Integer options accept the same notations as the converter: 0x10 gives 16, 010 gives 8 and
// 0b1100 gives 12. "--camera" is followed directly by another option, so it counts as used without
// taking "--files" as its value.
TEST(CommandLine, ValuesInEveryNotation) {
    CommandLine cli;
    const auto p = parse(cli, {"--gpu", "1", "--files-offset", "0x10", "--files-count", "010", "--block-size", "2",
                               "--high-pass", "15", "--clahe", "--clahe-grid-size", "16", "0b1100",
                               "--clahe-clip-limit", "3.5", "--camera", "--files", "some/dir"});
    ASSERT_FALSE(p.code) << p.err;
    EXPECT_EQ(cli.get_int32("gpu"), 1);
    EXPECT_EQ(cli.get_int64("files-offset"), 16);
    EXPECT_EQ(cli.get_int64("files-count"), 8);
    EXPECT_EQ(cli.get_uint32("block-size"), 2u);
    EXPECT_EQ(cli.get_uint32("high-pass"), 15u);
    EXPECT_EQ(cli.get_uint32_list("clahe-grid-size"), (std::vector<uint32_t>{16, 12}));
    EXPECT_DOUBLE_EQ(cli.get_double("clahe-clip-limit"), 3.5);
    EXPECT_TRUE(cli.is_used("camera"));
    EXPECT_EQ(cli.text("camera"), "");
    EXPECT_EQ(cli.text("files"), "some/dir");
}

// The high-pass text "017" is octal for 15, a size accepted when written "15", yet it is refused
// too. Errors go to the error stream with the option's name and the usage text, and nothing goes
// to standard output.
TEST(CommandLine, ChoicesCompareTheTextAsGiven) {
    // "0x4" converts to 4 but is not one of the texts 4, 2, 1.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--block-size", "3"}, {"--block-size", "0x4"}, {"--high-pass", "4"}, {"--high-pass", "017"}}) {
        CommandLine cli;
        const auto p = parse(cli, args);
        ASSERT_TRUE(p.code) << args[0] << " " << args[1];
        EXPECT_EQ(*p.code, 1);
        EXPECT_NE(p.err.find(args[0]), std::string::npos) << p.err;
        EXPECT_NE(p.err.find("Usage:"), std::string::npos);
        EXPECT_TRUE(p.out.empty());
    }
}

// The refused texts include some that strtod would accept, such as "nan", "inf", the hexadecimal
// "0x1p2" and a leading space. "-1" passes here, taken as a value and not as an option; negative
// limits are refused only when the settings are applied.
TEST(CommandLine, ClipLimitIsADecimalNumber) {
    for (const std::string value : {"nan", "inf", "-inf", "0x1p2", " 2", "2x", ""}) {
        CommandLine cli;
        const auto p = parse(cli, {"--clahe-clip-limit", value});
        ASSERT_TRUE(p.code) << "'" << value << "'";
        EXPECT_EQ(*p.code, 1) << "'" << value << "'";
        EXPECT_NE(p.err.find("--clahe-clip-limit"), std::string::npos) << p.err;
    }
    for (const auto& [text, number] : {std::pair{"2.5", 2.5}, std::pair{"-1", -1.0}, std::pair{"1e-3", 1e-3},
                                       std::pair{".5", 0.5}, std::pair{"+4.", 4.0}}) {
        CommandLine cli;
        const auto p = parse(cli, {"--clahe-clip-limit", text});
        EXPECT_FALSE(p.code) << text << ": " << p.err;
        EXPECT_DOUBLE_EQ(cli.get_double("clahe-clip-limit"), number) << text;
    }
}

// CLAHE values the step cannot use are refused when the settings are applied, in the
// command line's style, and leave the manager's settings as they were.
TEST(CommandLine, ClaheValuesTheStepCannotUseAreRefused) {
    const CUcontext context = make_test_context_current();
    struct Case {
        std::vector<std::string> args;
        std::string err;  // empty: accepted
    };
    // Two limits apply together. 4096 x 16 and 256 x 256 both make exactly 65536 tiles and pass;
    // 257 x 256 makes 65792 and fails on the total. 1 x 65536 has an allowed total but fails on
    // the side limit of 4096.
    const std::vector<Case> cases = {
        {{"--clahe", "--clahe-grid-size", "4096", "16"}, ""},
        {{"--clahe", "--clahe-grid-size", "256", "256", "--clahe-clip-limit", "0"}, ""},
        {{"--clahe", "--clahe-grid-size", "1", "65536"},
         "--clahe-grid-size: the CLAHE grid 1 x 65536 has too many tiles; at most 4096 a side and 65536 in all\n"},
        {{"--clahe", "--clahe-grid-size", "257", "256"}, "--clahe-grid-size: the CLAHE grid 257 x 256 has too many"},
        {{"--clahe", "--clahe-grid-size", "8", "0"},
         "--clahe-grid-size: the CLAHE grid needs at least 1 tile a side, got 8 x 0\n"},
        {{"--clahe", "--clahe-clip-limit", "-0.5"},
         "--clahe-clip-limit: the CLAHE clip limit cannot be negative, got -0.5 (0 switches clipping off)\n"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args)
            shown += a + " ";
        CommandLine cli;
        // Parsing must succeed in each case, so that the refusal checked below comes from
        // apply_settings.
        ASSERT_FALSE(parse(cli, c.args).code) << shown;
        PipelineManager manager(context, nullptr, nullptr);
        std::ostringstream err;
        const std::optional<int> code = cli.apply_settings(manager, err);
        if (c.err.empty()) {
            EXPECT_FALSE(code) << shown << err.str();
            EXPECT_EQ(err.str(), "") << shown;
        } else {
            // Only the beginning is compared, which lets an expected text stop early, as the 257 x
            // 256 one does.
            EXPECT_EQ(err.str().substr(0, c.err.size()), c.err) << shown;
            EXPECT_EQ(code, std::optional<int>(1)) << shown;
            // 8 x 8 is the default grid; finding it here shows that a refused grid was not stored.
            const std::array<uint32_t, 2> grid = manager.clahe_settings->tile_grid;
            EXPECT_EQ(grid, (std::array<uint32_t, 2>{8, 8})) << shown;
        }
    }
}

TEST(CommandLine, AFlagGivenAFalseValueIsAnError) {
    // "--pairs=false" must not switch pairing on.
    for (const std::string arg : {"--pairs=false", "--files-loop=0", "--output-no-compression=off"}) {
        CommandLine cli;
        const auto p = parse(cli, {arg});
        ASSERT_TRUE(p.code) << arg;
        EXPECT_EQ(*p.code, 1) << arg;
        EXPECT_NE(p.err.find("Usage:"), std::string::npos) << arg;
    }
    // The bare flag is the accepted form: it sets its own option and leaves other flags off.
    CommandLine cli;
    const auto p = parse(cli, {"--pairs"});
    EXPECT_FALSE(p.code);
    EXPECT_TRUE(cli.flag("pairs"));
    EXPECT_FALSE(cli.flag("files-loop"));
}

// Help is a normal ending: exit code 0 with the text on standard output. Positions of headings and
// options in that text stand for their order, so an option must lie between its own heading and
// the next.
TEST(CommandLine, HelpListsGroupsInOrder) {
    CommandLine cli;
    const auto p = parse(cli, {"--help"});
    ASSERT_TRUE(p.code);
    EXPECT_EQ(*p.code, 0);
    const std::string& h = p.out;
    const size_t input = h.find("Input Source:");
    const size_t nvofa = h.find("NVidia Optical Flow Accelerator (NVOFA) Settings:");
    const size_t high_pass = h.find("High Pass Filter:");
    const size_t clahe = h.find("Contrast Limited Adaptive Histogram Equalization (CLAHE):");
    ASSERT_NE(input, std::string::npos);
    EXPECT_LT(h.find("--json-stats"), input);
    EXPECT_LT(input, h.find("--files-offset"));
    EXPECT_LT(h.find("--list-cameras"), nvofa);
    EXPECT_LT(nvofa, high_pass);
    EXPECT_LT(high_pass, clahe);
    EXPECT_LT(clahe, h.find("--disable-post-process"));
    EXPECT_NE(h.find("13x13: sigma=4.0"), std::string::npos);
}

}  // namespace
