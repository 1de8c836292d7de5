#pragma once

#include <functional>
#include <regex>
#include <string>
#include <vector>

// Accepted image file extensions, lower case with the leading dot.
extern const std::vector<std::string> image_file_extensions;

// The regular files of folder whose names end in an accepted extension (ASCII case
// ignored), in natural order: digit runs compare by value, ties broken by the path.
// Other entries are logged as "unsupported file type " + path. A folder that cannot be
// read throws std::filesystem::filesystem_error.
std::vector<std::string> list_image_files(const std::string& folder);

// The match left-padded with "0" to 20 characters (longer matches unchanged).
std::string pad_digit_runs(const std::smatch& match);

// text with every match of pattern, left to right, replaced by fn(match).
std::string regex_replace_with(const std::string& text, const std::regex& pattern,
                               const std::function<std::string(const std::smatch&)>& fn);
