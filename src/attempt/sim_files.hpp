#pragma once

#include "authored/eng_freeze.hpp"
#include "core/json.hpp"
#include "eng/eng_package.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The built-in editor's file operations on an engineering attempt's project folder:
// the folder and the confinement of paths inside it, listing, reading and guarded
// saving, the attempt's activity log, the manifest of what a hand-in would take and
// the seal of exactly what the candidate reviewed.
namespace quorin::sim_files {

// --- the project folder and confinement -------------------------------------------

struct ProjectRoot {
    std::string attempt_id;  // checked, lower case
    std::filesystem::path root;
};

// The attempt's project folder, as its local record names it (not canonicalised; it
// may be a link to a folder). Throws AppError: NotFound for a bad id, a missing record
// or a folder that is not there, PathEscape for a record naming another folder.
ProjectRoot project_root(std::string_view attempt_id);

// `relative` ("/"-separated) as a path below `root`, the segments appended as they are.
// Refuses (PathEscape) a malformed path, a segment ending in a space or ".", a link on
// the way and anything that resolves outside the root; NotFound "the project folder"
// when the root has gone. Creates nothing; the file itself need not exist.
std::filesystem::path confine(const std::filesystem::path& root, std::string_view relative);

// --- listing ----------------------------------------------------------------------

inline constexpr std::size_t MAX_LISTED_FILES = 2'000;
// The entry that reaches this count stops the walk.
inline constexpr std::size_t MAX_VISITED_ENTRIES = 20'000;

struct SimFileEntry {
    std::string path;
    std::uint64_t bytes = 0;
    std::uint64_t mtime_ms = 0;
};

struct SimListing {
    std::vector<SimFileEntry> files;  // by path, byte-wise
    bool truncated = false;
};

// Every regular file below `root` but links, save temporaries and the ignored folders,
// up to the listing's limits. Throws AppError Io when a folder cannot be read.
SimListing list_dir(const std::filesystem::path& root);

// Adds the files below `folder` (at or below `root`) in walk order; `files`, `visited`
// and `truncated` belong to the whole walk. Throws AppError Io.
void walk(const std::filesystem::path& folder, const std::filesystem::path& root, std::vector<SimFileEntry>& files,
          std::size_t& visited, bool& truncated);

json::Ordered to_json(const SimListing& listing);

// --- reading and writing ----------------------------------------------------------

// The largest file the editor opens or saves.
inline constexpr std::uint64_t MAX_FILE_BYTES = 1'048'576;
// The name ending of a save's temporary file.
inline constexpr std::string_view SAVE_SUFFIX = ".quorin-save";

struct SimFile {
    std::string path;  // as the interface sent it
    std::string content;
    std::string sha256;
    std::uint64_t bytes = 0;
    std::uint64_t mtime_ms = 0;
};

struct SimWrite {
    enum class Status { Saved, Conflict };
    Status status = Status::Saved;
    // Saved: the file after the save. Conflict: the file on disk now, when it reads.
    std::optional<SimFile> file;
};

// One text file of the project. Throws AppError: the errors of confine, NotFound with
// the path, Execution for a file past 1 MiB or not UTF-8, Io.
SimFile read_in(const std::filesystem::path& root, std::string_view relative);

// Saves `content` through a temporary file of its own beside the target, flushed and
// renamed over it. With `base_sha256` the file on disk must still hash to it, else the
// answer is a conflict and nothing is written. Throws AppError.
SimWrite write_in(const std::filesystem::path& root, std::string_view relative, std::string_view content,
                  const std::optional<std::string>& base_sha256);

json::Ordered to_json(const SimFile& file);
json::Ordered to_json(const SimWrite& write);

// --- the activity log -------------------------------------------------------------

// A log longer than this takes no more lines.
inline constexpr std::uint64_t MAX_ACTIVITY_BYTES = 4'194'304;

// An event the interface reports, by its "kind".
struct SimActivity {
    struct ExternalChange {
        std::string path;
        std::string change;
    };
    struct ConflictResolved {
        std::string path;
        std::string choice;
    };
    struct TerminalCommand {
        std::string command;
        std::string outcome;
    };
    std::variant<ExternalChange, ConflictResolved, TerminalCommand> event;

    // Throws json::ReadError for another kind or a missing or non-text key.
    static SimActivity read(const json::Value& value);
};

// The log line of an event, keys in byte order. Throws AppError Execution for a value
// the event may not have.
json::Value activity_line(const SimActivity& activity);

// The "file_saved" line of a saved file.
json::Value saved_line(const SimFile& file);

// Appends the line to the attempt's log in one write, unless the log is already past
// its cap. Throws AppError Io (NoSession before start-up).
void append_activity(const std::string& attempt_id, const json::Value& line);

// --- manifest and seal ------------------------------------------------------------

struct SimManifest {
    std::vector<eng_freeze::FrozenFile> files;
    std::vector<std::string> removed_from_starter;
    std::vector<eng_package::PackageExclusion> excluded;
    std::vector<std::string> problems;
};

// Size and SHA-256 of each file (paths relative to `root`, "/"-separated), read as a
// stream and never through a link; sorted by path. Throws AppError Io for the first
// file that cannot be read.
std::vector<eng_freeze::FrozenFile> hash_files(const std::filesystem::path& root, const std::vector<std::string>& paths);

// The paths that are not the same (bytes and hash) in all three lists, once each, in
// byte order. A path given twice in one list counts with its last entry.
std::vector<std::string> snapshot_diff(const std::vector<eng_freeze::FrozenFile>& reviewed,
                                       const std::vector<eng_freeze::FrozenFile>& frozen,
                                       const std::vector<eng_freeze::FrozenFile>& current);

json::Ordered to_json(const SimManifest& manifest);

// What sealing came to: the delivered record, or the paths that differ between the
// reviewed list, the archive just built and the disk (nothing frozen or sent then).
struct SealOutcome {
    enum class Status { Sealed, Changed };
    Status status = Status::Sealed;
    std::optional<eng_freeze::FrozenSubmission> submission;
    std::vector<std::string> changed;
};

json::Ordered to_json(const SealOutcome& outcome);

// The reviewed list as the interface sends it: an array of {"path", "bytes", "sha256"}.
// Throws json::ReadError.
std::vector<eng_freeze::FrozenFile> read_reviewed(const json::Value& value);

// --- the commands -----------------------------------------------------------------

SimListing sim_files_list(std::string_view attempt_id);
SimFile sim_files_read(std::string_view attempt_id, std::string_view path);
SimWrite sim_files_write(std::string_view attempt_id, std::string_view path, std::string_view content,
                         const std::optional<std::string>& base_sha256);
void sim_files_record(std::string_view attempt_id, const SimActivity& event);
SimManifest sim_files_manifest(std::string_view attempt_id);
// Freezes the project only when the files the candidate reviewed are the ones packed
// and the ones on disk, then delivers the record; a kept record is delivered (or
// answered) as it is. Blocks on the network.
SealOutcome sim_files_seal(std::string_view attempt_id, std::map<std::string, std::string> handoff,
                           std::string ai_use, const std::vector<eng_freeze::FrozenFile>& reviewed);

}  // namespace quorin::sim_files
