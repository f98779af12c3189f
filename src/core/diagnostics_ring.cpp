#include "core/diagnostics_ring.hpp"

#include "core/error.hpp"
#include "core/text.hpp"
#include "sys/time.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <mutex>
#include <optional>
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

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_alnum(char c) { return is_alpha(c) || (c >= '0' && c <= '9'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const char l = lower(c);
    return l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
}

// Whether `text` holds the lower-case ASCII word `word` at `at`, in any case.
bool word_at(std::string_view text, std::size_t at, std::string_view word) {
    if (at + word.size() > text.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(text[at + i]) != word[i]) return false;
    return true;
}

// One character of the text and the bytes it takes; with `decode`, "%5F" is one "_".
struct Unit {
    char c;
    std::size_t width;
};

Unit unit_at(std::string_view text, std::size_t at, bool decode) {
    if (decode && text[at] == '%' && at + 2 < text.size() && hex_value(text[at + 1]) >= 0 &&
        hex_value(text[at + 2]) >= 0)
        return {static_cast<char>(hex_value(text[at + 1]) * 16 + hex_value(text[at + 2])), 3};
    return {text[at], 1};
}

// Where the key standing at `at` ends, its letters in any case and any of its characters
// URL-encoded ("access%5Ftoken"), or npos when it does not stand there.
std::size_t key_end(std::string_view text, std::size_t at, std::string_view key) {
    for (const char k : key) {
        if (at >= text.size()) return std::string_view::npos;
        const auto u = unit_at(text, at, true);
        if (lower(u.c) != k) return std::string_view::npos;
        at += u.width;
    }
    return at;
}

// The character before `at`, a URL-encoded one read as what it stands for.
char char_before(std::string_view text, std::size_t at) {
    if (at >= 3) {
        const auto u = unit_at(text, at - 3, true);
        if (u.width == 3) return u.c;
    }
    return text[at - 1];
}

std::size_t backslashes_at(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && text[end] == '\\') ++end;
    return end - at;
}

// A quote as text quoted once or more shows it: a run of backslashes before '"' or "'"
// (each JSON escaping doubles the run and adds one, so the run plus one is 2^level times
// an odd number), or the quote URL-encoded.
struct Quote {
    std::size_t begin = 0;
    std::size_t end = 0;
    char mark = '"';
    int level = 0;
    bool encoded = false;
};

std::optional<Quote> quote_at(std::string_view text, std::size_t at) {
    const auto run = backslashes_at(text, at);
    const auto q = at + run;
    if (q < text.size() && (text[q] == '"' || text[q] == '\''))
        return Quote{at, q + 1, text[q], std::countr_zero(run + 1), false};
    if (run == 0 && q < text.size()) {
        const auto u = unit_at(text, at, true);
        if (u.width == 3 && (u.c == '"' || u.c == '\'')) return Quote{at, at + 3, u.c, 0, true};
    }
    return std::nullopt;
}

// The quoted text that `open` begins ends with the first quote of its kind escaped no
// deeper than `open`, as a backslash skips the character after it in plain JSON; without
// one, at the end of the text.
struct Closing {
    std::size_t begin;  // where the closing quote's backslashes start
    std::size_t end;    // past its quote
};

Closing closing_quote(std::string_view text, const Quote& open) {
    std::size_t run = 0;
    for (std::size_t p = open.end; p < text.size(); ++p) {
        if (open.encoded) {
            const auto u = unit_at(text, p, true);
            if (u.width == 3 && u.c == open.mark) return {p, p + 3};
            continue;
        }
        if (text[p] == '\\') {
            ++run;
            continue;
        }
        if (text[p] == open.mark && std::countr_zero(run + 1) <= open.level) return {p - run, p + 1};
        run = 0;
    }
    return {text.size(), text.size()};
}

// A member of the key, its name quoted as it may be inside quoted text ("key", \"key\",
// \\\"key\\\", 'key', %22key%22): its value, quoted or bare, becomes the marker in the
// name's quotes.
std::string redact_member(std::string_view text, std::string_view key) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto open = quote_at(text, i);
        if (!open) {
            // A run of backslashes no quote ends is passed whole: trying it again from each
            // of its characters would cost its length squared.
            const auto skip = std::max<std::size_t>(1, backslashes_at(text, i));
            out.append(text.substr(i, skip));
            i += skip;
            continue;
        }
        const auto name_end = key_end(text, open->end, key);
        const auto close = name_end == std::string_view::npos ? std::nullopt : quote_at(text, name_end);
        if (!close || close->mark != open->mark || close->encoded != open->encoded) {
            out.append(text.substr(i, open->end - i));
            i = open->end;
            continue;
        }
        const std::size_t after_key = close->end;
        std::size_t p = after_key;
        while (p < text.size() && is_space(text[p])) ++p;
        const auto separator = p < text.size() ? unit_at(text, p, true) : Unit{'\0', 0};
        if (separator.c != ':' && separator.c != '=') {
            out.append(text.substr(i, after_key - i));
            i = after_key;
            continue;
        }
        p += separator.width;
        while (p < text.size() && is_space(text[p])) ++p;
        out.append(text.substr(i, p - i));
        std::size_t end = p;
        if (const auto value_quote = quote_at(text, p)) {
            end = closing_quote(text, *value_quote).end;
        } else {
            while (end < text.size() && !is_space(text[end]) && text[end] != ',' && text[end] != ']' &&
                   text[end] != '}' && !(open->encoded && (text[end] == '%' || text[end] == '&')))
                ++end;
        }
        out.append(text.substr(open->begin, open->end - open->begin));
        out += MARKER;
        out.append(text.substr(close->begin, close->end - close->begin));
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
// "Bearer " is left to the bearer rule, which needs the word to find the token. Behind a
// URL-encoded separator ("access_token%3D...") the value is read encoded too, so that
// "%26" ends it as "&" would.
std::string redact_pair(std::string_view text, std::string_view key) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t sep = key_end(text, i, key);
        if (sep == std::string_view::npos || (i > 0 && continues_name(char_before(text, i))) || sep >= text.size()) {
            out += text[i++];
            continue;
        }
        const auto separator = unit_at(text, sep, true);
        if (separator.c != ':' && separator.c != '=') {
            out += text[i++];
            continue;
        }
        const bool decode = separator.width == 3;
        auto at = [&](std::size_t x) { return unit_at(text, x, decode); };
        std::size_t p = sep + separator.width;
        out.append(text.substr(i, p - i));
        // White space between the separator and a value is kept, a line break included;
        // the value after it is redacted.
        std::size_t q = p;
        while (q < text.size() && is_space(at(q).c)) q += at(q).width;
        if (q > p && q < text.size() && (!ends_pair_value(at(q).c) || at(q).c == '"' || at(q).c == '\'')) {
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
            while (w < text.size() && is_alpha(text[w])) ++w;
            if (w > p && w < text.size() && at(w).c == ' ') {
                const auto after = w + at(w).width;
                if (after < text.size() && !is_space(at(after).c)) {
                    out.append(text.substr(p, after - p));
                    p = after;
                }
            }
        }
        // A value quoted inside quoted text (password=\"x\") runs to its closing quote,
        // which stays with the opening one.
        if (const auto open = backslashes_at(text, p) > 0 ? quote_at(text, p) : std::nullopt) {
            const auto close = closing_quote(text, *open);
            out.append(text.substr(p, open->end - p));
            out += MARKER;
            out.append(text.substr(close.begin, close.end - close.begin));
            i = close.end;
            continue;
        }
        bool dropped_quote = false;
        if (p < text.size() && at(p).c == '"') {
            dropped_quote = true;
            p += at(p).width;
        } else if (p < text.size() && at(p).c == '\'') {
            out.append(text.substr(p, at(p).width));
            p += at(p).width;
        }
        std::size_t end = p;
        while (end < text.size() && !ends_pair_value(at(end).c)) {
            // The end of a quoted text around the pair (\"password=x\") ends the value.
            if (text[end] == '\\' && !dropped_quote) {
                const auto run = backslashes_at(text, end);
                if (end + run < text.size() && (text[end + run] == '"' || text[end + run] == '\'')) break;
                end += run;
                continue;
            }
            end += at(end).width;
        }
        out += MARKER;
        if (dropped_quote && end < text.size() && at(end).c == '"') end += at(end).width;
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
