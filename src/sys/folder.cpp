/*
 * Reads, lists and deletes entries through open folder descriptors, so that a name is resolved
 * against a folder already held. Handle offers the per-folder operations and RegularFile the
 * reads; both get a file's descriptor from open_regular_at, which judges the kind on the open
 * file. Chain and parent_below go down several folders by repeated Handle::folder. A descriptor
 * has one owner at a time, and -1 marks an owner with nothing to close.
 */
#include "sys/folder.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <system_error>
#include <utility>

namespace quorin::sys::folder {

namespace stdfs = std::filesystem;

namespace {

struct DirFree {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirFree>;

class Fd {
public:
    explicit Fd(int fd) : m_fd{fd} {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// The default argument reads errno where fail is called, so the call must come straight after the
// failed system call; parent_below has no such error and passes a code.
[[noreturn]] void fail(const char* what, const stdfs::path& path, int code = errno) {
    throw stdfs::filesystem_error{what, path, std::error_code{code, std::generic_category()}};
}

Kind kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return Kind::Folder;
    if (S_ISREG(mode)) return Kind::File;
    if (S_ISLNK(mode)) return Kind::Link;
    return Kind::Other;
}

// The nanoseconds count forward even before 1970: tv_sec -1 with tv_nsec 500'000'000 gives
// -500'000'000, half a second before the epoch.
std::chrono::nanoseconds since_epoch(const struct ::timespec& t) {
    return std::chrono::seconds{t.tv_sec} + std::chrono::nanoseconds{t.tv_nsec};
}

Stat stat_of(const struct ::stat& st) {
    Stat out;
    out.kind = kind_of(st.st_mode);
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.modified = since_epoch(st.st_mtim);
    out.changed = since_epoch(st.st_ctim);
    out.permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
    out.inode = static_cast<std::uint64_t>(st.st_ino);
    out.user = static_cast<std::uint32_t>(st.st_uid);
    out.group = static_cast<std::uint32_t>(st.st_gid);
    return out;
}

struct Opened {
    int fd;  // owned by whoever takes it, in the statement that receives it
    std::uint64_t size;
    std::chrono::nanoseconds modified;
};

// Opens `name` relative to `dir` (AT_FDCWD for a path) as a regular file, or none.
std::optional<Opened> open_regular_at(int dir, const stdfs::path& path, const char* name, Links links) {
    // O_NONBLOCK lets the open of a pipe without a writer return at once, and O_NOCTTY keeps a
    // terminal from becoming the process's controlling one.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0);
    Fd fd{::openat(dir, name, flags)};
    if (fd.get() < 0) {
        // With O_NOFOLLOW, ELOOP is how the system reports a link, an expected answer here. When
        // links are followed it means a loop, and that throws.
        if (errno == ELOOP && links == Links::Refuse) return std::nullopt;
        fail("cannot open the file", path);
    }
    struct ::stat st{};
    if (::fstat(fd.get(), &st) != 0) fail("cannot read the metadata", path);
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    return Opened{fd.release(), static_cast<std::uint64_t>(st.st_size), since_epoch(st.st_mtim)};
}

}  // namespace

Handle Handle::open(const stdfs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("cannot open the folder", path);
    return Handle{fd, path};
}

Handle::~Handle() {
    if (m_fd >= 0) ::close(m_fd);
}

Handle::Handle(Handle&& other) noexcept : m_fd{std::exchange(other.m_fd, -1)}, m_path{std::move(other.m_path)} {}

Handle& Handle::operator=(Handle&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

Handle Handle::folder(const std::string& name) const {
    const auto path = m_path / name;
    // O_NOFOLLOW covers only the last segment, so `name` has to be a single one: in "a/b" a link
    // at a would be followed.
    const int fd = ::openat(m_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fail("cannot open the folder", path);
    return Handle{fd, path};
}

std::vector<std::string> Handle::names() const {
    // The stream gets a descriptor of its own to close; it shares the position with
    // ours, so it starts from the beginning.
    Fd copy{::fcntl(m_fd, F_DUPFD_CLOEXEC, 0)};
    if (copy.get() < 0) fail("cannot list the folder", m_path);
    DirPtr dir{::fdopendir(copy.get())};
    if (!dir) fail("cannot list the folder", m_path);
    // From here closedir closes the descriptor. If fdopendir failed instead, copy still owned it
    // and closed it.
    copy.release();
    ::rewinddir(dir.get());
    std::vector<std::string> out;
    for (;;) {
        // readdir answers null both at the end and on failure, and leaves errno alone at the end,
        // so the zero set beforehand tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0) fail("cannot list the folder", m_path);
            return out;
        }
        const std::string_view name{entry->d_name};
        if (name == "." || name == "..") continue;
        out.emplace_back(name);
    }
}

Stat Handle::stat(const std::string& name) const {
    struct ::stat st{};
    if (::fstatat(m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) fail("cannot read the metadata", m_path / name);
    return stat_of(st);
}

std::optional<std::string> Handle::link_target(const std::string& name, std::size_t limit) const {
    // The spare byte reveals a text that is too long, since readlinkat cuts without an error. With
    // a limit of 5, a text of 5 bytes gives n = 5 and is returned; one of 9 fills all 6 bytes and
    // gives none.
    std::string out(limit + 1, '\0');
    const auto n = ::readlinkat(m_fd, name.c_str(), out.data(), out.size());
    if (n < 0) {
        if (errno == EINVAL) return std::nullopt;  // not a link
        fail("cannot read the link", m_path / name);
    }
    if (static_cast<std::size_t>(n) > limit) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// A missing entry throws from stat and does not give -1. The kind can change between the look and
// the open, so open_regular_at checks it again.
int Handle::open_regular(const std::string& name) const {
    // Looked at first, so that opening never touches a device or a pipe.
    if (stat(name).kind != Kind::File) return -1;
    const auto opened = open_regular_at(m_fd, m_path / name, name.c_str(), Links::Refuse);
    return opened ? opened->fd : -1;
}

std::optional<std::string> Handle::read_regular(const std::string& name, std::size_t limit) const {
    // Looked at first, so that opening never touches a device or a pipe.
    if (stat(name).kind != Kind::File) return std::nullopt;
    auto file = RegularFile::open_in(*this, name, Links::Refuse);
    if (!file) return std::nullopt;
    return file->read_all(limit);
}

std::optional<std::uint64_t> Handle::stream_regular(const std::string& name, const Pieces& piece) const {
    Fd fd{open_regular(name)};
    if (fd.get() < 0) return std::nullopt;
    std::uint64_t total = 0;
    // One buffer serves every read, so a piece is valid only during its call. A file of 100'000
    // bytes may arrive as 65'536 and then 34'464; an empty one answers 0 without calling `piece`.
    std::string buffer(1 << 16, '\0');
    for (;;) {
        const auto n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot read the file", m_path / name);
        }
        if (n == 0) return total;
        total += static_cast<std::uint64_t>(n);
        piece(std::string_view{buffer.data(), static_cast<std::size_t>(n)});
    }
}

void Handle::remove_file(const std::string& name) const {
    if (::unlinkat(m_fd, name.c_str(), 0) != 0) fail("cannot delete the file", m_path / name);
}

bool Handle::remove_empty_folder(const std::string& name) const {
    return ::unlinkat(m_fd, name.c_str(), AT_REMOVEDIR) == 0;
}

std::optional<RegularFile> RegularFile::open(const stdfs::path& path, Links links) {
    if (const auto opened = open_regular_at(AT_FDCWD, path, path.c_str(), links))
        return RegularFile{opened->fd, opened->size, opened->modified, path};
    return std::nullopt;
}

std::optional<RegularFile> RegularFile::open_in(const Handle& folder, const std::string& name, Links links) {
    auto path = folder.m_path / name;
    if (const auto opened = open_regular_at(folder.m_fd, path, name.c_str(), links))
        return RegularFile{opened->fd, opened->size, opened->modified, std::move(path)};
    return std::nullopt;
}

RegularFile::~RegularFile() {
    if (m_fd >= 0) ::close(m_fd);
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_fd{std::exchange(other.m_fd, -1)},
      m_size{other.m_size},
      m_modified{other.m_modified},
      m_path{std::move(other.m_path)} {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = other.m_size;
        m_modified = other.m_modified;
        m_path = std::move(other.m_path);
    }
    return *this;
}

// Repeats short reads until the limit or the end, so an empty result with a limit above 0 means
// the end. The whole limit is allocated up front.
std::string RegularFile::read(std::size_t limit) {
    std::string out(limit, '\0');
    std::size_t got = 0;
    while (got < limit) {
        const auto n = ::read(m_fd, out.data() + got, limit - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot read the file", m_path);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

// The buffer starts one byte larger than the size at opening, so an unchanged file meets its end
// without growing it: 10 bytes with a limit of 100 get 11, the first read can fill 10 and the next
// returns 0. Capping at SIZE_MAX - 1 keeps the + 1 from wrapping.
std::string RegularFile::read_all(std::size_t limit) {
    // Sized for what the file held when opened, grown only if it grows, never past the limit.
    std::string out(std::min(limit, static_cast<std::size_t>(std::min<std::uint64_t>(m_size, SIZE_MAX - 1)) + 1), '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == out.size()) {
            if (got >= limit) break;
            out.resize(std::min(limit, got * 2 + 4096));
        }
        const auto n = ::read(m_fd, out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot read the file", m_path);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

// Holds one handle more than segments, as the root's comes first. After "a/b/c", asking for "a/d"
// finds 1 segment in common, closes b and c, and opens only d below a. The returned reference
// lasts until the next open, which may erase or move the handles.
const Handle& Chain::open(std::string_view relative) {
    if (m_handles.empty()) m_handles.push_back(Handle::open(m_root));
    std::vector<std::string_view> segments;
    for (std::size_t start = 0; !relative.empty() && start <= relative.size();) {
        const auto end = relative.find('/', start);
        segments.push_back(relative.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::size_t common = 0;
    while (common < segments.size() && common < m_segments.size() && segments[common] == m_segments[common]) ++common;
    m_segments.resize(common);
    m_handles.erase(m_handles.begin() + static_cast<std::ptrdiff_t>(common) + 1, m_handles.end());
    for (std::size_t i = common; i < segments.size(); ++i) {
        std::string name{segments[i]};
        // A name is recorded only after its folder has opened, so a refused folder leaves both
        // lists in step for the next call.
        m_handles.push_back(m_handles.back().folder(name));
        m_segments.push_back(std::move(name));
    }
    return m_handles.back();
}

Stat stat_path(const stdfs::path& path) {
    struct ::stat st{};
    if (::lstat(path.c_str(), &st) != 0) fail("cannot read the metadata", path);
    return stat_of(st);
}

namespace {

// The folder that holds the last segment, every folder on the way opened as by Handle::folder.
Handle parent_below(const stdfs::path& root, const std::vector<std::string>& segments) {
    if (segments.empty()) fail("cannot open the file", root, EINVAL);
    auto folder = Handle::open(root);
    // The child is opened before the assignment closes its parent. For {"a", "b", "f"} this opens
    // a and b and leaves f to the caller.
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) folder = folder.folder(segments[i]);
    return folder;
}

}  // namespace

std::optional<std::string> read_regular_below(const stdfs::path& root, const std::vector<std::string>& segments,
                                              std::size_t limit) {
    // parent_below runs before segments.back() is evaluated, so an empty list throws there first.
    // The temporary Handle stays open until the read is done.
    return parent_below(root, segments).read_regular(segments.back(), limit);
}

std::optional<std::uint64_t> stream_regular_below(const stdfs::path& root, const std::vector<std::string>& segments,
                                                  const Pieces& piece) {
    return parent_below(root, segments).stream_regular(segments.back(), piece);
}

}  // namespace quorin::sys::folder
