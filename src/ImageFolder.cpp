/*
 * Lists a folder's images in natural order by sorting on a derived key instead of using a special
 * comparison. list_image_files filters the entries, builds each key by having regex_replace_with
 * run pad_digit_runs over the digit runs in the path, sorts the pairs and returns just the paths.
 * Plain string comparison is enough for the sort because padded runs line up digit by digit.
 */
#include "ImageFolder.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "Log.h"

const std::vector<std::string> image_file_extensions = {".tif", ".tiff", ".bmp", ".jpg",
                                                        ".jpeg", ".png", ".gif", ".raw"};

namespace {

bool has_image_extension(const std::string& path) {
    for (const std::string& extension : image_file_extensions) {
        if (extension.size() > path.size()) {
            continue;
        }
        // Lower-cases a copy of the ending, so IMG.TIF matches .tif while the path itself keeps
        // its case.
        std::string tail = path.substr(path.size() - extension.size());
        for (char& c : tail) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        if (tail == extension) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string pad_digit_runs(const std::smatch& match) {
    std::string digits = match.str();
    if (digits.size() >= 20) {
        return digits;
    }
    // Twenty digits hold any unsigned 64-bit number. Padded, a2 sorts before a10; unpadded, the
    // character 1 would put a10 first.
    return std::string(20 - digits.size(), '0') + digits;
}

std::string regex_replace_with(const std::string& text, const std::regex& pattern,
                               const std::function<std::string(const std::smatch&)>& fn) {
    std::string result;
    auto copied_up_to = text.cbegin();
    for (auto it = std::sregex_iterator(text.cbegin(), text.cend(), pattern); it != std::sregex_iterator(); ++it) {
        const std::smatch& match = *it;
        result.append(copied_up_to, match[0].first);
        result += fn(match);
        copied_up_to = match[0].second;
    }
    result.append(copied_up_to, text.cend());
    return result;
}

std::vector<std::string> list_image_files(const std::string& folder) {
    static const std::regex digit_runs("\\d+", std::regex::ECMAScript);
    std::vector<std::pair<std::string, std::string>> entries;  // (path, sort key)
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string path = entry.path().string();
        // Only regular files (or links to them): a folder named x.png is not an image.
        std::error_code error;
        // With an error code, a failed status query returns false and the entry is skipped,
        // instead of an exception ending the whole listing.
        if (!has_image_extension(path) || !entry.is_regular_file(error)) {
            LogLine() << "unsupported file type " << path;
            continue;
        }
        entries.emplace_back(path, regex_replace_with(path, digit_runs, pad_digit_runs));
    }
    // Equal keys (a01.png, a1.png) are ordered by the path, so every run plays the same order.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    std::vector<std::string> paths;
    paths.reserve(entries.size());
    for (auto& entry : entries) {
        paths.push_back(std::move(entry.first));
    }
    return paths;
}
