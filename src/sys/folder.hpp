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
    // The last change of the entry's metadata or content, the same way.
    std::chrono::nanoseconds changed{0};
    std::uint32_t permissions = 0;  // the mode's permission bits (07777)
    std::uint64_t inode = 0;
    std::uint32_t user = 0;
    std::uint32_t group = 0;
};

// Whether a link at the last step of a path is followed or refused.
enum class Links { Refuse, Follow };

class Handle;

// A regular file open for reading. Opening never waits on a pipe or a device, and the
// kind is checked on the open file, so a file swapped after a look is never read as
// the one that was looked at. Move-only.
class RegularFile {
public:
    // None when the entry is not a regular file (or is a link and `links` refuses it).
    // Throws std::filesystem::filesystem_error when it cannot be opened.
    static std::optional<RegularFile> open(const std::filesystem::path& path, Links links);
    static std::optional<RegularFile> open_in(const Handle& folder, const std::string& name, Links links);

    ~RegularFile();
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // The size when it was opened.
    std::uint64_t size() const { return m_size; }
    // The last modification when it was opened.
    std::chrono::nanoseconds modified() const { return m_modified; }

    // The next bytes, at most `limit`; fewer only at the end. Throws filesystem_error.
    std::string read(std::size_t limit);
    // The rest of the file, at most `limit` bytes. Throws filesystem_error.
    std::string read_all(std::size_t limit);

private:
    RegularFile(int fd, std::uint64_t size, std::chrono::nanoseconds modified, std::filesystem::path path)
        : m_fd{fd}, m_size{size}, m_modified{modified}, m_path{std::move(path)} {}

    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::chrono::nanoseconds m_modified{0};
    std::filesystem::path m_path;  // for error reports only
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

    // The text that the link `name` holds, at most `limit` bytes; none when the entry is
    // no link or its text is longer.
    std::optional<std::string> link_target(const std::string& name, std::size_t limit) const;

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
    friend class RegularFile;
    Handle(int fd, std::filesystem::path path) : m_fd{fd}, m_path{std::move(path)} {}

    // An open descriptor of the regular file `name` (the caller closes it), or -1 when it
    // is a link or not a regular file.
    int open_regular(const std::string& name) const;

    int m_fd = -1;
    std::filesystem::path m_path;  // for error reports only
};

// The open folders from a root down to the folder opened last, so that folders met one
// after the other (siblings in a walk, paths in sorted order) are each opened relative
// to a parent already held, and never through a link. Not for sharing between threads.
class Chain {
public:
    explicit Chain(std::filesystem::path root) : m_root{std::move(root)} {}

    // The folder at `relative` ("/"-separated, "" for the root; no empty, "." or ".."
    // piece). Throws std::filesystem::filesystem_error.
    const Handle& open(std::string_view relative);

private:
    std::filesystem::path m_root;
    std::vector<std::string> m_segments;
    std::vector<Handle> m_handles;  // [0] the root, [i] after i segments
};

// The entry's metadata at `path`; a link is described, not followed. Throws
// std::filesystem::filesystem_error.
Stat stat_path(const std::filesystem::path& path);

// read_regular of the file at `segments` below `root`, every folder on the way opened
// as by Handle::folder.
std::optional<std::string> read_regular_below(const std::filesystem::path& root,
                                              const std::vector<std::string>& segments, std::size_t limit);

// stream_regular of the file at `segments` below `root`, the same way.
std::optional<std::uint64_t> stream_regular_below(const std::filesystem::path& root,
                                                  const std::vector<std::string>& segments, const Pieces& piece);

}  // namespace quorin::sys::folder
