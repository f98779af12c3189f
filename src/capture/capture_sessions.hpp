#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The agent sessions that the companion command-line tool records on this computer,
// read from its own folders and never written, and the platform's cards of one of them.
namespace quorin::capture_sessions {

// One agent tool whose hooks recorded a session.
struct CaptureAdapterView {
    std::string adapter;
    std::string adapter_version;
    std::optional<std::string> tool_version;
};

// What the candidate agreed to share for a session.
struct CaptureConsentView {
    bool project_files = false;
    bool ai_content = false;
};

// The session.json of a session folder.
struct LocalSession {
    std::uint32_t version = 0;
    std::string client_session_id;
    std::optional<std::string> server_session_id;
    std::string root;
    std::string label;
    CaptureConsentView consent;
    std::string status;
    std::string started_at;
    std::optional<std::string> stopped_at;
    bool server_stopped = false;
    std::vector<CaptureAdapterView> adapters;
};

// The tool's upload bookkeeping (sync.json); every member optional.
struct SyncRecord {
    std::optional<std::uint32_t> sent;
    std::optional<std::uint32_t> rejected;
    std::optional<std::uint32_t> duplicates;
    std::optional<std::string> last_attempt_at;
    std::optional<std::string> last_success_at;
    std::optional<std::string> last_error;
};

// What the recording of one session could and could not see.
struct CaptureCoverageSummary {
    std::string source;  // "manifest_file" or "local_estimate"
    std::optional<std::string> coverage_status;
    std::map<std::string, std::uint32_t> counts_by_category;
    std::optional<std::uint32_t> unsupported_events_count;
    std::vector<std::string> missing_event_signals;
    std::vector<std::string> blind_spots;
};

struct CaptureSessionRow {
    LocalSession session;
    std::string root_display;
    std::uint32_t events_in_outbox = 0;
    std::uint32_t events_sent_total = 0;
    std::map<std::string, std::uint32_t> dropped_on_client;
    bool pending_upload = false;
    std::string upload_status;
    CaptureCoverageSummary coverage;
};

struct CaptureSessionsList {
    std::optional<std::string> cli_state_root;
    std::vector<CaptureSessionRow> sessions;
};

struct CliLinkState {
    std::optional<std::string> cli_state_root;
    bool capture_folder_present = false;
    std::uint32_t session_count = 0;
};

inline constexpr const char* DISCLOSURE_NOTE =
    "Recording only covers what happened inside capture sessions you started for a chosen project folder, while "
    "hooks were installed there. Missing capture means unknown, not that work was done without AI.";
inline constexpr const char* LINK_NOTE =
    "The Quorin CLI keeps its own sign-in on this computer. This app reads capture session folders only; it does "
    "not share the CLI's credentials.";

json::Ordered to_json(const CaptureAdapterView& adapter);
json::Ordered to_json(const CaptureConsentView& consent);
json::Ordered to_json(const CaptureCoverageSummary& coverage);
json::Ordered to_json(const CaptureSessionRow& row);
json::Ordered to_json(const CaptureSessionsList& list);
json::Ordered to_json(const CliLinkState& state);

// Strict readers: none for text that is not UTF-8 or not a record of this kind (a key
// given twice included).
std::optional<LocalSession> read_local_session(std::string_view text);
std::optional<SyncRecord> read_sync_record(std::string_view text);

// QUORIN_CLI_HOME trimmed when it holds more than white space; else Library/Application
// Support/Quorin/cli below USERPROFILE, HOME or ".". Never fails.
std::filesystem::path cli_state_root();

// What the hooks of this adapter cannot see; an adapter not known here gets one text
// saying so.
std::vector<std::string> adapter_missing_signals(std::string_view adapter);

// The coverage from the tool's manifest at `manifest`, or the local estimate when there
// is no readable JSON there. Never fails.
CaptureCoverageSummary coverage_from_manifest(const std::vector<CaptureAdapterView>& adapters,
                                              const std::filesystem::path& manifest);

// Reads every session folder afresh, newest first. Throws AppError Execution only when the
// sessions folder exists and cannot be listed; whatever is below it is read best effort.
CaptureSessionsList capture_list_sessions();
CliLinkState cli_link_state();

// The platform's cards of a registered session, passed on unchanged. Blocks; throws AppError.
json::Value capture_session_cards(const std::string& server_session_id);

}  // namespace quorin::capture_sessions
