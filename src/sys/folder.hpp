#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading a folder tree through open folder handles, so that nothing below the folder
// that was opened is reached through a link: every step opens one name relative to its
// parent and refuses a link there. Failures throw std::filesystem::filesystem_error
// carrying the system's error code.
namespace quorin::sys::folder {

enum class Kind { Folder, File, Link, Other };

struct Stat {
    Kind kind = Kind::Other;
    std::uint64_t size = 0;
    // The last modification, since 1970-01-01 00:00 UTC (negative before it).
    std::chrono::nanoseconds modified{0};
};

// Receives a file's content piece by piece, in order.
using Pieces = std::function<void(std::string_view piece)>;

// One open folder. Move-only.
class Handle {
public:
    // Opens the folder at `path`; a link there is followed, since the caller chose it.
    static Handle open(const std::filesystem::path& path);

    ~Handle();
    Handle(Handle&& other) noexcept;
    Handle& operator=(Handle&& other) noexcept;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    // The subfolder `name` (one segment); a link or anything but a folder is refused.
    Handle folder(const std::string& name) const;

    // The names of the entries, "." and ".." left out, in the order the system lists
    // them. A failure at any point of the listing throws: no entry is dropped silently.
    std::vector<std::string> names() const;

    // The entry's metadata; a link is described, not followed.
    Stat stat(const std::string& name) const;

    // The content of the regular file `name`, at most `limit` bytes; none when the entry
    // is a link or not a regular file (it is never followed, and a pipe is never waited on).
    std::optional<std::string> read_regular(const std::string& name, std::size_t limit) const;

    // The whole content of the regular file `name`, handed over in pieces so that no
    // size of file is ever held at once; answers the byte count, or none as read_regular.
    std::optional<std::uint64_t> stream_regular(const std::string& name, const Pieces& piece) const;

    // Deletes the entry `name`, which is not a folder; a link is deleted itself.
    void remove_file(const std::string& name) const;
    // Deletes the folder `name` when it is empty; false when it cannot be deleted.
    bool remove_empty_folder(const std::string& name) const;

private:
    Handle(int fd, std::filesystem::path path) : m_fd{fd}, m_path{std::move(path)} {}

    // An open descriptor of the regular file `name` (the caller closes it), or -1 when it
    // is a link or not a regular file.
    int open_regular(const std::string& name) const;

    int m_fd = -1;
    std::filesystem::path m_path;  // for error reports only
};

// read_regular of the file at `segments` below `root`, every folder on the way opened
// as by Handle::folder.
std::optional<std::string> read_regular_below(const std::filesystem::path& root,
                                              const std::vector<std::string>& segments, std::size_t limit);

// stream_regular of the file at `segments` below `root`, the same way.
std::optional<std::uint64_t> stream_regular_below(const std::filesystem::path& root,
                                                  const std::vector<std::string>& segments, const Pieces& piece);

}  // namespace quorin::sys::folder
