#pragma once

#include "core/json.hpp"
#include "service/platform_records.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The session activity log: ".quorin/events.jsonl" of the workspace, one event a line,
// and the forwarding of some kinds to the platform.
namespace quorin::events {

struct Event {
    std::uint64_t seq = 0;
    std::string ts;
    std::string kind;
    json::Value payload;
    std::optional<std::string> platform_event_id;
};

// Keys seq, ts, kind, payload, then platform_event_id only when there is one.
json::Ordered to_json(const Event& event);

// What the interface reports: "kind" and "payload" (any JSON, null included), as an
// object or as the list [kind, payload]. Throws json::ReadError.
struct FrontendEvent {
    std::string kind;
    json::Value payload;
    static FrontendEvent read(const json::Value& value);
};

// Throws AppError NoSession when the session has no workspace.
std::filesystem::path log_path();

// Appends the event as one line; throws NoSession or Io. Appends are serialised, and a
// line left unfinished by an earlier failure or a crash is cut off before the new one.
void write_event(const Event& event);

// Logs an event locally with the next sequence number. Without a workspace nothing is
// written and nothing fails; a failed write throws Io.
void log_system_event(const std::string& kind, const json::Value& payload);

// The log's events in file order; an empty list when there is no log. A last line
// without its line feed (a write cut short) is left out; any other line that is not an
// event throws Io. Raises the sequence counter past every number read.
std::vector<Event> get_events();

// Raises the sequence counter past the highest number in the current workspace's log,
// reading what it can. Called whenever a workspace becomes the current one. Never fails.
void continue_numbering();

// The platform event for a local kind, or none when the kind is not forwarded or the
// payload (neither an object nor null) cannot carry "local_kind".
std::optional<platform::PlatformEvent> map_to_platform(const std::string& kind, const json::Value& payload);

// Takes the next number, forwards the event while the session is active (any failure
// of that is dropped), then logs it with the platform's id when there is one. Blocks on
// the network. Answers the number; throws the error of write_event.
std::uint64_t record(const std::string& kind, const json::Value& payload);

// The interface's report: only the kinds the interface may send, then as record.
// Throws Execution "event kind not allowed: {}" for any other kind.
std::uint64_t append_event(const FrontendEvent& event);

}  // namespace quorin::events
