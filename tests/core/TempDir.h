/*
 * Gives a test a uniquely named folder that lives as long as its TempDir object.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

// A fresh folder below the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "morvalen-core-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so pattern then holds the real path.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path = pattern;
    }
    ~TempDir() {
        // Passing an error code keeps remove_all from throwing in the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path touch(const std::string& name, const std::string& content = "") const {
        std::filesystem::path file = path / name;
        std::ofstream(file) << content;
        return file;
    }

    std::filesystem::path path;
};
