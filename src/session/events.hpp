#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// The session activity log: ".quorin/events.jsonl" of the workspace, one event a line.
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

// Throws AppError NoSession when the session has no workspace.
std::filesystem::path log_path();

// Appends the event as one line; throws NoSession or Io.
void write_event(const Event& event);

// Logs an event locally with the next sequence number. Without a workspace nothing is
// written and nothing fails; a failed write throws Io.
void log_system_event(const std::string& kind, const json::Value& payload);

}  // namespace quorin::events
