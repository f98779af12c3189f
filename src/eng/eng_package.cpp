/*
 * Handles both directions of a project package: it checks and unpacks a downloaded starter
 * archive, and it plans and packs the project folder for handing in. A starter is held in memory
 * and checked in full before the disk is touched, then written to a staging folder and renamed
 * into place. For the way back, plan_package walks the folder and collects problems in the plan
 * instead of throwing them, and build_archive refuses a plan that has any. Both directions use
 * validate_entry_name, so the rules for archive paths are the same going in and coming out.
 */
#include "eng/eng_package.hpp"

#include "core/error.hpp"
#include "core/text.hpp"
#include "sys/digest.hpp"
#include "sys/folder.hpp"
#include "sys/fs.hpp"
#include "sys/time.hpp"
#include "sys/zip.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <set>
#include <system_error>
#include <thread>

namespace quorin::eng_package {

namespace {

namespace stdfs = std::filesystem;
using error::AppError;
using error::Kind;

constexpr const char* HASH_MISMATCH =
    "the downloaded starter does not match the hash the platform sent; nothing was written. Try the download again";
constexpr const char* FOLDER_EXISTS = "a project folder for this task already exists; it was left untouched";

// Throws an AppError, the type check_starter catches and holds back until the archive's hash has
// been compared.
[[noreturn]] void refuse(const char* text) { throw AppError{Kind::Integrity, text}; }

// One file of the archive, held until every entry has passed.
struct Kept {
    std::string path;
    std::string data;
    std::string sha256;
};

// One worker per job, capped by the cores and by 8: on 16 cores 3 jobs give 3 workers and 100 give
// 8. No jobs still give 1. hardware_concurrency may answer 0 when it cannot tell, hence the floor
// of 1.
unsigned workers_for(std::size_t jobs) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::clamp<std::size_t>(jobs, 1, std::min(cores, 8u)));
}

// Runs job(i) for every i in [0, count) on a few threads at once; `job` must not throw.
template <typename Job>
void in_parallel(std::size_t count, const Job& job) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // The atomic increment hands each index to exactly one thread, whatever the number of
        // threads.
        for (auto i = next++; i < count; i = next++) job(i);
    };
    std::vector<std::thread> threads;
    try {
        // Starts at 1 because the calling thread is a worker too: 3 jobs on 3 workers start 2
        // threads.
        for (unsigned w = 1; w < workers_for(count); ++w) threads.emplace_back(work);
    } catch (const std::system_error&) {
        // No more threads to be had: the ones started and this one share the work.
    }
    work();
    // The threads use next and job by reference, so they must all have ended before this function
    // returns.
    for (auto& t : threads) t.join();
}

// Every check of every entry, in archive order; the first refusal ends it. One reader
// decodes (libarchive pays for each entry it passes, so several readers only add work).
std::vector<Kept> read_entries(std::string_view archive, const std::string& root) {
    std::optional<sys::zip::Reader> reader;
    std::size_t entries = 0;
    try {
        // Counted first, so that a huge directory is refused before it is read whole.
        entries = sys::zip::count_entries(archive, MAX_STARTER_ENTRIES);
        // The reader stays empty when the count is over the limit, and the refusal after the try
        // block keeps the loop from ever using it empty.
        if (entries <= MAX_STARTER_ENTRIES) reader.emplace(archive);
    } catch (const sys::zip::Error&) {
        refuse("the starter download is not a readable ZIP");
    }
    if (entries > MAX_STARTER_ENTRIES) refuse("the starter has too many entries");

    std::vector<Kept> kept;
    // Compared without letter case because "Readme.md" and "README.md" would be the same file on a
    // file system that ignores case.
    std::set<std::string> seen;  // ASCII lower-case paths
    std::uint64_t total = 0;
    for (;;) {
        std::optional<sys::zip::Entry> entry;
        try {
            entry = reader->next();
        } catch (const sys::zip::Error&) {
            refuse("a starter entry could not be read");
        }
        if (!entry) return kept;
        if (entry->type == sys::zip::Type::Symlink) refuse("the starter contains a link, which is not allowed");
        // Folder entries are skipped before the path checks, as nothing is written for them.
        // extract_starter makes folders from the paths of the files, so an empty folder in the
        // archive does not appear on disk.
        if (!entry->name.empty() && (entry->name.back() == '/' || entry->name.back() == '\\')) continue;
        const auto segments = validate_entry_name(entry->name);
        if (!segments) refuse("the starter contains an unsafe path");
        // At least two segments are needed, the root and a name below it; a file directly at the
        // top of the archive is refused.
        if (segments->size() < 2 || segments->front() != root)
            refuse("the starter contains a file outside its project folder");
        std::string path;
        // Rebuilds the path without the root: "task/src/a.py" becomes "src/a.py". The root is put
        // back by the target folder.
        for (std::size_t i = 1; i < segments->size(); ++i) {
            if (i > 1) path += '/';
            path += (*segments)[i];
        }
        if (!seen.insert(text::ascii_lower(path)).second) refuse("the starter contains a duplicate file name");
        // Written as a subtraction because total plus a huge recorded size could wrap around and
        // pass. total never exceeds MAX_STARTER_BYTES, so the subtraction itself cannot wrap.
        if (entry->size > MAX_STARTER_FILE_BYTES || entry->size > MAX_STARTER_BYTES - total)
            refuse("the starter is larger than expected");
        total += entry->size;
        std::string data;
        try {
            // One byte past the recorded size is enough to see an entry that lies about it.
            data = reader->read(entry->size + 1);
        } catch (const sys::zip::Error&) {
            refuse("a starter file could not be decompressed");
        }
        // Catches both directions: an entry that ends early is shorter, and one that goes on past
        // its recorded size shows the extra byte.
        if (data.size() != entry->size) refuse("a starter file does not match its recorded size");
        // The file's hash stays empty here; check_starter fills it in once the whole archive has
        // passed.
        kept.push_back(Kept{std::move(path), std::move(data), {}});
    }
}

// The archive checked in full. Its own hash is computed alongside the entries'
// checks and is still the first thing that can refuse it.
std::vector<Kept> check_starter(std::string_view archive, std::string_view expected_hash, const std::string& root,
                                const std::optional<std::string>& archive_sha256) {
    // A hash the caller already has is passed through on get(); otherwise another thread computes
    // it while the entries are read. The future of an async launch waits in its destructor, so the
    // viewed archive bytes are still in use at the latest until this function is left.
    auto actual = archive_sha256 ? std::async(std::launch::deferred, [&] { return *archive_sha256; })
                                 : std::async(std::launch::async, [archive] { return sha256_hex(archive); });
    std::exception_ptr refused;
    std::vector<Kept> kept;
    try {
        if (!is_safe_segment(root)) refuse("the starter folder name is not valid");
        kept = read_entries(archive, root);
        if (kept.empty()) refuse("the starter is empty");
    } catch (const AppError&) {
        // Held back so that a damaged download is reported as a hash mismatch and not as, say, an
        // unreadable ZIP. The entry refusal is thrown only when the hash agrees.
        refused = std::current_exception();
    }
    const auto expected = text::trim(expected_hash);
    // An empty expected hash is refused like a wrong one. Surrounding space and letter case do not
    // matter.
    if (expected.empty() || !text::equal_ignoring_ascii_case(expected, actual.get())) refuse(HASH_MISMATCH);
    if (refused) std::rethrow_exception(refused);
    // Each job writes to its own element and the vector does not change size, so no lock is
    // needed.
    in_parallel(kept.size(), [&kept](std::size_t i) { kept[i].sha256 = sha256_hex(kept[i].data); });
    return kept;
}

void sort_by_path(std::vector<StarterFile>& files) {
    std::sort(files.begin(), files.end(), [](const StarterFile& a, const StarterFile& b) { return a.path < b.path; });
}

// Clears the way for the project folder: an empty folder is removed, anything else
// (a folder with content, a file, a link, a folder that cannot be listed) stays.
void clear_target(const stdfs::path& target) {
    std::error_code ec;
    // Looks at the entry itself and does not follow a link, so a link to an empty folder counts as
    // something in the way and stays.
    const auto status = stdfs::symlink_status(target, ec);
    if (ec || !stdfs::exists(status)) return;
    if (!stdfs::is_directory(status)) throw AppError{Kind::Io, FOLDER_EXISTS};
    stdfs::directory_iterator listing{target, ec};
    if (ec || listing != stdfs::directory_iterator{}) throw AppError{Kind::Io, FOLDER_EXISTS};
    // remove takes away an empty folder only. If a file appeared after the listing, this throws
    // and the file is kept, which remove_all would not do.
    stdfs::remove(target);
}

}  // namespace

std::string sha256_hex(std::string_view bytes) { return sys::digest::sha256_hex(bytes); }

// Accepts 1 to 80 ASCII letters, digits, dots, underscores and hyphens. With no separator possible
// and "." and ".." refused, an accepted name joined to a folder is a direct child of it.
bool is_safe_segment(std::string_view name) {
    if (name.empty() || name.size() > 80 || name == "." || name == "..") return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

// Splits an archive path into its segments, or answers nothing when a rule is broken. The
// backslash and the colon are refused because Windows reads them as a separator and as part of a
// drive name.
std::optional<std::vector<std::string>> validate_entry_name(std::string_view name) {
    if (name.empty() || name.size() > MAX_ENTRY_NAME_BYTES || name.front() == '/') return std::nullopt;
    if (name.find('\\') != std::string_view::npos || name.find(':') != std::string_view::npos) return std::nullopt;
    for (std::size_t i = 0; i < name.size();) {
        const auto c = text::decode(name, i);
        // Steps by whole code points, so bytes that do not decode are refused, and the control
        // characters from 0x7f to 0x9f are found by value and not mistaken for parts of longer
        // characters.
        if (!c || c->code_point < 0x20 || (c->code_point >= 0x7f && c->code_point <= 0x9f)) return std::nullopt;
        i += c->length;
    }
    std::vector<std::string> segments;
    std::size_t start = 0;
    for (;;) {
        const auto end = name.find('/', start);
        const auto segment = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // An empty segment comes from a doubled or a trailing slash, so "task//a" and "task/" are
        // both refused.
        if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
        segments.emplace_back(segment);
        if (end == std::string_view::npos) return segments;
        start = end + 1;
    }
}

// Runs the same checks as extract_starter but writes nothing, so a caller can learn the files and
// hashes of a starter without a project folder.
std::vector<StarterFile> list_starter(std::string_view archive, std::string_view expected_hash, const std::string& root,
                                      const std::optional<std::string>& archive_sha256) {
    std::vector<StarterFile> files;
    for (auto& k : check_starter(archive, expected_hash, root, archive_sha256))
        files.push_back(StarterFile{std::move(k.path), std::move(k.sha256), k.data.size()});
    sort_by_path(files);
    return files;
}

std::vector<StarterFile> extract_starter(std::string_view archive, std::string_view expected_hash,
                                         const std::string& root, const stdfs::path& attempt_dir,
                                         const std::optional<std::string>& archive_sha256) {
    // Comes before any change on disk, so a refused archive leaves an existing folder as it is.
    const auto kept = check_starter(archive, expected_hash, root, archive_sha256);
    const auto target = attempt_dir / root;
    clear_target(target);
    // Remembers whether this call made the folder, because the cleanup below may remove it only in
    // that case.
    const bool made_attempt_dir = stdfs::create_directories(attempt_dir);
    // Next to the target, so the final step is a rename within one parent folder. For root "task"
    // the staging folder is ".task.partial"; one left by an earlier run is cleared first.
    const auto staging = attempt_dir / ("." + root + ".partial");
    stdfs::remove_all(staging);

    // One slot per file, since an exception leaving a worker thread would end the program. The
    // first failure in archive order is rethrown after all workers are done.
    std::vector<std::exception_ptr> failures(kept.size());
    try {
        std::set<stdfs::path> folders;
        // The set names each parent folder once, and all of them are made before the parallel
        // writes, which then find their folder in place.
        for (const auto& k : kept) folders.insert((staging / k.path).parent_path());
        for (const auto& folder : folders) stdfs::create_directories(folder);
        in_parallel(kept.size(), [&](std::size_t i) {
            try {
                // Never over another file: two entries that meet on one name fail here.
                sys::fs::write_new(staging / kept[i].path, kept[i].data);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        });
        for (const auto& failure : failures)
            if (failure) std::rethrow_exception(failure);
    } catch (...) {
        std::error_code ec;
        // The error code form keeps a failed cleanup from replacing the exception that is
        // rethrown. The attempt folder goes through plain remove, so it stays if something else is
        // in it.
        stdfs::remove_all(staging, ec);
        if (made_attempt_dir) stdfs::remove(attempt_dir, ec);
        throw;
    }
    // The one step that makes the project folder appear, and never over one that
    // appeared meanwhile.
    sys::fs::rename_no_replace(staging, target);

    std::vector<StarterFile> files;
    files.reserve(kept.size());
    for (const auto& k : kept) files.push_back(StarterFile{k.path, k.sha256, k.data.size()});
    sort_by_path(files);
    return files;
}

// --- the package plan -------------------------------------------------------------

namespace {

constexpr const char* NOT_TEXT = "A file name in the project is not valid text. Rename it and check again.";

// Matched by exact name at every depth, with letter case: "build" is left out wherever it lies,
// "Build" is walked.
constexpr std::array<std::string_view, 16> IGNORED_FOLDERS = {
    ".git", ".idea", ".venv", "build", ".eggs", "__pycache__", ".mypy_cache", ".ruff_cache", ".pytest_cache",
    ".vscode", "venv", "dist", ".tox", "node_modules", "__MACOSX", "env",
};
constexpr std::array<std::string_view, 3> SYSTEM_FILES = {"desktop.ini", ".DS_Store", "Thumbs.db"};
// The exceptions to the ".env." rule in is_possible_secret, compared in lower case.
constexpr std::array<std::string_view, 3> SAMPLE_ENV_FILES = {".env.sample", ".env.example", ".env.template"};
constexpr std::array<std::string_view, 3> KEY_FILES = {"id_rsa", "id_ed25519", "credentials.json"};
constexpr std::array<std::string_view, 3> KEY_SUFFIXES = {".pem", ".p12", ".pfx"};
constexpr std::array<std::string_view, 11> ARCHIVE_EXTENSIONS = {"gz",  "xz",  "7z",  "zip", "tar", "tgz",
                                                                 "bz2", "rar", "jar", "whl", "egg"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Judges by name alone, without letter case. ".env" and ".env.local" match, ".env.example" does
// not. A key suffix needs something before it: "server.PEM" matches, while a file named just
// ".pem" does not.
bool is_possible_secret(std::string_view name) {
    const auto lower = text::ascii_lower(name);
    if (lower == ".env") return true;
    if (lower.size() > 5 && lower.rfind(".env.", 0) == 0 && !one_of(SAMPLE_ENV_FILES, lower)) return true;
    if (one_of(KEY_FILES, lower)) return true;
    return lower.size() >= 5 &&
           std::any_of(KEY_SUFFIXES.begin(), KEY_SUFFIXES.end(), [&](auto s) { return ends_with(lower, s); });
}

// The text after the last "." counts as an extension only with something before that ".".
bool is_nested_archive(std::string_view name) {
    const auto dot = name.rfind('.');
    // The last extension decides, so "data.tar.gz" is found through "gz". A file named ".zip" has
    // its dot at position 0 and does not count.
    return dot != std::string_view::npos && dot > 0 && one_of(ARCHIVE_EXTENSIONS, text::ascii_lower(name.substr(dot + 1)));
}

// The first match sets the reason shown to the user: ".env.zip" fits both later rules and is
// reported as a possible secret.
std::optional<ExclusionReason> file_exclusion(std::string_view name) {
    if (one_of(SYSTEM_FILES, name)) return ExclusionReason::SystemFile;
    if (is_possible_secret(name)) return ExclusionReason::PossibleSecret;
    if (is_nested_archive(name)) return ExclusionReason::NestedArchive;
    return std::nullopt;
}

[[noreturn]] void no_longer_regular(const std::string& path) {
    throw AppError{Kind::Execution, fmt::format("{} is no longer a regular file. Check the project again.", path)};
}

// Read with a limit one past the largest file that is compared, so a file that grew
// since its metadata was read is never read whole.
EntryChange classify(const sys::folder::Handle& dir, const std::string& name, const std::string& path,
                     std::uint64_t size, const StarterMap& starter) {
    // A path unknown to the starter is Added without being read, and a file over the limit is
    // Modified without being hashed, so the walk reads only files that could still be unchanged.
    const auto known = starter.find(path);
    if (known == starter.end()) return EntryChange::Added;
    if (size > MAX_PACKAGE_FILE_BYTES) return EntryChange::Modified;
    const auto content = dir.read_regular(name, MAX_PACKAGE_FILE_BYTES + 1);
    if (!content) no_longer_regular(path);
    if (content->size() > MAX_PACKAGE_FILE_BYTES) return EntryChange::Modified;
    // An exact comparison, so the starter map must hold its hashes in the same letter case that
    // sha256_hex produces.
    return sha256_hex(*content) == known->second ? EntryChange::Unchanged : EntryChange::Modified;
}

// Adds one folder level to the plan and calls itself for subfolders. The prefix is empty at the
// top and otherwise ends in "/", so that names can be appended directly.
void walk_folder(const sys::folder::Handle& dir, const std::string& prefix, const StarterMap& starter,
                 PackagePlan& plan, std::size_t& entries) {
    auto names = dir.names();
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        // The count is shared by all levels. Once it passes the limit each outer level stops at
        // its own next name, and the value left above the limit tells plan_package that the walk
        // was cut short. An ignored folder costs one entry, whatever it contains.
        if (++entries > MAX_WALK_ENTRIES) return;
        if (!text::is_valid_utf8(name)) {
            // The name goes into neither list because the plan's paths must be valid text, but the
            // problem stops build_archive, so the file is not dropped unnoticed.
            plan.problems.emplace_back(NOT_TEXT);
            continue;
        }
        // A "\" is an ordinary character of a name here and stays as it is.
        const auto path = prefix + name;
        const auto stat = dir.stat(name);
        switch (stat.kind) {
        case sys::folder::Kind::Folder:
            if (is_ignored_folder(name))
                plan.excluded.push_back(PackageExclusion{path + "/", ExclusionReason::IgnoredFolder});
            else
                walk_folder(dir.folder(name), path + "/", starter, plan, entries);
            break;
        case sys::folder::Kind::File:
            if (const auto reason = file_exclusion(name)) {
                plan.excluded.push_back(PackageExclusion{path, *reason});
            } else {
                // Counts the size from the metadata, also for files over the limit, so the total
                // and the per-file problem can both be reported.
                plan.total_bytes += stat.size;
                plan.included.push_back(PackageEntry{path, stat.size, classify(dir, name, path, stat.size, starter)});
            }
            break;
        // A link is listed but not followed, so files outside the project are not pulled in and a
        // loop of links cannot trap the walk.
        case sys::folder::Kind::Link: plan.excluded.push_back(PackageExclusion{path, ExclusionReason::Link}); break;
        // Whatever is neither folder, file nor link is left out without a note in the plan.
        case sys::folder::Kind::Other: break;
        }
    }
}

// The problems of the included files, each in path order.
void check_included(PackagePlan& plan) {
    std::set<std::string> folded;
    for (const auto& entry : plan.included) {
        // The second of two such files in path order is the one named: with "A.txt" and "a.txt"
        // that is "a.txt".
        if (!folded.insert(text::ascii_lower(entry.path)).second)
            plan.problems.push_back(fmt::format("Two files differ only by letter case ({}). Rename one.", entry.path));
        if (entry.bytes > MAX_PACKAGE_FILE_BYTES)
            plan.problems.push_back(
                fmt::format("{} is larger than 1 MB. Remove large data or generated files.", entry.path));
        // The root is included because the limit and the name rules apply to the path as it will
        // stand in the archive. The message shows the path without it.
        const auto name = plan.root + "/" + entry.path;
        if (name.size() > MAX_PACKAGE_PATH_BYTES)
            plan.problems.push_back(fmt::format("The path {} is too long.", entry.path));
        else if (!validate_entry_name(name))
            // Refused here, so that nothing is packed under a name a reader could take
            // for another path.
            plan.problems.push_back(fmt::format(
                "The name {} cannot be packed (\\, : and control characters are not allowed). Rename it and check again.",
                entry.path));
    }
}

const char* change_text(EntryChange change) {
    switch (change) {
    case EntryChange::Unchanged: return "unchanged";
    case EntryChange::Modified: return "modified";
    case EntryChange::Added: return "added";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a new
    // enumerator needs its own case.
    return "added";
}

const char* reason_text(ExclusionReason reason) {
    switch (reason) {
    case ExclusionReason::IgnoredFolder: return "ignored_folder";
    case ExclusionReason::SystemFile: return "system_file";
    case ExclusionReason::PossibleSecret: return "possible_secret";
    case ExclusionReason::NestedArchive: return "nested_archive";
    case ExclusionReason::Link: return "link";
    }
    return "link";
}

// Keeps the system's message alone; what() of the exception may also contain full local paths.
AppError io_error(const stdfs::filesystem_error& e) { return AppError{Kind::Io, e.code().message()}; }

}  // namespace

bool is_ignored_folder(std::string_view name) { return one_of(IGNORED_FOLDERS, name); }

void walk(const stdfs::path& folder, const stdfs::path& base, const StarterMap& starter, PackagePlan& plan,
          std::size_t& entries) {
    // Worked out from the text of the two paths without touching the disk. The base itself gives
    // "." and so an empty prefix, while "src" below it gives "src/".
    const auto relative = folder.lexically_relative(base);
    const auto prefix = relative.empty() || relative == "." ? std::string{} : relative.generic_string() + "/";
    try {
        walk_folder(sys::folder::Handle::open(folder), prefix, starter, plan, entries);
    } catch (const stdfs::filesystem_error& e) {
        throw io_error(e);
    }
}

// Throws for a missing folder or a failed read, but gathers everything the user can fix as
// problems, so that one check shows them all together.
PackagePlan plan_package(const stdfs::path& project_dir, const std::string& root, const StarterMap& starter) {
    std::error_code ec;
    if (!stdfs::is_directory(project_dir, ec))
        throw AppError{Kind::NotFound, "the project folder for this task (prepare it again from the setup step)"};
    PackagePlan plan;
    plan.root = root;
    std::size_t entries = 0;
    walk(project_dir, project_dir, starter, plan, entries);
    if (entries > MAX_WALK_ENTRIES)
        plan.problems.push_back(fmt::format(
            "The project folder has more than {} entries. Remove dependency or data folders and check again.",
            MAX_WALK_ENTRIES));
    // The walk's order is not path order: it enters folder "a" before it reaches "a.txt", yet
    // "a.txt" sorts before "a/x" because "." comes before "/".
    std::sort(plan.included.begin(), plan.included.end(),
              [](const PackageEntry& a, const PackageEntry& b) { return a.path < b.path; });
    std::sort(plan.excluded.begin(), plan.excluded.end(),
              [](const PackageExclusion& a, const PackageExclusion& b) { return a.path < b.path; });
    // Views into the paths of plan.included, so that list must not be changed or sorted again
    // while the set is in use.
    std::set<std::string_view> included;
    for (const auto& entry : plan.included) included.insert(entry.path);
    for (const auto& [path, hash] : starter)
        if (!included.count(path)) plan.removed_from_starter.push_back(path);
    check_included(plan);
    if (plan.included.size() > MAX_PACKAGE_FILES)
        plan.problems.push_back(fmt::format("The project has {} files after caches are left out; the limit is {}.",
                                            plan.included.size(), MAX_PACKAGE_FILES));
    if (plan.total_bytes > MAX_PACKAGE_BYTES)
        plan.problems.emplace_back(
            "The project is larger than 20 MB. Leave out virtual environments, caches and build output.");
    // Asked for only when the starter came with this file. An excluded one counts as missing.
    if (starter.count("quorin.json") && !included.count("quorin.json"))
        plan.problems.emplace_back(
            "quorin.json is missing from the top of the project folder. Restore it from the starter.");
    return plan;
}

std::string read_planned(const stdfs::path& project_dir, const PackagePlan& plan, const PackageEntry& entry) {
    // Checks the full archive name again instead of relying on the plan, then drops the root,
    // because the read below starts inside the project folder.
    auto segments = validate_entry_name(plan.root + "/" + entry.path);
    if (!segments || segments->size() < 2) throw AppError{Kind::PathEscape};
    segments->erase(segments->begin());
    std::optional<std::string> content;
    try {
        // The limit is one byte above the largest allowed file: content of exactly the maximum
        // passes, and one byte more shows that the file grew after it was planned.
        content = sys::folder::read_regular_below(project_dir, *segments, MAX_PACKAGE_FILE_BYTES + 1);
    } catch (const stdfs::filesystem_error& e) {
        throw io_error(e);
    }
    if (!content) no_longer_regular(entry.path);
    if (content->size() > MAX_PACKAGE_FILE_BYTES)
        throw AppError{Kind::Execution, fmt::format("{} grew past 1 MB while packaging. Check the project again.", entry.path)};
    // The move is needed: content is an optional, and returning its inner string without it would
    // copy the file.
    return std::move(*content);
}

// Packs the included files in plan order. Their content is read now, so the archive holds what is
// on disk at this moment, which may differ from the sizes and changes noted in the plan.
std::string build_archive(const stdfs::path& project_dir, const PackagePlan& plan) {
    if (!plan.problems.empty()) {
        std::string text;
        for (const auto& problem : plan.problems) text += (text.empty() ? "" : " ") + problem;
        throw AppError{Kind::Execution, text};
    }
    // One time is taken for the whole archive, and the files' own modification times are not used.
    const auto modified = sys::time::now();
    std::optional<sys::zip::Writer> writer;
    try {
        writer.emplace();
    } catch (const sys::zip::Error& e) {
        throw AppError{Kind::Io, fmt::format("could not finish the archive: {}", e.what())};
    }
    for (const auto& entry : plan.included) {
        auto content = read_planned(project_dir, plan, entry);
        try {
            // Every file gets mode 0644, so an executable bit set in the project is not carried
            // into the archive.
            writer->add(plan.root + "/" + entry.path, std::move(content), modified, 0644);
        } catch (const sys::zip::Error& e) {
            throw AppError{Kind::Io, fmt::format("could not add {} to the archive: {}", entry.path, e.what())};
        }
    }
    std::string archive;
    try {
        archive = writer->finish();
    } catch (const sys::zip::Error& e) {
        throw AppError{Kind::Io, fmt::format("could not finish the archive: {}", e.what())};
    }
    // A limit on the packed size, apart from the plan's limit on the raw total, and it can be
    // checked only once the archive is finished. A project under 20 MB that compresses badly can
    // still fail here.
    if (archive.size() > MAX_ARCHIVE_BYTES)
        throw AppError{Kind::Execution,
                       "The archive is larger than 5 MB. Leave out virtual environments, caches and build output."};
    return archive;
}

json::Ordered to_json(const PackageExclusion& exclusion) {
    return json::Ordered{{"path", exclusion.path}, {"reason", reason_text(exclusion.reason)}};
}

json::Ordered to_json(const PackagePlan& plan) {
    json::Ordered out = json::Ordered::object();
    out["root"] = plan.root;
    // Created up front so that a plan without files answers an empty list; filling it by push_back
    // alone would leave the key out. The same goes for "excluded".
    out["included"] = json::Ordered::array();
    for (const auto& e : plan.included)
        out["included"].push_back(json::Ordered{{"path", e.path}, {"bytes", e.bytes}, {"change", change_text(e.change)}});
    out["excluded"] = json::Ordered::array();
    for (const auto& e : plan.excluded) out["excluded"].push_back(to_json(e));
    out["removedFromStarter"] = plan.removed_from_starter;
    out["totalBytes"] = plan.total_bytes;
    out["problems"] = plan.problems;
    return out;
}

}  // namespace quorin::eng_package
