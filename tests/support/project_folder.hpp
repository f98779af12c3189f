/*
 * Builds a project tree for a test inside its own TempHome, so constructing one also points HOME
 * at that temporary folder. The writers take paths relative to `dir` and create missing parents
 * themselves, so no folder call is needed first.
 */
#pragma once

#include "support/temp_home.hpp"
#include "sys/fs.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace quorin::test {

// A project folder in a temporary home, filled by the test.
struct ProjectFolder {
    // Must stay declared before `dir`: members are initialised in declaration order, and `dir` is
    // built from `home.path()`.
    TempHome home;
    std::filesystem::path dir;
    explicit ProjectFolder(const std::string& name = "project") : dir{home.path() / name} {
        std::filesystem::create_directories(dir);
    }

    void file(const std::string& path, const std::string& content = "x") const {
        const auto target = dir / path;
        std::filesystem::create_directories(target.parent_path());
        std::ofstream{target, std::ios::binary} << content;
    }
    // Writes the one-byte default first, then cuts or extends it: 0 leaves an empty file, 1000
    // leaves "x" followed by 999 zero bytes.
    void sized(const std::string& path, std::uint64_t bytes) const {
        file(path);
        std::filesystem::resize_file(dir / path, bytes);
    }
    void folder(const std::string& path) const { std::filesystem::create_directories(dir / path); }
    void link(const std::string& path, const std::filesystem::path& target) const {
        std::filesystem::create_directories((dir / path).parent_path());
        std::filesystem::create_symlink(target, dir / path);
    }
    std::string content(const std::string& path) const { return sys::fs::read_file(dir / path); }
};

}  // namespace quorin::test
