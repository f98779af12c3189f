#include "eng/eng_package.hpp"

#include "core/error.hpp"
#include "core/text.hpp"
#include "sys/digest.hpp"
#include "sys/fs.hpp"
#include "sys/zip.hpp"

#include <algorithm>
#include <set>

namespace quorin::eng_package {

namespace {

namespace stdfs = std::filesystem;
using error::AppError;
using error::Kind;

constexpr const char* HASH_MISMATCH =
    "the downloaded starter does not match the hash the platform sent; nothing was written. Try the download again";
constexpr const char* FOLDER_EXISTS = "a project folder for this task already exists; it was left untouched";

[[noreturn]] void refuse(const char* text) { throw AppError{Kind::Integrity, text}; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// One file of the archive that passed every check, held until all of them have.
struct Kept {
    std::string path;
    std::string data;
};

std::vector<Kept> check_starter(std::string_view archive, std::string_view expected_hash, const std::string& root) {
    const auto expected = text::trim(expected_hash);
    if (expected.empty() || !same_ignoring_ascii_case(expected, sha256_hex(archive))) refuse(HASH_MISMATCH);
    if (!is_safe_segment(root)) refuse("the starter folder name is not valid");

    std::optional<sys::zip::Reader> reader;
    std::size_t entries = 0;
    try {
        // Counted first, so that a huge directory is refused before it is read whole.
        entries = sys::zip::count_entries(archive, MAX_STARTER_ENTRIES);
        if (entries <= MAX_STARTER_ENTRIES) reader.emplace(archive);
    } catch (const sys::zip::Error&) {
        refuse("the starter download is not a readable ZIP");
    }
    if (entries > MAX_STARTER_ENTRIES) refuse("the starter has too many entries");

    std::vector<Kept> kept;
    std::set<std::string> seen;  // ASCII lower-case paths
    std::uint64_t total = 0;
    for (;;) {
        std::optional<sys::zip::Entry> entry;
        try {
            entry = reader->next();
        } catch (const sys::zip::Error&) {
            refuse("a starter entry could not be read");
        }
        if (!entry) break;
        if (entry->type == sys::zip::Type::Symlink) refuse("the starter contains a link, which is not allowed");
        if (!entry->name.empty() && (entry->name.back() == '/' || entry->name.back() == '\\')) continue;
        const auto segments = validate_entry_name(entry->name);
        if (!segments) refuse("the starter contains an unsafe path");
        if (segments->size() < 2 || segments->front() != root)
            refuse("the starter contains a file outside its project folder");
        std::string path;
        for (std::size_t i = 1; i < segments->size(); ++i) {
            if (i > 1) path += '/';
            path += (*segments)[i];
        }
        std::string folded = path;
        std::transform(folded.begin(), folded.end(), folded.begin(), ascii_lower);
        if (!seen.insert(std::move(folded)).second) refuse("the starter contains a duplicate file name");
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
        if (data.size() != entry->size) refuse("a starter file does not match its recorded size");
        kept.push_back(Kept{std::move(path), std::move(data)});
    }
    if (kept.empty()) refuse("the starter is empty");
    return kept;
}

void sort_by_path(std::vector<StarterFile>& files) {
    std::sort(files.begin(), files.end(), [](const StarterFile& a, const StarterFile& b) { return a.path < b.path; });
}

// Clears the way for the project folder: an empty folder is removed, anything else
// (a folder with content, a file, a link, a folder that cannot be listed) stays.
void clear_target(const stdfs::path& target) {
    std::error_code ec;
    const auto status = stdfs::symlink_status(target, ec);
    if (ec || !stdfs::exists(status)) return;
    if (!stdfs::is_directory(status)) throw AppError{Kind::Io, FOLDER_EXISTS};
    stdfs::directory_iterator listing{target, ec};
    if (ec || listing != stdfs::directory_iterator{}) throw AppError{Kind::Io, FOLDER_EXISTS};
    stdfs::remove(target);
}

}  // namespace

std::string sha256_hex(std::string_view bytes) { return sys::digest::sha256_hex(bytes); }

bool is_safe_segment(std::string_view name) {
    if (name.empty() || name.size() > 80 || name == "." || name == "..") return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

std::optional<std::vector<std::string>> validate_entry_name(std::string_view name) {
    if (name.empty() || name.size() > MAX_ENTRY_NAME_BYTES || name.front() == '/') return std::nullopt;
    if (name.find('\\') != std::string_view::npos || name.find(':') != std::string_view::npos) return std::nullopt;
    for (std::size_t i = 0; i < name.size();) {
        const auto c = text::decode(name, i);
        if (!c || c->code_point < 0x20 || (c->code_point >= 0x7f && c->code_point <= 0x9f)) return std::nullopt;
        i += c->length;
    }
    std::vector<std::string> segments;
    std::size_t start = 0;
    for (;;) {
        const auto end = name.find('/', start);
        const auto segment = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
        segments.emplace_back(segment);
        if (end == std::string_view::npos) return segments;
        start = end + 1;
    }
}

std::vector<StarterFile> list_starter(std::string_view archive, std::string_view expected_hash, const std::string& root) {
    std::vector<StarterFile> files;
    for (auto& k : check_starter(archive, expected_hash, root))
        files.push_back(StarterFile{std::move(k.path), sha256_hex(k.data), k.data.size()});
    sort_by_path(files);
    return files;
}

std::vector<StarterFile> extract_starter(std::string_view archive, std::string_view expected_hash,
                                         const std::string& root, const stdfs::path& attempt_dir) {
    const auto kept = check_starter(archive, expected_hash, root);
    const auto target = attempt_dir / root;
    clear_target(target);
    const bool made_attempt_dir = stdfs::create_directories(attempt_dir);
    const auto staging = attempt_dir / ("." + root + ".partial");
    stdfs::remove_all(staging);

    std::vector<StarterFile> files;
    files.reserve(kept.size());
    try {
        for (const auto& k : kept) {
            const auto path = staging / k.path;
            stdfs::create_directories(path.parent_path());
            // Never over another file: two entries that meet on one name fail here.
            sys::fs::write_new(path, k.data);
            files.push_back(StarterFile{k.path, sha256_hex(k.data), k.data.size()});
        }
    } catch (...) {
        std::error_code ec;
        stdfs::remove_all(staging, ec);
        if (made_attempt_dir) stdfs::remove(attempt_dir, ec);
        throw;
    }
    // The one step that makes the project folder appear, and never over one that
    // appeared meanwhile.
    sys::fs::rename_no_replace(staging, target);
    sort_by_path(files);
    return files;
}

}  // namespace quorin::eng_package
