/*
 * Writes, reads and renames files and finds the user's folders. write_durable picks a temporary
 * name beside the target; replace_through writes the content there and renames it over the target.
 * is_durable_temporary recognises such names by the same two constants, so the naming and the test
 * must change together. remove_leftovers deletes old files that its caller's predicate accepts.
 * The throwing functions report errno, which must survive any clean-up until fail reads it.
 */
#include "sys/fs.hpp"

#include "sys/random.hpp"
#include "sys/utf8.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quorin::sys::fs {

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// write_durable's temporary files: "<stem>.<12 lower-case hex digits>.json.tmp".
constexpr std::size_t TEMPORARY_RANDOM_BYTES = 6;
constexpr std::string_view TEMPORARY_SUFFIX = ".json.tmp";

[[noreturn]] void fail(const char* what, const stdfs::path& path) {
    throw stdfs::filesystem_error{what, path, std::error_code{errno, std::generic_category()}};
}

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string{v};
}

}  // namespace

void Descriptor::reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
}

// The member is cleared before the system call, so a failed close is not repeated on a number that
// may then belong to another file. With nothing open the answer is true.
bool Descriptor::close() {
    const int fd = m_fd;
    m_fd = -1;
    return fd < 0 || ::close(fd) == 0;
}

// A write may take only part of the bytes, so each round goes on from `done`. On false, errno
// still holds the reason, which replace_through saves.
bool write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void write_durable(const stdfs::path& target, std::string_view bytes, Flush flush, unsigned mode) {
    const auto parent = target.parent_path();
    if (!parent.empty()) stdfs::create_directories(parent);
    auto name = target.filename().string();
    const auto dot = name.rfind('.');
    // Only the last extension goes, and a leading dot does not start one: "state.json" gives
    // "state", "a.tar.gz" gives "a.tar", ".profile" stays whole. The temporary file shares the
    // target's folder because rename cannot cross file systems.
    const auto stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
    const auto tmp = parent / (stem + "." + random::hex(TEMPORARY_RANDOM_BYTES) + std::string{TEMPORARY_SUFFIX});
    replace_through(tmp, target, bytes, mode, flush);
}

void replace_through(const stdfs::path& tmp, const stdfs::path& target, std::string_view bytes, unsigned mode,
                     Flush flush) {
    {
        // O_EXCL makes a name already taken fail here, before any unlink below, so a file that was
        // there first is neither overwritten nor deleted.
        Fd out{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode))};
        if (out.fd < 0) fail("could not create the temporary file", tmp);
        if (!write_all(out.fd, bytes)) {
            const int saved = errno;
            ::unlink(tmp.c_str());
            errno = saved;
            fail("could not write the temporary file", tmp);
        }
        // Flushed before the rename, so that after a power cut the new name does not stand for
        // content that never reached the disk.
        if (flush == Flush::Yes && ::fsync(out.fd) != 0) {
            const int saved = errno;
            ::unlink(tmp.c_str());
            errno = saved;
            fail("could not flush the temporary file", tmp);
        }
        // Taken out of `out` so that its destructor does not close it again; closed by hand
        // because some file systems report a failed write only here.
        const int fd = std::exchange(out.fd, -1);
        if (::close(fd) != 0) {
            const int saved = errno;
            ::unlink(tmp.c_str());
            errno = saved;
            fail("could not write the temporary file", tmp);
        }
    }
    // Rename last: a crash mid-write must leave the previous file whole.
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        const int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        fail("could not replace the file", target);
    }
    const auto parent = target.parent_path();
    // The rename changes an entry in the folder, so the folder is flushed too. The new file is
    // already in place, so a failure here is ignored.
    if (flush == Flush::Yes && !parent.empty()) {
        Fd dir{::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        if (dir.fd >= 0) ::fsync(dir.fd);
    }
}

void write_new(const stdfs::path& path, std::string_view bytes) {
    Fd out{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666)};
    if (out.fd < 0) fail("could not create the file", path);
    if (!write_all(out.fd, bytes)) fail("could not write the file", path);
}

// The kernel tests for `to` and renames in one step, so a file created there at the last moment
// makes this throw and is not replaced.
void rename_no_replace(const stdfs::path& from, const stdfs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        fail("could not rename", from);
}

std::string read_file(const stdfs::path& path) {
    // Plain reads, so that a folder or a failing disk is an error and not an empty text.
    Fd in{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) fail("could not open the file", path);
    std::string out;
    // Room for the whole file at once, so a large one is not copied as it grows.
    struct stat st {};
    // The size is only a hint for the reservation: the loop reads until 0 bytes come, so a file
    // that has grown still arrives whole.
    if (::fstat(in.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const auto n = ::read(in.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("could not read the file", path);
        }
        if (n == 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> try_read_file(const stdfs::path& path) {
    try {
        return read_file(path);
    } catch (const stdfs::filesystem_error&) {
        return std::nullopt;
    }
}

std::optional<stdfs::path> home_dir() {
    if (auto h = env("HOME")) return stdfs::path{*h};
    return std::nullopt;
}

std::optional<stdfs::path> app_data_dir() {
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory specification asks.
    if (auto x = env("XDG_DATA_HOME"); x && stdfs::path{*x}.is_absolute()) return stdfs::path{*x} / QUORIN_APP_ID;
    if (auto h = home_dir()) return *h / ".local" / "share" / QUORIN_APP_ID;
    return std::nullopt;
}

// Asks XDG_DOCUMENTS_DIR, then user-dirs.dirs, then looks for an existing Documents folder in the
// home. The first source with an entry decides even when expand rejects it: the answer is then
// none, without trying the next.
std::optional<stdfs::path> documents_dir() {
    const auto home = home_dir();
    auto expand = [&](std::string value) -> std::optional<stdfs::path> {
        if (value.rfind("$HOME", 0) == 0) {
            if (!home) return std::nullopt;
            // substr(5) drops "$HOME" and keeps the slash: "$HOME/Docs" with home /home/u gives
            // /home/u/Docs.
            value = home->string() + value.substr(5);
        }
        stdfs::path p{value};
        if (!p.is_absolute()) return std::nullopt;
        // A Documents entry pointing at the home folder itself means "no Documents folder";
        // so does one that cannot be resolved (a link loop), which no folder could be made in.
        std::error_code ec;
        const auto resolved = stdfs::weakly_canonical(p, ec);
        if (ec) return std::nullopt;
        if (home && resolved == stdfs::weakly_canonical(*home, ec)) return std::nullopt;
        return p;
    };
    if (auto d = env("XDG_DOCUMENTS_DIR")) return expand(*d);
    stdfs::path config = env("XDG_CONFIG_HOME") ? stdfs::path{*env("XDG_CONFIG_HOME")}
                                               : (home ? *home / ".config" : stdfs::path{});
    if (!config.empty()) {
        if (auto text = try_read_file(config / "user-dirs.dirs")) {
            std::istringstream lines{*text};
            std::string line;
            while (std::getline(lines, line)) {
                constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
                if (line.rfind(key, 0) != 0) continue;
                auto value = line.substr(key.size());
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                    value = value.substr(1, value.size() - 2);
                return expand(value);
            }
        }
    }
    if (home) {
        std::error_code ec;
        if (stdfs::is_directory(*home / "Documents", ec)) return *home / "Documents";
    }
    return std::nullopt;
}

bool is_durable_temporary(std::string_view name) {
    constexpr std::size_t digits = 2 * TEMPORARY_RANDOM_BYTES;
    // 6 random bytes make 12 digits and the suffix has 9 characters, so the shortest name has 1 +
    // 1 + 12 + 9 = 23; the test also keeps the subtractions below from wrapping. In
    // "state.0123456789ab.json.tmp", 27 long, the digits start at 18 - 12 = 6 and the dot is at 5.
    if (name.size() < 1 + 1 + digits + TEMPORARY_SUFFIX.size()) return false;
    if (name.substr(name.size() - TEMPORARY_SUFFIX.size()) != TEMPORARY_SUFFIX) return false;
    const auto random = name.substr(name.size() - TEMPORARY_SUFFIX.size() - digits, digits);
    const auto dot = name.size() - TEMPORARY_SUFFIX.size() - digits - 1;
    return name[dot] == '.' && random.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

namespace {

// Every name is looked at and removed relative to the open folder, which was opened
// without following a link, so nothing outside it is ever touched. Takes `fd`.
std::size_t sweep(int fd, const std::function<bool(std::string_view)>& ours, long long before_ns, Subfolders subfolders) {
    // On success the listing owns fd and closedir closes it; until then the number stays usable
    // for the calls below.
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return 0;
    }
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name{entry->d_name};
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode) && subfolders == Subfolders::Also) {
            const int inner = ::openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // Passing Subfolders::No ends the descent after one level. The inner call takes over
            // `inner` and closes it.
            if (inner >= 0) removed += sweep(inner, ours, before_ns, Subfolders::No);
            continue;
        }
        if (!S_ISREG(st.st_mode) || !ours(name)) continue;
        const auto written = static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
        if (written < before_ns && ::unlinkat(fd, entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(listing);
    return removed;
}

}  // namespace

std::size_t remove_leftovers(const stdfs::path& folder, const std::function<bool(std::string_view)>& ours,
                             std::chrono::system_clock::time_point before, Subfolders subfolders) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    const auto before_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(before.time_since_epoch()).count();
    return sweep(fd, ours, before_ns, subfolders);
}

std::string display_path(const stdfs::path& path) { return utf8::replace_invalid(path.native()); }

// Judges the text alone and never looks at the disk, so links are not considered. The <= gives the
// loop one more round after a trailing slash: for "a/" start becomes 2, the segment is empty and
// the path is refused, as are "a//b" and "../a".
bool is_confined(std::string_view relative) {
    if (relative.empty() || relative.front() == '/' || relative.front() == '~') return false;
    if (relative.find('\0') != std::string_view::npos || relative.find('\\') != std::string_view::npos) return false;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const auto end = relative.find('/', start);
        const auto segment = relative.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return true;
}

}  // namespace quorin::sys::fs
