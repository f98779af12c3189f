#include "core/diagnostics_ring.hpp"

#include "core/error.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"
#include "sys/time.hpp"

#include <mutex>
#include <utility>

namespace quorin::diagnostics {

namespace {

std::mutex g_mutex;
std::deque<ErrorNote> g_errors;  // guarded by g_mutex

}  // namespace

void note_error(const std::string& kind, const std::string& message) {
    // Cut before redacting, so a huge message costs little: a secret cut in two loses its
    // end with the rest, and what is left of it is still redacted. Redaction can lengthen
    // the text, hence the second cut.
    auto kept = text::excerpt(redact::secrets(text::excerpt(message, NOTE_CHARS)), NOTE_CHARS);
    ErrorNote note{sys::time::rfc3339(sys::time::now()), kind, error::reference_for_kind_text(kind), std::move(kept)};
    std::lock_guard lock{g_mutex};
    while (g_errors.size() >= RING_CAPACITY) g_errors.pop_front();
    g_errors.push_back(std::move(note));
}

std::deque<ErrorNote> errors() {
    std::lock_guard lock{g_mutex};
    return g_errors;
}

nlohmann::ordered_json to_json(const ErrorNote& note) {
    nlohmann::ordered_json j;
    j["ts"] = note.ts;
    j["code"] = note.code;
    j["ref"] = note.ref;
    j["message"] = note.message;
    return j;
}

}  // namespace quorin::diagnostics
