#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>

// What scipy reads from every file of a folder (read_mat.py), keyed by file name. A file
// scipy cannot load makes the reader fail, and this throws.
nlohmann::json read_mat_files(const std::filesystem::path& folder);
