#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorin::sys::fs {

namespace stdfs = std::filesystem;

enum class Flush { Yes, No };

// Writes `bytes` to `target` so that a crash leaves the old or the new file whole:
// parent folders created, a temporary file with a unique name created exclusively in
// the same folder, flushed to disk (Flush::Yes), then renamed over the target.
// The new file gets `mode` (before the umask). Throws std::filesystem::filesystem_error.
void write_durable(const stdfs::path& target, std::string_view bytes, Flush flush = Flush::Yes, unsigned mode = 0644);

// Whether `name` is one of write_durable's temporary files, which stay behind only when
// the program ended mid-write.
bool is_durable_temporary(std::string_view name);

enum class Subfolders { No, Also };

// Deletes the regular files directly inside `folder` (and, with Subfolders::Also, inside
// its direct subfolders) whose name `ours` accepts and that were last written before
// `before`: the leftovers of writes cut short. Links, other names and newer files stay;
// no link is followed, to a folder or a file. Answers how many went; never throws.
std::size_t remove_leftovers(const stdfs::path& folder, const std::function<bool(std::string_view)>& ours,
                             std::chrono::system_clock::time_point before, Subfolders subfolders = Subfolders::No);

// The steps of write_durable after its folders: writes `bytes` into `temporary`, which
// must not exist yet (created exclusively, a link there never followed, `mode` before
// the process mask), flushes it (Flush::Yes) and renames it over `target`. On any
// failure the temporary file is removed. Throws std::filesystem::filesystem_error.
void replace_through(const stdfs::path& temporary, const stdfs::path& target, std::string_view bytes, unsigned mode,
                     Flush flush = Flush::Yes);

// Creates `path`, which must not exist yet (a link is not followed), and writes
// `bytes` to it. Throws std::filesystem::filesystem_error, also when it exists.
void write_new(const stdfs::path& path, std::string_view bytes);

// Renames `from` to `to` only when `to` does not exist. Throws
// std::filesystem::filesystem_error.
void rename_no_replace(const stdfs::path& from, const stdfs::path& to);

// Writes all of `bytes` to an open descriptor, retrying short writes; false with errno
// set on failure.
bool write_all(int fd, std::string_view bytes);

// An open file descriptor, closed when the owner goes. Move-only.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd{fd} {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : m_fd{other.m_fd} { other.m_fd = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset(other.m_fd);
            other.m_fd = -1;
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    bool is_open() const { return m_fd >= 0; }
    // Closes the descriptor held, if any, and takes `fd`.
    void reset(int fd = -1);
    // Closes it now: false, errno set, when the close reports a failure (a write lost).
    bool close();

private:
    int m_fd;
};

// Reads a whole file; throws std::filesystem::filesystem_error.
std::string read_file(const stdfs::path& path);
// Reads a whole file, or none when it is missing or unreadable.
std::optional<std::string> try_read_file(const stdfs::path& path);

// The application-data folder: $XDG_DATA_HOME/<app id>, else ~/.local/share/<app id>.
// None when neither XDG_DATA_HOME nor HOME is usable.
std::optional<stdfs::path> app_data_dir();
// The user's Documents folder from the XDG user dirs (XDG_DOCUMENTS_DIR, then
// user-dirs.dirs), else ~/Documents when it exists; none otherwise, and none for an
// entry that names the home folder or cannot be resolved. Never throws.
std::optional<stdfs::path> documents_dir();
std::optional<stdfs::path> home_dir();

// Text of a path for display and storage: invalid UTF-8 replaced by U+FFFD.
std::string display_path(const stdfs::path& path);

// True when `relative` is a relative path with no empty, "." or ".." segment, no NUL,
// no backslash and no leading "~".
bool is_confined(std::string_view relative);

}  // namespace quorin::sys::fs
