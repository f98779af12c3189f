#include "projects/collect_git.hpp"

#include "core/text.hpp"
#include "projects/collect.hpp"
#include "projects/collect_ignore.hpp"
#include "projects/git_config.hpp"
#include "sys/digest.hpp"
#include "sys/folder.hpp"
#include "sys/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quorin::collect {

namespace stdfs = std::filesystem;

namespace {

constexpr std::size_t MAX_FOLDERS_SEARCHED = 64;
constexpr std::string_view BOM = "\xef\xbb\xbf";
constexpr unsigned MAX_REF_DEPTH = 6;
constexpr std::uint64_t PACKED_REFS_LIMIT = 268'435'456;
constexpr std::uint64_t INDEX_LIMIT = 268'435'456;
constexpr std::uint32_t MAX_INDEX_ENTRIES = 200'000;
constexpr std::uint64_t HASH_BUDGET = 67'108'864;
constexpr std::uint64_t SIZE_MODULUS = std::uint64_t{1} << 32;

constexpr const char* BASIS =
    "Working tree compared with the git index by reading files, without running git. Staged changes are not "
    "compared with HEAD, so a clean result is reported as unknown.";

// The pieces of a text between the separators.
std::vector<std::string_view> lines_of_separated(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        out.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

// The text from its first character that is not white space.
std::string_view trim_start(std::string_view text) {
    while (!text.empty()) {
        const auto d = sys::utf8::decode(text, 0);
        if (!d || !text::is_white_space(d->code_point)) break;
        text.remove_prefix(d->length);
    }
    return text;
}

bool has_white_space(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto d = sys::utf8::decode(text, i);
        if (d && text::is_white_space(d->code_point)) return true;
        i += d ? d->length : 1;
    }
    return false;
}

bool is_ref_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '/' || c == '_';
}

bool is_safe_ref_name(std::string_view name) {
    if (name.size() < 6 || !name.starts_with("refs/")) return false;
    for (const char c : name)
        if (!is_ref_char(c)) return false;
    for (const auto piece : lines_of_separated(name, '/'))
        if (piece.empty() || piece == "." || piece == "..") return false;
    return true;
}

// The lines of a text split at "\n".
std::vector<std::string_view> lines_of(std::string_view text) { return lines_of_separated(text, '\n'); }

// The id that "packed-refs" holds for `name`, reading it a piece at a time, so that a
// large file is searched without being held whole.
std::optional<std::string> packed_ref(const stdfs::path& file, std::string_view name) {
    std::optional<sys::folder::RegularFile> packed;
    try {
        packed = sys::folder::RegularFile::open(file, sys::folder::Links::Refuse);
    } catch (const stdfs::filesystem_error&) {
        return std::nullopt;
    }
    if (!packed) return std::nullopt;
    std::string pending;
    std::uint64_t read = 0;
    auto match = [&](std::string_view line) -> std::optional<std::string> {
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#' || line.front() == '^') return std::nullopt;
        const auto space = line.find(' ');
        if (space == std::string_view::npos) return std::nullopt;
        const auto id = line.substr(0, space);
        auto ref = line.substr(space + 1);
        ref = ref.substr(0, ref.find(' '));
        if (ref == name && is_object_id(id)) return std::string{id};
        return std::nullopt;
    };
    try {
        while (read < PACKED_REFS_LIMIT) {
            const auto piece = packed->read(static_cast<std::size_t>(std::min<std::uint64_t>(METADATA_LIMIT, PACKED_REFS_LIMIT - read)));
            if (piece.empty()) break;
            read += piece.size();
            pending += piece;
            std::size_t start = 0;
            for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
                if (auto id = match(std::string_view{pending}.substr(start, end - start))) return id;
            pending.erase(0, start);
        }
    } catch (const stdfs::filesystem_error&) {
        return std::nullopt;
    }
    return match(pending);
}

std::uint32_t be32(std::string_view b, std::uint64_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint16_t be16(std::string_view b, std::uint64_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// The texts of the attribute files, comment lines left out.
std::vector<std::string> attribute_texts(const Repository& repository, const stdfs::path& common,
                                         const stdfs::path& folder, const std::vector<std::string>& attribute_paths) {
    std::vector<stdfs::path> files{repository.work_tree / ".gitattributes", common / "info" / "attributes"};
    for (const auto& relative : attribute_paths)
        if (is_safe_relative_path(relative)) files.push_back(join_rel(folder, relative));
    std::vector<std::string> out;
    for (const auto& file : files) {
        const auto text = read_text(file);
        if (!text) continue;
        std::string kept;
        bool first = true;
        for (auto line : lines_of(*text)) {
            if (line.ends_with('\r')) line.remove_suffix(1);
            if (trim_start(line).starts_with('#')) continue;
            if (!first) kept += '\n';
            kept += line;
            first = false;
        }
        out.push_back(std::move(kept));
    }
    return out;
}

// Whether the file's time is the one the index keeps (whole seconds and the fraction).
bool same_time(const sys::folder::Stat& stat, const IndexEntry& e) {
    const auto ns = stat.modified.count();
    return ns >= 0 && static_cast<std::uint64_t>(ns / 1'000'000'000) == e.modified_seconds &&
           static_cast<std::uint32_t>(ns % 1'000'000'000) == e.modified_nanoseconds;
}

enum class Look { Unchanged, Modified, Hash, Unsafe };
struct Looked {
    Look look = Look::Unchanged;
    std::uint64_t size = 0;
};

// The folder of an index path and its last piece.
std::pair<std::string_view, std::string_view> split_last(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {{}, path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// What the metadata alone tells of one entry. Every folder on the way is opened without
// following a link, so a file behind a linked folder counts as gone, as git counts it.
Looked look_at(sys::folder::Chain& chain, const IndexEntry& e, bool retry) {
    if (e.stage != 0) return {Look::Modified};
    if ((e.mode & 0xF000) != 0x8000 || e.assume_valid || e.skip_worktree) return {Look::Unchanged};
    if (!is_safe_relative_path(e.path)) return {Look::Unsafe};
    const auto [folder, name] = split_last(e.path);
    sys::folder::Stat stat;
    try {
        stat = chain.open(folder).stat(std::string{name});
    } catch (const stdfs::filesystem_error&) {
        return {Look::Modified};
    }
    if (stat.kind != sys::folder::Kind::File) return {Look::Modified};
    // The index keeps sizes modulo 2^32.
    const bool same_size = stat.size % SIZE_MODULUS == e.size;
    if (same_size && same_time(stat, e)) return {Look::Unchanged};
    if (!same_size && !retry) return {Look::Modified};
    return {Look::Hash, stat.size};
}

enum class Content { Same, Differs, TooLarge };

// Whether the file holds the entry's blob. It is read without following a link and at
// most `size` + what is left of `slack` bytes, so a file that grew or was swapped since
// it was looked at is never read whole.
Content content_of(sys::folder::Chain& chain, const IndexEntry& e, std::uint64_t size, std::uint64_t slack,
                   std::atomic<std::uint64_t>& grown, ObjectFormat format, bool retry) {
    const auto [folder, name] = split_last(e.path);
    std::string bytes;
    try {
        auto file = sys::folder::RegularFile::open_in(chain.open(folder), std::string{name}, sys::folder::Links::Refuse);
        if (!file) return Content::Differs;
        bytes = file->read_all(static_cast<std::size_t>(size + slack) + 1);
    } catch (const stdfs::filesystem_error&) {
        return Content::Differs;
    }
    if (bytes.size() > size && (grown += bytes.size() - size) > slack) return Content::TooLarge;
    if (blob_oid(bytes, format) == e.object_id) return Content::Same;
    if (retry) {
        std::string without;
        without.reserve(bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) without += bytes[i];
        if (blob_oid(without, format) == e.object_id) return Content::Same;
    }
    return Content::Differs;
}

// Runs `work(i, chain)` for every i below `count`, in chunks of consecutive entries on a
// few threads, each with folder handles of its own: the comparison is bound by one
// system call per file, and sorted index paths keep each chunk in a few folders.
void in_chunks(const stdfs::path& root, std::size_t count,
               const std::function<void(std::size_t, sys::folder::Chain&)>& work) {
    constexpr std::size_t CHUNK = 500;
    constexpr unsigned THREADS = 4;
    const std::size_t chunks = (count + CHUNK - 1) / CHUNK;
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        sys::folder::Chain chain{root};
        for (std::size_t c; (c = next.fetch_add(1)) < chunks;)
            for (std::size_t i = c * CHUNK; i < std::min(count, (c + 1) * CHUNK); ++i) work(i, chain);
    };
    std::vector<std::thread> helpers;
    const auto wanted = std::min<std::size_t>({THREADS, chunks, std::max(1u, std::thread::hardware_concurrency())});
    try {
        for (std::size_t t = 1; t < wanted; ++t) helpers.emplace_back(run);
    } catch (const std::system_error&) {
        // Fewer helpers: this thread takes what they leave.
    }
    run();
    for (auto& h : helpers) h.join();
}

json::Value git_record(std::string_view layout, const json::Value& head, std::string_view subdir) {
    json::Value record = json::Value::object();
    record["head"] = head;
    record["layout"] = std::string{layout};
    record["status"] = "ok";
    record["subdir"] = std::string{subdir};
    return record;
}

json::Value partial(json::Value record, std::string_view reason) {
    record["dirty"] = "unknown";
    record["dirtyBasis"] = fmt::format("{} Not compared: {}.", BASIS, reason);
    record["trackedModified"] = 0;
    record["untrackedIncluded"] = 0;
    record["worktreeVsIndex"] = "unknown";
    return record;
}

std::string_view strip_carriage_returns(std::string_view line) {
    while (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

}  // namespace

std::optional<std::string> read_text(const stdfs::path& path) {
    if (!path.has_filename()) return std::nullopt;
    try {
        // The file is opened without following a link and checked on the open descriptor;
        // one byte past the limit tells a file that is too large.
        const auto parent = path.has_parent_path() ? path.parent_path() : stdfs::path{"."};
        const auto bytes = sys::folder::Handle::open(parent).read_regular(path.filename(), METADATA_LIMIT + 1);
        if (!bytes || bytes->size() > METADATA_LIMIT) return std::nullopt;
        return sys::utf8::replace_invalid(*bytes);
    } catch (const stdfs::filesystem_error&) {
        return std::nullopt;
    }
}

bool exists(const stdfs::path& path) {
    std::error_code ec;
    const auto status = stdfs::symlink_status(path, ec);
    return !ec && stdfs::exists(status);
}

std::string_view js_trim(std::string_view text) {
    for (;;) {
        const auto before = text.size();
        text = text::trim(text);
        while (text.starts_with(BOM)) text.remove_prefix(BOM.size());
        while (text.ends_with(BOM)) text.remove_suffix(BOM.size());
        if (text.size() == before) return text;
    }
}

stdfs::path resolve_lexical(const stdfs::path& base, std::string_view target) {
    const stdfs::path given{std::string{target}};
    const auto start = given.is_absolute() ? given : base / given;
    stdfs::path out = start.root_path();
    std::vector<stdfs::path> kept;
    for (const auto& component : start.relative_path()) {
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(component);
    }
    for (const auto& component : kept) out /= component;
    return out;
}

json::Value unsupported(std::string_view code, std::string_view detail) {
    json::Value record = json::Value::object();
    record["detail"] = std::string{detail};
    record["layout"] = std::string{code};
    record["status"] = "unsupported";
    return record;
}

Located locate(const stdfs::path& start) {
    auto current = start;
    for (std::size_t examined = 1;; ++examined) {
        const auto dot_git = current / ".git";
        std::error_code ec;
        const auto status = stdfs::symlink_status(dot_git, ec);
        if (!ec && stdfs::exists(status)) {
            if (stdfs::is_directory(status)) return {Repository{current, dot_git, "standard"}, std::nullopt};
            if (stdfs::is_symlink(status))
                return {std::nullopt, unsupported("symlinked_git_dir", ".git is a link; links are not followed.")};
            if (!stdfs::is_regular_file(status))
                return {std::nullopt, unsupported("unknown_git_entry", ".git is neither a folder nor a file.")};
            const auto text = read_text(dot_git).value_or("");
            std::optional<std::string_view> target;
            for (const auto raw : lines_of(text)) {
                const auto line = strip_carriage_returns(raw);
                if (line.size() < 7 || !line.starts_with("gitdir:")) continue;
                const auto rest = js_trim(line.substr(7));
                if (rest.empty()) continue;
                target = rest;
                break;
            }
            if (!target)
                return {std::nullopt, unsupported("gitfile_unreadable", ".git is a file without a gitdir line.")};
            const auto git_dir = resolve_lexical(current, *target);
            if (!collect::exists(git_dir / "HEAD"))
                return {std::nullopt,
                        unsupported("gitfile_target_missing", "The gitdir named by the .git file was not found.")};
            return {Repository{current, git_dir, collect::exists(git_dir / "commondir") ? "worktree" : "gitfile"}, std::nullopt};
        }
        const auto parent = current.parent_path();
        if (parent.empty() || parent == current || examined >= MAX_FOLDERS_SEARCHED) return {};
        current = parent;
    }
}

stdfs::path common_dir(const Repository& repository) {
    if (const auto text = read_text(repository.git_dir / "commondir")) {
        const auto trimmed = js_trim(*text);
        if (!trimmed.empty()) return resolve_lexical(repository.git_dir, trimmed);
    }
    return repository.git_dir;
}

std::string without_user_info(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::string{url};
    const auto authority_start = scheme_end + 3;
    // The authority ends where the path, the query or the fragment begins, so an "@" in
    // the path stays and every part of a password before the host goes.
    const auto authority_end = std::min(url.find_first_of("/?#", authority_start), url.size());
    const auto at = url.substr(authority_start, authority_end - authority_start).rfind('@');
    if (at == std::string_view::npos) return std::string{url};
    return fmt::format("{}{}", url.substr(0, authority_start), url.substr(authority_start + at + 1));
}

std::optional<std::string> origin_remote(const stdfs::path& folder) {
    const auto located = locate(folder);
    if (!located.repository) return std::nullopt;
    const auto config = read_text(common_dir(*located.repository) / "config");
    if (!config) return std::nullopt;
    bool in_origin = false;
    for (const auto raw : lines_of(*config)) {
        const auto line = text::trim(strip_carriage_returns(raw));
        if (line.starts_with('[')) {
            in_origin = text::equal_ignoring_ascii_case(line, "[remote \"origin\"]");
            continue;
        }
        if (!in_origin) continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        if (!text::equal_ignoring_ascii_case(text::trim(line.substr(0, equals)), "url")) continue;
        return without_user_info(text::trim(line.substr(equals + 1)));
    }
    return std::nullopt;
}

bool is_object_id(std::string_view text) {
    if (text.size() != 40 && text.size() != 64) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::optional<std::string> config_value(std::string_view config, std::string_view key) {
    for (const auto raw : lines_of(config)) {
        const auto line = trim_start(raw);
        if (line.size() < key.size() || !text::equal_ignoring_ascii_case(line.substr(0, key.size()), key)) continue;
        auto rest = line.substr(key.size());
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\r' ||
                                 rest.front() == '\v' || rest.front() == '\f'))
            rest.remove_prefix(1);
        if (!rest.starts_with('=')) continue;
        rest = trim_start(rest.substr(1));
        std::size_t end = 0;
        while (end < rest.size()) {
            const auto d = sys::utf8::decode(rest, end);
            if (d && text::is_white_space(d->code_point)) break;
            end += d ? d->length : 1;
        }
        if (end == 0) continue;
        return text::to_lower(rest.substr(0, end));
    }
    return std::nullopt;
}

std::optional<std::string> symbolic_target(std::string_view text) {
    if (!text.starts_with("ref:")) return std::nullopt;
    const auto rest = trim_start(text.substr(4));
    if (rest.empty() || has_white_space(rest)) return std::nullopt;
    return std::string{rest};
}

RefResolution resolve_ref(const stdfs::path& git_dir, const stdfs::path& common, const std::string& name,
                          unsigned depth) {
    if (depth >= MAX_REF_DEPTH) return {std::nullopt, "symbolic ref chain too deep"};
    if (!is_safe_ref_name(name)) return {std::nullopt, "ref name is not safe to read"};
    const bool per_worktree =
        name.starts_with("refs/bisect/") || name.starts_with("refs/worktree/") || name.starts_with("refs/rewritten/");
    if (const auto text = read_text(join_rel(per_worktree ? git_dir : common, name))) {
        const auto trimmed = js_trim(*text);
        if (!trimmed.empty()) {
            if (is_object_id(trimmed)) return {std::string{trimmed}, std::nullopt};
            if (const auto target = symbolic_target(trimmed)) return resolve_ref(git_dir, common, *target, depth + 1);
            return {std::nullopt, "loose ref is unreadable"};
        }
    }
    return {packed_ref(common / "packed-refs", name), std::nullopt};
}

bool has_word(std::string_view text, const std::vector<std::string_view>& words) {
    auto is_word_byte = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    for (const auto word : words) {
        if (word.empty()) continue;
        for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
            const bool before = at > 0 && is_word_byte(text[at - 1]);
            const auto after_at = at + word.size();
            const bool after = after_at < text.size() && is_word_byte(text[after_at]);
            if (!before && !after) return true;
        }
    }
    return false;
}

HeadRead read_head(const stdfs::path& git_dir, const stdfs::path& common) {
    const auto text = read_text(git_dir / "HEAD").value_or("");
    const auto head = js_trim(text);
    if (head.empty()) return {std::nullopt, "HEAD is missing"};
    json::Value record = json::Value::object();
    if (is_object_id(head)) {
        record["kind"] = "detached";
        record["revision"] = std::string{head};
        return {std::move(record), {}};
    }
    const auto target = symbolic_target(head);
    if (!target) return {std::nullopt, "HEAD is unreadable"};
    const auto resolved = resolve_ref(git_dir, common, *target, 0);
    if (resolved.error) return {std::nullopt, *resolved.error};
    constexpr std::string_view heads = "refs/heads/";
    record["branch"] = target->starts_with(heads) ? target->substr(heads.size()) : *target;
    record["kind"] = "branch";
    record["revision"] = resolved.id ? json::Value(*resolved.id) : json::Value(nullptr);
    return {std::move(record), {}};
}

std::string blob_oid(std::string_view bytes, ObjectFormat format) {
    sys::digest::Hash hash{format == ObjectFormat::Sha256 ? sys::digest::Algorithm::Sha256 : sys::digest::Algorithm::Sha1};
    const auto header = fmt::format("blob {}", bytes.size());
    hash.update(header);
    hash.update(std::string_view{"\0", 1});
    hash.update(bytes);
    return hash.hex_digest();
}

}  // namespace quorin::collect

namespace quorin::collect {

ParsedIndex parse_git_index(std::string_view bytes, ObjectFormat format) {
    const std::uint64_t hash_size = format == ObjectFormat::Sha256 ? 32 : 20;
    const std::uint64_t size = bytes.size();
    auto fail = [](std::string text) { return ParsedIndex{{}, std::move(text)}; };
    if (size < 12 + hash_size) return fail("index too short");
    if (bytes.substr(0, 4) != "DIRC") return fail("not a git index");
    const auto version = be32(bytes, 4);
    if (version < 2 || version > 4) return fail(fmt::format("index version {} is not supported", version));
    const auto count = be32(bytes, 8);
    if (count > MAX_INDEX_ENTRIES) return fail("index has too many entries");

    const std::uint64_t end = size - hash_size;
    std::uint64_t at = 12;
    std::string previous;
    ParsedIndex out;
    out.entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t fixed = 42 + hash_size;
        if (at + fixed > end) return fail("index entry truncated");
        IndexEntry entry;
        entry.modified_seconds = be32(bytes, at + 8);
        entry.modified_nanoseconds = be32(bytes, at + 12);
        entry.mode = be32(bytes, at + 24);
        entry.size = be32(bytes, at + 36);
        entry.object_id = sys::digest::to_hex(reinterpret_cast<const std::uint8_t*>(bytes.data() + at + 40),
                                              static_cast<std::size_t>(hash_size));
        const auto flags = be16(bytes, at + 40 + hash_size);
        entry.assume_valid = (flags & 0x8000) != 0;
        entry.stage = static_cast<std::uint16_t>((flags >> 12) & 0x3);
        std::uint64_t name_at = at + fixed;
        if ((flags & 0x4000) != 0) {
            if (version == 2) return fail("extended flag in a version 2 index");
            if (name_at + 2 > end) return fail("index entry truncated");
            entry.skip_worktree = (be16(bytes, name_at) & 0x4000) != 0;
            name_at += 2;
        }
        std::string path;
        if (version < 4) {
            const auto nul = bytes.find('\0', static_cast<std::size_t>(name_at));
            if (nul == std::string_view::npos || nul >= end) return fail("index path not terminated");
            path.assign(bytes.substr(static_cast<std::size_t>(name_at), nul - name_at));
            const std::uint64_t length = (name_at - at) + path.size();
            at += (length + 8) & ~std::uint64_t{7};
        } else {
            std::uint64_t q = name_at;
            if (q >= size) return fail("index entry truncated");
            auto byte = static_cast<unsigned char>(bytes[q++]);
            std::uint64_t strip = byte & 0x7F;
            while ((byte & 0x80) != 0) {
                if (q >= end) return fail("index entry truncated");
                byte = static_cast<unsigned char>(bytes[q++]);
                // Saturates: any number past the previous path's length is refused below.
                strip = strip > (std::uint64_t{1} << 48) ? strip : (strip + 1) * 128 + (byte & 0x7F);
            }
            if (strip > previous.size()) return fail("index path prefix is invalid");
            if (q >= size) return fail("index path not terminated");
            const auto nul = bytes.find('\0', static_cast<std::size_t>(q));
            if (nul == std::string_view::npos || nul >= end) return fail("index path not terminated");
            path = previous.substr(0, previous.size() - static_cast<std::size_t>(strip));
            path.append(bytes.substr(static_cast<std::size_t>(q), nul - q));
            at = nul + 1;
        }
        previous = path;
        entry.path = sys::utf8::replace_invalid(path);
        out.entries.push_back(std::move(entry));
    }
    while (at + 8 <= end) {
        const auto signature = bytes.substr(static_cast<std::size_t>(at), 4);
        if (signature == "sdir") return fail("sparse index is not supported");
        if (signature == "link") return fail("split index is not supported");
        at += 8 + std::uint64_t{be32(bytes, at + 4)};
    }
    return out;
}

Comparison compare_worktree(const stdfs::path& work_tree, const std::vector<IndexEntry>& entries,
                            std::string_view subdir, ObjectFormat format, LineEndings line_endings,
                            std::size_t max_compared) {
    const std::string prefix = subdir.empty() ? std::string{} : std::string{subdir} + "/";
    std::vector<const IndexEntry*> compared;
    for (const auto& e : entries)
        if (prefix.empty() || e.path.starts_with(prefix)) compared.push_back(&e);
    if (compared.size() > max_compared) return {0, "too many tracked files to compare"};
    const bool retry = line_endings == LineEndings::AlsoWithoutCarriageReturns;

    std::vector<Looked> looks(compared.size());
    in_chunks(work_tree, compared.size(), [&](std::size_t i, sys::folder::Chain& chain) {
        looks[i] = look_at(chain, *compared[i], retry);
    });

    // The stops come in index order, as a reading one file after the other meets them.
    Comparison out;
    std::uint64_t to_hash = 0;
    std::vector<std::size_t> hashed;
    for (std::size_t i = 0; i < looks.size(); ++i) {
        switch (looks[i].look) {
        case Look::Unchanged: break;
        case Look::Modified: ++out.modified; break;
        case Look::Unsafe: return {0, "index contains a path that is not safe to read"};
        case Look::Hash:
            if (looks[i].size > HASH_BUDGET - to_hash) return {0, "too many bytes to hash"};
            to_hash += looks[i].size;
            hashed.push_back(i);
            break;
        }
    }

    // A file read may grow past its size by what is left of the budget, never more.
    const std::uint64_t slack = HASH_BUDGET - to_hash;
    std::atomic<std::uint64_t> grown{0};
    std::vector<Content> contents(hashed.size());
    in_chunks(work_tree, hashed.size(), [&](std::size_t k, sys::folder::Chain& chain) {
        const auto i = hashed[k];
        contents[k] = content_of(chain, *compared[i], looks[i].size, slack, grown, format, retry);
    });
    for (const auto content : contents) {
        if (content == Content::TooLarge) return {0, "too many bytes to hash"};
        if (content == Content::Differs) ++out.modified;
    }
    return out;
}

json::Value git_info(const stdfs::path& folder, const std::vector<std::string>& selected,
                     const std::vector<std::string>& attribute_paths) {
    const auto located = locate(folder);
    if (located.refusal) return *located.refusal;
    if (!located.repository) return json::Value{{"status", "none"}};
    const auto& repository = *located.repository;
    const auto common = common_dir(repository);

    const auto config = read_text(common / "config").value_or("");
    const bool bare = config_value(config, "bare") == "true";
    const bool reftable = config_value(config, "refstorage") == "reftable" || collect::exists(common / "reftable");
    const auto format = config_value(config, "objectformat") == "sha256" ? ObjectFormat::Sha256 : ObjectFormat::Sha1;
    const bool relocated = config_value(config, "worktree").has_value();
    const auto autocrlf = config_value(config, "autocrlf");
    if (bare) return unsupported("bare", "The repository is bare.");
    if (reftable) return unsupported("reftable", "Refs are stored in reftable format, which this reader does not parse.");
    if (relocated)
        return unsupported("core_worktree", "core.worktree relocates the working tree; it is not followed.");

    const auto head = read_head(repository.git_dir, common);
    if (!head.record) return unsupported("head_unreadable", head.reason);

    std::string subdir;
    {
        auto f = folder.begin();
        for (auto w = repository.work_tree.begin(); w != repository.work_tree.end() && f != folder.end(); ++w, ++f) {
        }
        for (; f != folder.end(); ++f) {
            if (f->empty()) continue;
            if (!subdir.empty()) subdir += '/';
            subdir += sys::utf8::replace_invalid(f->native());
        }
    }
    const auto base = git_record(repository.layout, *head.record, subdir);

    const auto attributes = attribute_texts(repository, common, folder, attribute_paths);
    bool retry = autocrlf == "true" || autocrlf == "input";
    for (const auto& text : attributes) {
        if (has_word(text, {"filter", "working-tree-encoding", "ident"}))
            return partial(base, "content filters are configured in .gitattributes");
        retry = retry || has_word(text, {"text", "eol", "crlf"});
    }

    const bool has_commit = (*head.record)["kind"] == "detached" || !(*head.record)["revision"].is_null();
    std::vector<IndexEntry> entries;
    std::optional<std::string> index_problem;
    try {
        auto index = sys::folder::RegularFile::open(repository.git_dir / "index", sys::folder::Links::Follow);
        if (!index) {
            index_problem = "the index file is missing";
        } else if (index->size() > INDEX_LIMIT) {
            return partial(base, "the index is too large");
        } else {
            const auto bytes = index->read_all(static_cast<std::size_t>(INDEX_LIMIT) + 1);
            if (bytes.size() > INDEX_LIMIT) return partial(base, "the index is too large");
            auto parsed = parse_git_index(bytes, format);
            if (parsed.error) return partial(base, *parsed.error);
            entries = std::move(parsed.entries);
        }
    } catch (const stdfs::filesystem_error&) {
        index_problem = "the index file is missing";
    }
    // A branch without any commit has no index yet; there is nothing tracked to compare.
    if (index_problem && has_commit) return partial(base, *index_problem);

    const auto comparison = compare_worktree(repository.work_tree, entries, subdir, format,
                                             retry ? LineEndings::AlsoWithoutCarriageReturns : LineEndings::Exact);
    if (comparison.stop) return partial(base, *comparison.stop);

    std::set<std::string_view> tracked;
    for (const auto& e : entries)
        if (e.stage == 0) tracked.insert(e.path);
    const std::string prefix = subdir.empty() ? std::string{} : subdir + "/";
    std::uint64_t untracked = 0;
    for (const auto& path : selected)
        if (!tracked.contains(prefix + path)) ++untracked;

    auto record = base;
    record["dirty"] = comparison.modified > 0 || untracked > 0 ? json::Value(true) : json::Value("unknown");
    record["dirtyBasis"] = BASIS;
    record["trackedModified"] = comparison.modified;
    record["untrackedIncluded"] = untracked;
    record["worktreeVsIndex"] = comparison.modified > 0 ? "differs" : "matches";
    return record;
}

}  // namespace quorin::collect

namespace quorin::collect {

namespace {

// An exclude file as git reads it: through links, whole; none when it is not there, not
// a regular file, or too large to be one.
std::optional<std::string> exclude_text(const stdfs::path& file) {
    const auto bytes = git_config::read_through_links(file, IGNORE_FILE_LIMIT);
    if (!bytes) return std::nullopt;
    return sys::utf8::replace_invalid(*bytes);
}

}  // namespace

GitExcludes git_excludes(const stdfs::path& folder) {
    const auto located = locate(folder);
    if (!located.repository) return {};
    const auto& repository = *located.repository;
    const auto common = common_dir(repository);
    const auto config = git_config::for_repository(repository.git_dir, common);
    if (const auto* bare = config.last("core.bare"); bare && git_config::is_true(bare->value)) return {};

    GitExcludes out;
    if (const auto within = folder.lexically_relative(repository.work_tree); within != ".")
        out.within = sys::utf8::replace_invalid(within.generic_string());
    // git reads core.excludesFile first and ranks it lowest; a relative path is taken
    // from the top of the work tree, where git runs.
    std::optional<stdfs::path> excludes_file;
    if (const auto* setting = config.last("core.excludesfile")) {
        excludes_file = git_config::expand_path(setting->value);
        if (excludes_file && excludes_file->is_relative()) excludes_file = repository.work_tree / *excludes_file;
    } else {
        excludes_file = git_config::xdg_config_file("ignore");
    }
    if (excludes_file)
        if (auto text = exclude_text(*excludes_file))
            out.files.push_back(GitExcludes::File{std::string{collect_ignore::EXCLUDES_FILE}, std::move(*text)});
    if (auto text = exclude_text(common / "info" / "exclude"))
        out.files.push_back(GitExcludes::File{std::string{collect_ignore::INFO_EXCLUDE}, std::move(*text)});
    return out;
}

}  // namespace quorin::collect
