// Freezing a project folder into the archive and record of a submission.
#include "authored/eng_freeze.hpp"

#include "core/durable_file.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "eng/eng.hpp"
#include "sys/fs.hpp"
#include "sys/random.hpp"
#include "sys/zip.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <system_error>

namespace quorin::eng_freeze {

namespace {

namespace stdfs = std::filesystem;
using error::AppError;
using error::Kind;

// Being noreturn, it can end a catch block without the code after it having to handle a missing
// reader or entry.
[[noreturn]] void unreadable(std::string_view why) {
    throw AppError{Kind::Integrity, fmt::format("the frozen archive cannot be read: {}", why)};
}

// A UUID without its four hyphens has 32 hex digits, so the id is 36 characters long with its
// prefix. It is made once per freeze; later sends reuse the stored one.
std::string new_submission_id() {
    auto uuid = sys::random::uuid_v4();
    uuid.erase(std::remove(uuid.begin(), uuid.end(), '-'), uuid.end());
    return "dsk_" + uuid;
}

std::string read_back(const stdfs::path& file) {
    try {
        return sys::fs::read_file(file);
    } catch (const stdfs::filesystem_error& e) {
        throw AppError{Kind::Io, e.code().message()};
    }
}

}  // namespace

error::AppError not_text_file(std::string_view path) {
    return AppError{Kind::Execution, fmt::format("{} is not a text file. Work samples accept text files only; remove it "
                                                 "or move it out of the project folder.",
                                                 path)};
}

FrozenSubmission begin(const SubmissionGuard& guard, const stdfs::path& folder, const std::string& attempt_id,
                       const std::string& root, std::map<std::string, std::string> handoff, std::string ai_use,
                       const eng::EngLocalState& local, const Check& check) {
    if (guard.attempt_id() != attempt_id) throw std::logic_error{"the submission guard is for another attempt"};
    // A kept record is offered again as it was frozen; only a refused one is replaced.
    if (auto stored = load(folder); stored && stored->state != FrozenState::Rejected) return std::move(*stored);
    const auto project = eng::local_project_dir(local);
    const auto plan = eng_package::plan_package(project, local.starter_root, eng::starter_map(local));
    // Built in memory, so a check that throws leaves the folder and any rejected record untouched.
    const auto archive = eng_package::build_archive(project, plan);
    // Calling an empty std::function would throw, hence the test.
    if (check) check(project, plan, archive);
    return freeze(folder, attempt_id, root, archive, std::move(handoff), std::move(ai_use));
}

FrozenSubmission freeze(const stdfs::path& folder, const std::string& attempt_id, const std::string& root,
                        std::string_view archive, std::map<std::string, std::string> handoff, std::string ai_use) {
    std::error_code ec;
    stdfs::create_directories(folder, ec);
    if (ec) throw AppError{Kind::Io, ec.message()};
    // Gone before the archive changes, so no record ever describes another archive.
    stdfs::remove(folder / RECORD_FILE, ec);
    durable_file::write(folder / ARCHIVE_FILE, archive);
    // The record describes what is stored, read back from the disk.
    const auto stored = read_back(folder / ARCHIVE_FILE);
    // Runs the same checks payload will run before sending, so an archive that could not be
    // delivered fails now, before a record exists.
    const auto entries = archive_entries(stored, root);

    FrozenSubmission record;
    record.client_submission_id = new_submission_id();
    record.attempt_id = attempt_id;
    record.frozen_at = eng::now_iso();
    // Size and hash are of the bytes read back; payload compares the archive with them before each
    // send.
    record.archive_sha256 = eng_package::sha256_hex(stored);
    record.archive_bytes = stored.size();
    record.root = root;
    record.files = manifest_of(entries);
    record.handoff = std::move(handoff);
    record.ai_use = std::move(ai_use);
    // Written last. If anything above fails, there is no new record pointing at an unchecked
    // archive, and the next begin can freeze again.
    save(folder, record);
    return record;
}

std::vector<ArchiveEntry> archive_entries(std::string_view archive, const std::string& root) {
    // Optional so that the reader can be built inside the try block and still be used after it.
    std::optional<sys::zip::Reader> reader;
    try {
        reader.emplace(archive);
    } catch (const sys::zip::Error& e) {
        unreadable(e.what());
    }
    // The slash keeps similar names apart: with root "app", "app/main.c" gives the path "main.c",
    // while "app2/main.c" is outside the folder.
    const auto prefix = root + "/";
    std::vector<ArchiveEntry> out;
    std::set<std::string, std::less<>> seen;
    for (;;) {
        std::optional<sys::zip::Entry> entry;
        try {
            entry = reader->next();
        } catch (const sys::zip::Error& e) {
            unreadable(e.what());
        }
        if (!entry) break;
        const auto& name = entry->name;
        // Folder entries are skipped before the root is checked, so one outside the root is
        // ignored too. The test for an empty name is needed because back() is undefined on an
        // empty string.
        if (!name.empty() && (name.back() == '/' || name.back() == '\\')) continue;
        if (name.rfind(prefix, 0) != 0) throw AppError{Kind::Integrity, fmt::format("{} is outside the project folder", name)};
        auto path = name.substr(prefix.size());
        if (!eng_package::validate_entry_name(path) || seen.count(path))
            throw AppError{Kind::Integrity, fmt::format("{} is not a valid file name in the archive", path)};
        // Tested before reading, so an entry that declares a huge size is refused without its
        // content being unpacked. A file of exactly the limit passes.
        if (entry->size > eng_package::MAX_PACKAGE_FILE_BYTES)
            throw AppError{Kind::Integrity, fmt::format("{} is larger than 1 MB", path)};
        std::string content;
        try {
            // One byte past the declared size: read to its end (so its CRC is checked),
            // and an entry that runs longer than it says is caught.
            content = reader->read(entry->size + 1);
        } catch (const sys::zip::Error& e) {
            throw AppError{Kind::Io, fmt::format("could not read {} from the frozen archive: {}", path, e.what())};
        }
        // For an entry declared as 10 bytes, 11 are asked for: getting 11 means it runs longer
        // than declared, getting 9 means it ends early, and both are refused.
        if (content.size() != entry->size) unreadable(fmt::format("{} does not match its recorded size", path));
        // payload later puts the content into a JSON string, which has to be valid Unicode text.
        if (!text::is_valid_utf8(content)) throw not_text_file(path);
        // Recorded before the next line moves `path` away; afterwards the duplicate check would
        // have nothing reliable to store.
        seen.insert(path);
        out.push_back(ArchiveEntry{std::move(path), std::move(content)});
    }
    // Also reached by an archive that holds nothing but folders.
    if (out.empty()) throw AppError{Kind::Execution, "the project folder has no files to submit"};
    return out;
}

std::vector<FrozenFile> manifest_of(const std::vector<ArchiveEntry>& entries) {
    std::vector<FrozenFile> files;
    files.reserve(entries.size());
    for (const auto& e : entries) files.push_back(FrozenFile{e.path, e.text.size(), eng_package::sha256_hex(e.text)});
    // This order is part of the record: payload compares the list element by element, and
    // receipt_matches compares it with a sorted list.
    std::stable_sort(files.begin(), files.end(), [](const FrozenFile& a, const FrozenFile& b) { return a.path < b.path; });
    return files;
}

}  // namespace quorin::eng_freeze
