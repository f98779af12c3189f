/*
 * Keeps a local JSON record for each attempt and carries out the task commands against the
 * platform. A command first puts its id through valid_attempt_id, since the checked lower-case
 * form names the state file, the lock and the request path. Most requests go through exchange,
 * which maps transport failures to AppError, and many answers come back through detail, which
 * joins the platform's view to the local record. Preparing a workspace holds the preparation lock
 * while it downloads, unpacks and saves. The state paths and lock tables are shared by the
 * process, and init must run before paths are asked for.
 */
#include "eng/eng.hpp"

#include "core/durable_file.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "eng/eng_drafts.hpp"
#include "sys/digest.hpp"
#include "sys/fs.hpp"
#include "sys/opener.hpp"
#include "sys/random.hpp"
#include "sys/time.hpp"

#include <algorithm>
#include <memory>

namespace quorin::eng {

namespace {

namespace stdfs = std::filesystem;
using error::AppError;
using error::Kind;

std::mutex g_mutex;
std::optional<stdfs::path> g_state_dir;   // set once, guarded by g_mutex
std::optional<stdfs::path> g_workspaces;  // set once, guarded by g_mutex

// One mutex per attempt for its record, one for its preparations, and one per other
// state file that several commands change. Entries stay for the run: a run touches
// few attempts.
std::mutex g_locks_mutex;
std::map<std::string, std::unique_ptr<std::mutex>> g_record_locks;   // guarded by g_locks_mutex
std::map<std::string, std::unique_ptr<std::mutex>> g_prepare_locks;  // guarded by g_locks_mutex
std::map<std::string, std::unique_ptr<std::mutex>> g_file_locks;     // by state file name; guarded by g_locks_mutex

// The table mutex is held only for the lookup; the caller locks the returned mutex afterwards. The
// reference stays good because entries are never erased and each mutex sits behind its own
// pointer.
std::mutex& lock_in(std::map<std::string, std::unique_ptr<std::mutex>>& locks, const std::string& id) {
    std::lock_guard lock{g_locks_mutex};
    auto& slot = locks[id];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

// The components that make a path what it is: repeated and trailing "/" and "."
// after the first component do not count; ".." does, and no link is resolved.
std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> out;
    if (!path.empty() && path.front() == '/') out.emplace_back("/");
    std::size_t start = 0;
    // Runs once more when the path ends in "/", giving an empty part that is dropped. "/a//./b/"
    // becomes "/", "a", "b", while "./a" keeps its leading "." and so differs from "a".
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const auto part = path.substr(start, end - start);
        if (!part.empty() && (part != "." || out.empty())) out.emplace_back(part);
        start = end + 1;
    }
    return out;
}

constexpr const char* SETUP_CODE_TEXT = "paste the line the setup check printed, starting with \"Setup code:\"";
constexpr const char* REDEEM_CODE_TEXT = "Enter the code exactly as the employer sent it, for example QRN-ABCD-2345.";
constexpr const char* OPEN_CODE_TEXT = "Paste the open code from the website.";
constexpr const char* NO_STARTER_HASH = "the platform did not send a hash for the starter, so it was not used";
constexpr const char* STARTER_TOO_LARGE = "the starter download is larger than expected";


// The starter as it arrived, with the hash of its bytes taken while they came in.
struct Starter {
    std::string bytes;
    std::string announced_hash;
    std::string sha256;
};

// The hash header's value when it can be used: visible ASCII and tabs only.
std::optional<std::string> announced_hash(const sys::http::Response& head) {
    auto value = head.header("x-content-sha256");
    if (!value) return std::nullopt;
    for (const char c : *value)
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
    return value;
}

// Headers are tested before the body is accepted, the body is hashed piece by piece as it arrives,
// and the status is checked last. The announced and the computed hash both go back to the caller,
// which hands them to eng_package; they are not compared here.
Starter download_starter(const std::string& id) {
    const platform::Platform client;
    auto request = client.authed(platform::Method::Get, attempt_path(id, "/starter"));
    // Bounds the body itself, which matters when the length header is missing or does not match
    // what is sent.
    request.max_body = eng_package::MAX_STARTER_BYTES;
    std::optional<AppError> refused;
    request.on_headers = [&refused](const sys::http::Response& head) {
        // A refusal keeps its body for the status check; an answer to use is tested first.
        if (!head.ok()) return true;
        if (!announced_hash(head)) {
            refused = AppError{Kind::Integrity, NO_STARTER_HASH};
            return false;
        }
        const auto length = head.header("content-length");
        // An absent or non-numeric length is let through, as max_body still applies.
        const bool digits = length && !length->empty() && length->find_first_not_of("0123456789") == std::string::npos;
        // The digit count is tested first so that std::stoull cannot overflow: the largest
        // 19-digit number, 9999999999999999999, still fits in 64 bits, while 20 digits might not.
        if (digits && (length->size() > 19 || std::stoull(*length) > eng_package::MAX_STARTER_BYTES)) {
            refused = AppError{Kind::Integrity, STARTER_TOO_LARGE};
            return false;
        }
        return true;
    };
    sys::digest::Sha256 hash;
    request.on_body = [&hash](std::string_view piece) { hash.update(piece); };
    sys::http::Response response;
    try {
        response = sys::http::send(request);
    } catch (const sys::http::Error& e) {
        // The reason recorded by on_headers comes first, otherwise the user would see a general
        // transport error in place of the missing hash or the excessive size.
        if (refused) throw *refused;
        if (e.stage() == sys::http::Stage::BeforeHeaders) throw reach(e);
        // The size limit is recognised by its message text, so this must stay ahead of the general
        // interruption error.
        if (std::string_view{e.what()} == sys::http::TOO_LARGE) throw AppError{Kind::Integrity, STARTER_TOO_LARGE};
        throw AppError{Kind::Platform, fmt::format("starter download interrupted: {}", e.what())};
    }
    response = client.check(std::move(response), "download starter");
    // Read again because on_headers kept only its verdict, not the value.
    const auto announced = announced_hash(response);
    if (!announced) throw AppError{Kind::Integrity, NO_STARTER_HASH};
    return Starter{std::move(response.body), *announced, hash.hex_digest()};
}

// A folder that holds something: the candidate's work, which a preparation never touches.
bool holds_files(const stdfs::path& folder) {
    std::error_code ec;
    // symlink_status does not follow links, so a link standing at this path is not taken for a
    // folder of work.
    if (!stdfs::is_directory(stdfs::symlink_status(folder, ec))) return false;
    return stdfs::directory_iterator{folder, ec} != stdfs::directory_iterator{};
}

// Written without a flush: the record is cheap to rebuild and written often.
void write_local(const stdfs::path& target, const EngLocalState& record) {
    durable_file::write(target, json::dump_pretty(to_json(record)), sys::fs::Flush::No);
}

}  // namespace

void init(const stdfs::path& app_data, const std::optional<stdfs::path>& documents) {
    std::lock_guard lock{g_mutex};
    // The two paths are tested separately, and a later call leaves whatever is already set.
    // Without a documents folder, projects go under the application data instead.
    if (!g_workspaces) g_workspaces = documents ? *documents / "Quorin" : app_data / "eng-workspaces";
    if (!g_state_dir) g_state_dir = app_data / "eng";
}

std::optional<stdfs::path> state_dir() {
    std::lock_guard lock{g_mutex};
    return g_state_dir;
}

std::optional<stdfs::path> workspaces() {
    std::lock_guard lock{g_mutex};
    return g_workspaces;
}

// Does not check the id, which becomes part of a file name: callers pass one that valid_attempt_id
// has answered. Id "X" with "drafts.json" gives "X.drafts.json" in the state folder.
stdfs::path state_file(std::string_view attempt_id, std::string_view extension) {
    const auto dir = state_dir();
    if (!dir) throw AppError{Kind::NoSession};
    return *dir / fmt::format("{}.{}", attempt_id, extension);
}

void set_aside(const stdfs::path& path) {
    // A file set aside earlier is never replaced either.
    for (int n = 1;; ++n) {
        auto aside = path;
        aside += n == 1 ? std::string{".damaged"} : fmt::format(".damaged.{}", n);
        try {
            // The rename itself refuses a taken name, so there is no gap between testing for a
            // free name and using it. A file "a.json" tries "a.json.damaged", then
            // "a.json.damaged.2", and gives up with an Io error once the thousandth name is taken
            // too.
            sys::fs::rename_no_replace(path, aside);
            return;
        } catch (const stdfs::filesystem_error& e) {
            if (e.code() != std::errc::file_exists || n >= 1'000) throw AppError{Kind::Io, e.code().message()};
        }
    }
}

std::string now_iso() { return sys::time::rfc3339(sys::time::now()); }

std::string valid_attempt_id(std::string_view text) {
    const auto id = text::trim(text);
    if (!text::is_uuid_form(id)) throw AppError{Kind::NotFound, "engineering task"};
    // Lower case gives one spelling per id; without it, two spellings of one attempt could use
    // different lock entries and state files. Invitation ids pass through this check as well.
    return text::ascii_lower(id);
}

stdfs::path planned_project_dir(std::string_view attempt_id, std::string_view starter_root) {
    if (!eng_package::is_safe_segment(starter_root)) throw AppError{Kind::Integrity, "the starter folder name is not valid"};
    const auto root = workspaces();
    if (!root) throw AppError{Kind::NoSession};
    // Only a checked id names a folder: a short or odd stored id is refused, not cut.
    const auto id = valid_attempt_id(attempt_id);
    // An id starting "1a2b3c4d-" with root "shop" gives "engineering-1a2b3c4d/shop" under the
    // workspaces root. The root was checked above as a single safe segment, so it cannot add
    // levels or climb out.
    return *root / ("engineering-" + id.substr(0, 8)) / std::string{starter_root};
}

stdfs::path local_project_dir(const EngLocalState& record) {
    auto planned = planned_project_dir(record.attempt_id, record.starter_root);
    // Compared as the text the record was made with; the folder used is the planned one.
    if (components(record.project_dir) != components(sys::fs::display_path(planned))) throw AppError{Kind::PathEscape};
    return planned;
}

// Takes no record lock, which lets update_local call it while holding one. `attempt_id` must be in
// canonical lower case, because it is compared with the canonical form of the id inside the
// record.
std::optional<EngLocalState> load_local(const std::string& attempt_id) {
    const auto path = state_file(attempt_id, "json");
    std::string text;
    try {
        text = sys::fs::read_file(path);
    } catch (const stdfs::filesystem_error& e) {
        // Only a missing file means "no record". Other read failures are thrown, so that a file
        // which exists but cannot be read is not mistaken for an attempt never prepared.
        if (e.code() == std::errc::no_such_file_or_directory) return std::nullopt;
        throw AppError{Kind::Io, e.code().message()};
    }
    if (!text::is_valid_utf8(text)) throw AppError{Kind::Io, "stream did not contain valid UTF-8"};
    EngLocalState record;
    try {
        record = read_json<EngLocalState>(text);
    } catch (const json::ReadError&) {
        // Text that does not parse as a record counts as none, which lets eng_prepare_workspace
        // build a new one.
        return std::nullopt;
    }
    // A record filed under another attempt's name is damaged: it names no folder.
    try {
        if (valid_attempt_id(record.attempt_id) != attempt_id) return std::nullopt;
    } catch (const AppError&) {
        return std::nullopt;
    }
    return record;
}

EngLocalState require_local(const std::string& attempt_id) {
    auto record = load_local(attempt_id);
    if (!record) throw AppError{Kind::NotFound, "the project folder for this task (download the starter first)"};
    return std::move(*record);
}

// Writes the given copy whole, so a field changed on disk since that copy was loaded is lost. Use
// update_local to change part of an existing record.
void save_local(const EngLocalState& record) {
    const auto id = valid_attempt_id(record.attempt_id);
    const auto target = state_file(id, "json");
    std::lock_guard lock{lock_in(g_record_locks, id)};
    write_local(target, record);
}

std::optional<EngLocalState> update_local(const std::string& attempt_id,
                                          const std::function<void(EngLocalState&)>& change) {
    const auto target = state_file(attempt_id, "json");
    // The lock covers load, change and write, so two updates cannot both start from the same old
    // record. The id must be canonical to share the mutex save_local uses. `change` must not call
    // save_local or update_local for this attempt: the mutex is not recursive.
    std::lock_guard lock{lock_in(g_record_locks, attempt_id)};
    auto record = load_local(attempt_id);
    if (!record) return std::nullopt;
    change(*record);
    write_local(target, *record);
    return record;
}

// The caller owns the returned lock, and dropping the result releases it at once. It is a
// different mutex from the record lock, so save_local can be called while it is held.
std::unique_lock<std::mutex> lock_preparation(const std::string& attempt_id) {
    return std::unique_lock{lock_in(g_prepare_locks, attempt_id)};
}

std::unique_lock<std::mutex> lock_state_file(const std::string& attempt_id, std::string_view extension) {
    // The key matches the state file's name, so "outbox.json" and "drafts.json" of one attempt do
    // not block each other.
    return std::unique_lock{lock_in(g_file_locks, fmt::format("{}.{}", attempt_id, extension))};
}

std::map<std::string, std::string> starter_map(const EngLocalState& record) {
    std::map<std::string, std::string> out;
    // insert_or_assign, not insert, is what lets a later entry replace an earlier one for the same
    // path.
    for (const auto& f : record.starter_files) out.insert_or_assign(f.path, f.sha256);
    return out;
}

EngAttemptDetail detail(EngView view) {
    // The id, the planned folder and the record are all worked out before the return, because the
    // view is moved into the result first and its fields must not be read after that.
    const auto id = valid_attempt_id(view.attempt.id);
    const auto planned = planned_project_dir(id, view.scenario.starter_root);
    auto local = load_local(id);
    return EngAttemptDetail{std::move(view), std::move(local), sys::fs::display_path(planned), "macos"};
}

void open_workspace(std::string_view attempt_id) {
    const auto id = valid_attempt_id(attempt_id);
    // Refuses an attempt without a record, and one whose recorded folder is not the planned one,
    // before the disk is looked at.
    const auto folder = local_project_dir(require_local(id));
    std::error_code ec;
    if (!stdfs::is_directory(folder, ec)) throw AppError{Kind::NotFound, "the project folder for this task"};
    // The path goes to the opener as one value; nothing is parsed by a shell.
    try {
        sys::opener::open_path(sys::fs::display_path(folder));
    } catch (const std::runtime_error& e) {
        throw AppError{Kind::Io, fmt::format("could not open the folder: {}", e.what())};
    }
}

std::string attempt_path(const std::string& id, std::string_view rest) {
    return fmt::format("/api/eng/attempts/{}{}", id, rest);
}

AppError reach(const sys::http::Error& e) {
    return AppError{Kind::Platform, fmt::format("could not reach Quorin: {}", e.what())};
}

AppError unexpected_response(std::string_view label, std::string_view description) {
    return AppError{Kind::Platform, fmt::format("{}: unexpected response ({})", label, description)};
}

// Errors fall into two groups: a failure before any headers reads as not reaching the platform, a
// later one as an unexpected response under `label`. A null `body` sends neither content nor a
// content type.
std::string exchange(platform::Method method, const std::string& path, const json::Ordered* body,
                     std::string_view label, std::optional<std::chrono::seconds> limit) {
    const platform::Platform client;
    auto request = client.authed(method, path);
    if (body) {
        request.body = json::dump(*body);
        request.headers.push_back({"Content-Type", "application/json"});
    }
    if (limit) request.timeout = *limit;
    sys::http::Response response;
    try {
        response = sys::http::send(request);
    } catch (const sys::http::Error& e) {
        if (e.stage() == sys::http::Stage::BeforeHeaders) throw reach(e);
        throw unexpected_response(label, e.what());
    }
    // The status is judged only here, so callers that must treat one status specially, such as
    // eng_list_tasks and eng_save_draft, send their requests themselves.
    return client.check(std::move(response), label).body;
}

EngView fetch_view(const std::string& attempt_id) {
    return get_json<ViewEnvelope>(attempt_path(attempt_id), "load task").view;
}

EngAttemptDetail eng_open_attempt(std::string_view attempt_id) {
    return detail(fetch_view(valid_attempt_id(attempt_id)));
}

EngAttemptDetail eng_start(std::string_view attempt_id) {
    const auto id = valid_attempt_id(attempt_id);
    // The action has no arguments, yet an empty JSON object is sent, because post_json always
    // sends a JSON body.
    return detail(post_json<ViewEnvelope>(attempt_path(id, "/start"), json::Ordered::object(), "start task", 30).view);
}

EngAttemptDetail eng_record_consent(std::string_view attempt_id) {
    const auto id = valid_attempt_id(attempt_id);
    return detail(
        post_json<ViewEnvelope>(attempt_path(id, "/consent"), json::Ordered::object(), "record consent", 30).view);
}

EngAttemptDetail eng_confirm_setup(std::string_view attempt_id, std::string_view code) {
    const auto id = valid_attempt_id(attempt_id);
    const auto trimmed = text::trim(code);
    // Counted in characters after trimming, not bytes, so accented letters do not use up the limit
    // faster. White space alone has length 0 and is refused without a request.
    const auto length = text::char_count(trimmed);
    if (length < 1 || length > 200) throw AppError{Kind::Execution, SETUP_CODE_TEXT};
    json::Ordered body;
    body["code"] = std::string{trimmed};
    return detail(post_json<ViewEnvelope>(attempt_path(id, "/preflight"), body, "confirm setup", 30).view);
}

std::optional<std::string> eng_acknowledge_update(std::string_view attempt_id) {
    const auto id = valid_attempt_id(attempt_id);
    return post_json<AckEnvelope>(attempt_path(id, "/acknowledge-update"), json::Ordered::object(),
                                  "acknowledge update", 30)
        .acknowledged_at;
}

std::vector<EngMessage> eng_send_message(std::string_view attempt_id, std::string_view body) {
    const auto id = valid_attempt_id(attempt_id);
    const auto trimmed = text::trim(body);
    const auto length = text::char_count(trimmed);
    if (length < 1 || length > 4'000) throw AppError{Kind::Execution, "messages must be between 1 and 4,000 characters"};
    // A new id is made on each call, so sending the same text again carries a different one.
    // Removing the four dashes from the 36-character UUID leaves 32, and the leading "d" makes 33.
    auto client_msg_id = "d" + sys::random::uuid_v4();
    client_msg_id.erase(std::remove(client_msg_id.begin(), client_msg_id.end(), '-'), client_msg_id.end());
    json::Ordered request;
    request["body"] = std::string{trimmed};
    request["clientMsgId"] = client_msg_id;
    // Allows 90 seconds, where the other task posts here allow 30.
    return post_json<MessagesEnvelope>(attempt_path(id, "/messages"), request, "send message", 90).messages;
}

EngTaskList eng_list_tasks() {
    const platform::Platform client;
    const auto request = client.authed(platform::Method::Get, "/api/eng/attempts");
    sys::http::Response response;
    try {
        response = sys::http::send(request);
    } catch (const sys::http::Error& e) {
        if (e.stage() == sys::http::Stage::BeforeHeaders) throw reach(e);
        throw AppError{Kind::Platform, fmt::format("engineering tasks: unexpected response ({})", e.what())};
    }
    // An older server without the task list: said plainly, and no renewal for it.
    if (response.status == 404)
        throw AppError{Kind::Platform,
                       "this Quorin server does not list engineering tasks yet (GET /api/eng/attempts is missing)"};
    response = client.check(std::move(response), "list engineering tasks");
    try {
        return read_json<EngTaskList>(response.body);
    } catch (const json::ReadError&) {
        throw AppError{Kind::Platform, fmt::format("engineering tasks: unexpected response ({})", sys::http::DECODE_ERROR)};
    }
}

EngRedeemOutcome eng_redeem_code(std::string_view code) {
    const auto trimmed = text::trim(code);
    // Inner spaces, "-" and "_" are accepted, and letters may be in either case; the code is sent
    // as typed apart from the trimming. Counting bytes is enough because the accepted characters
    // are all ASCII.
    const bool shaped = !trimmed.empty() && trimmed.size() <= 64 && std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
               c == '_';
    });
    if (!shaped) throw AppError{Kind::Platform, REDEEM_CODE_TEXT};
    json::Ordered body;
    body["code"] = std::string{trimmed};
    auto outcome = post_json<EngRedeemOutcome>("/api/eng/assignments/redeem", body, "redeem assignment code", 30);
    // Ids in the answer get the same check as ids from the interface, so a malformed one fails
    // here rather than later as a path or file name.
    outcome.attempt_id = valid_attempt_id(outcome.attempt_id);
    outcome.invitation_id = valid_attempt_id(outcome.invitation_id);
    // Reduces the kind to two values: anything other than exactly "authored", an empty string
    // included, becomes "standard".
    outcome.kind = outcome.kind == "authored" ? "authored" : "standard";
    return outcome;
}

std::string eng_accept_invitation(std::string_view invitation_id) {
    json::Ordered body;
    body["invitationId"] = valid_attempt_id(invitation_id);
    // The answer is the attempt's id, not the invitation's, already in the canonical form the
    // other commands need.
    return valid_attempt_id(
        post_json<AcceptResponse>("/api/eng/invitations/accept", body, "accept invitation", 30).attempt_id);
}

// A record whose folder exists ends the work early without a request. Otherwise the view names the
// root, the starter is downloaded, and its files are either unpacked or only listed. The record is
// saved last, so it never describes files that were not yet dealt with.
EngLocalState eng_prepare_workspace(std::string_view attempt_id) {
    const auto id = valid_attempt_id(attempt_id);
    // Two preparations of one attempt would share the staging folder: one waits for the
    // other, then finds its folder in place.
    const auto preparing = lock_preparation(id);
    const auto stored = load_local(id);
    if (stored) {
        std::error_code ec;
        // A record naming an unexpected folder throws PathEscape here, before anything is
        // downloaded. When the folder is merely gone, the code goes on and unpacks the starter
        // again.
        if (stdfs::is_directory(local_project_dir(*stored), ec)) return *stored;
    }
    const auto view = fetch_view(id);
    const auto& root = view.scenario.starter_root;
    // Planned before the download, so an unsafe root name is refused without fetching the archive.
    const auto planned = planned_project_dir(id, root);
    const auto attempt_dir = planned.parent_path();
    if (attempt_dir.empty()) throw AppError{Kind::PathEscape};
    const auto starter = download_starter(id);

    // A folder without a record (lost, damaged or never written) holds the candidate's
    // work: it is taken over as it is, its starter list read from the archive alone.
    const bool adopt = !stored && holds_files(planned);
    auto files = adopt ? eng_package::list_starter(starter.bytes, starter.announced_hash, root, starter.sha256)
                       : eng_package::extract_starter(starter.bytes, starter.announced_hash, root, attempt_dir,
                                                      starter.sha256);
    EngLocalState record;
    record.attempt_id = id;
    record.project_dir = sys::fs::display_path(planned);
    record.starter_root = root;
    record.starter_sha256 = text::ascii_lower(starter.announced_hash);
    record.materialized_at = now_iso();
    record.starter_files = std::move(files);
    // If this save fails after unpacking, the next call finds files without a record and adopts
    // them instead of unpacking over them.
    save_local(record);
    return record;
}

EngDraftSave eng_save_draft(std::string_view attempt_id, const std::string& field, const std::string& body,
                            std::uint64_t base_revision) {
    const auto id = valid_attempt_id(attempt_id);
    // Runs before the request is built, so a field or body it refuses never reaches the platform.
    eng_drafts::check_draft(field, body);
    const platform::Platform client;
    auto request = client.authed(platform::Method::Put, attempt_path(id, "/drafts"));
    json::Ordered sent;
    // Tells the platform which revision the edit started from. If the draft there has moved from 3
    // to 5, say, a conflict answer gives back its body and revision 5.
    sent["baseRevision"] = base_revision;
    sent["body"] = body;
    sent["field"] = field;
    request.body = json::dump(sent);
    request.headers.push_back({"Content-Type", "application/json"});
    sys::http::Response response;
    try {
        response = sys::http::send(request);
    } catch (const sys::http::Error& e) {
        if (e.stage() == sys::http::Stage::BeforeHeaders) throw reach(e);
        throw unexpected_response("save draft", e.what());
    }
    // A 409 is handled ahead of client.check because a conflict is a normal result for the caller
    // to resolve, not an error.
    if (response.status == 409) {
        try {
            const auto conflict = read_json<DraftConflict>(response.body);
            return EngDraftSave{EngDraftSave::Kind::Conflict, conflict.current.body, conflict.current.revision};
        } catch (const json::ReadError&) {
        }
        std::string detail = "the draft could not be saved";
        try {
            const auto answer = json::parse_free(response.body);
            // The type is tested before the text is taken, so an answer of another shape leaves
            // the general wording in place.
            if (answer.is_object() && answer.contains("error") && answer["error"].is_string())
                detail = answer["error"].get<std::string>();
        } catch (const json::ReadError&) {
        }
        throw AppError{Kind::Platform, fmt::format("save draft: {}", detail)};
    }
    response = client.check(std::move(response), "save draft");
    const auto saved = decode_answer<DraftOk>(response.body, "save draft");
    // The platform has the draft; a journal that cannot follow does not undo that.
    try {
        // Called only once the answer has been decoded, since the journal needs the revision the
        // platform gave, not the base revision.
        eng_drafts::mark_accepted(id, field, body, saved.revision);
    } catch (const std::exception&) {
    }
    // The body is left empty because the caller already holds the text that was saved; only a
    // conflict fills it.
    return EngDraftSave{EngDraftSave::Kind::Saved, "", saved.revision};
}

std::optional<EngReport> eng_get_report(std::string_view attempt_id) {
    // An answer without a report comes back as none, while a failed request or an unreadable
    // answer throws.
    return get_json<ReportEnvelope>(attempt_path(valid_attempt_id(attempt_id), "/report"), "load report").report;
}

// Answered as free JSON, so its fields are not checked here and the caller must test what it
// reads.
json::Value workroom_list() { return get_json<json::Value>("/api/desktop/workrooms", "load Workrooms"); }

json::Value workroom_open(std::string_view code) {
    const auto trimmed = text::trim(code);
    // A mistyped code is the candidate's to fix, not an expired sign-in.
    if (trimmed.empty() || trimmed.size() > 4'096) throw AppError{Kind::Execution, OPEN_CODE_TEXT};
    json::Ordered body;
    body["code"] = std::string{trimmed};
    return post_json<json::Value>("/api/desktop/workrooms/open", body, "open Workroom", 60);
}

}  // namespace quorin::eng
