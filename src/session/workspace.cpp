/*
 * Lists, reads and writes the files of the session workspace, giving each file a revision counter
 * that a writer must quote to change it. A write checks the quoted revision, replaces the file
 * through a temporary in ".quorin" and a rename, and only then raises the counter, marks the path
 * unsynced and logs the save. Folders on the way to a written file are opened one handle at a time
 * without following links, so a path cannot lead out of the root. The counters belong to the
 * session, and listing, reading and saving first require an active one.
 */
#include "session/workspace.hpp"

#include "core/error.hpp"
#include "core/text.hpp"
#include "session/events.hpp"
#include "session/session.hpp"
#include "session/sync.hpp"
#include "sys/digest.hpp"
#include "sys/folder.hpp"
#include "sys/fs.hpp"
#include "sys/random.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorin::workspace {

namespace {

using sys::fs::Descriptor;

constexpr std::string_view WRITE_PREFIX = "write-";
constexpr std::size_t WRITE_RANDOM_BYTES = 8;
constexpr std::string_view WRITE_SUFFIX = ".tmp";

// Empty pieces are kept and the result has at least one element, even for an empty path, so
// names.back() in write_contained is valid. "src/a.py" gives "src" and "a.py".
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

// The default argument reads errno at the call, before formatting the message can change it. A
// caller that does other system calls first must pass the code it saved.
[[noreturn]] void fail_io(std::string_view what, std::string_view path, int code = errno) {
    throw error::AppError{error::Kind::Io, fmt::format("could not {} {}: {}", what, path, std::strerror(code))};
}

// A link where a folder or the file was expected is an escape, whatever it points at.
bool is_link_at(int dir, const std::string& name) {
    struct stat st {};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The folder `name` below `dir`, created when missing; never reached through a link.
int open_folder(int dir, const std::string& name, std::string_view path) {
    int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT) {
        // EEXIST is accepted because someone else may create the folder between the two calls; the
        // second openat still refuses a link put there.
        if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) fail_io("create the folder of", path);
        next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
        // The error openat gives for a link can be the same as for a plain file, so the entry
        // itself is examined to tell an escape from an ordinary failure.
        if (is_link_at(dir, name)) throw error::AppError{error::Kind::PathEscape};
        fail_io("open the folder of", path);
    }
    return next;
}

// A path without a counter counts as revision 0, which is what a request for a new file must
// quote. Errors other than NotFound pass through.
std::uint64_t rev_or_zero(const std::string& path) {
    try {
        return session::current_rev(path);
    } catch (const error::AppError& e) {
        if (e.kind() != error::Kind::NotFound) throw;
        return 0;
    }
}

std::string listed_path(const std::string& prefix, const std::string& name) {
    auto text = sys::fs::display_path(name);
    std::replace(text.begin(), text.end(), '\\', '/');
    return prefix.empty() ? text : prefix + "/" + text;
}

// Depth first through open folder handles: a link is listed by its own size and never
// entered, so the walk ends even when one leads back up. A file without a counter is at 0.
void collect(const sys::folder::Handle& folder, const std::string& prefix, const session::Revisions& revs,
             std::vector<FileEntry>& out) {
    for (const auto& name : folder.names()) {
        const auto stat = folder.stat(name);
        auto path = listed_path(prefix, name);
        if (stat.kind == sys::folder::Kind::Folder) {
            // The metadata folder is skipped at every depth, not just at the top.
            if (name != ".quorin") collect(folder.folder(name), path, revs, out);
            continue;
        }
        const auto rev = revs.find(path);
        // The lookup comes before the move empties `path`; the iterator points into `revs` and
        // stays valid.
        out.push_back(FileEntry{std::move(path), rev == revs.end() ? 0 : rev->second, stat.size});
    }
}

}  // namespace

// Must match the names write_contained makes: 6 + 16 + 4 = 26 characters, as in
// "write-0123456789abcdef.tmp". Checking the length first keeps the substr calls in range and the
// prefix and suffix from overlapping; uppercase digits are refused.
bool is_write_temporary(std::string_view name) {
    if (name.size() != WRITE_PREFIX.size() + 2 * WRITE_RANDOM_BYTES + WRITE_SUFFIX.size()) return false;
    if (name.substr(0, WRITE_PREFIX.size()) != WRITE_PREFIX) return false;
    if (name.substr(name.size() - WRITE_SUFFIX.size()) != WRITE_SUFFIX) return false;
    const auto digits = name.substr(WRITE_PREFIX.size(), 2 * WRITE_RANDOM_BYTES);
    return std::all_of(digits.begin(), digits.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Two dots are refused anywhere, so "a..b" fails as well as "../a". The metadata name is compared
// without case, at any depth: "src/.Quorin/x" is refused.
bool is_workspace_path(std::string_view path) {
    if (!sys::fs::is_confined(path) || path.find("..") != std::string_view::npos) return false;
    for (const auto& segment : segments(path))
        if (text::equal_ignoring_ascii_case(segment, ".quorin")) return false;
    return true;
}

void write_contained(const std::filesystem::path& root, std::string_view path, std::string_view bytes) {
    if (!is_workspace_path(path)) throw error::AppError{error::Kind::PathEscape};
    const auto names = segments(path);
    Descriptor top{::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!top.is_open()) fail_io("open the workspace for", path);
    // `dir` moves down the path while `top` stays at the root for opening ".quorin" later; the
    // duplicate lets each be closed on its own.
    Descriptor dir{::dup(top.get())};
    if (!dir.is_open()) fail_io("open the workspace for", path);
    // Stops before the last name: "a/b/c.txt" opens "a", then "b". The next folder is opened
    // before reset gives up the handle it is opened from.
    for (std::size_t i = 0; i + 1 < names.size(); ++i) dir.reset(open_folder(dir.get(), names[i], path));
    const auto& name = names.back();

    std::optional<mode_t> kept_mode;
    struct stat existing {};
    if (::fstatat(dir.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(existing.st_mode)) throw error::AppError{error::Kind::PathEscape};
        if (!S_ISREG(existing.st_mode)) fail_io("write", path, EINVAL);
        kept_mode = existing.st_mode & 07777;
    } else if (errno != ENOENT) {
        fail_io("write", path);
    }

    // The temporary file lives in the metadata folder, so no listing or snapshot of the
    // candidate's files ever sees it.
    Descriptor meta{open_folder(top.get(), ".quorin", path)};
    const auto temporary = std::string{WRITE_PREFIX} + sys::random::hex(WRITE_RANDOM_BYTES) + std::string{WRITE_SUFFIX};
    // O_EXCL makes a name already in use an error, so an existing file is never reused.
    Descriptor out{::openat(meta.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
    if (!out.is_open()) fail_io("write", path);
    // Takes the error code by value because unlinkat may overwrite errno. It ends in a throw, so
    // no step after a failed one runs.
    const auto discard = [&](int code) {
        ::unlinkat(meta.get(), temporary.c_str(), 0);
        fail_io("write", path, code);
    };
    // The new file keeps the mode of the one it replaces (an executable script stays one).
    if (kept_mode && ::fchmod(out.get(), *kept_mode) != 0) discard(errno);
    if (!sys::fs::write_all(out.get(), bytes)) discard(errno);
    // Flushed before the rename, so that after a crash the final name does not stand for contents
    // that never reached the disk.
    if (::fsync(out.get()) != 0) discard(errno);
    if (!out.close()) discard(errno);
    // Rename last: a crash mid-write must leave the previous file whole. A link put in
    // the file's place meanwhile is replaced, never written through.
    if (::renameat(meta.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) discard(errno);
}

// Accepts an object or an array in the fixed order path, content, rev, such as ["a.py", "x = 1",
// 3].
WriteRequest WriteRequest::read(const json::Value& value) {
    if (value.is_array()) {
        if (value.size() != 3) throw json::ReadError{fmt::format("invalid length {}, expected 3 elements", value.size())};
        return WriteRequest{json::as_text(value[0], "path"), json::as_text(value[1], "content"),
                            json::as_u64(value[2], "rev")};
    }
    const json::Object o{value, "struct WriteRequest"};
    return WriteRequest{o.text("path"), o.text("content"), o.u64("rev")};
}

json::Ordered to_json(const FileEntry& entry) {
    json::Ordered out = json::Ordered::object();
    out["path"] = entry.path;
    out["rev"] = entry.rev;
    out["bytes"] = entry.bytes;
    return out;
}

// The temporary copy selects the rvalue overload; passing `content` itself would call this
// function again without end.
json::Ordered to_json(const FileContent& content) { return to_json(FileContent{content}); }

json::Ordered to_json(FileContent&& content) {
    json::Ordered out = json::Ordered::object();
    out["path"] = std::move(content.path);
    out["content"] = std::move(content.content);
    out["rev"] = content.rev;
    return out;
}

std::vector<FileEntry> list_files() {
    session::require_active();
    const auto root = session::workspace_dir();
    std::vector<FileEntry> entries;
    try {
        collect(sys::folder::Handle::open(root), "", session::current_revs(), entries);
    } catch (const std::filesystem::filesystem_error& e) {
        throw error::AppError{error::Kind::Io, fmt::format("could not list the workspace: {}", e.code().message())};
    }
    // Sorting whole paths differs from walking by folder: "a.txt" comes before "a/b" because '.'
    // is a smaller byte than '/'.
    std::sort(entries.begin(), entries.end(), [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; });
    return entries;
}

FileContent read_file(const std::string& path) {
    session::require_active();
    if (!is_workspace_path(path)) throw error::AppError{error::Kind::PathEscape};
    const auto root = session::workspace_dir();
    std::optional<std::string> content;
    try {
        content = sys::folder::read_regular_below(root, segments(path), std::numeric_limits<std::size_t>::max());
    } catch (const std::filesystem::filesystem_error&) {
    }
    // A file system error, absent content and bytes that are not valid UTF-8 all end as NotFound,
    // so callers cannot tell them apart.
    if (!content || !text::is_valid_utf8(*content)) throw error::AppError{error::Kind::NotFound, path};
    return FileContent{path, std::move(*content), rev_or_zero(path)};
}

FileContent write_file(const WriteRequest& request) {
    session::require_active();
    const auto current = rev_or_zero(request.path);
    // With the counter at 4, a request quoting 3 fails here before anything is touched. This check
    // precedes the path check, so a refused path with a wrong revision reports the conflict.
    if (request.rev != current) throw error::AppError::revision_conflict(request.rev, current);
    if (!is_workspace_path(request.path)) throw error::AppError{error::Kind::PathEscape};
    write_contained(session::workspace_dir(), request.path, request.content);
    // The counter rises only after the file is replaced, so a failed write leaves the caller's
    // revision good for another try.
    const auto rev = session::bump_rev(request.path);
    sync::mark_dirty(request.path);
    // The event carries the size and digest of the content, not the text itself.
    json::Value payload = json::Value::object();
    payload["bytes"] = request.content.size();
    payload["path"] = request.path;
    payload["rev"] = rev;
    payload["sha256"] = sys::digest::sha256_hex(request.content);
    events::log_system_event("file_saved", payload);
    return FileContent{request.path, request.content, rev};
}

}  // namespace quorin::workspace
