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
#include <cctype>
#include <deque>
#include <functional>
#include <initializer_list>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quorin::collect {

namespace stdfs = std::filesystem;

namespace {

constexpr std::size_t MAX_FOLDERS_SEARCHED = 64;
constexpr unsigned MAX_REF_DEPTH = 6;
constexpr std::uint64_t PACKED_REFS_LIMIT = 268'435'456;
constexpr std::uint64_t INDEX_LIMIT = 268'435'456;
constexpr std::uint32_t MAX_INDEX_ENTRIES = 200'000;
constexpr std::uint64_t HASH_BUDGET = 67'108'864;
constexpr std::uint64_t SIZE_MODULUS = std::uint64_t{1} << 32;
constexpr std::uint32_t TYPE_MASK = 0xF000;
constexpr std::uint32_t REGULAR = 0x8000;
constexpr std::uint32_t SYMLINK = 0xA000;
constexpr std::uint32_t GITLINK = 0xE000;
constexpr std::uint32_t OWNER_EXECUTE = 0100;
constexpr std::size_t LINK_TARGET_LIMIT = 65'536;
constexpr unsigned MAX_SUBMODULE_DEPTH = 8;
constexpr unsigned MAX_MACRO_DEPTH = 8;
constexpr std::size_t MAX_SCANNED = 100'000;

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

// The lines of a text split at "\n".
std::vector<std::string_view> lines_of(std::string_view text) { return lines_of_separated(text, '\n'); }

// The text of the loose ref `name` below `base`. Every folder on the way is opened
// without following a link, so a ref behind a link, or a link itself, is not there.
std::optional<std::string> loose_ref(const stdfs::path& base, std::string_view name) {
    std::vector<std::string> segments;
    for (const auto piece : lines_of_separated(name, '/')) segments.emplace_back(piece);
    try {
        const auto bytes = sys::folder::read_regular_below(base, segments, METADATA_LIMIT + 1);
        if (!bytes || bytes->size() > METADATA_LIMIT) return std::nullopt;
        return sys::utf8::replace_invalid(*bytes);
    } catch (const stdfs::filesystem_error&) {
        return std::nullopt;
    }
}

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

// One attributes file as read: the folder below which it applies ("" for the top) and
// its text.
struct AttributeFile {
    std::string base;
    std::string text;
    bool top_level = false;
};

// The attributes files of a work tree, lowest precedence first: the user's (read through
// links, as git reads it), the top folder's, those named in `nested` (relative to the work
// tree) deeper after shallower, then the one in "info". A file that cannot be read is
// passed over.
std::vector<AttributeFile> read_attribute_files(const git_config::Config& config, const stdfs::path& work_tree,
                                                const stdfs::path& common, std::vector<std::string> nested) {
    std::stable_sort(nested.begin(), nested.end(), [](const std::string& a, const std::string& b) {
        return std::count(a.begin(), a.end(), '/') < std::count(b.begin(), b.end(), '/');
    });
    std::vector<AttributeFile> out;
    if (const auto file = git_config::attributes_file(config, work_tree))
        if (const auto bytes = git_config::read_through_links(*file, METADATA_LIMIT))
            out.push_back({"", sys::utf8::replace_invalid(*bytes), true});
    if (auto text = read_text(work_tree / ".gitattributes")) out.push_back({"", std::move(*text), true});
    std::set<std::string_view> seen{".gitattributes"};
    for (const auto& relative : nested) {
        if (!seen.insert(relative).second) continue;
        auto text = read_text(join_rel(work_tree, relative));
        if (!text) continue;
        const auto slash = relative.rfind('/');
        out.push_back({slash == std::string::npos ? "" : relative.substr(0, slash), std::move(*text), false});
    }
    if (auto text = read_text(common / "info" / "attributes")) out.push_back({"", std::move(*text), true});
    return out;
}

// Whether the time the system gives equals the one the index keeps: whole seconds (as
// git keeps them, modulo 2^32) and, when asked, the fraction.
bool same_time(std::chrono::nanoseconds time, std::uint32_t seconds, std::uint32_t nanoseconds, bool fraction) {
    const auto ns = time.count();
    if (ns < 0) return false;
    return static_cast<std::uint32_t>(ns / 1'000'000'000) == seconds &&
           (!fraction || static_cast<std::uint32_t>(ns % 1'000'000'000) == nanoseconds);
}

// Whether the file's metadata is the one the index recorded, as git judges it: size,
// modification time, and (as the settings ask) the status-change time, inode and owner.
// An entry modified no earlier than the index was written may hide a change made in the
// same instant (racily clean), so it is never taken on its metadata alone.
bool stat_unchanged(const sys::folder::Stat& stat, const IndexEntry& e, const CompareRules& rules) {
    if (stat.size % SIZE_MODULUS != e.size) return false;
    if (!same_time(stat.modified, e.modified_seconds, e.modified_nanoseconds, rules.full_stat)) return false;
    if (rules.trust_ctime && rules.full_stat && !same_time(stat.changed, e.changed_seconds, e.changed_nanoseconds, true))
        return false;
    if (rules.full_stat && (stat.inode % SIZE_MODULUS != e.inode || stat.user != e.user || stat.group != e.group))
        return false;
    // Judged in whole seconds, as git judges it, so that nothing git would look at again
    // is taken on trust here.
    if (rules.index_time && std::chrono::seconds{e.modified_seconds} >=
                                std::chrono::duration_cast<std::chrono::seconds>(*rules.index_time))
        return false;
    return true;
}

enum class Look { Unchanged, Modified, Conflict, Hash, Link, Submodule, Unsafe, Filtered };
struct Looked {
    Look look = Look::Unchanged;
    std::uint64_t size = 0;
    Attributes::Conversion conversion = Attributes::Conversion::None;
};

// The folder of an index path and its last piece.
std::pair<std::string_view, std::string_view> split_last(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {{}, path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// What the metadata alone tells of one entry. Every folder on the way is opened without
// following a link, so a file behind a linked folder counts as gone, as git counts it.
Looked look_at(sys::folder::Chain& chain, const IndexEntry& e, const CompareRules& rules, std::string_view empty_blob) {
    if (e.stage != 0) return {Look::Conflict};
    if (e.assume_valid || e.skip_worktree) return {Look::Unchanged};
    const auto type = e.mode & TYPE_MASK;
    if (type != REGULAR && type != SYMLINK && type != GITLINK) return {Look::Unchanged};
    if (!is_safe_relative_path(e.path)) return {Look::Unsafe};
    const auto [folder, name] = split_last(e.path);
    sys::folder::Stat stat;
    try {
        stat = chain.open(folder).stat(std::string{name});
    } catch (const stdfs::filesystem_error&) {
        return {Look::Modified};
    }
    if (type == GITLINK) return {stat.kind == sys::folder::Kind::Folder ? Look::Submodule : Look::Modified};
    if (type == SYMLINK) {
        if (stat.kind == sys::folder::Kind::Link)
            return {stat_unchanged(stat, e, rules) ? Look::Unchanged : Look::Link};
        // Without link support git checks a link out as a file holding its target.
        if (stat.kind != sys::folder::Kind::File || rules.symlinks) return {Look::Modified};
    } else {
        if (stat.kind != sys::folder::Kind::File) return {Look::Modified};
        if (rules.file_mode && ((e.mode ^ stat.permissions) & OWNER_EXECUTE) != 0) return {Look::Modified};
    }
    // git records a size of 0 for an entry it could not trust when it wrote the index:
    // only the content tells such an entry from an empty file.
    const bool recorded_size = e.size != 0 || e.object_id == empty_blob;
    if (recorded_size && stat_unchanged(stat, e, rules)) return {Look::Unchanged};
    const auto conversion = type == REGULAR ? rules.attributes.conversion(e.path) : Attributes::Conversion::None;
    // A new size is a change for git whatever a filter would make of the bytes; for text,
    // CRLF line ends may account for it, as git's content view (git diff) shows.
    const bool lenient =
        conversion == Attributes::Conversion::LineEnds || conversion == Attributes::Conversion::AutoLineEnds;
    if (recorded_size && stat.size % SIZE_MODULUS != e.size && !lenient) return {Look::Modified};
    if (conversion == Attributes::Conversion::Filter) return {Look::Filtered};
    return {Look::Hash, stat.size, conversion};
}

// Whether text=auto and core.autocrlf take the bytes for binary and leave them as they
// are: a lone CR, a NUL, or more than one control character to 128 printable ones.
bool looks_binary(std::string_view bytes) {
    std::size_t printable = 0;
    std::size_t control = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r') {
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                ++i;
                continue;
            }
            return true;
        }
        if (c == '\n') continue;
        if (c == 0) return true;
        if (c == 127 || (c < 32 && c != '\b' && c != '\t' && c != 033 && c != '\f'))
            ++control;
        else
            ++printable;
    }
    // A DOS end-of-file mark closing the text does not count.
    if (!bytes.empty() && bytes.back() == '\032') --control;
    return (printable >> 7) < control;
}

// The bytes with every CR that stands before an LF taken out, as git's clean conversion
// of text does.
std::string without_crlf(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) out += bytes[i];
    return out;
}

enum class Content { Same, Differs, TooLarge };

// Whether the link holds the entry's blob: git hashes a link's target text.
Content link_content(sys::folder::Chain& chain, const IndexEntry& e, ObjectFormat format) {
    const auto [folder, name] = split_last(e.path);
    try {
        const auto target = chain.open(folder).link_target(std::string{name}, LINK_TARGET_LIMIT);
        return target && blob_oid(*target, format) == e.object_id ? Content::Same : Content::Differs;
    } catch (const stdfs::filesystem_error&) {
        return Content::Differs;
    }
}

// Whether the file holds the entry's blob. It is read without following a link and at
// most `size` + what is left of `slack` bytes, so a file that grew or was swapped since
// it was looked at is never read whole.
Content content_of(sys::folder::Chain& chain, const IndexEntry& e, const Looked& looked, std::uint64_t slack,
                   std::atomic<std::uint64_t>& grown, ObjectFormat format) {
    if (looked.look == Look::Link) return link_content(chain, e, format);
    const auto size = looked.size;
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
    // git compares what its clean conversion makes of the bytes. Text turns CRLF into LF
    // whatever the index holds, so CRLF bytes never match a CRLF blob. text=auto and
    // core.autocrlf convert neither binary bytes nor a path whose indexed blob holds CRLF;
    // bytes matching the blob as they are stand for that blob here, as it is not read.
    const auto same = [&](std::string_view content) {
        return blob_oid(content, format) == e.object_id ? Content::Same : Content::Differs;
    };
    switch (looked.conversion) {
    case Attributes::Conversion::LineEnds: return same(without_crlf(bytes));
    case Attributes::Conversion::AutoLineEnds: {
        const auto as_is = same(bytes);
        return as_is == Content::Same || looks_binary(bytes) ? as_is : same(without_crlf(bytes));
    }
    default: return same(bytes);
    }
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

// A found repository as far as its settings and HEAD: what the state read needs before
// the index, or the refusal (code and detail) that ends it.
struct Opened {
    std::filesystem::path common;
    git_config::Config settings;  // the system's, the user's and the repository's
    ObjectFormat format = ObjectFormat::Sha1;
    std::optional<json::Value> head;
    std::optional<std::pair<std::string, std::string>> refusal;
};

Opened open_repository(const Repository& repository) {
    Opened out;
    out.common = common_dir(repository);
    const auto form = repository_format(repository.git_dir, out.common);
    out.format = form.objects;
    if (form.bare) {
        out.refusal = {"bare", "The repository is bare."};
        return out;
    }
    if (form.reftable) {
        out.refusal = {"reftable", "Refs are stored in reftable format, which this reader does not parse."};
        return out;
    }
    // git writes core.worktree into every submodule's configuration, naming the folder
    // that holds its ".git" file: that is no relocation.
    if (form.worktree) {
        const auto named = resolve_lexical(repository.git_dir, *form.worktree);
        std::error_code ec;
        if (named != repository.work_tree && !stdfs::equivalent(named, repository.work_tree, ec)) {
            out.refusal = {"core_worktree", "core.worktree relocates the working tree; it is not followed."};
            return out;
        }
    }
    auto head = read_head(repository.git_dir, out.common);
    if (!head.record) {
        out.refusal = {"head_unreadable", head.reason};
        return out;
    }
    out.head = std::move(*head.record);
    out.settings = git_config::for_repository(repository.git_dir, out.common);
    return out;
}

// The entries of the index in the git folder and the index file's own time; a missing
// index (which a branch without commits has) and a refusal are told apart.
struct IndexRead {
    std::vector<IndexEntry> entries;
    std::optional<std::chrono::nanoseconds> time;
    bool missing = false;
    std::optional<std::string> error;
};

IndexRead read_index(const stdfs::path& git_dir, ObjectFormat format) {
    IndexRead out;
    try {
        auto index = sys::folder::RegularFile::open(git_dir / "index", sys::folder::Links::Follow);
        if (!index) {
            out.missing = true;
        } else if (index->size() > INDEX_LIMIT) {
            out.error = "the index is too large";
        } else {
            out.time = index->modified();
            const auto bytes = index->read_all(static_cast<std::size_t>(INDEX_LIMIT) + 1);
            if (bytes.size() > INDEX_LIMIT) {
                out.error = "the index is too large";
                return out;
            }
            auto parsed = parse_git_index(bytes, format);
            out.error = std::move(parsed.error);
            out.entries = std::move(parsed.entries);
        }
    } catch (const stdfs::filesystem_error&) {
        out.missing = true;
    }
    return out;
}

bool has_commit(const json::Value& head) { return head["kind"] == "detached" || !head["revision"].is_null(); }

// What a submodule leaves out of its state, by its path: submodule.<name>.ignore from the
// repository's configuration, else from ".gitmodules".
std::map<std::string, std::string, std::less<>> submodule_ignores(const git_config::Config& modules,
                                                                  const git_config::Config& settings) {
    std::map<std::string, std::string, std::less<>> out;
    for (const auto& entry : modules.settings()) {
        const auto name = git_config::subsection_of(entry.key, "submodule", "path");
        if (!name) continue;
        const auto key = fmt::format("submodule.{}.ignore", *name);
        const auto* ignore = settings.last(key);
        if (!ignore) ignore = modules.last(key);
        if (ignore) out[entry.value] = text::ascii_lower(ignore->value);
    }
    return out;
}

// The lower-cased value of a setting, "" when it is not set.
std::string lower_setting(const git_config::Config& config, std::string_view key) {
    const auto* setting = config.last(key);
    return setting ? text::ascii_lower(setting->value) : std::string{};
}

// The comparison's settings for a work tree, from its configuration, its attributes files
// and its index: `nested` names the attributes files below the work tree.
CompareRules rules_of(const Repository& repository, const Opened& opened, const std::vector<AttributeFile>& attributes,
                      std::vector<std::string> nested, const IndexRead& index) {
    CompareRules rules;
    const auto& config = opened.settings;
    rules.format = opened.format;
    rules.file_mode = config.flag("core.filemode", true);
    rules.symlinks = config.flag("core.symlinks", true);
    rules.trust_ctime = config.flag("core.trustctime", true);
    rules.full_stat = lower_setting(config, "core.checkstat") != "minimal";
    rules.index_time = index.time;
    rules.attributes.set_autocrlf(lower_setting(config, "core.autocrlf") == "input" || config.flag("core.autocrlf", false));
    // git runs a filter only when its driver has a command; a driver it does not know
    // leaves the bytes as they are.
    std::vector<std::string> drivers;
    for (const auto& entry : config.settings()) {
        if (entry.value.empty()) continue;
        for (const auto* command : {"clean", "process"})
            if (const auto driver = git_config::subsection_of(entry.key, "filter", command)) drivers.emplace_back(*driver);
    }
    rules.attributes.set_filter_drivers(std::move(drivers));
    for (const auto& file : attributes) rules.attributes.add(file.base, file.text, file.top_level);
    rules.attribute_files = std::move(nested);
    // ".gitmodules" is written in the configuration's own form.
    const auto gitmodules = repository.work_tree / ".gitmodules";
    rules.submodule_ignore =
        submodule_ignores(git_config::Config{git_config::parse(read_text(gitmodules).value_or(""), gitmodules)}, config);
    if (const auto fallback = lower_setting(config, "diff.ignoresubmodules"); !fallback.empty())
        rules.submodule_ignore_default = fallback;
    return rules;
}

// The repository's exclude files that git reads besides its ignore files, as the rules
// name them: core.excludesFile, then "info/exclude". Each is read through links, as git
// reads it, when it is a regular file of at most IGNORE_FILE_LIMIT bytes.
std::vector<GitExcludes::File> exclude_files(const git_config::Config& config, const stdfs::path& work_tree,
                                             const stdfs::path& common) {
    std::vector<GitExcludes::File> out;
    auto add = [&](std::string_view source, const std::optional<stdfs::path>& file) {
        if (!file) return;
        if (const auto bytes = git_config::read_through_links(*file, IGNORE_FILE_LIMIT))
            out.push_back(GitExcludes::File{std::string{source}, sys::utf8::replace_invalid(*bytes)});
    };
    add(collect_ignore::EXCLUDES_FILE, git_config::excludes_file(config, work_tree));
    add(collect_ignore::INFO_EXCLUDE, common / "info" / "exclude");
    return out;
}

Comparison compare_in(const stdfs::path& work_tree, const std::vector<IndexEntry>& entries, std::string_view subdir,
                      const CompareRules& rules, std::size_t max_compared, std::uint64_t& budget, unsigned depth);

// Whether `git status` would show an untracked path in the work tree: an entry the index
// does not track and no ignore rule of the repository leaves out, a folder when something
// in it is one, and a repository nested in it as a whole. None when it holds more than
// MAX_SCANNED entries. No link is followed.
std::optional<bool> has_untracked(const stdfs::path& work_tree, const stdfs::path& common,
                                  const git_config::Config& settings, const std::vector<IndexEntry>& entries) {
    std::set<std::string_view> tracked;
    std::set<std::string_view> holding;  // the folders with something tracked below them
    for (const auto& e : entries) {
        const std::string_view path = e.path;
        tracked.insert(path);
        for (std::size_t slash = 0; (slash = path.find('/', slash)) != std::string_view::npos; ++slash)
            holding.insert(path.substr(0, slash));
    }
    collect_ignore::IgnoreRules rules;
    for (const auto& file : exclude_files(settings, work_tree, common)) rules.add("", file.source, file.text);
    std::deque<std::string> queue{std::string{}};
    sys::folder::Chain chain{work_tree};
    std::size_t scanned = 0;
    while (!queue.empty()) {
        const auto folder = std::move(queue.front());
        queue.pop_front();
        std::vector<std::string> names;
        const sys::folder::Handle* handle = nullptr;
        try {
            handle = &chain.open(folder);
            names = handle->names();
        } catch (const stdfs::filesystem_error&) {
            continue;  // git passes over a folder it cannot read
        }
        if (std::find(names.begin(), names.end(), ".gitignore") != names.end())
            collect::add_ignore_file(rules, *handle, folder, ".gitignore");
        for (const auto& name : names) {
            if (++scanned > MAX_SCANNED) return std::nullopt;
            if (name == ".git") continue;
            auto path = folder.empty() ? name : folder + "/" + name;
            sys::folder::Stat stat;
            try {
                stat = handle->stat(name);
            } catch (const stdfs::filesystem_error&) {
                continue;
            }
            if (stat.kind == sys::folder::Kind::Folder) {
                if (tracked.contains(path) || rules.decide_in_kept_folder(path, true).ignored) continue;
                if (!holding.contains(path)) {
                    try {
                        handle->folder(name).stat(".git");
                        return true;
                    } catch (const stdfs::filesystem_error&) {
                    }
                }
                queue.push_back(std::move(path));
            } else if (stat.kind == sys::folder::Kind::File || stat.kind == sys::folder::Kind::Link) {
                if (!tracked.contains(path) && !rules.decide_in_kept_folder(path, false).ignored) return true;
            }
        }
    }
    return false;
}

// Whether the submodule checked out at the entry's folder differs from the commit the
// index records for it, or its files from its own index; or the text that stops the
// comparison. A folder that holds no repository is a submodule not checked out.
struct SubmoduleLook {
    bool modified = false;
    std::optional<std::string> stop;
};

SubmoduleLook look_at_submodule(const stdfs::path& work_tree, const IndexEntry& e, const CompareRules& parent,
                                std::uint64_t& budget, unsigned depth) {
    const auto ignored = parent.submodule_ignore.find(e.path);
    const std::string_view ignore =
        ignored == parent.submodule_ignore.end() ? parent.submodule_ignore_default : ignored->second;
    if (ignore == "all") return {};
    auto cannot = [&](std::string_view why) {
        auto reason = std::string{why};
        if (reason.ends_with('.')) reason.pop_back();
        return SubmoduleLook{false, fmt::format("the submodule {} cannot be read: {}", e.path, reason)};
    };
    if (depth >= MAX_SUBMODULE_DEPTH) return cannot("submodules are nested too deeply");
    const auto folder = join_rel(work_tree, e.path);
    // The look reached the folder without a link; a path with one now was swapped since.
    std::error_code ec, ec_top;
    const auto real = stdfs::canonical(folder, ec);
    const auto top = stdfs::canonical(work_tree, ec_top);
    if (ec || ec_top || real != join_rel(top, e.path)) return {true, std::nullopt};
    const auto located = examine(folder);
    if (located.refusal) return cannot((*located.refusal)["detail"].get<std::string>());
    if (!located.repository) return {};
    const auto& repository = *located.repository;
    const auto opened = open_repository(repository);
    if (opened.refusal) return cannot(opened.refusal->second);
    const auto& revision = (*opened.head)["revision"];
    if (!revision.is_string() || revision.get<std::string>() != e.object_id) return {true, std::nullopt};
    if (ignore == "dirty") return {};

    const auto index = read_index(repository.git_dir, opened.format);
    if (index.error) return cannot(*index.error);
    if (index.missing) return cannot("the index file is missing");
    std::vector<std::string> nested;
    const auto prefix = e.path + "/";
    for (const auto& file : parent.attribute_files)
        if (file.starts_with(prefix)) nested.push_back(file.substr(prefix.size()));
    const auto attributes = read_attribute_files(opened.settings, repository.work_tree, opened.common, nested);
    const auto rules = rules_of(repository, opened, attributes, std::move(nested), index);
    auto comparison = compare_in(repository.work_tree, index.entries, "", rules, MAX_COMPARED, budget, depth + 1);
    if (comparison.stop) return {false, std::move(comparison.stop)};
    if (comparison.modified > 0) return {true, std::nullopt};
    if (ignore == "untracked" || lower_setting(opened.settings, "status.showuntrackedfiles") == "no") return {};
    const auto untracked = has_untracked(repository.work_tree, opened.common, opened.settings, index.entries);
    if (!untracked) return cannot("it holds too many files to look for untracked ones");
    return {*untracked, std::nullopt};
}

}  // namespace

json::Value unsupported(std::string_view code, std::string_view detail) {
    json::Value record = json::Value::object();
    record["detail"] = std::string{detail};
    record["layout"] = std::string{code};
    record["status"] = "unsupported";
    return record;
}

Located examine(const stdfs::path& folder) {
    const auto dot_git = folder / ".git";
    std::error_code ec;
    const auto status = stdfs::symlink_status(dot_git, ec);
    if (ec || !stdfs::exists(status)) return {};
    if (stdfs::is_directory(status)) return {Repository{folder, dot_git, "standard"}, std::nullopt};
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
    if (!target) return {std::nullopt, unsupported("gitfile_unreadable", ".git is a file without a gitdir line.")};
    const auto git_dir = resolve_lexical(folder, *target);
    if (!collect::exists(git_dir / "HEAD"))
        return {std::nullopt, unsupported("gitfile_target_missing", "The gitdir named by the .git file was not found.")};
    return {Repository{folder, git_dir, collect::exists(git_dir / "commondir") ? "worktree" : "gitfile"}, std::nullopt};
}

Located locate(const stdfs::path& start) {
    auto current = start;
    for (std::size_t examined = 1;; ++examined) {
        auto found = examine(current);
        if (found.repository || found.refusal) return found;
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

RepositoryFormat repository_format(const stdfs::path& git_dir, const stdfs::path& common) {
    const auto config = git_config::for_repository_format(git_dir, common);
    RepositoryFormat out;
    out.bare = config.flag("core.bare", false);
    out.reftable = lower_setting(config, "extensions.refstorage") == "reftable" || collect::exists(common / "reftable");
    out.objects = lower_setting(config, "extensions.objectformat") == "sha256" ? ObjectFormat::Sha256 : ObjectFormat::Sha1;
    if (const auto* worktree = config.last("core.worktree"); worktree && !worktree->value.empty())
        out.worktree = worktree->value;
    return out;
}

bool is_safe_ref_name(std::string_view name) {
    if (name.size() < 6 || !name.starts_with("refs/")) return false;
    if (name.ends_with('.') || name.find("..") != std::string_view::npos || name.find("@{") != std::string_view::npos)
        return false;
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return false;
        if (c == ' ' || c == '~' || c == '^' || c == ':' || c == '?' || c == '*' || c == '[' || c == '\\') return false;
    }
    for (const auto piece : lines_of_separated(name, '/'))
        if (piece.empty() || piece.front() == '.' || piece.ends_with(".lock")) return false;
    return true;
}

std::optional<std::string> symbolic_target(std::string_view text) {
    if (!text.starts_with("ref:")) return std::nullopt;
    const auto rest = trim_start(text.substr(4));
    if (rest.empty() || has_white_space(rest)) return std::nullopt;
    return std::string{rest};
}

RefResolution resolve_ref(const stdfs::path& git_dir, const stdfs::path& common, const std::string& name,
                          unsigned depth) {
    if (depth >= MAX_REF_DEPTH) return {std::nullopt, "symbolic ref chain too deep", name};
    if (!is_safe_ref_name(name)) return {std::nullopt, "ref name is not safe to read", name};
    const bool per_worktree =
        name.starts_with("refs/bisect/") || name.starts_with("refs/worktree/") || name.starts_with("refs/rewritten/");
    if (const auto text = loose_ref(per_worktree ? git_dir : common, name)) {
        const auto trimmed = js_trim(*text);
        if (!trimmed.empty()) {
            if (is_object_id(trimmed)) return {std::string{trimmed}, std::nullopt, name};
            if (const auto target = symbolic_target(trimmed)) return resolve_ref(git_dir, common, *target, depth + 1);
            return {std::nullopt, "loose ref is unreadable", name};
        }
    }
    return {packed_ref(common / "packed-refs", name), std::nullopt, name};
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
    // The branch is the one at the end of a chain of symbolic refs, as git shows it.
    constexpr std::string_view heads = "refs/heads/";
    const auto& branch = resolved.name;
    record["branch"] = branch.starts_with(heads) ? branch.substr(heads.size()) : branch;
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
        entry.changed_seconds = be32(bytes, at);
        entry.changed_nanoseconds = be32(bytes, at + 4);
        entry.modified_seconds = be32(bytes, at + 8);
        entry.modified_nanoseconds = be32(bytes, at + 12);
        entry.inode = be32(bytes, at + 20);
        entry.mode = be32(bytes, at + 24);
        entry.user = be32(bytes, at + 28);
        entry.group = be32(bytes, at + 32);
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

namespace {

Comparison compare_in(const stdfs::path& work_tree, const std::vector<IndexEntry>& entries, std::string_view subdir,
                      const CompareRules& rules, std::size_t max_compared, std::uint64_t& budget, unsigned depth) {
    const std::string prefix = subdir.empty() ? std::string{} : std::string{subdir} + "/";
    std::vector<const IndexEntry*> compared;
    for (const auto& e : entries)
        if (prefix.empty() || e.path.starts_with(prefix)) compared.push_back(&e);
    if (compared.size() > max_compared) return {0, "too many tracked files to compare"};
    const auto empty_blob = blob_oid("", rules.format);

    std::vector<Looked> looks(compared.size());
    in_chunks(work_tree, compared.size(), [&](std::size_t i, sys::folder::Chain& chain) {
        looks[i] = look_at(chain, *compared[i], rules, empty_blob);
    });

    // The stops come in index order, as a reading one file after the other meets them.
    Comparison out;
    std::uint64_t to_hash = 0;
    std::vector<std::size_t> hashed;
    std::vector<std::size_t> submodules;
    std::set<std::string_view> conflicted;
    for (std::size_t i = 0; i < looks.size(); ++i) {
        switch (looks[i].look) {
        case Look::Unchanged: break;
        case Look::Modified: ++out.modified; break;
        case Look::Conflict:
            // A conflicted path has up to three entries, one per stage; it counts once.
            if (conflicted.insert(compared[i]->path).second) ++out.modified;
            break;
        case Look::Unsafe: return {0, "index contains a path that is not safe to read"};
        case Look::Filtered: return {0, "content filters are configured in .gitattributes"};
        case Look::Hash:
            if (looks[i].size > budget - to_hash) return {0, "too many bytes to hash"};
            to_hash += looks[i].size;
            hashed.push_back(i);
            break;
        case Look::Link: hashed.push_back(i); break;
        case Look::Submodule: submodules.push_back(i); break;
        }
    }

    // A file read may grow past its size by what is left of the budget, never more.
    const std::uint64_t slack = budget - to_hash;
    std::atomic<std::uint64_t> grown{0};
    std::vector<Content> contents(hashed.size());
    in_chunks(work_tree, hashed.size(), [&](std::size_t k, sys::folder::Chain& chain) {
        const auto i = hashed[k];
        contents[k] = content_of(chain, *compared[i], looks[i], slack, grown, rules.format);
    });
    for (const auto content : contents) {
        if (content == Content::TooLarge) return {0, "too many bytes to hash"};
        if (content == Content::Differs) ++out.modified;
    }
    budget -= to_hash + grown;

    for (const auto i : submodules) {
        auto submodule = look_at_submodule(work_tree, *compared[i], rules, budget, depth);
        if (submodule.stop) return {0, std::move(submodule.stop)};
        if (submodule.modified) ++out.modified;
    }
    return out;
}

}  // namespace

Comparison compare_worktree(const stdfs::path& work_tree, const std::vector<IndexEntry>& entries,
                            std::string_view subdir, const CompareRules& rules, std::size_t max_compared) {
    std::uint64_t budget = HASH_BUDGET;
    return compare_in(work_tree, entries, subdir, rules, max_compared, budget, 0);
}

void Attributes::add(std::string_view base, std::string_view text, bool top_level) {
    auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    auto is_name = [](std::string_view name) {
        if (name.empty() || name.front() == '-') return false;
        for (const char c : name)
            if (!(std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.')) return false;
        return true;
    };
    for (auto line : lines_of(text)) {
        std::size_t i = 0;
        while (i < line.size() && is_blank(line[i])) ++i;
        if (i == line.size() || line[i] == '#') continue;
        std::string pattern;
        if (line[i] == '"') {
            // A quoted pattern, with the escapes of a C string.
            bool closed = false;
            for (++i; i < line.size(); ++i) {
                char c = line[i];
                if (c == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (c == '\\' && i + 1 < line.size()) {
                    c = line[++i];
                    switch (c) {
                    case 'a': c = '\a'; break;
                    case 'b': c = '\b'; break;
                    case 'f': c = '\f'; break;
                    case 'n': c = '\n'; break;
                    case 'r': c = '\r'; break;
                    case 't': c = '\t'; break;
                    case 'v': c = '\v'; break;
                    default:
                        if (c >= '0' && c <= '3' && i + 2 < line.size()) {
                            c = static_cast<char>(((c - '0') << 6) | ((line[i + 1] - '0') << 3) | (line[i + 2] - '0'));
                            i += 2;
                        }
                        break;
                    }
                }
                pattern += c;
            }
            if (!closed) continue;
        } else {
            const auto start = i;
            while (i < line.size() && !is_blank(line[i])) ++i;
            pattern.assign(line.substr(start, i - start));
        }
        std::vector<Assignment> assignments;
        while (i < line.size()) {
            while (i < line.size() && is_blank(line[i])) ++i;
            const auto start = i;
            while (i < line.size() && !is_blank(line[i])) ++i;
            auto word = line.substr(start, i - start);
            if (word.empty()) break;
            Assignment a;
            if (word.front() == '-' || word.front() == '!') {
                a.state = word.front() == '-' ? State::Unset : State::Unspecified;
                word.remove_prefix(1);
            } else if (const auto equals = word.find('='); equals != std::string_view::npos) {
                a.state = State::Value;
                a.value = std::string{word.substr(equals + 1)};
                word = word.substr(0, equals);
            } else {
                a.state = State::Set;
            }
            if (!is_name(word)) continue;
            a.attribute = std::string{word};
            assignments.push_back(std::move(a));
        }
        constexpr std::string_view macro = "[attr]";
        if (pattern.starts_with(macro)) {
            if (top_level && is_name(std::string_view{pattern}.substr(macro.size())))
                m_macros.emplace_back(pattern.substr(macro.size()), std::move(assignments));
            continue;
        }
        // git takes no negative pattern in attributes files.
        if (pattern.empty() || pattern.front() == '!') continue;
        collect_ignore::IgnoreRules compiled;
        compiled.add(base, ".gitattributes", pattern);
        if (compiled.rules().empty()) continue;
        m_rules.push_back(Rule{std::string{base}, sys::utf8::to_code_points(base).size(), compiled.rules(),
                               std::move(assignments)});
    }
}

Attributes::Conversion Attributes::conversion(std::string_view path) const {
    if (m_rules.empty()) return m_autocrlf ? Conversion::AutoLineEnds : Conversion::None;
    // git's resolution: the last matching rule decides each attribute first, the last
    // assignment of a line before the earlier ones; a macro set there brings its own
    // assignments, which count only where nothing decided them yet.
    static const std::vector<Assignment> binary{{"diff", State::Unset, {}}, {"merge", State::Unset, {}},
                                                {"text", State::Unset, {}}};
    std::map<std::string_view, const Assignment*> known;
    std::function<void(const std::vector<Assignment>&, unsigned)> fill = [&](const std::vector<Assignment>& list,
                                                                              unsigned depth) {
        for (auto a = list.rbegin(); a != list.rend(); ++a) {
            if (!known.emplace(a->attribute, &*a).second) continue;
            if (a->state != State::Set || depth >= MAX_MACRO_DEPTH) continue;
            if (a->attribute == "binary") fill(binary, depth + 1);
            for (auto m = m_macros.rbegin(); m != m_macros.rend(); ++m)
                if (m->first == a->attribute) {
                    fill(m->second, depth + 1);
                    break;
                }
        }
    };
    auto decided = [&](std::initializer_list<std::string_view> names) {
        return std::all_of(names.begin(), names.end(), [&](std::string_view n) { return known.contains(n); });
    };
    // A rule sees the path below its file's folder; only files are asked about.
    const auto chars = sys::utf8::to_code_points(path);
    auto matches = [&](const Rule& rule) {
        std::u32string_view below{chars};
        if (!rule.base.empty()) {
            if (path.size() <= rule.base.size() || !path.starts_with(rule.base) || path[rule.base.size()] != '/')
                return false;
            below.remove_prefix(rule.base_chars + 1);
        }
        return std::any_of(rule.patterns.begin(), rule.patterns.end(), [&](const collect_ignore::IgnoreRule& p) {
            return !p.dir_only && collect_ignore::rule_matches(p, below);
        });
    };
    for (auto rule = m_rules.rbegin(); rule != m_rules.rend(); ++rule) {
        if (decided({"text", "crlf", "eol", "filter", "ident", "working-tree-encoding"})) break;
        if (matches(*rule)) fill(rule->assignments, 0);
    }
    auto is_set = [&](std::string_view attribute, State state) {
        const auto found = known.find(attribute);
        return found != known.end() && found->second->state == state;
    };
    if (is_set("ident", State::Set) || is_set("working-tree-encoding", State::Value)) return Conversion::Filter;
    if (const auto filter = known.find("filter"); filter != known.end() && filter->second->state == State::Value &&
                                                  std::find(m_drivers.begin(), m_drivers.end(), filter->second->value) !=
                                                      m_drivers.end())
        return Conversion::Filter;
    enum class Action { Undefined, Text, Auto, Binary };
    auto action_of = [&](std::string_view attribute) {
        const auto found = known.find(attribute);
        if (found == known.end()) return Action::Undefined;
        switch (found->second->state) {
        case State::Set: return Action::Text;
        case State::Unset: return Action::Binary;
        case State::Value:
            if (found->second->value == "input") return Action::Text;
            return found->second->value == "auto" ? Action::Auto : Action::Undefined;
        case State::Unspecified: break;
        }
        return Action::Undefined;
    };
    auto action = action_of("text");
    if (action == Action::Undefined) action = action_of("crlf");
    if (action == Action::Undefined) {
        const auto eol = known.find("eol");
        if (eol != known.end() && eol->second->state == State::Value &&
            (eol->second->value == "lf" || eol->second->value == "crlf"))
            action = Action::Text;
    }
    switch (action) {
    case Action::Text: return Conversion::LineEnds;
    case Action::Auto: return Conversion::AutoLineEnds;
    case Action::Binary: return Conversion::None;
    case Action::Undefined: break;
    }
    return m_autocrlf ? Conversion::AutoLineEnds : Conversion::None;
}

json::Value git_info(const stdfs::path& folder, const std::vector<std::string>& selected,
                     const std::vector<std::string>& attribute_paths) {
    const auto located = locate(folder);
    if (located.refusal) return *located.refusal;
    if (!located.repository) return json::Value{{"status", "none"}};
    const auto& repository = *located.repository;
    const auto opened = open_repository(repository);
    if (opened.refusal) return unsupported(opened.refusal->first, opened.refusal->second);
    const auto& head = *opened.head;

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
    const auto base = git_record(repository.layout, head, subdir);
    const std::string prefix = subdir.empty() ? std::string{} : subdir + "/";

    // The attributes files that apply to the folder: those of the folders between the work
    // tree and it, and those that the listing found inside it.
    std::vector<std::string> nested;
    for (std::size_t slash = 0; (slash = prefix.find('/', slash)) != std::string::npos; ++slash)
        nested.push_back(prefix.substr(0, slash) + "/.gitattributes");
    for (const auto& relative : attribute_paths)
        if (is_safe_relative_path(relative)) nested.push_back(prefix + relative);
    const auto attributes = read_attribute_files(opened.settings, repository.work_tree, opened.common, nested);

    const auto index = read_index(repository.git_dir, opened.format);
    if (index.error) return partial(base, *index.error);
    // A branch without any commit has no index yet; there is nothing tracked to compare.
    if (index.missing && has_commit(head)) return partial(base, "the index file is missing");
    const auto& entries = index.entries;

    const auto rules = rules_of(repository, opened, attributes, std::move(nested), index);
    const auto comparison = compare_worktree(repository.work_tree, entries, subdir, rules);
    if (comparison.stop) return partial(base, *comparison.stop);

    // A conflicted path is tracked, and so is whatever lies in a submodule's folder: git
    // tells of those as the submodule's own state.
    std::set<std::string_view> tracked;
    std::set<std::string_view> submodules;
    for (const auto& e : entries) {
        tracked.insert(e.path);
        if ((e.mode & TYPE_MASK) == GITLINK) submodules.insert(e.path);
    }
    auto is_tracked = [&](const std::string& path) {
        if (tracked.contains(path)) return true;
        if (submodules.empty()) return false;
        for (std::size_t slash = 0; (slash = path.find('/', slash)) != std::string::npos; ++slash)
            if (submodules.contains(std::string_view{path}.substr(0, slash))) return true;
        return false;
    };
    std::uint64_t untracked = 0;
    for (const auto& path : selected)
        if (!is_tracked(prefix + path)) ++untracked;

    auto record = base;
    record["dirty"] = comparison.modified > 0 || untracked > 0 ? json::Value(true) : json::Value("unknown");
    record["dirtyBasis"] = BASIS;
    record["trackedModified"] = comparison.modified;
    record["untrackedIncluded"] = untracked;
    record["worktreeVsIndex"] = comparison.modified > 0 ? "differs" : "matches";
    return record;
}


GitExcludes git_excludes(const stdfs::path& folder) {
    const auto located = locate(folder);
    if (!located.repository) return {};
    const auto& repository = *located.repository;
    const auto common = common_dir(repository);
    if (repository_format(repository.git_dir, common).bare) return {};

    GitExcludes out;
    if (const auto within = folder.lexically_relative(repository.work_tree); within != ".")
        out.within = sys::utf8::replace_invalid(within.generic_string());
    out.files = exclude_files(git_config::for_repository(repository.git_dir, common), repository.work_tree, common);
    return out;
}

}  // namespace quorin::collect
