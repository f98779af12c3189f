#include "core/diagnostics_ring.hpp"

#include "core/error.hpp"
#include "core/text.hpp"
#include "sys/time.hpp"

#include <array>
#include <mutex>
#include <string_view>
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

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` holds the lower-case ASCII word `word` at `at`, in any case.
bool word_at(std::string_view text, std::size_t at, std::string_view word) {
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
        if (text[i] != '"' || !word_at(text, i + 1, key) || i + key.size() + 1 >= text.size() ||
            text[i + key.size() + 1] != '"') {
            out += text[i++];
            continue;
        }
        const std::size_t after_key = i + key.size() + 2;
        std::size_t p = after_key;
        while (p < text.size() && is_space(text[p])) ++p;
        if (p >= text.size() || text[p] != ':') {
            out.append(text.substr(i, after_key - i));
            i = after_key;
            continue;
        }
        ++p;
        while (p < text.size() && is_space(text[p])) ++p;
        out.append(text.substr(i, p - i));
        std::size_t end = p;
        if (end < text.size() && text[end] == '"') {
            ++end;
            while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
            end = std::min(end + 1, text.size());
        } else {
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

bool continues_name(char c) { return is_alnum(c) || c == '-' || c == '.' || c == '_'; }

// "key=value" and "key: value": the value becomes the marker. A value introduced by
// "Bearer " is left to the bearer rule, which needs the word to find the token.
std::string redact_pair(std::string_view text, std::string_view key) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t sep = i + key.size();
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
            if (w > p && w + 1 < text.size() && text[w] == ' ' && !is_space(text[w + 1])) {
                out.append(text.substr(p, w + 1 - p));
                p = w + 1;
            }
        }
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
        if (!word_at(text, i, "bearer ") || (i > 0 && is_alnum(text[i - 1]))) {
            out += text[i++];
            continue;
        }
        out.append(text.substr(i, 7));
        std::size_t end = i + 7;
        while (end < text.size() && !is_space(text[end])) ++end;
        out += MARKER;
        i = end;
    }
    return out;
}

}  // namespace

void note_error(const std::string& kind, const std::string& message) {
    // Cut before redacting, so a huge message costs little: a secret cut in two loses its
    // end with the rest, and what is left of it is still redacted. Redaction can lengthen
    // the text, hence the second cut.
    auto kept = text::excerpt(redact(text::excerpt(message, NOTE_CHARS)), NOTE_CHARS);
    ErrorNote note{sys::time::rfc3339(sys::time::now()), kind, error::reference_for_kind_text(kind), std::move(kept)};
    std::lock_guard lock{g_mutex};
    while (g_errors.size() >= RING_CAPACITY) g_errors.pop_front();
    g_errors.push_back(std::move(note));
}

std::deque<ErrorNote> errors() {
    std::lock_guard lock{g_mutex};
    return g_errors;
}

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

}  // namespace quorin::diagnostics
