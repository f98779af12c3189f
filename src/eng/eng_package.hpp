#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The packaging engine: the starter's files, the hash form, the name rules, the
// starter extraction, the package plan of a project folder and its archive.
namespace quorin::eng_package {

// One file of the starter as written into the project folder.
struct StarterFile {
    std::string path;  // relative to the project folder, "/"-separated
    std::string sha256;
    std::uint64_t bytes = 0;

    bool operator==(const StarterFile&) const = default;
};

// Limits of a starter archive.
inline constexpr std::uint64_t MAX_STARTER_BYTES = 52'428'800;
inline constexpr std::size_t MAX_STARTER_ENTRIES = 2'000;
inline constexpr std::uint64_t MAX_STARTER_FILE_BYTES = 4'194'304;
inline constexpr std::size_t MAX_ENTRY_NAME_BYTES = 321;

// SHA-256 as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

// Whether a name may be used as one folder name: 1 to 80 bytes of ASCII letters,
// digits, ".", "_" and "-", and neither "." nor "..".
bool is_safe_segment(std::string_view name);

// The "/"-separated segments of a safe relative file path, or none when the path is
// unsafe (too long, absolute, "\" or ":", control characters, empty, "." or ".."
// segments, text that is not UTF-8).
std::optional<std::vector<std::string>> validate_entry_name(std::string_view name);

// Checks the starter archive against the announced hash and every limit and name rule,
// then writes its files into attempt_dir/root through a staging folder renamed into
// place. Answers the files sorted by path. Throws AppError: Integrity for a refused
// archive (nothing written), Io when the project folder already holds something or the
// file system fails (the staging folder removed). `archive_sha256` is the archive's
// own hash when the caller took it while the bytes arrived; else it is computed here.
std::vector<StarterFile> extract_starter(std::string_view archive, std::string_view expected_hash,
                                         const std::string& root, const std::filesystem::path& attempt_dir,
                                         const std::optional<std::string>& archive_sha256 = std::nullopt);

// The same checks without writing anything: the files the starter holds, sorted by
// path. Used to take over a project folder whose record was lost.
std::vector<StarterFile> list_starter(std::string_view archive, std::string_view expected_hash, const std::string& root,
                                      const std::optional<std::string>& archive_sha256 = std::nullopt);

// --- the package plan -------------------------------------------------------------

// Limits of a package.
inline constexpr std::size_t MAX_WALK_ENTRIES = 20'000;
inline constexpr std::uint64_t MAX_PACKAGE_FILE_BYTES = 1'048'576;
inline constexpr std::size_t MAX_PACKAGE_PATH_BYTES = 240;
inline constexpr std::size_t MAX_PACKAGE_FILES = 300;
inline constexpr std::uint64_t MAX_PACKAGE_BYTES = 20'971'520;
inline constexpr std::uint64_t MAX_ARCHIVE_BYTES = 5'242'880;

// Dependency, cache and tool folders that are never packed (nor listed by the editor),
// by exact name at any depth.
bool is_ignored_folder(std::string_view name);

// A starter's files as path → hash, paths in byte order.
using StarterMap = std::map<std::string, std::string>;

enum class EntryChange { Unchanged, Modified, Added };

// Written in this order.
enum class ExclusionReason { IgnoredFolder, SystemFile, PossibleSecret, NestedArchive, Link };

// One file that goes into the package.
struct PackageEntry {
    std::string path;  // relative to the project folder, "/"-separated
    std::uint64_t bytes = 0;
    EntryChange change = EntryChange::Added;

    bool operator==(const PackageEntry&) const = default;
};

// One path left out; a folder's path ends in "/".
struct PackageExclusion {
    std::string path;
    ExclusionReason reason = ExclusionReason::IgnoredFolder;

    bool operator==(const PackageExclusion&) const = default;
};

struct PackagePlan {
    std::string root;
    std::vector<PackageEntry> included;  // by path
    std::vector<PackageExclusion> excluded;  // by path
    std::vector<std::string> removed_from_starter;
    std::uint64_t total_bytes = 0;
    // What forbids packing; empty when the project may be packed.
    std::vector<std::string> problems;
};

// Walks `folder`, a folder at or below `base`, depth first in byte order of the names,
// adding to the plan's included, excluded, problems and total and raising `entries`
// for every entry met. Stops, successfully, once `entries` passes MAX_WALK_ENTRIES.
// Never enters an ignored folder and never follows a link. Throws AppError Io when a
// folder cannot be listed (at any point of its listing), an entry's metadata cannot be
// read or a starter file being compared cannot be read.
void walk(const std::filesystem::path& folder, const std::filesystem::path& base, const StarterMap& starter,
          PackagePlan& plan, std::size_t& entries);

// What would go into the package of `project_dir` for the starter `root`, compared with
// the starter's files. Throws AppError: NotFound when the folder is missing, and the
// errors of walk. Everything else that forbids packing is a problem in the plan.
PackagePlan plan_package(const std::filesystem::path& project_dir, const std::string& root, const StarterMap& starter);

// The content of one of the plan's included files, read afresh below `project_dir`
// without passing through a link. Throws AppError: PathEscape for a name that cannot be
// packed, Execution for a file that grew past 1 MiB or stopped being a regular file,
// Io when it cannot be read.
std::string read_planned(const std::filesystem::path& project_dir, const PackagePlan& plan, const PackageEntry& entry);

// Packs the plan's included files, read afresh from `project_dir`, into a ZIP archive in
// memory (Deflate, one modification time, mode 0644, names root/path). Throws AppError:
// Execution for a plan with problems (nothing is read), for a file that grew past
// 1 MiB or stopped being a regular file, and for an archive past 5 MiB; Io when a file
// cannot be read or the writer fails.
std::string build_archive(const std::filesystem::path& project_dir, const PackagePlan& plan);

// {"path", "reason"}.
json::Ordered to_json(const PackageExclusion& exclusion);

// The plan as the interface receives it: every key, in order.
json::Ordered to_json(const PackagePlan& plan);

}  // namespace quorin::eng_package
