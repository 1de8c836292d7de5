#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}

class PipelineManager;

// The program's options, declared in the order of the help text, and read back by name
// (without the leading dashes) as a value or as whether they were given.
class CommandLine {
public:
    CommandLine();
    ~CommandLine();

    // Parses the whole argument vector (program name first). Returns the exit code when the
    // program is to end now: 0 after help or version (written to out), 1 after a parse error
    // (its text and the help written to err). Returns nothing when the program goes on.
    std::optional<int> parse(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

    bool is_used(const std::string& name) const;
    bool flag(const std::string& name) const;
    std::string text(const std::string& name) const;
    int32_t get_int32(const std::string& name) const;
    uint32_t get_uint32(const std::string& name) const;
    int64_t get_int64(const std::string& name) const;
    double get_double(const std::string& name) const;
    std::vector<uint32_t> get_uint32_list(const std::string& name) const;

    std::string help() const;

    // Writes the processing settings into the manager in the documented order: block size,
    // high-pass, CLAHE, post-processing, output. Returns an exit code on a usage error (its
    // message already written to err), nothing when the program goes on.
    std::optional<int> apply_settings(PipelineManager& manager, std::ostream& err) const;

private:
    CLI::Option* option(const std::string& name) const;
    std::vector<std::string> values(const std::string& name) const;

    std::unique_ptr<CLI::App> app;
    std::map<std::string, CLI::Option*> options;
    std::map<std::string, std::vector<std::string>> defaults;
};

// Reads a whole number written in decimal, or with the prefix 0x/0X (hexadecimal), 0b/0B
// (binary) or a leading 0 (octal), with an optional sign. Throws std::invalid_argument when
// the text is not such a number and std::out_of_range when it does not fit [min, max].
int64_t parse_integer_text(const std::string& text, int64_t min, int64_t max);
uint64_t parse_unsigned_text(const std::string& text, uint64_t max);
