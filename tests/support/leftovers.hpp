#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

// Files as an interrupted write leaves them: written some time ago.
namespace quorin::test {

// Writes `path` (with its folders) and dates its last change `age` back.
inline void plant(const std::filesystem::path& path, std::chrono::seconds age = std::chrono::hours{1}) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream{path} << "{\"half\": ";
    const auto then = std::chrono::system_clock::now() - age;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(then.time_since_epoch()).count();
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error{"could not date " + path.string()};
}

}  // namespace quorin::test
