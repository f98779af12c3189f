#include "projects/collect.hpp"

#include "core/text.hpp"
#include "projects/collect_ignore.hpp"
#include "sys/folder.hpp"
#include "sys/fs.hpp"
#include "sys/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace quorin::collect {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view REPLACEMENT = "\xef\xbf\xbd";
constexpr std::string_view BOM = "\xef\xbb\xbf";

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The UTF-16 code units of the character at `at` (the second is 0 for one unit), and
// its length in bytes; a byte that starts no character counts as U+FFFD.
struct Units {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::size_t length = 1;
};

Units units_at(std::string_view text, std::size_t at) {
    const auto decoded = sys::utf8::decode(text, at);
    std::uint32_t cp = decoded ? decoded->code_point : 0xFFFD;
    const std::size_t length = decoded ? decoded->length : 1;
    if (cp < 0x10000) return {cp, 0, length};
    cp -= 0x10000;
    return {0xD800 + (cp >> 10), 0xDC00 + (cp & 0x3FF), length};
}

std::vector<std::string_view> split_segments(std::string_view relative) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const auto end = relative.find('/', start);
        out.push_back(relative.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

// A name that holds a control character, a separator, DEL or the mark of an undecodable name.
bool is_unsafe_name(std::string_view name) {
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == '/' || c == '\\') return true;
    }
    return name.find(REPLACEMENT) != std::string_view::npos;
}

// Control characters and DEL shown as "?".
std::string masked(std::string_view path) {
    std::string out{path};
    for (auto& c : out) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) c = '?';
    }
    return out;
}

std::string system_text(const std::error_code& code) { return code.message(); }

struct Entry {
    std::string name;       // decoded, invalid UTF-8 replaced
    std::string raw_bytes;  // the name as the system gave it, kept only when it differs
    const std::string& raw() const { return raw_bytes.empty() ? name : raw_bytes; }
};

// One folder as read for the walk: its entries in name order with their metadata (none
// where the system refused it), or the error that kept it from being read.
struct Scan {
    std::vector<Entry> entries;
    std::vector<std::optional<sys::folder::Stat>> stats;
    std::optional<std::error_code> failure;
};

Scan scan_folder(sys::folder::Chain& chain, const std::string& relative) {
    Scan out;
    try {
        const auto& handle = chain.open(relative);
        auto raw_names = handle.names();
        out.entries.reserve(raw_names.size());
        for (auto& raw : raw_names) {
            auto name = sys::utf8::replace_invalid(raw);
            if (name == raw) raw.clear();
            out.entries.push_back(Entry{std::move(name), std::move(raw)});
        }
        std::stable_sort(out.entries.begin(), out.entries.end(),
                         [](const Entry& a, const Entry& b) { return js_cmp(a.name, b.name) < 0; });
        out.stats.reserve(out.entries.size());
        for (const auto& e : out.entries) {
            try {
                out.stats.emplace_back(handle.stat(e.raw()));
            } catch (const stdfs::filesystem_error&) {
                out.stats.emplace_back(std::nullopt);
            }
        }
    } catch (const stdfs::filesystem_error& e) {
        out.failure = e.code();
    } catch (const std::bad_alloc&) {
        out.failure = std::make_error_code(std::errc::not_enough_memory);
    }
    return out;
}

// Reads the folders that the walk queued on a few threads, a bounded number ahead of it:
// a large walk is bound by its one system call per entry, and folders read through
// handles of their own can be read side by side. The walk itself, and every decision
// in it, stays on the calling thread, in order. Waking a thread is a system call of its
// own and the walk is the slower side, so the walk wakes a helper only when all sleep and
// a batch of folders waits for them, and a helper that finds more to read wakes the next.
class Scanner {
public:
    explicit Scanner(const stdfs::path& root) : m_root{root}, m_own{root} {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const unsigned helpers = std::min(HELPERS, cores - 1);
        try {
            for (unsigned i = 0; i < helpers; ++i) m_helpers.emplace_back([this] { help(); });
        } catch (const std::system_error&) {
            // Fewer helpers, or none: the calling thread reads what they leave.
        }
    }
    ~Scanner() {
        {
            std::lock_guard lock{m_mutex};
            m_stopping = true;
        }
        m_work.notify_all();
        for (auto& t : m_helpers) t.join();
    }
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    void push(std::string relative) {
        bool wake = false;
        {
            std::lock_guard lock{m_mutex};
            auto& slot = m_slots.emplace_back(Slot{std::move(relative), m_pushed++, Slot::State::Queued, {}});
            m_queued.push_back(&slot);
            wake = all_sleep() && claimable() && waiting_in_window() >= WAKE_BATCH;
        }
        if (wake) m_work.notify_one();
    }

    // The oldest folder pushed and not yet taken; read here when no helper has begun it.
    Scan take() {
        std::unique_lock lock{m_mutex};
        auto& slot = m_slots.front();
        if (slot.state == Slot::State::Queued) {
            slot.state = Slot::State::Reading;
            m_queued.pop_front();  // the oldest queued folder is this one
            lock.unlock();
            slot.scan = scan_folder(m_own, slot.relative);
            lock.lock();
        } else {
            m_done.wait(lock, [&] { return slot.state == Slot::State::Done; });
            m_ahead -= slot.scan.entries.size();
        }
        auto out = std::move(slot.scan);
        m_slots.pop_front();
        ++m_taken;
        // The window moved on, and may hold folders for the helpers that sleep.
        const bool wake = all_sleep() && claimable() && waiting_in_window() >= WAKE_BATCH;
        lock.unlock();
        if (wake) m_work.notify_one();
        return out;
    }

private:
    static constexpr unsigned HELPERS = 4;
    // At most this many folders, holding at most AHEAD_ENTRIES entries, are read ahead.
    static constexpr std::uint64_t AHEAD = 512;
    static constexpr std::size_t AHEAD_ENTRIES = 100'000;
    static constexpr std::size_t WAKE_BATCH = 16;

    struct Slot {
        enum class State { Queued, Reading, Done };
        std::string relative;
        std::uint64_t number = 0;  // in walk order
        State state = State::Queued;
        Scan scan;
    };

    // Called with m_mutex held: whether the oldest queued folder lies within the window
    // and there is room to read it, how many queued folders lie within the window, and
    // whether every helper sleeps.
    bool claimable() const {
        return !m_queued.empty() && m_queued.front()->number < m_taken + AHEAD && m_ahead < AHEAD_ENTRIES;
    }
    std::size_t waiting_in_window() const {
        const auto end = std::partition_point(m_queued.begin(), m_queued.end(),
                                              [&](const Slot* s) { return s->number < m_taken + AHEAD; });
        return static_cast<std::size_t>(end - m_queued.begin());
    }
    bool all_sleep() const { return m_waiting > 0 && m_waiting == m_helpers.size(); }

    void help() {
        sys::folder::Chain chain{m_root};
        std::unique_lock lock{m_mutex};
        for (;;) {
            ++m_waiting;
            m_work.wait(lock, [&] { return m_stopping || claimable(); });
            --m_waiting;
            if (m_stopping) return;
            Slot* slot = m_queued.front();
            m_queued.pop_front();
            slot->state = Slot::State::Reading;
            const bool wake = m_waiting > 0 && claimable();
            lock.unlock();
            if (wake) m_work.notify_one();
            // The slot stays where it is: only a finished slot is taken off the front.
            auto scan = scan_folder(chain, slot->relative);
            lock.lock();
            m_ahead += scan.entries.size();
            slot->scan = std::move(scan);
            slot->state = Slot::State::Done;
            // Only the walk waits for a finished folder, and only for the oldest one.
            if (slot == &m_slots.front()) m_done.notify_one();
        }
    }

    stdfs::path m_root;
    sys::folder::Chain m_own;  // the calling thread's
    std::mutex m_mutex;
    std::condition_variable m_work;  // a folder to read, or the end
    std::condition_variable m_done;  // the oldest folder was read
    // Guarded by m_mutex: the folders in walk order (a deque keeps them in place), those
    // not begun, how many were pushed and taken, the entries read ahead, the helpers
    // that sleep, and the end.
    std::deque<Slot> m_slots;
    std::deque<Slot*> m_queued;
    std::uint64_t m_pushed = 0;
    std::uint64_t m_taken = 0;
    std::size_t m_ahead = 0;
    std::size_t m_waiting = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_helpers;
};

// The names of the regular files directly inside `name`; an unreadable folder gives none.
std::vector<std::string> regular_file_names(const sys::folder::Handle& parent, const std::string& name) {
    std::vector<std::string> out;
    try {
        const auto folder = parent.folder(name);
        for (const auto& entry : folder.names()) {
            try {
                if (folder.stat(entry).kind == sys::folder::Kind::File) out.push_back(sys::utf8::replace_invalid(entry));
            } catch (const stdfs::filesystem_error&) {
            }
        }
    } catch (const stdfs::filesystem_error&) {
    }
    return out;
}

// Whether a folder the walk met canonicalises below the root. Every piece of its path is
// a folder the walk saw itself, none of them a link, so its canonical path is the joined
// one; only a path too long for the system fails to canonicalise, and that is asked.
bool stays_in_root(const stdfs::path& root, const std::string& relative) {
    if (root.native().size() + 1 + relative.size() < PATH_MAX) return true;
    std::error_code ec;
    const auto canonical = stdfs::canonical(join_rel(root, relative), ec);
    return !ec && is_under(canonical, root);
}

bool is_builtin_folder(std::string_view name) {
    return std::find(BUILTIN_FOLDERS.begin(), BUILTIN_FOLDERS.end(), name) != BUILTIN_FOLDERS.end();
}

}  // namespace

// --- paths and order ---------------------------------------------------------------

std::string display_path(const stdfs::path& path) {
    std::string text = sys::fs::display_path(path);
    constexpr std::string_view verbatim_unc = "\\\\?\\UNC\\";
    constexpr std::string_view verbatim = "\\\\?\\";
    if (text.starts_with(verbatim_unc)) return "\\\\" + text.substr(verbatim_unc.size());
    if (text.starts_with(verbatim)) return text.substr(verbatim.size());
    return text;
}

RootCheck resolve_root(const stdfs::path& folder) {
    const auto shown = sys::utf8::replace_invalid(folder.native());
    std::error_code ec;
    const auto status = stdfs::symlink_status(folder, ec);
    if (ec || !stdfs::exists(status)) return {std::nullopt, fmt::format("{} does not exist.", shown)};
    if (stdfs::is_directory(status)) {
        auto canonical = stdfs::canonical(folder, ec);
        if (ec) return {std::nullopt, fmt::format("{} could not be opened: {}", shown, system_text(ec))};
        return {std::move(canonical), {}};
    }
    if (stdfs::is_symlink(status))
        return {std::nullopt, "The folder is a symbolic link or junction. Choose the real folder instead."};
    return {std::nullopt, fmt::format("{} is not a folder.", shown)};
}

bool is_under(const stdfs::path& path, const stdfs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r) {
        if (r->empty()) continue;  // the empty last piece of a path written with a trailing "/"
        if (p == path.end() || *p != *r) return false;
        ++p;
    }
    return true;
}

stdfs::path join_rel(const stdfs::path& root, std::string_view relative) {
    auto out = root;
    for (const auto piece : split_segments(relative)) out /= stdfs::path{std::string{piece}};
    return out;
}

std::string root_name(const stdfs::path& root) {
    std::string last;
    for (const auto& component : root.relative_path())
        if (!component.empty()) last = component.native();
    last = sys::utf8::replace_invalid(last);
    return last.empty() ? "project" : last;
}

bool is_safe_relative_path(std::string_view relative) {
    if (relative.empty() || relative.front() == '/') return false;
    if (relative.find('\\') != std::string_view::npos) return false;
    if (relative.size() >= 2 && ((relative[0] >= 'a' && relative[0] <= 'z') || (relative[0] >= 'A' && relative[0] <= 'Z')) &&
        relative[1] == ':')
        return false;
    for (const auto piece : split_segments(relative))
        if (piece.empty() || piece == "." || piece == "..") return false;
    return true;
}

std::strong_ordering js_cmp(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    const auto shorter = std::min(a.size(), b.size());
    while (i < shorter && a[i] == b[i]) ++i;
    // Equal bytes are equal units; the texts differ inside the character that holds byte i.
    while (i > 0 && i < a.size() && is_continuation(a[i])) --i;
    std::size_t j = i;
    while (i < a.size() && j < b.size()) {
        const auto x = units_at(a, i);
        const auto y = units_at(b, j);
        if (x.first != y.first) return x.first <=> y.first;
        if (x.second != y.second) return x.second <=> y.second;
        i += x.length;
        j += y.length;
    }
    return (a.size() - i) <=> (b.size() - j);
}

// --- the listing -------------------------------------------------------------------

void add_ignore_file(collect_ignore::IgnoreRules& rules, const sys::folder::Handle& folder, const std::string& base,
                     const std::string& file) {
    try {
        const auto stat = folder.stat(file);
        if (stat.kind != sys::folder::Kind::File || stat.size > IGNORE_FILE_LIMIT) return;
        // One byte past the limit tells a file that grew since it was looked at.
        const auto bytes = folder.read_regular(file, IGNORE_FILE_LIMIT + 1);
        if (!bytes || bytes->size() > IGNORE_FILE_LIMIT) return;
        rules.add(base, file, sys::utf8::replace_invalid(*bytes));
    } catch (const stdfs::filesystem_error&) {
        // An ignore file that cannot be read adds no rules.
    }
}

const std::array<std::string_view, 60> BUILTIN_FOLDERS = {
    "node_modules", ".git",        ".hg",          ".svn",          "dist",          "build",
    "out",          ".next",       ".nuxt",        ".turbo",        ".cache",        ".parcel-cache",
    "venv",         ".venv",       "env",          "__pycache__",   ".pytest_cache", ".mypy_cache",
    "target",       "vendor",      ".idea",        ".vscode",       ".cursor",       "bin",
    "obj",          "Pods",        ".gradle",      "DerivedData",   ".terraform",    ".vercel",
    ".expo",        ".quorin",     ".tox",         ".eggs",         ".ruff_cache",   "__MACOSX",
    ".scratch",     ".tmp",        ".temp",        ".svelte-kit",   ".astro",        ".angular",
    ".docusaurus",  ".output",     ".nx",          ".yarn",         ".pnpm-store",   ".sass-cache",
    ".nyc_output",  "htmlcov",     ".hypothesis",  ".ipynb_checkpoints", ".dart_tool", ".stack-work",
    ".serverless",  ".aws-sam",    ".wrangler",    ".netlify",      "storybook-static", "_build",
};

bool is_ai_transcript_dir(std::string_view name) {
    static constexpr std::string_view folders[] = {".claude", ".codex", ".specstory", ".continue", ".windsurf",
                                                   ".aider",  ".cline", ".roo",       "agent-transcripts", "chat-history"};
    const auto lower = text::ascii_lower(name);
    if (std::find(std::begin(folders), std::end(folders), lower) != std::end(folders)) return true;
    return lower.starts_with(".aider.") || lower.starts_with(".aider-");
}

bool is_ai_transcript_file(std::string_view name) {
    const auto lower = text::ascii_lower(name);
    return lower.starts_with(".aider.") || lower.starts_with(".aider-") || lower.ends_with(".chat.history.md");
}

bool is_ai_transcript_path(std::string_view relative) {
    const auto pieces = split_segments(relative);
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
        if (is_ai_transcript_dir(pieces[i])) return true;
    return is_ai_transcript_file(pieces.back());
}

bool is_git_metadata_path(std::string_view relative) {
    const auto pieces = split_segments(relative);
    return std::find(pieces.begin(), pieces.end(), ".git") != pieces.end();
}

bool is_coverage_report(const std::vector<std::string>& names) {
    static constexpr std::string_view reports[] = {"lcov.info", "clover.xml", "coverage-final.json",
                                                   "coverage-summary.json", "cobertura-coverage.xml"};
    static constexpr std::string_view report_files[] = {"prettify.js", "sorter.js", "block-navigation.js"};
    static constexpr std::string_view report_extensions[] = {"htm", "xml", "css", "html", "json", "info", "lcov"};
    static constexpr std::string_view code_extensions[] = {
        "py", "pyi", "ipynb", "ts",  "tsx", "mts", "cts", "js",  "jsx", "mjs",  "cjs",    "go",   "rs",
        "java", "kt", "kts",  "rb",  "php", "cs",  "swift", "scala", "sql", "sh", "r", "jl",   "c",
        "cc", "cpp", "h",     "hpp", "m",   "mm",  "vue", "svelte", "dart", "ex", "exs", "lua", "scss"};
    auto among = [](std::string_view value, const auto& list) {
        return std::find(std::begin(list), std::end(list), value) != std::end(list);
    };
    bool counted = false;
    for (const auto& original : names) {
        const auto name = text::ascii_lower(original);
        if (among(name, reports)) return true;
        const auto dot = name.rfind('.');
        const std::string_view extension =
            dot == std::string::npos || dot == 0 ? std::string_view{} : std::string_view{name}.substr(dot + 1);
        if (among(name, report_files) || (!extension.empty() && among(extension, report_extensions))) {
            counted = true;
        } else if (!extension.empty() && among(extension, code_extensions)) {
            return false;
        }
    }
    return counted;
}

Listing list(const stdfs::path& root, std::uint64_t max_entries, std::uint64_t max_depth, const GitExcludes& excludes) {
    Listing out;
    collect_ignore::IgnoreRules rules;
    for (const auto& file : excludes.files) rules.add({}, file.source, file.text);
    rules.set_within(excludes.within);
    // The interface never sees the exclude files, so what they leave out goes here.
    const bool decide_files = rules.has_exclude_rules();
    std::deque<std::pair<std::string, std::uint64_t>> queue;
    queue.emplace_back(std::string{}, 0);
    std::uint64_t counter = 0;
    sys::folder::Chain chain{root};
    Scanner scanner{root};
    scanner.push({});

    auto skip = [&out](std::string path, const char* reason, std::optional<std::string> detail = std::nullopt) {
        out.skipped.push_back(Skip{std::move(path), reason, std::move(detail)});
    };

    while (!queue.empty()) {
        const auto [folder, depth] = std::move(queue.front());
        queue.pop_front();

        auto scan = scanner.take();
        auto refused = [&](const std::error_code& code) {
            const auto on_disk = folder.empty() ? root : join_rel(root, folder);
            return ListError{ListError::Kind::Refused,
                             fmt::format("{} could not be read: {}", display_path(on_disk), system_text(code))};
        };
        if (scan.failure) throw refused(*scan.failure);
        // Opened here only for what is read inside it: most folders hold no ignore file.
        const sys::folder::Handle* opened = nullptr;
        auto handle = [&]() -> const sys::folder::Handle& {
            try {
                if (!opened) opened = &chain.open(folder);
            } catch (const stdfs::filesystem_error& e) {
                throw refused(e.code());
            }
            return *opened;
        };
        const auto& entries = scan.entries;

        bool has_cargo = false;
        bool has_gitignore = false;
        bool has_quorinignore = false;
        for (const auto& e : entries) {
            has_cargo = has_cargo || e.raw() == "Cargo.toml";
            has_gitignore = has_gitignore || e.raw() == ".gitignore";
            has_quorinignore = has_quorinignore || e.raw() == ".quorinignore";
        }
        if (has_gitignore) add_ignore_file(rules, handle(), folder, ".gitignore");
        if (has_quorinignore) add_ignore_file(rules, handle(), folder, ".quorinignore");

        const auto child_depth = depth + 1;
        for (std::size_t index = 0; index < entries.size(); ++index) {
            const auto& e = entries[index];
            if (++counter > max_entries)
                throw ListError{ListError::Kind::TooManyEntries,
                                fmt::format("The folder has more than {} entries outside dependency folders. Choose a "
                                            "smaller folder.",
                                            max_entries)};
            auto relative = folder.empty() ? e.name : folder + "/" + e.name;
            if (is_unsafe_name(e.name)) {
                skip(masked(relative), "unsafe_path");
                continue;
            }
            if (!scan.stats[index]) {
                skip(std::move(relative), "unreadable");
                continue;
            }
            const auto& stat = *scan.stats[index];
            switch (stat.kind) {
            case sys::folder::Kind::File:
                if (is_ai_transcript_file(e.name)) {
                    skip(std::move(relative), "ai_transcripts");
                    break;
                }
                // A submodule's or a linked work tree's pointer to its git folder.
                if (e.name == ".git") {
                    skip(std::move(relative), "dependency_or_build", "git metadata");
                    break;
                }
                if (decide_files) {
                    if (const auto decision = rules.decide_in_kept_folder(relative, false); decision.ignored) {
                        // An ignore file that the ignore files leave out is listed all the same:
                        // the interface reads its rules, as git does, and leaves it out itself.
                        const bool for_the_interface = (e.name == ".gitignore" || e.name == ".quorinignore") &&
                                                       !collect_ignore::is_exclude_source(decision.rule->source);
                        if (!for_the_interface) {
                            skip(std::move(relative), "ignored", collect_ignore::ignore_detail(*decision.rule));
                            break;
                        }
                    }
                }
                if (e.name == ".gitattributes") out.attribute_paths.push_back(relative);
                out.files.push_back(ListedFile{std::move(relative), stat.size});
                break;
            case sys::folder::Kind::Folder: {
                const auto& name = e.name;
                std::vector<std::string> coverage_names;
                const bool is_coverage = name == "coverage";
                if (is_coverage) coverage_names = regular_file_names(handle(), e.raw());
                const auto shown = relative + "/";
                if (is_ai_transcript_dir(name)) {
                    skip(shown, "ai_transcripts", "folder not read");
                } else if (is_builtin_folder(name) || name.starts_with(".next-") || name.starts_with("cmake-build-") ||
                           (has_cargo && name.starts_with("target-")) ||
                           (is_coverage && is_coverage_report(coverage_names))) {
                    skip(shown, "dependency_or_build", "folder not read");
                } else if (const auto decision = rules.decide_in_kept_folder(relative, true); decision.ignored) {
                    skip(shown, "ignored",
                         decision.rule ? std::optional<std::string>{collect_ignore::ignore_detail(*decision.rule)}
                                       : std::nullopt);
                } else {
                    if (!stays_in_root(root, relative)) {
                        skip(shown, "outside_root");
                    } else if (child_depth <= max_depth) {
                        scanner.push(relative);
                        queue.emplace_back(std::move(relative), child_depth);
                    } else {
                        skip(shown, "over_limit", "nested too deeply");
                    }
                }
                break;
            }
            case sys::folder::Kind::Link:
                skip(std::move(relative), "symlink", "link not followed");
                break;
            case sys::folder::Kind::Other:
                skip(std::move(relative), "unsafe_path", "not a regular file");
                break;
            }
        }
    }
    return out;
}

// --- reading one file --------------------------------------------------------------

ReadRefusal::ReadRefusal(Kind kind, const std::string& text)
    : std::runtime_error{kind == Kind::Link      ? std::string{"link not followed"}
                         : kind == Kind::Outside ? std::string{"resolves outside the folder"}
                                                 : text},
      m_kind{kind} {}

std::string read(const stdfs::path& root, std::string_view relative) {
    using Kind = ReadRefusal::Kind;
    if (!is_safe_relative_path(relative)) throw ReadRefusal{Kind::Text, "not a safe relative path"};
    const auto pieces = split_segments(relative);
    const std::string name{pieces.back()};
    try {
        auto folder = sys::folder::Handle::open(root);
        for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
            const std::string piece{pieces[i]};
            try {
                folder = folder.folder(piece);
            } catch (const stdfs::filesystem_error&) {
                // A link on the way could lead anywhere: the file counts as outside the folder.
                try {
                    if (folder.stat(piece).kind == sys::folder::Kind::Link) throw ReadRefusal{Kind::Outside, {}};
                } catch (const stdfs::filesystem_error&) {
                }
                throw;
            }
        }
        const auto stat = folder.stat(name);
        if (stat.kind == sys::folder::Kind::Link) throw ReadRefusal{Kind::Link, {}};
        if (stat.kind != sys::folder::Kind::File) throw ReadRefusal{Kind::Text, "not a regular file"};
        if (stat.size > READ_LIMIT) throw ReadRefusal{Kind::Text, "larger than 1 MB"};
        auto bytes = folder.read_regular(name, READ_LIMIT + 1);
        if (!bytes) {
            // Swapped for something else since it was looked at.
            if (folder.stat(name).kind == sys::folder::Kind::Link) throw ReadRefusal{Kind::Link, {}};
            throw ReadRefusal{Kind::Text, "not a regular file"};
        }
        if (bytes->size() > READ_LIMIT) throw ReadRefusal{Kind::Text, "larger than 1 MB"};
        if (bytes->size() != stat.size) throw ReadRefusal{Kind::Text, "changed while reading"};
        return std::move(*bytes);
    } catch (const stdfs::filesystem_error& e) {
        throw ReadRefusal{Kind::Text, system_text(e.code())};
    }
}

// --- small metadata files ------------------------------------------------------------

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

}  // namespace quorin::collect
