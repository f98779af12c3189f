#pragma once

#include <nlohmann/json.hpp>

#include <deque>
#include <string>

// The error ring: the last 25 errors handed to the interface, redacted. The dispatcher's
// error boundary writes it; the support report reads it.
namespace quorin::diagnostics {

// One recorded error: ts (RFC 3339, "+00:00"), kind text, reference code, redacted message.
struct ErrorNote {
    std::string ts;
    std::string code;
    std::string ref;
    std::string message;
};

constexpr std::size_t RING_CAPACITY = 25;
// The most characters one note keeps of its message.
constexpr std::size_t NOTE_CHARS = 2'000;

// Records one note, redacted (redact::secrets) and cut to NOTE_CHARS, keeping the last 25. Never fails.
void note_error(const std::string& kind, const std::string& message);

// A copy of the ring, oldest first.
std::deque<ErrorNote> errors();

nlohmann::ordered_json to_json(const ErrorNote& note);

}  // namespace quorin::diagnostics
