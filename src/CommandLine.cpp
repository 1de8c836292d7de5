/*
 * Declares the program's options with CLI11, checks their text during parsing and copies the
 * result into a PipelineManager. The constructor fills two maps keyed by option name, one with the
 * CLI11 options and one with default texts. After parse() has returned nothing, the getters take
 * the given text, or else the default, and convert it with the same readers the checks used, so a
 * value that passed parsing converts again without error. apply_settings() builds on those getters
 * and therefore comes after parse().
 */
#include "CommandLine.h"

#include <CLI/CLI.hpp>

#include "PipelineManager.h"
#include "cuda_proc/CLAHELimits.h"
#include "cuda_proc/NvofaEngine.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <ostream>
#include <sstream>
#include <stdexcept>


namespace {

// Sign and magnitude stay apart so that 2^63, the magnitude of the smallest int64_t, can be held
// before the range is tested.
struct ParsedDigits {
    bool negative = false;
    uint64_t magnitude = 0;
};

// Shared by the signed and unsigned readers: sign, base prefix, digits, nothing after them.
ParsedDigits parse_digits(const std::string& text, bool allow_sign) {
    ParsedDigits parsed;
    size_t pos = 0;
    // Without allow_sign the sign is left in the text and fails below as a non-digit, so the
    // unsigned reader refuses "+1" as well as "-1".
    if (allow_sign && pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        parsed.negative = text[pos] == '-';
        ++pos;
    }
    unsigned base = 10;
    // A prefix needs at least two remaining characters, so a lone "0" stays decimal zero. "0x1F"
    // reads as 31, "0b101" as 5 and "010" as 8.
    if (text.size() - pos >= 2 && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        base = 16;
        pos += 2;
    } else if (text.size() - pos >= 2 && text[pos] == '0' && (text[pos + 1] == 'b' || text[pos + 1] == 'B')) {
        base = 2;
        pos += 2;
    } else if (text.size() - pos >= 2 && text[pos] == '0') {
        base = 8;
        pos += 1;
    }
    // Catches text with no digits left after the sign and prefix: "", "-" or "0x".
    if (pos >= text.size())
        throw std::invalid_argument("not a whole number: " + text);
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            throw std::invalid_argument("not a whole number: " + text);
        // Letters are decoded for every base and refused here when too large, as are the 8 in "08"
        // and the a in "12a".
        if (digit >= base)
            throw std::invalid_argument("not a whole number: " + text);
        // Tests before multiplying, since unsigned arithmetic would wrap silently. In base 10 with
        // magnitude 1844674407370955161, a digit 5 gives exactly the uint64_t maximum and passes;
        // for a digit 6 the bound drops to 1844674407370955160 and the number is refused.
        if (parsed.magnitude > (std::numeric_limits<uint64_t>::max() - digit) / base)
            throw std::out_of_range("number out of range: " + text);
        parsed.magnitude = parsed.magnitude * base + digit;
    }
    return parsed;
}

// A CLI11 check that accepts what parse_integer_text / parse_unsigned_text accept.
CLI::Validator integer_check(int64_t min, int64_t max) {
    return CLI::Validator(
        [min, max](std::string& value) -> std::string {
            // CLI11 takes an empty string as acceptance and other text as the error message. The
            // value is only read, never rewritten, so the getters later convert exactly what the
            // user typed.
            try {
                parse_integer_text(value, min, max);
                return {};
            } catch (const std::exception&) {
                return "Could not convert \"" + value + "\" to an integer in [" + std::to_string(min) + ", " +
                       std::to_string(max) + "]";
            }
        },
        "");
}

CLI::Validator unsigned_check(uint64_t max) {
    return CLI::Validator(
        [max](std::string& value) -> std::string {
            try {
                parse_unsigned_text(value, max);
                return {};
            } catch (const std::exception&) {
                return "Could not convert \"" + value + "\" to an unsigned integer up to " + std::to_string(max);
            }
        },
        "");
}

CLI::Validator double_check() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            // A decimal number only: std::stod alone would also take "nan", "inf", hexadecimal
            // and leading blanks.
            const bool decimal = !value.empty() && value.find_first_not_of("0123456789+-.eE") == std::string::npos;
            // std::stod stops at the first character it can't use, so `used` must reach the end:
            // "1.5-2" stops after 3 of 5 characters and is refused. It throws on "e" or "1e999",
            // and the empty handler lets those fall through to the same message.
            try {
                size_t used = 0;
                const double number = std::stod(value, &used);
                if (decimal && used == value.size() && std::isfinite(number))
                    return {};
            } catch (const std::exception&) {
            }
            return "Could not convert \"" + value + "\" to a number";
        },
        "");
}

}  // namespace

int64_t parse_integer_text(const std::string& text, int64_t min, int64_t max) {
    const ParsedDigits parsed = parse_digits(text, true);
    // The negative side reaches one further: 9223372036854775808 is allowed after a minus sign but
    // not without one.
    const uint64_t limit = parsed.negative ? static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1
                                           : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (parsed.magnitude > limit)
        throw std::out_of_range("number out of range: " + text);
    // Negates while still unsigned, where wrapping is defined. Converting first and negating
    // afterwards would overflow for a magnitude of 2^63, which has no positive int64_t.
    const int64_t value = parsed.negative ? static_cast<int64_t>(0 - parsed.magnitude)
                                          : static_cast<int64_t>(parsed.magnitude);
    if (value < min || value > max)
        throw std::out_of_range("number out of range: " + text);
    return value;
}

uint64_t parse_unsigned_text(const std::string& text, uint64_t max) {
    const ParsedDigits parsed = parse_digits(text, false);
    if (parsed.magnitude > max)
        throw std::out_of_range("number out of range: " + text);
    return parsed.magnitude;
}

// The helper lambdas store each option under its name without dashes, the same string the getters
// and apply_settings() look up. The stored CLI::Option pointers belong to `app` and are valid only
// as long as it lives.
CommandLine::CommandLine() : app(std::make_unique<CLI::App>("", "morvalen")) {
    app->set_version_flag("-v,--version", "1.0");
    // Errors are reported as the error text followed by the whole help.
    app->failure_message(CLI::FailureMessage::help);

    const auto flag = [this](const std::string& name, const std::string& help) {
        // A flag takes no value: "--name=false" is an error, not the flag given.
        options[name] = app->add_flag("--" + name, help)->disable_flag_override();
    };
    const auto text = [this](const std::string& name, const std::string& help) {
        options[name] = app->add_option("--" + name, help)->type_name("TEXT");
    };
    // Numbers are taken as text and converted by our own reader, so that the 0x, 0b and
    // leading-0 octal forms are accepted and choices compare with the text as given.
    const auto number = [this](const std::string& name, const std::string& help, const CLI::Validator& check,
                               std::vector<std::string> default_values) {
        CLI::Option* opt = app->add_option("--" + name, help)->check(check);
        // default_str only feeds the help text; the value used when the option is absent comes
        // from `defaults`. An option declared with an empty list, such as files-offset, gets no
        // entry there, so test is_used() before calling its numeric getter, or values() throws
        // std::logic_error.
        if (!default_values.empty()) {
            std::string shown;
            for (const auto& v : default_values)
                shown += (shown.empty() ? "" : " ") + v;
            opt->default_str(shown);
            defaults[name] = std::move(default_values);
        }
        options[name] = opt;
        return opt;
    };
    constexpr int64_t i32_min = std::numeric_limits<int32_t>::min();
    constexpr int64_t i32_max = std::numeric_limits<int32_t>::max();
    constexpr int64_t i64_min = std::numeric_limits<int64_t>::min();
    constexpr int64_t i64_max = std::numeric_limits<int64_t>::max();
    constexpr uint64_t u32_max = std::numeric_limits<uint32_t>::max();

    flag("nogui", "Disable GUI");
    number("gpu", "CUDA GPU index", integer_check(i32_min, i32_max), {"0"})->type_name("INT");
    flag("list-gpus", "Print available CUDA GPUs and exit");
    text("output", "Output directory to save flow vector .mat files");
    flag("output-processed-vecs", "Save processed vectors to output files");
    flag("output-raw-vecs", "Save raw vectors from the Nvidia Optical Flow Accelerator to output files");
    flag("output-processed-images", "Save preprocessed images to output files");
    flag("output-raw-images", "Save raw input images (without preprocessing) to output files");
    flag("output-vorticity", "Save vorticity of processed velocity fields to output files");
    flag("output-no-compression", "Disable .mat file zlib compression");
    flag("json-stats", "Print JSON statistics object to stdout at end of program");

    // The group applies to options added after this call, so moving a declaration past one of
    // these lines also moves it to another help section.
    app->option_defaults()->group("Input Source");
    text("files", "Input directory with image files, which is automatically sorted alphabetically and by number");
    flag("files-loop", "Repeat images files from beginning when finished");
    flag("files-preload", "Preload image files into CPU ram");
    number("files-offset", "Skip first n frames", integer_check(i64_min, i64_max), {})->type_name("INT");
    number("files-count", "Stop after n frames", integer_check(i64_min, i64_max), {})->type_name("INT");
    // The camera index is optional: "--camera" alone selects the first camera.
    options["camera"] =
        app->add_option("--camera", "Use camera as input source. Optionally specify camera index if there are multiple.")
            ->type_name("TEXT")
            ->expected(0, 1);
    flag("list-cameras", "Print available cameras and exit");

    app->option_defaults()->group("NVidia Optical Flow Accelerator (NVOFA) Settings");
    number("block-size", "NVidia Optical Flow Block Size", CLI::IsMember({"4", "2", "1"}), {"4"})
        ->type_name("UINT");
    flag("pairs",
         "Images come in A/B pairs, from a double-pulsed laser, as opposed to a continuous video stream.");
    flag("pairs-offset", "Offset A/B pairs by one frame");

    app->option_defaults()->group("High Pass Filter");
    number("high-pass",
           "Enable high pass filter with gaussian kernel size in pixels.\n3x3: sigma=1.0\n5x5: sigma=1.6\n"
           "7x7: sigma=2.2\n9x9: sigma=2.8\n11x11: sigma=3.4\n13x13: sigma=4.0\n15x15: sigma=4.6",
           CLI::IsMember({"3", "5", "7", "9", "11", "13", "15"}), {})
        ->type_name("UINT");

    app->option_defaults()->group("Contrast Limited Adaptive Histogram Equalization (CLAHE)");
    flag("clahe", "Enable CLAHE");
    number("clahe-clip-limit",
           "Limit amplificiation in areas with low contrast by redistributing probability density above a threshold",
           double_check(), {"2.0"})
        ->type_name("FLOAT");
    // A grid needs both values; fewer are refused by the parser.
    number("clahe-grid-size", "Divide input image into NxM rectangular tiles normalized separately before smoothing",
           unsigned_check(u32_max), {"8", "8"})
        ->type_name("UINT")
        ->expected(2);
    flag("disable-post-process", "turn off postprocessing steps");
}

// Defined here because destroying the unique_ptr needs the complete CLI::App, which the header
// only forward-declares.
CommandLine::~CommandLine() = default;

std::optional<int> CommandLine::parse(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    // The help and version exceptions derive from CLI::ParseError, so their handlers must stand
    // before the general one; otherwise asking for help would end with exit code 1.
    try {
        app->parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app->help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        out << app->help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::CallForVersion&) {
        out << "1.0" << std::endl;
        return 0;
    } catch (const CLI::ParseError& e) {
        err << e.what() << std::endl << app->help();
        return 1;
    }
    return std::nullopt;
}

CLI::Option* CommandLine::option(const std::string& name) const {
    const auto it = options.find(name);
    if (it == options.end())
        throw std::invalid_argument("unknown command line option " + name);
    return it->second;
}

// Counts only what the command line gave; an option resting on its default is not used.
bool CommandLine::is_used(const std::string& name) const { return option(name)->count() > 0; }

bool CommandLine::flag(const std::string& name) const { return is_used(name); }

std::vector<std::string> CommandLine::values(const std::string& name) const {
    const CLI::Option* opt = option(name);
    if (opt->count() > 0)
        return opt->results();
    const auto it = defaults.find(name);
    if (it == defaults.end())
        throw std::logic_error("command line option " + name + " has no value");
    return it->second;
}

// An absent option yields an empty string rather than the std::logic_error of values(), so
// is_used() is what tells "absent" from "given but empty".
std::string CommandLine::text(const std::string& name) const {
    const CLI::Option* opt = option(name);
    if (opt->count() == 0 || opt->results().empty())
        return {};
    return opt->results().front();
}

// The numeric getters read the first value only; get_uint32_list() is the one that returns them
// all.
int32_t CommandLine::get_int32(const std::string& name) const {
    return static_cast<int32_t>(
        parse_integer_text(values(name).front(), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

uint32_t CommandLine::get_uint32(const std::string& name) const {
    return static_cast<uint32_t>(parse_unsigned_text(values(name).front(), std::numeric_limits<uint32_t>::max()));
}

int64_t CommandLine::get_int64(const std::string& name) const {
    return parse_integer_text(values(name).front(), std::numeric_limits<int64_t>::min(),
                              std::numeric_limits<int64_t>::max());
}

// Leaves the checking to double_check(), so use it only for options declared with that check: a
// bare std::stod would accept trailing text.
double CommandLine::get_double(const std::string& name) const { return std::stod(values(name).front()); }

std::vector<uint32_t> CommandLine::get_uint32_list(const std::string& name) const {
    std::vector<uint32_t> result;
    for (const auto& v : values(name))
        result.push_back(static_cast<uint32_t>(parse_unsigned_text(v, std::numeric_limits<uint32_t>::max())));
    return result;
}

std::string CommandLine::help() const { return app->help(); }

// Settings are written as they are read, so a usage error leaves the earlier ones already changed
// and the caller should end the program. The block size is applied only when the engine is an
// NvofaEngine. The settings objects are dereferenced unchecked and must exist beforehand.
std::optional<int> CommandLine::apply_settings(PipelineManager& manager, std::ostream& err) const {
    if (auto nvofa = std::dynamic_pointer_cast<NvofaEngine>(manager.engine))
        nvofa->block_size = get_uint32("block-size");

    const bool high_pass = is_used("high-pass");
    manager.pre_settings->high_pass_enabled = high_pass;
    // Maps the kernel size to a zero-based index: 3 gives 0, 5 gives 1, 15 gives 6. The declared
    // choices start at 3, so the unsigned subtraction can't wrap.
    if (high_pass)
        manager.high_pass_settings->filter_size = static_cast<int32_t>((get_uint32("high-pass") - 3) / 2);

    const bool clahe = flag("clahe");
    manager.pre_settings->clahe_enabled = clahe;
    if (clahe) {
        // Both elements exist: the parser insists on two values, and the default holds two.
        const auto grid = get_uint32_list("clahe-grid-size");
        const double clip_limit = get_double("clahe-clip-limit");
        // Refused here rather than limited in the step: the user asked for these values.
        // Whether the grid fits the images is checked once the first image is known.
        if (const std::string problem = clahe_tiles_problem(grid[0], grid[1]); !problem.empty()) {
            err << "--clahe-grid-size: " << problem << std::endl;
            return 1;
        }
        if (const std::string problem = clahe_clip_problem(clip_limit); !problem.empty()) {
            err << "--clahe-clip-limit: " << problem << std::endl;
            return 1;
        }
        manager.clahe_settings->clip_limit = clip_limit;
        manager.clahe_settings->tile_grid = {grid[0], grid[1]};
    } else if (is_used("clahe-clip-limit") || is_used("clahe-grid-size")) {
        // Only options actually typed lead here; the CLAHE defaults alone raise no error.
        err << "cannot use CLAHE options unless CLAHE is enabled with --clahe" << std::endl;
        return 1;
    }

    manager.post_process = !flag("disable-post-process");

    // The other output flags are read only inside this branch, so without --output they have no
    // effect and the saver settings stay untouched.
    if (is_used("output")) {
        auto& saver = *manager.saver_settings;
        saver.enabled = true;
        saver.output_directory = text("output");
        saver.compression = !flag("output-no-compression");
        saver.save_processed_vecs = flag("output-processed-vecs");
        saver.save_raw_vecs = flag("output-raw-vecs");
        saver.save_processed_images = flag("output-processed-images");
        saver.save_raw_images = flag("output-raw-images");
        saver.save_vorticity = flag("output-vorticity");
        if (!saver.save_processed_vecs && !saver.save_raw_vecs && !saver.save_processed_images &&
            !saver.save_raw_images) {
            // A notice, not an error: the run continues with processed vectors switched on.
            err << "No --output flags enabled, turning on --output-processed-vecs" << std::endl;
            saver.save_processed_vecs = true;
        }
    }
    return std::nullopt;
}
