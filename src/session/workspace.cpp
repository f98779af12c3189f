#include "session/workspace.hpp"

#include "core/error.hpp"
#include "sys/fs.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorin::workspace {

namespace {

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd{f} {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

bool is_metadata_name(std::string_view segment) {
    constexpr std::string_view name = ".quorin";
    if (segment.size() != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = segment[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != name[i]) return false;
    }
    return true;
}

std::vector<std::string> segments(std::string_view path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto end = path.find('/', start);
        out.emplace_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

[[noreturn]] void fail_io(std::string_view what, std::string_view path) {
    throw error::AppError{error::Kind::Io, fmt::format("could not {} {}: {}", what, path, std::strerror(errno))};
}

// A link where a folder or the file was expected is an escape, whatever it points at.
bool is_link_at(int dir, const std::string& name) {
    struct stat st {};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

bool is_workspace_path(std::string_view path) {
    if (!sys::fs::is_confined(path) || path.find("..") != std::string_view::npos) return false;
    for (const auto& segment : segments(path))
        if (is_metadata_name(segment)) return false;
    return true;
}

void write_contained(const std::filesystem::path& root, std::string_view path, std::string_view bytes) {
    if (!is_workspace_path(path)) throw error::AppError{error::Kind::PathEscape};
    const auto names = segments(path);
    Fd dir{::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0) fail_io("open the workspace for", path);
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        const auto& name = names[i];
        int next = ::openat(dir.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            if (::mkdirat(dir.fd, name.c_str(), 0777) != 0 && errno != EEXIST) fail_io("create the folder of", path);
            next = ::openat(dir.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            if (is_link_at(dir.fd, name)) throw error::AppError{error::Kind::PathEscape};
            fail_io("open the folder of", path);
        }
        ::close(dir.fd);
        dir.fd = next;
    }
    // Non-blocking, so that a named pipe put in the file's place cannot hang the write.
    Fd out{::openat(dir.fd, names.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                    0666)};
    if (out.fd < 0) {
        if (is_link_at(dir.fd, names.back())) throw error::AppError{error::Kind::PathEscape};
        fail_io("write", path);
    }
    struct stat st {};
    if (::fstat(out.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        fail_io("write", path);
    }
    if (!sys::fs::write_all(out.fd, bytes)) fail_io("write", path);
}

}  // namespace quorin::workspace
