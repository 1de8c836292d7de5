/*
 * Runs read_mat.py over the files of one folder through a shell pipe, collects the JSON it prints,
 * and rekeys that from full paths to file names.
 */
#include "MatFiles.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

nlohmann::json read_mat_files(const fs::path& folder) {
    std::string command = "/usr/bin/python3 " MORVALEN_SOURCE_DIR "/tests/app/read_mat.py";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path());
    for (const auto& f : files)
        command += " '" + f.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("popen failed");
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    // pclose waits for the script, so its exit status is checked before the text is parsed.
    if (pclose(pipe) != 0)
        throw std::runtime_error("scipy could not read every file in " + folder.string());
    nlohmann::json by_path = nlohmann::json::parse(text);
    nlohmann::json by_name;
    // The listing is not recursive, so two paths cannot share a file name and overwrite each other
    // here.
    for (auto& [path, value] : by_path.items())
        by_name[fs::path(path).filename().string()] = value;
    return by_name;
}
