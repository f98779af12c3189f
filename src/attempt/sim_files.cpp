/*
 * Serves the files of an attempt's project folder: it lists, reads, saves, hashes and seals them,
 * and logs what happens to them. The sim_files_ commands at the end turn an attempt id into a
 * folder and hand it to helpers that take a root, such as list_dir, read_in and write_in. Reads
 * and saves first pass their relative path through confine, and contents are then read through
 * folder handles. SHA-256 ties the steps together: a read returns a hash, a save can be made
 * conditional on it, and sealing compares the hashes that were reviewed with those in the archive
 * and on disk.
 */
#include "attempt/sim_files.hpp"

#include "core/error.hpp"
#include "core/text.hpp"
#include "eng/eng.hpp"
#include "eng/eng_package.hpp"
#include "sys/digest.hpp"
#include "sys/folder.hpp"
#include "sys/fs.hpp"
#include "sys/random.hpp"
#include "sys/time.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorin::sim_files {

namespace {

namespace stdfs = std::filesystem;
using error::AppError;
using error::Kind;
using eng_freeze::FrozenFile;

constexpr const char* PROJECT_FOLDER = "the project folder for this task";

// Keeps only the message of the error code; the paths a filesystem_error also carries do not reach
// the AppError.
AppError io_error(const stdfs::filesystem_error& e) { return AppError{Kind::Io, e.code().message()}; }

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Turns a refused name into a PathEscape error, so callers can use the segments without testing
// for none.
std::vector<std::string> segments_of(std::string_view relative) {
    const auto segments = eng_package::validate_entry_name(relative);
    if (!segments) throw AppError{Kind::PathEscape};
    return *segments;
}

// ".{name}.{16 hexadecimal digits}.quorin-save": a temporary of a save of `name`.
bool is_save_temporary_of(std::string_view name, std::string_view other) {
    constexpr std::size_t HEX_DIGITS = 16;
    // The exact length is tested first, which keeps the index and substr calls below in range. For
    // the name "a.py" the dot, the name and the second dot take 6 characters, so the digits start
    // at index 6 and the suffix at index 22.
    if (other.size() != 1 + name.size() + 1 + HEX_DIGITS + SAVE_SUFFIX.size()) return false;
    if (other.front() != '.' || other.substr(1, name.size()) != name || other[1 + name.size()] != '.') return false;
    if (!ends_with(other, SAVE_SUFFIX)) return false;
    const auto digits = other.substr(2 + name.size(), HEX_DIGITS);
    return std::all_of(digits.begin(), digits.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Milliseconds since 1970, 0 for a time before it.
std::uint64_t millis_since_epoch(std::chrono::nanoseconds since_epoch) {
    // Without this a negative count would wrap to a huge unsigned number in the cast below.
    if (since_epoch.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

// Seconds and nanoseconds are added before rounding, and the rest below a millisecond is cut off:
// 2 s and 345678901 ns give 2345.
std::uint64_t millis_since_epoch(const struct ::timespec& t) {
    return millis_since_epoch(std::chrono::seconds{t.tv_sec} + std::chrono::nanoseconds{t.tv_nsec});
}

// The size and hash of a regular file below `root`, read as a stream through open
// folder handles; none when it is a link or not a regular file. Throws
// std::filesystem::filesystem_error.
std::optional<FrozenFile> hash_below(const stdfs::path& root, const std::vector<std::string>& segments) {
    sys::digest::Sha256 hash;
    const auto bytes =
        sys::folder::stream_regular_below(root, segments, [&](std::string_view piece) { hash.update(piece); });
    if (!bytes) return std::nullopt;
    // The path is left empty for the caller: hash_files fills it in, while write_in needs only the
    // hash.
    return FrozenFile{{}, *bytes, hash.hex_digest()};
}

// The "/"-separated segments of a path a packaging walk produced ("\" is a plain
// character there).
std::vector<std::string> split_path(const std::string& path) {
    // "src/a.py" gives "src" and "a.py", and a path without a slash gives itself as the single
    // segment. Nothing is validated here, unlike in segments_of, so it is meant for paths from a
    // plan and not for a caller's input.
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto slash = path.find('/', start);
        out.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) return out;
        start = slash + 1;
    }
}

// Goes depth first and passes the same `files`, `visited` and `truncated` down the recursion, so
// the limits hold for the whole tree and not for each folder. Once `truncated` is set, every level
// returns without looking at its remaining names.
void walk_folder(const sys::folder::Handle& dir, const std::string& prefix, std::vector<SimFileEntry>& files,
                 std::size_t& visited, bool& truncated) {
    auto names = dir.names();
    // A listing that is cut off keeps the same files each time, whatever order the file system
    // returns the names in.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        ++visited;
        // The entry is counted before the test, so the one that brings `visited` to the limit is
        // no longer examined. A tree with exactly MAX_LISTED_FILES files is not marked as
        // truncated unless a further entry follows, and that entry counts even if it would have
        // been skipped.
        if (visited >= MAX_VISITED_ENTRIES || files.size() >= MAX_LISTED_FILES) {
            truncated = true;
            return;
        }
        sys::folder::Stat stat;
        try {
            stat = dir.stat(name);
        } catch (const stdfs::filesystem_error&) {
            // The entry may have vanished since the names were read; one such entry does not spoil
            // the listing.
            continue;
        }
        const auto path = prefix + name;
        if (stat.kind == sys::folder::Kind::File) {
            // Temporaries of saves in progress are not the candidate's files, and a path that is
            // not UTF-8 could not be put into the JSON listing.
            if (ends_with(name, SAVE_SUFFIX) || !text::is_valid_utf8(path)) continue;
            files.push_back(SimFileEntry{path, stat.size, millis_since_epoch(stat.modified)});
        } else if (stat.kind == sys::folder::Kind::Folder && !eng_package::is_ignored_folder(name)) {
            // Only the opening is inside the try. The recursion stays outside it, so an error from
            // deeper down is not mistaken for this entry having been swapped.
            std::optional<sys::folder::Handle> sub;
            try {
                sub.emplace(dir.folder(name));
            } catch (const stdfs::filesystem_error& e) {
                // Swapped for a link or a file since it was examined: passed over like one.
                if (e.code() == std::errc::too_many_symbolic_link_levels || e.code() == std::errc::not_a_directory)
                    continue;
                // Other failures, such as a folder that may not be read, end the whole listing;
                // walk turns them into an Io error.
                throw;
            }
            walk_folder(*sub, path + "/", files, visited, truncated);
            if (truncated) return;
        }
    }
}

// The plan's included paths, in plan order.
std::vector<std::string> included_paths(const eng_package::PackagePlan& plan) {
    std::vector<std::string> paths;
    paths.reserve(plan.included.size());
    for (const auto& entry : plan.included) paths.push_back(entry.path);
    return paths;
}

[[noreturn]] void not_allowed(std::string_view what) { throw AppError{Kind::Execution, std::string{what}}; }

// Covers the ranges 0x00 to 0x1F and 0x7F to 0x9F, so tab and line break count as control
// characters too.
bool is_control(std::uint32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool has_control(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto decoded = text::decode(text, at);
        // Bytes that do not decode count as a control character, so the caller refuses them as
        // well; there would be no length to advance by.
        if (!decoded) return true;
        if (is_control(decoded->code_point)) return true;
        at += decoded->length;
    }
    return false;
}

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The words activity_line accepts in an event. The comparison is exact, so "Modified" is refused.
constexpr std::array<std::string_view, 3> CHANGES = {"modified", "deleted", "added"};
constexpr std::array<std::string_view, 3> OUTCOMES = {"ran", "failed", "refused"};
constexpr std::array<std::string_view, 2> CHOICES = {"keep_mine", "load_disk"};
constexpr std::size_t MAX_COMMAND_CHARS = 500;

}  // namespace

// --- the project folder and confinement -------------------------------------------

ProjectRoot project_root(std::string_view attempt_id) {
    // The id is validated before it is used for the lookup. The validated form is returned beside
    // the root, so sim_files_write can log under it without validating again.
    auto id = eng::valid_attempt_id(attempt_id);
    const auto record = eng::load_local(id);
    if (!record) throw AppError{Kind::NotFound, "the project folder for this task (download the starter first)"};
    auto root = eng::local_project_dir(*record);
    // With an error code the test does not throw: a folder that cannot be examined is reported as
    // not found, like a missing one.
    std::error_code ec;
    if (!stdfs::is_directory(root, ec)) throw AppError{Kind::NotFound, PROJECT_FOLDER};
    return ProjectRoot{std::move(id), std::move(root)};
}

// Checks a relative path in three steps: its names, links along the way, and where its nearest
// existing ancestor really lies. The result is `root` joined with the segments, not the resolved
// path, and it need not exist yet. It describes the disk at the time of the call, so write_in
// calls it again after creating folders.
stdfs::path confine(const stdfs::path& root, std::string_view relative) {
    const auto segments = segments_of(relative);
    // This applies to folder names as well as the file name: "notes./a.txt" is refused like "a.txt
    // ". Calling back() needs non-empty segments, which validate_entry_name has to provide.
    for (const auto& segment : segments)
        if (segment.back() == ' ' || segment.back() == '.') throw AppError{Kind::PathEscape};

    std::error_code ec;
    const auto canonical_root = stdfs::canonical(root, ec);
    if (ec) throw AppError{Kind::NotFound, "the project folder"};

    // Even a link whose target lies inside the project is refused: what it points at
    // can change between this check and the file operation.
    auto path = root;
    for (const auto& segment : segments) {
        path /= segment;
        // symlink_status looks at the link itself instead of following it. A segment that does not
        // exist yet is no link and passes, so new files and folders can be named.
        const auto status = stdfs::symlink_status(path, ec);
        if (!ec && stdfs::is_symlink(status)) throw AppError{Kind::PathEscape};
    }

    // canonical needs an existing path, so the search climbs until it finds one. For a new
    // "src/new/a.py" where only "src" exists, it goes from "a.py" to "new" to "src". It gives up
    // at the top, where the parent of a path is the path itself.
    auto ancestor = path;
    while (!stdfs::exists(ancestor, ec)) {
        if (!ancestor.has_parent_path() || ancestor.parent_path() == ancestor) throw AppError{Kind::PathEscape};
        ancestor = ancestor.parent_path();
    }
    const auto resolved = stdfs::canonical(ancestor, ec);
    if (ec) throw AppError{Kind::PathEscape};
    // Compares whole components instead of text, so with the root "/work/task" a path in
    // "/work/task2" does not pass. The root itself passes, which is the case for a new file
    // directly in it.
    auto at = resolved.begin();
    for (const auto& component : canonical_root) {
        if (at == resolved.end() || *at != component) throw AppError{Kind::PathEscape};
        ++at;
    }
    return path;
}

// --- listing ----------------------------------------------------------------------

void walk(const stdfs::path& folder, const stdfs::path& root, std::vector<SimFileEntry>& files, std::size_t& visited,
          bool& truncated) {
    const auto relative = folder.lexically_relative(root);
    // For the folder "root/src" the prefix is "src/"; for the root itself lexically_relative gives
    // ".", and the prefix is empty so that paths do not start with "./".
    const auto prefix = relative.empty() || relative == "." ? std::string{} : relative.generic_string() + "/";
    try {
        walk_folder(sys::folder::Handle::open(folder), prefix, files, visited, truncated);
    } catch (const stdfs::filesystem_error& e) {
        throw io_error(e);
    }
}

SimListing list_dir(const stdfs::path& root) {
    SimListing listing;
    std::size_t visited = 0;
    walk(root, root, listing.files, visited, listing.truncated);
    // The walk sorts names within each folder, which is not the order of whole paths: it visits
    // the folder "a" before the file "a.txt", yet "a.txt" sorts before "a/x" because "." comes
    // before "/".
    std::sort(listing.files.begin(), listing.files.end(),
              [](const SimFileEntry& a, const SimFileEntry& b) { return a.path < b.path; });
    return listing;
}

json::Ordered to_json(const SimListing& listing) {
    json::Ordered files = json::Ordered::array();
    for (const auto& f : listing.files)
        files.push_back(json::Ordered{{"path", f.path}, {"bytes", f.bytes}, {"mtimeMs", f.mtime_ms}});
    return json::Ordered{{"files", std::move(files)}, {"truncated", listing.truncated}};
}

// --- reading and writing ----------------------------------------------------------

SimFile read_in(const stdfs::path& root, std::string_view relative) {
    const auto path = confine(root, relative);
    const std::string shown{relative};
    struct ::stat st{};
    // Answers for missing and oversized files without reading them. The modification time returned
    // below also comes from this call, while the size and hash come from the content read
    // afterwards.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw AppError{Kind::NotFound, shown};
    const auto too_large = [&] {
        return AppError{Kind::Execution, fmt::format("{} is larger than 1 MB, so it opens only in your own editor", shown)};
    };
    if (static_cast<std::uint64_t>(st.st_size) > MAX_FILE_BYTES) throw too_large();
    std::optional<std::string> content;
    try {
        // One byte past the limit shows a file that grew since it was examined.
        content = sys::folder::read_regular_below(root, segments_of(relative), MAX_FILE_BYTES + 1);
    } catch (const stdfs::filesystem_error& e) {
        throw io_error(e);
    }
    // The entry has become a link or something other than a regular file since the stat above.
    if (!content) throw AppError{Kind::NotFound, shown};
    if (content->size() > MAX_FILE_BYTES) throw too_large();
    auto sha256 = sys::digest::sha256_hex(*content);
    // The content travels as a JSON string, which has to be valid UTF-8.
    if (!text::is_valid_utf8(*content))
        throw AppError{Kind::Execution, fmt::format("{} is not a text file, so it opens only in your own editor", shown)};
    // Taken before the content is moved into the result, where the size would be read too late.
    const auto bytes = content->size();
    return SimFile{shown, std::move(*content), std::move(sha256), bytes, millis_since_epoch(st.st_mtim)};
}

// `base_sha256` is the hash of the version the caller's edit started from. If the file on disk no
// longer has it, nothing is written and a conflict is returned. Without a base the check is
// skipped, and the save replaces whatever is there.
SimWrite write_in(const stdfs::path& root, std::string_view relative, std::string_view content,
                  const std::optional<std::string>& base_sha256) {
    if (content.size() > MAX_FILE_BYTES)
        throw AppError{Kind::Execution,
                       fmt::format("{} would be larger than 1 MB; work samples accept files up to 1 MB", relative)};
    auto path = confine(root, relative);
    std::error_code ec;
    if (stdfs::is_directory(path, ec)) throw AppError{Kind::Execution, fmt::format("{} is a folder", relative)};

    if (base_sha256) {
        std::optional<FrozenFile> current;
        try {
            current = hash_below(root, segments_of(relative));
        } catch (const stdfs::filesystem_error&) {
        }
        // A base was given, but the file is gone, is not a regular file or cannot be read. That is
        // a conflict with no disk version to show.
        if (!current) return SimWrite{SimWrite::Status::Conflict, std::nullopt};
        if (current->sha256 != *base_sha256) {
            try {
                // The file is read anew for the caller to choose from, so it may already be newer
                // than the version hashed above.
                return SimWrite{SimWrite::Status::Conflict, read_in(root, relative)};
            } catch (const AppError&) {
                // The disk version differs but cannot be shown, for example because it is now over
                // the size limit or no longer text.
                return SimWrite{SimWrite::Status::Conflict, std::nullopt};
            }
        }
    }

    try {
        stdfs::create_directories(path.parent_path());
    } catch (const stdfs::filesystem_error& e) {
        throw io_error(e);
    }
    // The parent folders may only now exist, or may have been replaced since the first check, so
    // links and location are examined again before anything is written.
    path = confine(root, relative);
    const auto name = path.filename().string();
    if (!text::is_valid_utf8(name)) throw AppError{Kind::PathEscape};
    // A name of its own for every save, so that overlapping saves of one file never
    // write into the same temporary.
    const auto temporary = path.parent_path() / fmt::format(".{}.{}{}", name, sys::random::hex(8), SAVE_SUFFIX);
    // A save cut short by the end of an earlier run leaves its temporary behind, which
    // packing would take into the submission; saves of this run may still be writing.
    sys::fs::remove_leftovers(
        path.parent_path(), [&](std::string_view other) { return is_save_temporary_of(name, other); },
        sys::time::process_start());
    try {
        sys::fs::replace_through(temporary, path, content, 0666);
    } catch (const stdfs::filesystem_error& e) {
        throw io_error(e);
    }
    // Reads the file back, so the caller gets the hash of what is on disk and can pass it as
    // `base_sha256` with the next save.
    return SimWrite{SimWrite::Status::Saved, read_in(root, relative)};
}

json::Ordered to_json(const SimFile& file) {
    json::Ordered j;
    j["path"] = file.path;
    j["content"] = file.content;
    j["sha256"] = file.sha256;
    j["bytes"] = file.bytes;
    j["mtimeMs"] = file.mtime_ms;
    return j;
}

json::Ordered to_json(const SimWrite& write) {
    json::Ordered j;
    j["status"] = write.status == SimWrite::Status::Saved ? "saved" : "conflict";
    // The key is present in both cases, with null for a conflict that has no readable disk
    // version.
    j["file"] = write.file ? to_json(*write.file) : json::Ordered(nullptr);
    return j;
}

// --- the activity log -------------------------------------------------------------

SimActivity SimActivity::read(const json::Value& value) {
    // Only `kind` decides the variant here. The values of the other fields are checked later by
    // activity_line, before a line is logged.
    const json::Object o{value, "internally tagged enum SimActivity"};
    const auto kind = o.text("kind");
    if (kind == "external_change") return SimActivity{ExternalChange{o.text("path"), o.text("change")}};
    if (kind == "conflict_resolved") return SimActivity{ConflictResolved{o.text("path"), o.text("choice")}};
    if (kind == "terminal_command") return SimActivity{TerminalCommand{o.text("command"), o.text("outcome")}};
    throw json::ReadError{fmt::format(
        "unknown variant `{}`, expected one of `external_change`, `conflict_resolved`, `terminal_command`", kind)};
}

json::Value activity_line(const SimActivity& activity) {
    json::Value line = json::Value::object();
    // The events carry no time of their own, so this is the time at which the line is built.
    line["at"] = eng::now_iso();
    if (const auto* e = std::get_if<SimActivity::ExternalChange>(&activity.event)) {
        if (!eng_package::validate_entry_name(e->path) || !one_of(CHANGES, e->change))
            not_allowed("not a valid file change");
        // The log uses a different word from the incoming event: "external_change" is recorded as
        // "file_change", and `source` tells where it came from.
        line["kind"] = "file_change";
        line["source"] = "external";
        line["path"] = e->path;
        line["change"] = e->change;
    } else if (const auto* t = std::get_if<SimActivity::TerminalCommand>(&activity.event)) {
        // A command of 500 characters passes and one of 501 is refused. Tabs, line breaks and
        // bytes that do not decode are refused with the same error.
        if (text::char_count(t->command) > MAX_COMMAND_CHARS || has_control(t->command))
            not_allowed("the command is too long");
        if (!one_of(OUTCOMES, t->outcome)) not_allowed("not a valid command outcome");
        line["kind"] = "terminal_command";
        line["source"] = "builtin";
        line["command"] = t->command;
        line["outcome"] = t->outcome;
    } else {
        // The last alternative is taken without a test, so another event type added to the variant
        // needs its own branch above, or std::get throws here.
        const auto& c = std::get<SimActivity::ConflictResolved>(activity.event);
        if (!eng_package::validate_entry_name(c.path) || !one_of(CHOICES, c.choice))
            not_allowed("not a valid conflict choice");
        line["kind"] = "conflict_resolved";
        line["source"] = "builtin";
        line["path"] = c.path;
        line["choice"] = c.choice;
    }
    return line;
}

// Records the size and hash of the saved file but not its content, which keeps the log small.
json::Value saved_line(const SimFile& file) {
    json::Value line = json::Value::object();
    line["at"] = eng::now_iso();
    line["kind"] = "file_saved";
    line["source"] = "builtin";
    line["path"] = file.path;
    line["bytes"] = file.bytes;
    line["sha256"] = file.sha256;
    return line;
}

void append_activity(const std::string& attempt_id, const json::Value& line) {
    const auto path = eng::state_file(attempt_id, "activity.jsonl");
    struct ::stat st{};
    // Past the limit further lines are dropped silently and the caller sees success. The size is
    // tested before the append, so the log can end up over the limit by the last line. A failed
    // stat, as with a log that does not exist yet, goes on to create it.
    if (::stat(path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > MAX_ACTIVITY_BYTES) return;
    try {
        stdfs::create_directories(path.parent_path());
    } catch (const stdfs::filesystem_error& e) {
        throw io_error(e);
    }
    // O_APPEND places each write at the current end of the file, even when another command has
    // appended since the open.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) throw AppError{Kind::Io, std::error_code{errno, std::generic_category()}.message()};
    // The whole line in one append, so that lines of overlapping commands never mix.
    const auto text = json::dump(line) + "\n";
    const bool written = sys::fs::write_all(fd, text);
    // close may overwrite errno, so the error of a failed write is kept first. Below, a failed
    // write reports this value and a failed close reports its own.
    const int saved = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed)
        throw AppError{Kind::Io, std::error_code{written ? errno : saved, std::generic_category()}.message()};
}

// --- manifest and seal ------------------------------------------------------------

std::vector<FrozenFile> hash_files(const stdfs::path& root, const std::vector<std::string>& paths) {
    std::vector<FrozenFile> out;
    out.reserve(paths.size());
    for (const auto& path : paths) {
        std::optional<FrozenFile> file;
        try {
            // The paths come from a packaging plan, so they are split on "/" without the name
            // checks of segments_of.
            file = hash_below(root, split_path(path));
        } catch (const stdfs::filesystem_error& e) {
            throw AppError{Kind::Io, fmt::format("{}: {}", path, e.code().message())};
        }
        // Links and special files give no hash. One such path fails the whole call, so the result
        // is never a partial list.
        if (!file) throw AppError{Kind::Io, fmt::format("{}: not a regular file", path)};
        file->path = path;
        out.push_back(std::move(*file));
    }
    std::stable_sort(out.begin(), out.end(), [](const FrozenFile& a, const FrozenFile& b) { return a.path < b.path; });
    return out;
}

// Returns the paths that are not the same in all three lists, sorted and without duplicates. With
// a and b reviewed, b frozen and on disk with a different hash, and c present only on disk, the
// result is b and c.
std::vector<std::string> snapshot_diff(const std::vector<FrozenFile>& reviewed, const std::vector<FrozenFile>& frozen,
                                       const std::vector<FrozenFile>& current) {
    using Snapshot = std::map<std::string, std::pair<std::uint64_t, std::string>>;
    const auto snapshot = [](const std::vector<FrozenFile>& files) {
        Snapshot out;
        // If a path occurs twice in one list, the later record counts.
        for (const auto& f : files) out.insert_or_assign(f.path, std::pair{f.bytes, f.sha256});
        return out;
    };
    const std::array<Snapshot, 3> maps = {snapshot(reviewed), snapshot(frozen), snapshot(current)};
    std::set<std::string> paths;
    for (const auto& map : maps)
        for (const auto& [path, _] : map) paths.insert(path);
    std::vector<std::string> changed;
    for (const auto& path : paths) {
        const auto first = maps[0].find(path);
        // A path must be in the reviewed list, and the other two must match that record in both
        // size and hash. Comparing each with the first is enough, since the two then also match
        // each other.
        const bool same = first != maps[0].end() && std::all_of(maps.begin() + 1, maps.end(), [&](const Snapshot& m) {
                              const auto it = m.find(path);
                              return it != m.end() && it->second == first->second;
                          });
        if (!same) changed.push_back(path);
    }
    return changed;
}

json::Ordered to_json(const SimManifest& manifest) {
    json::Ordered files = json::Ordered::array();
    for (const auto& f : manifest.files) files.push_back(eng_freeze::to_json(f));
    json::Ordered excluded = json::Ordered::array();
    for (const auto& e : manifest.excluded) excluded.push_back(eng_package::to_json(e));
    json::Ordered j;
    j["files"] = std::move(files);
    j["removedFromStarter"] = manifest.removed_from_starter;
    j["excluded"] = std::move(excluded);
    j["problems"] = manifest.problems;
    return j;
}

json::Ordered to_json(const SealOutcome& outcome) {
    json::Ordered j;
    if (outcome.status == SealOutcome::Status::Sealed) {
        j["status"] = "sealed";
        // A Sealed outcome must carry its submission, as it is dereferenced without a test.
        j["submission"] = eng_freeze::to_json(*outcome.submission);
    } else {
        j["status"] = "changed";
        j["changed"] = outcome.changed;
    }
    return j;
}

std::vector<FrozenFile> read_reviewed(const json::Value& value) {
    if (!value.is_array())
        throw json::ReadError{fmt::format("invalid type: {}, expected a sequence", json::describe(value))};
    // An empty array is accepted and means nothing was reviewed; sealing then reports each packed
    // file as changed.
    std::vector<FrozenFile> out;
    out.reserve(value.size());
    for (const auto& element : value) out.push_back(eng_freeze::read_file_record(json::Object{element, "struct FrozenFile"}));
    return out;
}

// --- the commands -----------------------------------------------------------------

SimListing sim_files_list(std::string_view attempt_id) { return list_dir(project_root(attempt_id).root); }

SimFile sim_files_read(std::string_view attempt_id, std::string_view path) {
    return read_in(project_root(attempt_id).root, path);
}

SimWrite sim_files_write(std::string_view attempt_id, std::string_view path, std::string_view content,
                         const std::optional<std::string>& base_sha256) {
    const auto project = project_root(attempt_id);
    auto result = write_in(project.root, path, content, base_sha256);
    // A conflict has written nothing, so nothing is logged. A Saved result holds the file write_in
    // read back, which is why it can be dereferenced here.
    if (result.status == SimWrite::Status::Saved) {
        // The save has happened; a log that cannot take its line does not undo it.
        try {
            append_activity(project.attempt_id, saved_line(*result.file));
        } catch (const AppError&) {
        }
    }
    return result;
}

void sim_files_record(std::string_view attempt_id, const SimActivity& event) {
    // The project folder is not looked up, so an event can be recorded even when that folder is
    // missing.
    const auto id = eng::valid_attempt_id(attempt_id);
    append_activity(id, activity_line(event));
}

SimManifest sim_files_manifest(std::string_view attempt_id) {
    const auto id = eng::valid_attempt_id(attempt_id);
    const auto record = eng::require_local(id);
    const auto folder = eng::local_project_dir(record);
    const auto plan = eng_package::plan_package(folder, record.starter_root, eng::starter_map(record));
    // The file records have the same form that sim_files_seal takes as `reviewed`, so a client can
    // hand them back to say what it saw.
    return SimManifest{hash_files(folder, included_paths(plan)), plan.removed_from_starter, plan.excluded, plan.problems};
}

SealOutcome sim_files_seal(std::string_view attempt_id, std::map<std::string, std::string> handoff, std::string ai_use,
                           const std::vector<FrozenFile>& reviewed) {
    const auto id = eng::valid_attempt_id(attempt_id);
    // Checked before the guard is taken and before the texts are moved into begin.
    eng_freeze::check_handoff(handoff, ai_use);
    const auto folder = eng::state_file(id, "submission");
    // Held until the function returns, so it spans both begin and deliver.
    const eng_freeze::SubmissionGuard guard{id};
    const auto local = eng::require_local(id);
    // Declared outside the callback to carry the paths past the exception, which has room only for
    // a message.
    std::vector<std::string> changed;
    // Runs between packing and writing: what is frozen must be what was reviewed and
    // what is on disk now.
    const auto matches_review = [&](const stdfs::path& project_dir, const eng_package::PackagePlan& plan,
                                    std::string_view archive) {
        // The records are taken from the finished archive instead of the plan, so they describe
        // the bytes that would be submitted.
        const auto frozen = eng_freeze::manifest_of(eng_freeze::archive_entries(archive, local.starter_root));
        changed = snapshot_diff(reviewed, frozen, hash_files(project_dir, included_paths(plan)));
        if (!changed.empty()) throw AppError{Kind::Execution, "files changed while the submission was being sealed"};
    };
    try {
        eng_freeze::begin(guard, folder, id, local.starter_root, std::move(handoff), std::move(ai_use), local,
                          matches_review);
    } catch (const AppError&) {
        // A filled list shows that the callback stopped the sealing, which is an expected outcome
        // and not an error. Other failures leave it empty and are passed on, including a file that
        // hash_files cannot read.
        if (!changed.empty()) return SealOutcome{SealOutcome::Status::Changed, std::nullopt, changed};
        throw;
    }
    // Delivery follows a successful begin and lies outside the try, so a delivery that fails
    // surfaces as an error and not as changed files.
    return SealOutcome{SealOutcome::Status::Sealed, eng_freeze::deliver(guard, id, folder), {}};
}

}  // namespace quorin::sim_files
