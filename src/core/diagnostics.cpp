/*
 * Gathers the support report and holds a bounded list of recent errors in memory. A message passes
 * through redact before it is stored, so what errors() returns and what the report shows is the
 * redacted text. The report itself is collected on demand from the configuration, the session, the
 * sync journal and the workspace folder, and to_json then fixes the order of its fields. The list
 * is shared between threads under one mutex; redaction and collection work on local copies.
 */
#include "core/diagnostics.hpp"

#include "core/build_info.hpp"
#include "core/config.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "session/session.hpp"
#include "session/sync.hpp"
#include "sys/fs.hpp"
#include "sys/utf8.hpp"
#include "sys/time.hpp"
#include "sys/url.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

namespace quorin::diagnostics {

namespace {

std::mutex g_mutex;
std::deque<ErrorNote> g_errors;  // guarded by g_mutex

// The keys whose values never stay in the ring, in the order they are applied.
constexpr std::array<std::string_view, 15> SECRET_KEYS = {
    "access_token", "refresh_token", "id_token", "authorization", "api_key",
    "apikey",       "client_secret", "secret",   "password",      "passwd",
    "pwd",          "private_key",   "session_token", "cookie",   "set-cookie",
};

constexpr std::string_view MARKER = "[redacted]";

bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Folds ASCII letters alone, independent of the locale; bytes of multi-byte UTF-8 characters come
// back unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` holds the lower-case ASCII word `word` at `at`, in any case.
bool word_at(std::string_view text, std::size_t at, std::string_view word) {
    // The length is tested first, so the loop below stays inside the text even when the position
    // is at or past its end.
    if (at + word.size() > text.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(text[at + i]) != word[i]) return false;
    return true;
}

// A JSON member of the key: its value, quoted or bare, becomes the quoted marker.
std::string redact_member(std::string_view text, std::string_view key) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // A match needs the key between two quotes with nothing else inside: "password" matches,
        // "password_hint" does not, because the byte after the key must be the closing quote.
        if (text[i] != '"' || !word_at(text, i + 1, key) || i + key.size() + 1 >= text.size() ||
            text[i + key.size() + 1] != '"') {
            out += text[i++];
            continue;
        }
        const std::size_t after_key = i + key.size() + 2;
        std::size_t p = after_key;
        while (p < text.size() && is_space(text[p])) ++p;
        // The quoted word is not followed by a colon, so it is a plain string such as an array
        // element. It is copied unchanged and scanning resumes behind it.
        if (p >= text.size() || text[p] != ':') {
            out.append(text.substr(i, after_key - i));
            i = after_key;
            continue;
        }
        ++p;
        while (p < text.size() && is_space(text[p])) ++p;
        // The key, the colon and the white space are copied as they stand: "pwd" : "x" becomes
        // "pwd" : "[redacted]".
        out.append(text.substr(i, p - i));
        std::size_t end = p;
        if (end < text.size() && text[end] == '"') {
            // A backslash takes the next byte with it, so an escaped quote does not end the value.
            // That step can land one past the end of the text, and an unclosed string has no quote
            // to step over; the min below brings both back to the text's size.
            ++end;
            while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
            end = std::min(end + 1, text.size());
        } else {
            // A bare value such as a number or true ends at white space, a comma or a closing
            // bracket, which stays in the output.
            while (end < text.size() && !is_space(text[end]) && text[end] != ',' && text[end] != ']' &&
                   text[end] != '}')
                ++end;
        }
        out += '"';
        out += MARKER;
        out += '"';
        i = end;
    }
    return out;
}

bool ends_pair_value(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '"' || c == '&' || c == '\'' || c == ',' ||
           c == ';' || c == '}';
}

// The characters that make a key part of a longer name when they stand before it.
bool continues_name(char c) { return is_alnum(c) || c == '-' || c == '.' || c == '_'; }

// "key=value" and "key: value": the value becomes the marker. A value introduced by
// "Bearer " is left to the bearer rule, which needs the word to find the token.
std::string redact_pair(std::string_view text, std::string_view key) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t sep = i + key.size();
        // The separator must follow the key directly, and the key must start a name. In
        // "client_secret=x" the key "secret" is passed over because '_' precedes it; the longer
        // name has its own entry in SECRET_KEYS. A member already handled by redact_member has a
        // quote after the key and so does not match here.
        if (!word_at(text, i, key) || (i > 0 && continues_name(text[i - 1])) || sep >= text.size() ||
            (text[sep] != ':' && text[sep] != '=')) {
            out += text[i++];
            continue;
        }
        std::size_t p = sep + 1;
        out.append(text.substr(i, p - i));
        // White space between the separator and a value is kept, a line break included;
        // the value after it is redacted.
        std::size_t q = p;
        while (q < text.size() && is_space(text[q])) ++q;
        // The gap is skipped when a value or an opening quote follows. Otherwise the value is
        // empty and the marker goes right behind the separator: "pwd= &x" becomes "pwd=[redacted]
        // &x".
        if (q > p && q < text.size() && (!ends_pair_value(text[q]) || text[q] == '"' || text[q] == '\'')) {
            out.append(text.substr(p, q - p));
            p = q;
        }
        if (word_at(text, p, "bearer ")) {
            i = p;
            continue;
        }
        // Another scheme ("Basic <credential>") keeps its word; the credential after it is
        // the secret.
        if (key == "authorization") {
            std::size_t w = p;
            while (w < text.size() && ((text[w] >= 'a' && text[w] <= 'z') || (text[w] >= 'A' && text[w] <= 'Z'))) ++w;
            // The word counts as a scheme when exactly one space and then a non-space follow it:
            // "authorization: Basic abc" becomes "authorization: Basic [redacted]". A single word
            // with nothing behind it is taken as the credential itself.
            if (w > p && w + 1 < text.size() && text[w] == ' ' && !is_space(text[w + 1])) {
                out.append(text.substr(p, w + 1 - p));
                p = w + 1;
            }
        }
        // A double quote is dropped together with its partner, a single quote is kept: pwd="x"
        // becomes pwd=[redacted], while pwd='x' becomes pwd='[redacted]'. The closing single quote
        // needs no step of its own, since it ends the value and is copied by the next round.
        bool dropped_quote = false;
        if (p < text.size() && text[p] == '"') {
            dropped_quote = true;
            ++p;
        } else if (p < text.size() && text[p] == '\'') {
            out += '\'';
            ++p;
        }
        std::size_t end = p;
        while (end < text.size() && !ends_pair_value(text[end])) ++end;
        out += MARKER;
        if (dropped_quote && end < text.size() && text[end] == '"') ++end;
        i = end;
    }
    return out;
}

// "Bearer <token>": the token becomes the marker.
std::string redact_bearer(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // A letter or digit before the word rules it out, so the end of a longer word is not taken
        // for the scheme.
        if (!word_at(text, i, "bearer ") || (i > 0 && is_alnum(text[i - 1]))) {
            out += text[i++];
            continue;
        }
        // Seven is the length of "bearer " with its space. The word is copied from the text, which
        // keeps its own capitals.
        out.append(text.substr(i, 7));
        // The token runs to the next white space, so punctuation attached to it is replaced as
        // well.
        std::size_t end = i + 7;
        while (end < text.size() && !is_space(text[end])) ++end;
        out += MARKER;
        i = end;
    }
    return out;
}

using FolderId = std::pair<dev_t, ino_t>;

// Counts below `folder`; `open` holds the folders on the way down to it, so that a link
// leading back up the tree ends there. A folder reached twice by other ways (a link
// beside it) counts twice, as it always did.
std::optional<std::uint64_t> walk(const std::filesystem::path& folder, std::set<FolderId>& open) {
    namespace stdfs = std::filesystem;
    std::error_code ec;
    stdfs::directory_iterator it{folder, ec};
    // A folder that cannot be opened makes the whole count unknown, not smaller: the empty result
    // is passed up through every level.
    if (ec) return std::nullopt;
    std::uint64_t count = 0;
    for (; it != stdfs::directory_iterator{}; it.increment(ec)) {
        if (ec) return std::nullopt;
        const auto& path = it->path();
        struct ::stat st {};
        // stat follows links, so a link to a folder is walked like a folder and a link to a file
        // counts as one entry.
        if (::stat(path.c_str(), &st) != 0) {
            // A link whose target is missing (or loops on itself) is still an entry.
            if (errno == ENOENT || errno == ELOOP) {
                ++count;
                continue;
            }
            return std::nullopt;
        }
        if (!S_ISDIR(st.st_mode)) {
            ++count;
            continue;
        }
        // Tested after the folder check and at every depth: a folder of this name is left out with
        // all it holds, while a plain file of this name is counted.
        if (path.filename() == ".quorin") continue;
        const FolderId id{st.st_dev, st.st_ino};
        // The insert fails when this folder is already open further up, which is how a loop made
        // by a link is recognised. The device and inode pair identifies the folder whatever path
        // led to it.
        if (!open.insert(id).second) continue;
        const auto inner = walk(path, open);
        // Taken out again before the result is looked at, so the set describes the current way
        // down once more and a sibling link to the same folder can still be walked.
        open.erase(id);
        if (!inner) return std::nullopt;
        count += *inner;
    }
    return count;
}

// Gives the report the host part alone; the scheme and path of the configured address stay out of
// it. Text without a usable host gives a fixed placeholder instead of an error.
std::string host_of(const std::string& base) {
    const auto url = sys::url::parse(base);
    if (!url || !url->host || url->host->empty()) return "[unparseable]";
    return *url->host;
}

}  // namespace

void note_error(const std::string& kind, const std::string& message) {
    // The note is finished, redaction included, before the lock is taken, so other threads wait
    // only for the queue operations.
    ErrorNote note{sys::time::rfc3339(sys::time::now()), kind, error::reference_for_kind_text(kind), redact(message)};
    std::lock_guard lock{g_mutex};
    while (g_errors.size() >= RING_CAPACITY) g_errors.pop_front();
    g_errors.push_back(std::move(note));
}

std::deque<ErrorNote> errors() {
    std::lock_guard lock{g_mutex};
    return g_errors;
}

// Each key works on the result of the one before, with the quoted form ahead of the pair form. The
// bearer rule must come last: redact_pair leaves "authorization: Bearer abc" as it is and relies
// on this step to replace the token.
std::string redact(const std::string& text) {
    std::string out = text;
    for (const auto key : SECRET_KEYS) {
        out = redact_member(out, key);
        out = redact_pair(out, key);
    }
    return redact_bearer(out);
}

nlohmann::ordered_json to_json(const ErrorNote& note) {
    nlohmann::ordered_json j;
    j["ts"] = note.ts;
    j["code"] = note.code;
    j["ref"] = note.ref;
    j["message"] = note.message;
    return j;
}

nlohmann::ordered_json to_json(const Diagnostics& r) {
    nlohmann::ordered_json session;
    session["status"] = r.session.status;
    session["has_platform_session"] = r.session.has_platform_session;
    session["server_revision"] = r.session.server_revision;
    session["sync_phase"] = r.session.sync_phase;
    session["unsynced_files"] = r.session.unsynced_files;
    nlohmann::ordered_json notes = nlohmann::ordered_json::array();
    for (const auto& note : r.recent_errors) notes.push_back(to_json(note));
    nlohmann::ordered_json j;
    j["app_version"] = r.app_version;
    j["os"] = r.os;
    j["arch"] = r.arch;
    j["platform_host"] = r.platform_host;
    j["session"] = std::move(session);
    j["file_count"] = r.file_count;
    j["event_count"] = r.event_count;
    j["recent_errors"] = std::move(notes);
    return j;
}

Diagnostics diagnostics() {
    Diagnostics r;
    // Uses platform_base, not request_base, so that an address refused for sending can still be
    // reported instead of making the report fail.
    r.platform_host = host_of(config::platform_base());
    if (const auto snapshot = session::session_snapshot()) {
        r.session.status = session::status_text(snapshot->status);
        r.session.has_platform_session = snapshot->platform_session_id.has_value();
        r.session.server_revision = snapshot->server_revision;
    } else {
        r.session.status = "unknown";
    }
    r.session.sync_phase = sync::phase_text(sync::phase());
    r.session.unsynced_files = sync::read_journal().dirty_paths.size();
    std::optional<std::filesystem::path> workspace;
    try {
        workspace = session::workspace_dir();
    } catch (const error::AppError&) {
        // No workspace: both counts stay 0.
    }
    if (workspace) {
        // A folder that could not be counted shows as 0 in the report, the same as an empty one.
        r.file_count = walk_files(*workspace).value_or(0);
        r.event_count = count_events(*workspace / ".quorin" / "events.jsonl");
    }
    r.app_version = build_info::APP_VERSION;
    r.os = build_info::OS;
    r.arch = build_info::ARCH;
    r.recent_errors = errors();
    return r;
}

std::optional<std::uint64_t> walk_files(const std::filesystem::path& folder) {
    std::set<FolderId> open;
    struct ::stat st {};
    // The starting folder goes into the set as well, so a link inside the tree that leads back to
    // it is not walked again.
    if (::stat(folder.c_str(), &st) == 0) open.insert({st.st_dev, st.st_ino});
    return walk(folder, open);
}

std::uint64_t count_events(const std::filesystem::path& log) {
    const auto text = sys::fs::try_read_file(log);
    // A log that cannot be read or is not valid UTF-8 counts as having no events.
    if (!text || !sys::utf8::is_valid_utf8(*text)) return 0;
    std::uint64_t count = 0;
    std::string_view rest{*text};
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        // Blank lines are skipped and a last line without a line break counts: "a\n\nb" gives 2.
        if (!text::trim(rest.substr(0, end)).empty()) ++count;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return count;
}

}  // namespace quorin::diagnostics
