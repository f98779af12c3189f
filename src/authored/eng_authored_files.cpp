// The one shape in which a project's text files travel, and its fingerprint.
#include "authored/eng_authored.hpp"

#include "authored/eng_freeze.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "eng/eng.hpp"

#include "sys/fs.hpp"

#include <algorithm>
#include <set>
#include <system_error>

namespace quorin::eng_authored {

namespace {

namespace stdfs = std::filesystem;
using error::AppError;
using error::Kind;

// Gathers a project's text files as path-and-content entries, from the local folder or from
// website JSON, and writes them back out to disk or JSON. Its fingerprint hashes one line per
// file, sorted, so folder, website copy and stored starter list can be compared whatever order
// their files come in. There are two JSON readers: file_entries throws on the first bad element
// and stands before write_tree, which checks no names itself, while json_entries skips bad
// elements and serves comparisons.
constexpr std::size_t MAX_WEBSITE_FILES = 500;

[[noreturn]] void refuse(const char* text) { throw AppError{Kind::Integrity, text}; }

// The form of this line is part of saved data: the outbox keeps fingerprints built from it, so
// changing it would make unchanged folders look edited.
std::string line(std::string_view path, std::string_view sha256) { return fmt::format("{}:{}\n", path, sha256); }

// The lines sorted as text: a path that is a prefix of another sorts by what follows it.
std::string sorted_lines_digest(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    std::string joined;
    for (const auto& l : lines) joined += l;
    return eng_package::sha256_hex(joined);
}

}  // namespace

// All or nothing: one problem in the plan, or one file that is not text, throws, so a partial list
// never reaches a fingerprint or a send.
std::vector<FileEntry> collect_files(const std::string& attempt_id) {
    const auto record = eng::require_local(attempt_id);
    const auto project = eng::local_project_dir(record);
    const auto plan = eng_package::plan_package(project, record.starter_root, eng::starter_map(record));
    if (!plan.problems.empty()) {
        std::string text;
        // Joins the problems with single spaces, none in front, so the candidate sees them
        // together and not one per attempt.
        for (const auto& problem : plan.problems) text += (text.empty() ? "" : " ") + problem;
        throw AppError{Kind::Execution, text};
    }
    std::vector<FileEntry> files;
    files.reserve(plan.included.size());
    for (const auto& entry : plan.included) {
        auto content = eng_package::read_planned(project, plan, entry);
        // The contents later travel as JSON strings, which must be valid UTF-8.
        if (!text::is_valid_utf8(content)) throw eng_freeze::not_text_file(entry.path);
        files.push_back(FileEntry{entry.path, std::move(content)});
    }
    return files;
}

// The strict reader, for files about to be written to disk: 1 to 500 elements, each with a string
// path and a string content, or it throws an Integrity error. An empty list is refused too, so a
// caller for whom empty is normal has to test for it first.
std::vector<FileEntry> file_entries(const json::Value& files) {
    if (!files.is_array() || files.empty() || files.size() > MAX_WEBSITE_FILES)
        refuse("the starter has an unexpected number of files");
    std::vector<FileEntry> out;
    out.reserve(files.size());
    std::set<std::string> seen;  // paths with ASCII letters lowered
    for (const auto& element : files) {
        // An element that is no object gets its own end() for both iterators, so the one test
        // below covers wrong type and missing key alike. That test must compare with end() before
        // it dereferences.
        const auto path = element.is_object() ? element.find("path") : element.end();
        const auto content = element.is_object() ? element.find("content") : element.end();
        if (path == element.end() || content == element.end() || !path->is_string() || !content->is_string())
            refuse("a starter file is malformed");
        const auto& name = path->get_ref<const std::string&>();
        if (!eng_package::validate_entry_name(name)) refuse("the starter contains an unsafe path");
        // "README.md" and "readme.md" count as duplicates, because on a file system that ignores
        // case they would be one file. Only ASCII letters are folded.
        if (!seen.insert(text::ascii_lower(name)).second) refuse("the starter contains a duplicate file name");
        const auto& text = content->get_ref<const std::string&>();
        // The limit counts bytes, not characters; a file of exactly the limit passes.
        if (text.size() > eng_package::MAX_PACKAGE_FILE_BYTES) refuse("a starter file is larger than expected");
        out.push_back(FileEntry{name, text});
    }
    return out;
}

// The lenient reader: anything but an array gives an empty list, and an element without string
// path and content is left out. The sync uses the result only to compute fingerprints; entries
// bound for the disk go through file_entries.
std::vector<FileEntry> json_entries(const json::Value& files) {
    std::vector<FileEntry> out;
    if (!files.is_array()) return out;
    for (const auto& element : files) {
        if (!element.is_object()) continue;
        const auto path = element.find("path");
        const auto content = element.find("content");
        if (path == element.end() || content == element.end() || !path->is_string() || !content->is_string()) continue;
        out.push_back(FileEntry{path->get<std::string>(), content->get<std::string>()});
    }
    return out;
}

// Walks down one object key at a time and returns null as soon as a key is missing or a step is
// not an object. A key that holds JSON null still gives a non-null pointer, so callers test the
// type as well. The pointer leads into v and is valid only while v lives unchanged.
const json::Value* at(const json::Value& v, std::initializer_list<const char*> keys) {
    const json::Value* here = &v;
    for (const char* key : keys) {
        if (!here->is_object()) return nullptr;
        const auto it = here->find(key);
        if (it == here->end()) return nullptr;
        here = &*it;
    }
    return here;
}

std::optional<std::uint64_t> revision_at(const json::Value& view) {
    const auto* revision = at(view, {"workspace", "revision"});
    // A negative number, a fraction or a string counts as no revision, so the conversion below
    // cannot wrap or round.
    if (!revision || !revision->is_number_unsigned()) return std::nullopt;
    return revision->get<std::uint64_t>();
}

// Builds the files in a staging folder, which the caller then renames into place, so a failure
// halfway leaves the project folder as it was. What was written before the failure stays in
// staging.
void write_tree(const stdfs::path& staging, const std::vector<FileEntry>& entries) {
    try {
        // Clears what an interrupted run left, so no stale file is carried into the project.
        stdfs::remove_all(staging);
        stdfs::create_directories(staging);
        for (const auto& entry : entries) {
            // Checked names only, each segment a plain name: nothing lands outside.
            const auto target = staging / entry.path;
            stdfs::create_directories(target.parent_path());
            sys::fs::write_new(target, entry.content);
        }
    } catch (const stdfs::filesystem_error& e) {
        throw AppError{Kind::Io, e.code().message()};
    }
}

// Reads the folder back so that the stored fingerprint is computed just as look_at_local will
// compute it later, also when the package plan leaves out a file that was written. The local
// record must be saved before this call, because collect_files needs it. If the folder cannot be
// collected, the written entries stand in.
std::string written_fingerprint(const std::string& attempt_id, const std::vector<FileEntry>& written) {
    try {
        return entries_fingerprint(collect_files(attempt_id));
    } catch (const AppError&) {
        return entries_fingerprint(written);
    }
}

json::Ordered file_list(const std::vector<FileEntry>& entries) {
    json::Ordered list = json::Ordered::array();
    for (const auto& e : entries) list.push_back(json::Ordered{{"content", e.content}, {"path", e.path}});
    return list;
}

// Each content is hashed first and then the list of lines, so a changed byte, a renamed file and
// an added file all change the result.
std::string entries_fingerprint(const std::vector<FileEntry>& entries) {
    std::vector<std::string> lines;
    lines.reserve(entries.size());
    for (const auto& e : entries) lines.push_back(line(e.path, eng_package::sha256_hex(e.content)));
    return sorted_lines_digest(std::move(lines));
}

// Sorts by path alone, where the fingerprints sort whole lines. For "a" and "a.txt" this puts "a"
// first, but as lines "a.txt:" comes before "a:", since '.' sorts below ':'. The two digests can
// therefore differ for the same files and must not be compared with each other.
std::string starter_digest(std::vector<eng_package::StarterFile> files) {
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    std::string joined;
    for (const auto& f : files) joined += line(f.path, f.sha256);
    return eng_package::sha256_hex(joined);
}

// Uses the stored hashes, so the starter contents are not needed. The result equals
// entries_fingerprint for the same paths and contents, which is how the sync recognises an
// unedited starter.
std::string starter_fingerprint(const std::vector<eng_package::StarterFile>& files) {
    std::vector<std::string> lines;
    lines.reserve(files.size());
    for (const auto& f : files) lines.push_back(line(f.path, f.sha256));
    return sorted_lines_digest(std::move(lines));
}

}  // namespace quorin::eng_authored
