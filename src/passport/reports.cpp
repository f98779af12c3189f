/*
 * Serves the reports of a Passport: fetching, questions, notes and comparisons through the
 * platform, and the link between a report and the project's copy on this computer. The platform
 * calls require a session, check the ids, build a request and go through send(), which gives a 404
 * its own meaning. On the local side local_folder decides which folder belongs to a report,
 * linked_file turns a cited path into a path inside it, and the file check and the editor both
 * build on that. Chosen folders live in report_folders.json, which is read and rewritten under one
 * mutex. Ids pass valid_uuid before they enter a path, a page address or a folder key.
 */
#include "passport/reports.hpp"

#include "core/config.hpp"
#include "core/durable_file.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "projects/collect.hpp"
#include "projects/collect_git.hpp"
#include "projects/projects.hpp"
#include "service/auth.hpp"
#include "service/platform.hpp"
#include "session/session.hpp"
#include "sys/digest.hpp"
#include "sys/folder.hpp"
#include "sys/fs.hpp"
#include "sys/opener.hpp"
#include "sys/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace quorin::reports {

namespace {

namespace stdfs = std::filesystem;
using error::AppError;
using error::Kind;

// Counts only turns that kept_history accepts, so skipped roles take no place.
constexpr std::size_t MAX_KEPT_TURNS = 6;
constexpr std::size_t MIN_QUESTION = 3;
// Measured in characters after trimming. The refusal in report_ask spells out 3 to 600, so the
// text must change along with either limit.
constexpr std::size_t MAX_QUESTION = 600;
constexpr std::size_t MAX_REASON = 1000;

// Callers pass an id that came from valid_uuid and a rest that begins with its own slash:
// "/report" yields the project's path followed by /report.
std::string project_path(const std::string& checked_id, std::string_view rest) {
    // A checked id is hexadecimal digits and dashes: nothing in it needs escaping.
    return fmt::format("/api/passport/projects/{}{}", checked_id, rest);
}

// The member `key` of an answer, null when it has none.
json::Value member(const json::Value& answer, const char* key) {
    // An answer that is not an object is treated like one without the key, so the caller gets null
    // and no error.
    if (answer.is_object())
        if (const auto it = answer.find(key); it != answer.end()) return *it;
    return nullptr;
}

// The body is attached before the request is handed to send(). The label ends up in error texts
// and has no effect on the request.
json::Value send_json(platform::Method method, const std::string& path, const json::Value& body, std::string_view label) {
    const platform::Platform client;
    auto request = client.authed(method, path);
    platform::attach_json(request, body);
    return send(request, label);
}

}  // namespace

// Lower case gives each id one spelling, which matters because it becomes part of the stored
// folder key and is compared exactly with the ids of past uploads. Malformed text is reported as a
// report that was not found.
std::string valid_uuid(std::string_view text) {
    if (!text::is_uuid_form(text)) throw AppError{Kind::NotFound, "that report"};
    return text::ascii_lower(text);
}

// Accepts "ev_" and exactly 16 lower-case hexadecimal digits, 19 characters in all, such as
// ev_0123456789abcdef. Unlike valid_uuid it does not convert upper case but refuses it.
std::string valid_finding_id(std::string_view text) {
    constexpr std::string_view prefix = "ev_";
    bool ok = text.size() == prefix.size() + 16 && text.starts_with(prefix);
    for (std::size_t i = prefix.size(); ok && i < text.size(); ++i)
        ok = (text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f');
    if (!ok) throw AppError{Kind::NotFound, "that finding"};
    return std::string{text};
}

// The role is taken as any text here; kept_history later drops turns whose role is neither user
// nor assistant.
AskTurn read_turn(const json::Value& value, const json::Document* document) {
    const auto o = document ? json::Object{value, "struct AskTurn", *document} : json::Object{value, "struct AskTurn"};
    return {o.text("role"), o.text("content")};
}

json::Value to_json(const AskTurn& turn) { return {{"role", turn.role}, {"content", turn.content}}; }

// Walks from the newest turn backwards until six are kept, then reverses them into their original
// order. Of eight turns whose seventh has another role, the walk takes 8, 6, 5, 4, 3 and 2, and
// the result is 2, 3, 4, 5, 6, 8.
std::vector<AskTurn> kept_history(const std::vector<AskTurn>& history) {
    std::vector<AskTurn> kept;
    for (auto it = history.rbegin(); it != history.rend() && kept.size() < MAX_KEPT_TURNS; ++it)
        if (it->role == "user" || it->role == "assistant") kept.push_back(*it);
    std::reverse(kept.begin(), kept.end());
    return kept;
}

// The common end of every platform call in this namespace. The label names the action in errors:
// "load report" gives "bad load report response" when the body cannot be read.
json::Value send(const sys::http::Request& request, std::string_view label) {
    const platform::Platform client;
    const auto response = client.send(request);
    // Before the status mapping, so that a report that is gone reads as not found.
    if (response.status == 404) throw AppError{Kind::NotFound, "this report in your Passport"};
    return platform::read_free_json(client.check(response, label), fmt::format("bad {} response", label));
}

// Returns the content of the answer's "report" member, or null when the answer has none.
json::Value report_project(const std::string& project_id) {
    auth::require_signed_in("sign in first, then open your report");
    const auto id = valid_uuid(project_id);
    const platform::Platform client;
    return member(send(client.authed(platform::Method::Get, project_path(id, "/report")), "load report"), "report");
}

// Session, id and question are checked in that order before the request is built, so a refused
// question costs no call to the platform.
json::Value report_ask(const std::string& project_id, const std::string& question, const std::vector<AskTurn>& history) {
    auth::require_signed_in("sign in first, then ask about your report");
    const auto id = valid_uuid(project_id);
    // Trimmed before counting, so padding cannot reach the minimum: "  hi  " counts as two
    // characters and is refused. The trimmed text is also what is sent.
    const auto asked = text::trim(question);
    const auto length = text::char_count(asked);
    if (length < MIN_QUESTION || length > MAX_QUESTION)
        throw AppError{Kind::Execution, "ask a question of 3 to 600 characters"};
    // Starts as an explicit array so that an empty history is sent as [] and not as null.
    json::Value turns = json::Value::array();
    for (const auto& turn : kept_history(history)) turns.push_back(to_json(turn));
    const json::Value body{{"history", std::move(turns)}, {"question", std::string{asked}}};
    return send_json(platform::Method::Post, project_path(id, "/ask"), body, "ask about this report");
}

// Checks everything it can locally before sending. The proposed interpretation is sent for every
// kind, as an empty string when nothing is left after trimming.
json::Value report_add_note(const std::string& project_id, const std::string& repo, const std::string& finding_id,
                            const std::string& kind, const std::string& reason, const std::string& proposed) {
    auth::require_signed_in("sign in first, then add a note");
    const auto id = valid_uuid(project_id);
    const auto finding = valid_finding_id(finding_id);
    if (kind != "context" && kind != "inaccurate" && kind != "correction")
        throw AppError{Kind::Execution, "choose context, inaccurate or a correction"};
    const auto why = text::trim(reason);
    // A reason of blanks only is empty after trimming and refused; 1000 characters still pass and
    // 1001 do not.
    if (why.empty() || text::char_count(why) > MAX_REASON)
        throw AppError{Kind::Execution, "write a note of up to 1000 characters"};
    const json::Value body{{"findingId", finding},
                           {"kind", kind},
                           {"projectId", id},
                           {"proposedInterpretation", std::string{text::trim(proposed)}},
                           {"reason", std::string{why}},
                           {"repo", std::string{text::trim(repo)}}};
    return send_json(platform::Method::Post, "/api/passport/corrections", body, "save note");
}

// Uses the same address as adding a note; the PATCH method and the "withdraw" action make the
// difference.
json::Value report_withdraw_note(const std::string& note_id) {
    auth::require_signed_in("sign in first, then edit your notes");
    const auto id = valid_uuid(note_id);
    return send_json(platform::Method::Patch, "/api/passport/corrections", {{"action", "withdraw"}, {"id", id}},
                     "withdraw note");
}

// Both ids are checked, the second because it goes into the query string unescaped. Returns the
// "compare" member, or null.
json::Value report_compare(const std::string& project_id, const std::string& other_id) {
    auth::require_signed_in("sign in first, then compare versions");
    const auto id = valid_uuid(project_id);
    const auto other = valid_uuid(other_id);
    const platform::Platform client;
    const auto request = client.authed(platform::Method::Get, project_path(id, fmt::format("/compare?with={}", other)));
    return member(send(request, "compare versions"), "compare");
}

// --- the project's copy on this computer ---------------------------------------------

namespace {

// Held around every load, change and write of report_folders.json (never while the
// picker is open), so that a pick and a forget at the same moment keep both changes.
std::mutex g_folders_mutex;

std::optional<LocalFolder> with_existence(std::string folder, FolderSource source) {
    // Looked up on every call and not stored, so a folder that was moved or deleted is still
    // returned, with exists false. It has to be computed before the next line moves the string
    // away.
    const bool exists = collect::resolve_root(stdfs::path{folder}).root.has_value();
    return LocalFolder{std::move(folder), source, exists};
}

// Keys in byte order, two-space indent, no final newline.
void save_folders(const stdfs::path& path, const std::map<std::string, std::string>& folders) {
    json::Ordered out = json::Ordered::object();
    for (const auto& [key, folder] : folders) out[key] = folder;
    durable_file::write(path, json::dump_pretty(out));
}

}  // namespace

json::Ordered to_json(const LocalFolder& folder) {
    json::Ordered out = json::Ordered::object();
    out["folder"] = folder.folder;
    out["source"] = folder.source == FolderSource::Connected ? "connected" : "chosen";
    out["exists"] = folder.exists;
    return out;
}

// Joins platform, user and project, so that another account or another platform on the same
// computer does not pick up this choice. Trailing slashes are dropped so that both spellings of
// the base find the same entry. Without a current user the middle part is empty.
std::string folder_key(const std::string& checked_project_id) {
    auto base = config::platform_base();
    while (!base.empty() && base.back() == '/') base.pop_back();
    return fmt::format("{}|{}|{}", base, auth::current_user_id().value_or(""), checked_project_id);
}

// Throws NoSession when there is no application data folder. Picking and forgetting let that
// through, while local_folder takes it as no chosen folder.
stdfs::path folders_path() {
    const auto app_data = session::app_data();
    if (!app_data) throw AppError{Kind::NoSession};
    return *app_data / "reports" / "report_folders.json";
}

// A missing file, text that does not parse, a value that is not an object and any entry that is
// not a string all give an empty map. The entries are taken together or not at all.
std::map<std::string, std::string> load_folders(const stdfs::path& path) {
    const auto text = sys::fs::try_read_file(path);
    if (!text) return {};
    std::map<std::string, std::string> folders;
    try {
        const auto value = json::parse_free(*text);
        if (!value.is_object()) return {};
        for (const auto& [key, folder] : value.items()) {
            if (!folder.is_string()) return {};
            folders.emplace(key, folder.get<std::string>());
        }
    } catch (const json::ReadError&) {
        return {};
    }
    return folders;
}

// A folder from the linked projects wins over one the candidate chose, and the first matching link
// is taken. The stored choice is consulted only when no link matches.
std::optional<LocalFolder> local_folder(const std::string& project_id) {
    const auto id = valid_uuid(project_id);
    std::vector<projects::ProjectLinkView> links;
    try {
        links = projects::projects_links();
    } catch (const std::exception&) {
        // A store that cannot be read ties no report to a linked project.
    }
    for (const auto& view : links) {
        const auto& link = view.link;
        // Both the last upload and the history are searched, so a report from an earlier upload
        // still finds its folder after newer ones.
        const bool last = link.last_upload && link.last_upload->project_id == id;
        const bool earlier = std::any_of(link.history.begin(), link.history.end(),
                                         [&id](const projects::UploadRecord& r) { return r.project_id == id; });
        if (last || earlier) return with_existence(link.folder, FolderSource::Connected);
    }
    stdfs::path path;
    // Without a place for the store there can be no chosen folder, so this read answers with
    // nothing where a change would fail.
    try {
        path = folders_path();
    } catch (const AppError&) {
        return std::nullopt;
    }
    std::map<std::string, std::string> folders;
    {
        // Held for the load alone; looking at the folder on disk happens after the lock is
        // released.
        std::lock_guard lock{g_folders_mutex};
        folders = load_folders(path);
    }
    const auto found = folders.find(folder_key(id));
    if (found == folders.end()) return std::nullopt;
    return with_existence(found->second, FolderSource::Chosen);
}

// The picked folder is resolved before anything is stored, so a refused folder leaves the earlier
// choice in place.
std::optional<LocalFolder> report_pick_folder(const std::string& project_id) {
    const auto id = valid_uuid(project_id);
    const auto chosen = projects::pick_folder(PICK_FOLDER_TITLE);
    // Closing the picker changes nothing. The answer is then empty even if a folder was stored
    // before.
    if (!chosen) return std::nullopt;
    const auto checked = collect::resolve_root(stdfs::path{*chosen});
    if (!checked.root) throw AppError{Kind::Execution, checked.refusal};
    const auto path = folders_path();
    {
        std::lock_guard lock{g_folders_mutex};
        auto folders = load_folders(path);
        // Stores the resolved root, not the text the picker returned, and replaces an earlier
        // choice for the same key.
        folders[folder_key(id)] = collect::display_path(*checked.root);
        save_folders(path, folders);
    }
    // Must stay outside the block above: local_folder locks the same mutex, which is not
    // recursive. The answer can differ from the folder just picked, because a connected folder
    // takes precedence.
    return local_folder(id);
}

// Removes only the chosen folder of the current platform, user and project. A folder known from a
// linked project is not touched and is returned again.
std::optional<LocalFolder> report_forget_folder(const std::string& project_id) {
    const auto id = valid_uuid(project_id);
    const auto path = folders_path();
    {
        std::lock_guard lock{g_folders_mutex};
        auto folders = load_folders(path);
        // The file is rewritten only if an entry was removed, so forgetting twice does not write
        // twice.
        if (folders.erase(folder_key(id)) > 0) save_folders(path, folders);
    }
    return local_folder(id);
}

// --- cited evidence ------------------------------------------------------------------

namespace {

// A limit in bytes, not characters.
constexpr std::size_t MAX_CITED_PATH = 400;
// 8 MiB, that is 8,388,608 bytes.
constexpr std::size_t MAX_COMPARED = 8u * 1024 * 1024;

// The error_code overload makes a missing or unreadable path count as no file where the other
// would throw. Links are followed.
bool is_file(const stdfs::path& path) {
    std::error_code ec;
    return stdfs::is_regular_file(path, ec);
}

bool equal_hex(std::string_view a, std::string_view b) { return text::equal_ignoring_ascii_case(a, b); }

// Only a CR directly before an LF is dropped: "a\r\nb\rc" becomes "a\nb\rc", and a CR at the very
// end stays.
std::string without_cr_before_lf(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) out.push_back(bytes[i]);
    return out;
}

}  // namespace

// Empty when the project has no folder here; throws when the folder is gone or the path could
// leave it. The returned path need not exist, so callers test it with is_file.
std::optional<stdfs::path> linked_file(const std::string& project_id, std::string_view cited_path) {
    const auto folder = local_folder(project_id);
    if (!folder) return std::nullopt;
    const auto checked = collect::resolve_root(stdfs::path{folder->folder});
    if (!checked.root) throw AppError{Kind::NotFound, fmt::format("the project folder {}", folder->folder)};
    const auto& root = *checked.root;
    // Refuses forms that would not stay relative to the root: a leading separator of either kind,
    // a colon, which can name a drive on Windows, and a NUL, which would end the path early in
    // system calls.
    if (cited_path.empty() || cited_path.size() > MAX_CITED_PATH || cited_path.front() == '/' ||
        cited_path.front() == '\\' || cited_path.find(':') != std::string_view::npos ||
        cited_path.find('\0') != std::string_view::npos)
        throw AppError{Kind::PathEscape};
    auto joined = root;
    std::size_t start = 0;
    // Splits at both separators, so "..\\x" is recognised on every platform. "src//./a.cpp" loses
    // its empty and "." segments and becomes src/a.cpp under the root, while "a/../b" is refused
    // although it would stay inside.
    while (start <= cited_path.size()) {
        const auto end = cited_path.find_first_of("/\\", start);
        const auto segment = cited_path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (segment == "..") throw AppError{Kind::PathEscape};
        if (!segment.empty() && segment != ".") joined /= std::string{segment};
        // Needed before the next line, where npos + 1 would wrap to 0 and start the walk again.
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // A link inside the copy may not lead to a file outside it.
    if (is_file(joined) && !collect::is_under(stdfs::canonical(joined), root)) throw AppError{Kind::PathEscape};
    return joined;
}

json::Ordered to_json(const LocalCheck& check) {
    // Indexed by the numeric value of the state, so the order of these names must follow the order
    // of LocalState.
    static constexpr const char* STATES[] = {"no_folder", "missing_file", "same_snapshot", "lines_match", "older_snapshot"};
    json::Ordered out = json::Ordered::object();
    out["state"] = STATES[static_cast<int>(check.state)];
    out["detail"] = check.detail;
    out["localLinesSha256"] = json::or_null(check.local_lines_sha256);
    out["fileMatchesSnapshot"] = json::or_null(check.file_matches_snapshot);
    return out;
}

std::optional<std::string> lines_sha256(std::string_view text, std::uint64_t start, std::uint64_t end) {
    if (start == 0 || end < start) return std::nullopt;
    std::vector<std::string_view> lines;
    for (std::size_t from = 0;;) {
        const auto cut = text.find('\n', from);
        auto line = text.substr(from, cut == std::string_view::npos ? std::string_view::npos : cut - from);
        // Dropping the CR gives a copy with CRLF line endings the same hash as one with LF.
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        // Ends after the piece that follows the last LF has been added, so "a\n" counts as two
        // lines, the second empty, and empty text counts as one.
        if (cut == std::string_view::npos) break;
        from = cut + 1;
    }
    // A range past the end gives no hash, not a hash of the part that exists. This also keeps the
    // index below within the vector.
    if (lines.size() < end) return std::nullopt;
    std::string joined;
    for (auto i = start; i <= end; ++i) {
        if (i > start) joined += '\n';
        joined += lines[i - 1];
    }
    return sys::digest::sha256_hex(joined);
}

std::string git_blob_sha(std::string_view bytes) { return collect::blob_oid(bytes, collect::ObjectFormat::Sha1); }

// Weighs two signs: the blob id for the whole file and the hash of the cited lines. A matching
// file settles the state by itself; the lines count only when the file differs or no blob id was
// given.
LocalCheck classify(std::string_view bytes, std::uint64_t start, std::uint64_t end, std::string_view cited_sha256,
                    const std::optional<std::string>& file_blob_sha) {
    LocalCheck check;
    // The lines are hashed over text in which invalid UTF-8 has been replaced, while the blob id
    // further down is computed from the raw bytes.
    check.local_lines_sha256 = lines_sha256(sys::utf8::replace_invalid(bytes), start, end);
    // A range the local file does not have yields no hash and therefore counts as not matching,
    // which leads to the older-snapshot answer.
    const bool lines_match = check.local_lines_sha256 && equal_hex(*check.local_lines_sha256, cited_sha256);
    const auto older = fmt::format(
        "This finding refers to an older snapshot. Your local file differs at lines {}-{}, so the editor may open on "
        "different code. The report itself is unchanged.",
        start, end);
    // An empty blob id is treated like none. The file comparison is then left unset and written as
    // null, which differs from false.
    if (file_blob_sha && !file_blob_sha->empty()) {
        // The raw bytes are tried first, then the bytes with CRLF turned into LF, since Git can
        // check out a file with CRLF whose stored blob has LF.
        const bool file_matches = equal_hex(git_blob_sha(bytes), *file_blob_sha) ||
                                  equal_hex(git_blob_sha(without_cr_before_lf(bytes)), *file_blob_sha);
        check.file_matches_snapshot = file_matches;
        if (file_matches) {
            check.state = LocalState::SameSnapshot;
            check.detail = "Your local file is identical to the snapshot this report was built on.";
        } else if (lines_match) {
            check.state = LocalState::LinesMatch;
            check.detail = "The cited lines match the snapshot. Other parts of the file have changed since it was analyzed.";
        } else {
            check.state = LocalState::OlderSnapshot;
            check.detail = older;
        }
        return check;
    }
    // Without a blob id the most that can be said is that the lines match; SameSnapshot is not
    // reachable here.
    check.state = lines_match ? LocalState::LinesMatch : LocalState::OlderSnapshot;
    check.detail = lines_match ? "The cited lines match the snapshot this report was built on." : older;
    return check;
}

// A project without a folder and a file that is not there are ordinary answers with their own
// state. A path that leaves the folder, a folder that no longer resolves and a file over the limit
// are errors.
LocalCheck report_check_local(const std::string& project_id, const std::string& path, std::uint64_t start_line,
                              std::uint64_t end_line, const std::string& cited_sha256,
                              const std::optional<std::string>& file_blob_sha) {
    const auto file = linked_file(project_id, path);
    if (!file)
        return {LocalState::NoFolder, "Choose your copy of this project on this computer to compare and open cited files.",
                std::nullopt, std::nullopt};
    // Built once for two exits: the file is absent now, or it can no longer be read as a regular
    // file a moment later.
    const LocalCheck missing{
        LocalState::MissingFile,
        fmt::format("{} is not in your copy of the project. It may have been moved or deleted since the snapshot.", path),
        std::nullopt, std::nullopt};
    if (!is_file(*file)) return missing;
    // Read through a descriptor that is checked to be a regular file and never waited
    // on, at most one byte past the limit: a file swapped for a pipe, or grown since it
    // was looked at, can neither hang this thread nor pass the limit.
    const auto canonical = stdfs::canonical(*file);
    const auto bytes =
        sys::folder::read_regular_below(canonical.parent_path(), {canonical.filename().string()}, MAX_COMPARED + 1);
    if (!bytes) return missing;
    // The extra byte in the read makes this visible: a file of exactly 8,388,608 bytes is
    // compared, and a longer one arrives with 8,388,609 and is refused.
    if (bytes->size() > MAX_COMPARED) throw AppError{Kind::Execution, "that file is too large to compare"};
    return classify(*bytes, start_line, end_line, cited_sha256, file_blob_sha);
}

// --- editor and web pages ------------------------------------------------------------

void report_open_in_editor(const std::string& project_id, const std::string& editor, const std::string& path,
                           std::uint64_t line) {
    // The caller's text only selects one of two fixed program names and is never run itself.
    const char* program = editor == "vscode" ? "code" : editor == "cursor" ? "cursor" : nullptr;
    if (!program) throw AppError{Kind::Execution, "unknown editor"};
    const auto file = linked_file(project_id, path);
    if (!file) throw AppError{Kind::NotFound, "a folder for this project on this computer"};
    if (!is_file(*file)) throw AppError{Kind::NotFound, fmt::format("{} in the project folder", path)};
    // The -g option takes path:line. Lines count from 1 there, so a 0 is raised to 1.
    projects::start_editor(program, {"-g", fmt::format("{}:{}", collect::display_path(*file), std::max<std::uint64_t>(line, 1))});
}

// Builds the address from the configured base, a fixed path and a checked id. A project or attempt
// without an id falls through to the same refusal as an unknown target; the preview ignores any id
// it is given.
void report_open_web(const std::string& target, const std::optional<std::string>& id) {
    auto base = config::platform_base();
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::string url;
    if (target == "profile_preview") {
        url = base + "/app/candidate/work-record/preview";
    } else if ((target == "project" || target == "attempt") && id) {
        // An attempt's id goes through the same check, so a malformed one is also reported as a
        // report that was not found.
        const auto checked = valid_uuid(*id);
        url = target == "project" ? fmt::format("{}/app/candidate/projects/{}", base, checked)
                                  : fmt::format("{}/assess/{}", base, checked);
    } else {
        throw AppError{Kind::Execution, "unknown page"};
    }
    try {
        // Reached only with a complete address. A runtime_error from the opener is given the
        // context of the web page and passed on as an AppError.
        sys::opener::open_url(url);
    } catch (const std::runtime_error& e) {
        throw AppError{Kind::Execution, fmt::format("could not open Quorin on the web: {}", e.what())};
    }
}

}  // namespace quorin::reports
