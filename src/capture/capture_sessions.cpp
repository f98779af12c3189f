/*
 * Reads the capture sessions that the command-line tool keeps on disk and fetches the cards of one
 * session from the platform. cli_state_root picks the folder, read_rows lists the session folders
 * in it, and read_row joins each session's record with its outbox, drops, sync record and coverage
 * manifest. Nothing is cached, so each call reads the disk again. A session whose own record is
 * unusable is left out, and its other files fall back to defaults. A sessions folder that exists
 * but cannot be listed is an error.
 */
#include "capture/capture_sessions.hpp"

#include "core/error.hpp"
#include "core/text.hpp"
#include "passport/reports.hpp"
#include "projects/collect.hpp"
#include "service/auth.hpp"
#include "service/platform.hpp"
#include "sys/folder.hpp"
#include "sys/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <set>
#include <system_error>

namespace quorin::capture_sessions {

namespace {

namespace stdfs = std::filesystem;
using error::AppError;
using error::Kind;
using sys::folder::Handle;

// The ceiling for counts in this file: they stop here instead of wrapping around.
constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

// The tool writes small records; anything larger is not one of them, and reading it
// would hold up the command thread.
constexpr std::size_t MAX_RECORD_BYTES = 16u * 1024 * 1024;

// Used only by local_estimate; a summary built from a manifest carries the blind spots listed
// there.
const char* const LOCAL_BLIND_SPOTS[] = {
    "Only events from installed hooks inside the recorded folder are visible.",
    "Missing capture means unknown, not manual authorship.",
};

// At the limit the count stays put, since one more would wrap it to 0.
void add_one(std::uint32_t& count) {
    if (count < U32_MAX) ++count;
}

// The overload with an error code turns a missing or unreadable path into false instead of an
// exception. It follows links, unlike the stat check that read_rows makes on each session folder.
bool is_folder(const stdfs::path& path) {
    std::error_code ec;
    return stdfs::is_directory(path, ec);
}

// An environment variable that is set and valid UTF-8.
std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !text::is_valid_utf8(value)) return std::nullopt;
    return std::string{value};
}

// A regular file of `folder`, never through a link; none when it is missing, unreadable
// or too large.
std::optional<std::string> read_record(const Handle& folder, const std::string& name) {
    try {
        // One byte more than the limit is asked for, so that a file of exactly 16,777,216 bytes is
        // accepted while a longer one gives itself away by the extra byte.
        auto bytes = folder.read_regular(name, MAX_RECORD_BYTES + 1);
        if (!bytes || bytes->size() > MAX_RECORD_BYTES) return std::nullopt;
        return bytes;
    } catch (const stdfs::filesystem_error&) {
        return std::nullopt;
    }
}

// The names in the subfolder `name`; none when it cannot be opened or listed.
std::optional<std::vector<std::string>> list_subfolder(const Handle& folder, const std::string& name) {
    try {
        return folder.folder(name).names();
    } catch (const stdfs::filesystem_error&) {
        return std::nullopt;
    }
}

// Outbox entries named "{something}.json", exactly that case.
std::uint32_t count_outbox(const Handle& session) {
    std::uint32_t count = 0;
    constexpr std::string_view extension = ".json";
    // A session without an outbox folder counts as 0. "a.json" is counted; a bare ".json" and
    // "a.JSON" are not.
    for (const auto& name : list_subfolder(session, "outbox").value_or(std::vector<std::string>{}))
        if (name.size() > extension.size() && name.ends_with(extension)) add_one(count);
    return count;
}

// Dropped events by category, the category being the name before its first ".".
std::map<std::string, std::uint32_t> count_drops(const Handle& session) {
    std::map<std::string, std::uint32_t> counts;
    for (const auto& raw : list_subfolder(session, "drops").value_or(std::vector<std::string>{})) {
        // The category ends up as a JSON key, so invalid bytes are replaced before the name is
        // cut.
        const auto name = sys::utf8::replace_invalid(raw);
        // "edit.17" and "edit.18" both count under "edit". Without a dot the search finds nothing
        // and the whole name is the category; a name that starts with a dot gives an empty
        // category and is skipped.
        const auto category = name.substr(0, name.find('.'));
        if (!category.empty()) add_one(counts[category]);
    }
    return counts;
}

// The text is what the candidate reads; pending says whether something still has to reach the
// platform.
struct UploadStatus {
    std::string text;
    bool pending = false;
};

// The first matching case wins, so the order matters. With 3 events in the outbox and a failed
// last send, the text is "3 event(s) waiting to send" and pending is true; with an empty outbox
// the same failure is shown but is not pending.
UploadStatus upload_status(const LocalSession& session, std::uint32_t in_outbox, const std::optional<SyncRecord>& sync) {
    if (in_outbox > 0) return {fmt::format("{} event(s) waiting to send", in_outbox), true};
    // Tested before the sync record, so a stop the platform has not confirmed stays pending even
    // after a successful send.
    if (session.status == "stopped" && !session.server_stopped)
        return {"Stopped locally; stop not confirmed on Quorin yet", true};
    if (!sync) return {"Nothing waiting to send", false};
    if (sync->last_error && !sync->last_error->empty()) return {fmt::format("Last send failed: {}", *sync->last_error), false};
    // A sync record without a successful send proves nothing has arrived, so it does not read as
    // up to date.
    if (!sync->last_success_at) return {"Nothing waiting to send", false};
    return {"Up to date on Quorin", false};
}

// The union of the adapters' signals in byte order, each once.
std::vector<std::string> session_signals(const std::vector<CaptureAdapterView>& adapters) {
    std::set<std::string> all;
    for (const auto& adapter : adapters)
        for (auto& signal : adapter_missing_signals(adapter.adapter)) all.insert(std::move(signal));
    return {all.begin(), all.end()};
}

// The summary for a session whose manifest is missing or unreadable. The category counts stay
// empty and the unsupported count stays unset, so neither is presented as measured.
CaptureCoverageSummary local_estimate(std::vector<std::string> signals) {
    CaptureCoverageSummary summary;
    summary.source = "local_estimate";
    summary.coverage_status = "partial_consent_or_drops";
    summary.missing_event_signals = std::move(signals);
    summary.blind_spots.assign(std::begin(LOCAL_BLIND_SPOTS), std::end(LOCAL_BLIND_SPOTS));
    return summary;
}

// A count of the manifest: a non-negative integer, held at the 32-bit limit rather than
// cut to its low bits, so a huge count never reads as a small one.
std::optional<std::uint32_t> manifest_count(const json::Value& value) {
    // A negative number, a fraction and a text all give none, so -1, 2.5 and "3" are not counts.
    if (!value.is_number_unsigned()) return std::nullopt;
    // The smaller value is taken in 64 bits before narrowing: 4294967296 becomes 4294967295, where
    // a plain cast would give 0.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value.get<std::uint64_t>(), U32_MAX));
}

// The same limit and extra byte as in read_record, but starting from a path, because
// coverage_from_manifest is given no open folder.
std::optional<std::string> manifest_text(const stdfs::path& manifest) {
    try {
        auto bytes = sys::folder::read_regular_below(manifest.parent_path(), {manifest.filename().string()},
                                                     MAX_RECORD_BYTES + 1);
        if (!bytes || bytes->size() > MAX_RECORD_BYTES) return std::nullopt;
        return bytes;
    } catch (const stdfs::filesystem_error&) {
        return std::nullopt;
    }
}

// Starting from an object makes an empty map come out as {} and not as null. The keys follow the
// map's sorted order.
json::Ordered counts_json(const std::map<std::string, std::uint32_t>& counts) {
    json::Ordered out = json::Ordered::object();
    for (const auto& [name, count] : counts) out[name] = count;
    return out;
}

// Only session.json is required. Without it, or when it fails the checks below, the folder gives
// no row; missing outbox, drops, sync or manifest data only changes the values in the row.
std::optional<CaptureSessionRow> read_row(const Handle& sessions, const stdfs::path& sessions_dir, const std::string& name) {
    std::optional<Handle> folder;
    try {
        folder.emplace(sessions.folder(name));
    } catch (const stdfs::filesystem_error&) {
        return std::nullopt;
    }
    const auto text = read_record(*folder, "session.json");
    if (!text) return std::nullopt;
    auto session = read_local_session(*text);
    // Only format version 1 is understood. The id inside must equal the folder name, so a copied
    // or renamed folder does not show up as a second session with the same id.
    if (!session || session->version != 1 || session->client_session_id != name) return std::nullopt;

    CaptureSessionRow row;
    row.root_display = collect::display_path(session->root);
    row.events_in_outbox = count_outbox(*folder);
    row.dropped_on_client = count_drops(*folder);
    const auto sync_text = read_record(*folder, "sync.json");
    const auto sync = sync_text ? read_sync_record(*sync_text) : std::nullopt;
    // A missing sync record and one without "sent" both read as 0.
    row.events_sent_total = sync && sync->sent ? *sync->sent : 0;
    // Needs the outbox count taken above, since waiting events outrank whatever the sync record
    // says.
    auto status = upload_status(*session, row.events_in_outbox, sync);
    row.upload_status = std::move(status.text);
    row.pending_upload = status.pending;
    row.coverage = coverage_from_manifest(session->adapters, sessions_dir / name / "coverage-manifest.json");
    // The session is moved last because the lines above still read its root, status and adapters.
    row.session = std::move(*session);
    return row;
}

// Returns the readable sessions with the latest start first. Throws Execution when the sessions
// folder exists but cannot be opened or listed.
std::vector<CaptureSessionRow> read_rows(const stdfs::path& state_root) {
    const auto sessions_dir = state_root / "capture" / "sessions";
    // No sessions folder means that nothing was recorded yet, which is an empty list and not an
    // error.
    if (!is_folder(sessions_dir)) return {};
    std::optional<Handle> sessions;
    std::vector<std::string> names;
    try {
        sessions.emplace(Handle::open(sessions_dir));
        names = sessions->names();
    } catch (const stdfs::filesystem_error& e) {
        throw AppError{Kind::Execution, fmt::format("could not read CLI capture folder: {}", e.code().message())};
    }
    // Only real folders: a link in the sessions folder is never followed.
    std::erase_if(names, [&](const std::string& name) {
        try {
            return sessions->stat(name).kind != sys::folder::Kind::Folder;
        } catch (const stdfs::filesystem_error&) {
            // An entry that cannot be examined, for instance because it vanished after the
            // listing, is dropped like one that is not a folder.
            return true;
        }
    });
    // This order decides only ties, because the stable sort below rearranges the rows by start
    // time.
    std::sort(names.begin(), names.end(), std::greater<>{});
    std::vector<CaptureSessionRow> rows;
    for (const auto& name : names)
        if (auto row = read_row(*sessions, sessions_dir, name)) rows.push_back(std::move(*row));
    // Stable, so that rows started at the same moment keep the greater folder name first.
    std::stable_sort(rows.begin(), rows.end(), [](const CaptureSessionRow& a, const CaptureSessionRow& b) {
        // Start times are compared as text, so the order is by time only as long as the records
        // write them in one format that sorts that way.
        return a.session.started_at > b.session.started_at;
    });
    return rows;
}

// None when the folder does not exist, so the interface is not shown a path with nothing behind
// it.
std::optional<std::string> shown_state_root(const stdfs::path& state_root) {
    if (!is_folder(state_root)) return std::nullopt;
    return collect::display_path(state_root);
}

}  // namespace

json::Ordered to_json(const CaptureAdapterView& adapter) {
    return {{"adapter", adapter.adapter}, {"adapterVersion", adapter.adapter_version},
            {"toolVersion", json::or_null(adapter.tool_version)}};
}

json::Ordered to_json(const CaptureConsentView& consent) {
    return {{"projectFiles", consent.project_files}, {"aiContent", consent.ai_content}};
}

// The two optional members are written as null when unknown, which keeps an unknown unsupported
// count apart from a count of 0.
json::Ordered to_json(const CaptureCoverageSummary& coverage) {
    json::Ordered out = json::Ordered::object();
    out["source"] = coverage.source;
    out["coverageStatus"] = json::or_null(coverage.coverage_status);
    out["countsByCategory"] = counts_json(coverage.counts_by_category);
    out["unsupportedEventsCount"] = json::or_null(coverage.unsupported_events_count);
    out["missingEventSignals"] = coverage.missing_event_signals;
    out["blindSpots"] = coverage.blind_spots;
    return out;
}

// Flattens the row and the session inside it into one object. The full root path stays out, and
// only its display form is passed on.
json::Ordered to_json(const CaptureSessionRow& row) {
    const auto& s = row.session;
    json::Ordered adapters = json::Ordered::array();
    for (const auto& adapter : s.adapters) adapters.push_back(to_json(adapter));
    json::Ordered out = json::Ordered::object();
    out["clientSessionId"] = s.client_session_id;
    out["serverSessionId"] = json::or_null(s.server_session_id);
    out["status"] = s.status;
    out["label"] = s.label;
    out["rootDisplay"] = row.root_display;
    out["startedAt"] = s.started_at;
    out["stoppedAt"] = json::or_null(s.stopped_at);
    out["adapters"] = std::move(adapters);
    out["consent"] = to_json(s.consent);
    out["eventsInOutbox"] = row.events_in_outbox;
    out["eventsSentTotal"] = row.events_sent_total;
    out["droppedOnClient"] = counts_json(row.dropped_on_client);
    out["pendingUpload"] = row.pending_upload;
    out["uploadStatus"] = row.upload_status;
    out["serverStopped"] = s.server_stopped;
    out["coverage"] = to_json(row.coverage);
    return out;
}

// The disclosure note goes out with every list, even an empty one.
json::Ordered to_json(const CaptureSessionsList& list) {
    json::Ordered sessions = json::Ordered::array();
    for (const auto& row : list.sessions) sessions.push_back(to_json(row));
    json::Ordered out = json::Ordered::object();
    out["cliStateRoot"] = json::or_null(list.cli_state_root);
    out["sessions"] = std::move(sessions);
    out["disclosureNote"] = DISCLOSURE_NOTE;
    return out;
}

json::Ordered to_json(const CliLinkState& state) {
    json::Ordered out = json::Ordered::object();
    out["cliStateRoot"] = json::or_null(state.cli_state_root);
    out["captureFolderPresent"] = state.capture_folder_present;
    out["sessionCount"] = state.session_count;
    out["note"] = LINK_NOTE;
    return out;
}

// A record is read whole or not at all: one missing or mistyped required member gives none. Only
// the server id, the stop time and an adapter's tool version may be absent.
std::optional<LocalSession> read_local_session(std::string_view text) {
    if (!text::is_valid_utf8(text)) return std::nullopt;
    try {
        const json::Document document{text};
        const json::Object o{document.root(), "struct LocalSession", document};
        LocalSession s;
        // The version is only read here; read_row decides which one is accepted.
        s.version = o.u32("version");
        s.client_session_id = o.text("clientSessionId");
        s.server_session_id = o.opt_text("serverSessionId");
        s.root = o.text("root");
        s.label = o.text("label");
        const auto c = o.object("consent");
        s.consent.project_files = c.boolean("projectFiles");
        s.consent.ai_content = c.boolean("aiContent");
        s.status = o.text("status");
        s.started_at = o.text("startedAt");
        s.stopped_at = o.opt_text("stoppedAt");
        s.server_stopped = o.boolean("serverStopped");
        for (const auto& element : o.array("adapters")) {
            const auto a = o.nested(element, "struct CaptureAdapterView");
            s.adapters.push_back({a.text("adapter"), a.text("adapterVersion"), a.opt_text("toolVersion")});
        }
        return s;
    } catch (const json::ReadError&) {
        return std::nullopt;
    }
}

// Every member is optional, so {} is a valid record with nothing set. None is returned only for
// text that is not valid UTF-8 or JSON, or for a member of the wrong kind.
std::optional<SyncRecord> read_sync_record(std::string_view text) {
    if (!text::is_valid_utf8(text)) return std::nullopt;
    try {
        const json::Document document{text};
        const json::Object o{document.root(), "struct SyncRecord", document};
        return SyncRecord{o.opt_u32("sent"),          o.opt_u32("rejected"),      o.opt_u32("duplicates"),
                          o.opt_text("lastAttemptAt"), o.opt_text("lastSuccessAt"), o.opt_text("lastError")};
    } catch (const json::ReadError&) {
        return std::nullopt;
    }
}

// QUORIN_CLI_HOME names the state folder itself, so nothing is appended to it: " /data/cli " gives
// "/data/cli". A value of only spaces counts as unset and the home folder is used.
stdfs::path cli_state_root() {
    if (const auto own = env_text("QUORIN_CLI_HOME")) {
        const auto trimmed = text::trim(*own);
        if (!trimmed.empty()) return stdfs::path{std::string{trimmed}};
    }
    // An empty value counts as unset: it would put the folder below the working folder.
    stdfs::path home = ".";
    // USERPROFILE wins when both are set. When neither is usable, home stays "." and the result is
    // relative to the working folder.
    for (const char* name : {"USERPROFILE", "HOME"}) {
        if (const auto value = env_text(name); value && !value->empty()) {
            home = *value;
            break;
        }
    }
    return home / "Library" / "Application Support" / "Quorin" / "cli";
}

// Names must match exactly, including case. Each path returns at least one signal, so a session
// with any adapter at all has a non-empty signal list, which coverage_from_manifest relies on.
std::vector<std::string> adapter_missing_signals(std::string_view adapter) {
    if (adapter == "cursor")
        return {"Cursor Tab inline completions", "Manual keystrokes outside agent hooks",
                "Cloud background agents not in this folder"};
    if (adapter == "codex-app-server")
        return {"Independent Codex sessions not started through Quorin", "Codex cloud runs", "Reasoning token streams"};
    if (adapter == "claude-code")
        return {"PreToolUse permission gating (not installed)", "Hidden model chain-of-thought",
                "Edits outside Claude Code tool calls"};
    // The escapes are the UTF-8 bytes of a long dash. The space after them matters, because a hex
    // digit there would be read as part of the last escape.
    return {"Unknown adapter \xe2\x80\x94 coverage limits not declared"};
}

// Never fails on a bad manifest: one that is missing, too large, not UTF-8 or not JSON gives the
// local estimate. The signals come from the adapters in both cases, so a manifest cannot remove a
// declared limit.
CaptureCoverageSummary coverage_from_manifest(const std::vector<CaptureAdapterView>& adapters,
                                              const stdfs::path& manifest) {
    auto signals = session_signals(adapters);
    const auto text = manifest_text(manifest);
    if (!text || !text::is_valid_utf8(*text)) return local_estimate(std::move(signals));
    json::Value value;
    try {
        value = json::parse_free(*text);
    } catch (const json::ReadError&) {
        return local_estimate(std::move(signals));
    }
    CaptureCoverageSummary summary;
    // Set for any manifest that parses. One holding just [] is still reported as "manifest_file",
    // with no status, no counts and no blind spots.
    summary.source = "manifest_file";
    if (value.is_object()) {
        // The camelCase key wins whenever it is there, whatever it holds.
        const auto member = [&value](const char* camel, const char* snake) -> const json::Value* {
            if (const auto it = value.find(camel); it != value.end()) return &*it;
            if (const auto it = value.find(snake); it != value.end()) return &*it;
            return nullptr;
        };
        // Each member is judged alone, and one of the wrong kind is passed over. A null
        // "coverageStatus" beside a text "coverage_status" leaves the status unset.
        if (const auto* status = member("coverageStatus", "coverage_status"); status && status->is_string())
            summary.coverage_status = status->get<std::string>();
        // Bad counts are skipped one by one: {"edit": 4, "run": -1} keeps only "edit" with 4.
        if (const auto* counts = member("countsByCategory", "counts_by_category"); counts && counts->is_object())
            for (const auto& [name, count] : counts->items())
                if (const auto n = manifest_count(count)) summary.counts_by_category[name] = *n;
        if (const auto* unsupported = member("unsupportedEventsCount", "unsupported_events_count"))
            summary.unsupported_events_count = manifest_count(*unsupported);
        if (const auto* spots = member("blindSpots", "blind_spots"); spots && spots->is_array())
            for (const auto& spot : *spots)
                if (spot.is_string()) summary.blind_spots.push_back(spot.get<std::string>());
    }
    // The signals are empty only when the session has no adapters. The manifest's blind spots are
    // then copied, so they appear in both members.
    summary.missing_event_signals = signals.empty() ? summary.blind_spots : std::move(signals);
    return summary;
}

// The root is worked out once, so the path shown and the rows come from the same folder.
CaptureSessionsList capture_list_sessions() {
    const auto state_root = cli_state_root();
    auto rows = read_rows(state_root);
    return {shown_state_root(state_root), std::move(rows)};
}

// Counts the rows that the list would show, not the folders on disk, so the two agree for the same
// disk content. The capture folder can be present while the count is 0.
CliLinkState cli_link_state() {
    const auto state_root = cli_state_root();
    const auto rows = read_rows(state_root);
    CliLinkState state;
    state.cli_state_root = shown_state_root(state_root);
    state.capture_folder_present = is_folder(state_root / "capture");
    state.session_count = static_cast<std::uint32_t>(std::min<std::size_t>(rows.size(), U32_MAX));
    return state;
}

// Returns the platform's answer as it came, without checking the shape of the cards.
json::Value capture_session_cards(const std::string& server_session_id) {
    auth::require_signed_in("sign in first, then open the session's cards");
    std::string id;
    try {
        id = reports::valid_uuid(server_session_id);
    } catch (const AppError&) {
        // A malformed id reads like a session that does not exist, and no request is made for it.
        throw AppError{Kind::NotFound, "that capture session"};
    }
    const platform::Platform client;
    // The checked id is hexadecimal digits and dashes: nothing in it needs escaping.
    auto response = client.send(client.authed(platform::Method::Get, fmt::format("/api/capture/sessions/{}/cards", id)));
    // Tested before the general check, so that an unknown session is reported as NotFound with a
    // message naming the signed-in account.
    if (response.status == 404) throw AppError{Kind::NotFound, "this capture session for the account signed in to this app"};
    return platform::read_free_json(client.check(std::move(response), "load session cards"), "bad session cards response");
}

}  // namespace quorin::capture_sessions
