#include "core/redact.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <utility>

namespace quorin::redact {

namespace {

// The keys whose values never stay, in the order they are applied.
constexpr std::array<std::string_view, 15> SECRET_KEYS = {
    "access_token", "refresh_token", "id_token", "authorization", "api_key",
    "apikey",       "client_secret", "secret",   "password",      "passwd",
    "pwd",          "private_key",   "session_token", "cookie",   "set-cookie",
};

constexpr std::string_view MARKER = "[redacted]";

// The deepest URL encoding read: "%252522" is a quote encoded three times.
constexpr int URL_DEPTH = 4;

// HTML's names for the quotes.
constexpr std::array<std::pair<std::string_view, char>, 6> ENTITIES = {{
    {"&quot;", '"'}, {"&#34;", '"'}, {"&#x22;", '"'}, {"&apos;", '\''}, {"&#39;", '\''}, {"&#x27;", '\''},
}};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_alnum(char c) { return is_alpha(c) || (c >= '0' && c <= '9'); }

bool continues_name(char c) { return is_alnum(c) || c == '-' || c == '.' || c == '_'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const char l = lower(c);
    return l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
}

bool hex_pair_at(std::string_view text, std::size_t at) {
    return at + 1 < text.size() && hex_value(text[at]) >= 0 && hex_value(text[at + 1]) >= 0;
}

// Whether `text` holds the lower-case ASCII word `word` at `at`, in any case.
bool word_at(std::string_view text, std::size_t at, std::string_view word) {
    if (at + word.size() > text.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(text[at + i]) != word[i]) return false;
    return true;
}

// One character as the text shows it, the bytes it takes, and how deeply it is dressed:
// URL-encoded `url` times, as an HTML entity, behind backslashes (a quote's `level` grows
// with the JSON escapings it stands under: 0 for '"', 1 for '\"', 2 for '\\\"').
struct Unit {
    char c = '\0';
    std::size_t width = 1;
    int url = 0;
    int html = 0;
    int level = 0;
    bool escaped = false;
};

bool is_quote(const Unit& u) { return u.c == '"' || u.c == '\''; }

bool is_line_end(const Unit& u) { return u.c == '\n' || u.c == '\r'; }

// A blank as an encoder may write it; "+" only where the text is URL-encoded.
bool is_blank(const Unit& u, bool plus) {
    return u.c == ' ' || u.c == '\t' || u.c == '\n' || u.c == '\r' || (plus && u.c == '+' && u.url == 0 && !u.escaped);
}

// Between a key, its separator and its value, "+" encoded again ("%2B") is a blank too,
// and a form feed parts them.
bool is_blank_between(const Unit& u, bool plus) {
    return is_blank(u, plus) || u.c == '\f' || (plus && u.c == '+' && !u.escaped);
}

// Dressed no more deeply than `open` in any way: the quote closes it, or ends the text
// around it.
bool no_deeper(const Unit& u, const Unit& open) {
    return u.url <= open.url && u.html <= open.html && u.level <= open.level;
}

bool same_dress(const Unit& a, const Unit& b) { return a.url == b.url && a.html == b.html && a.level == b.level; }

// One character URL-encoded or written as an entity, read when `decode` asks for it.
Unit raw_unit(std::string_view text, std::size_t at, bool decode) {
    if (decode && text[at] == '%') {
        std::size_t p = at + 1;
        for (int depth = 1; hex_pair_at(text, p); ++depth) {
            const auto c = static_cast<char>(hex_value(text[p]) * 16 + hex_value(text[p + 1]));
            // "%25" before two more hex digits is a "%" encoded once more.
            if (c == '%' && depth < URL_DEPTH && hex_pair_at(text, p + 2)) {
                p += 2;
                continue;
            }
            return {c, p + 2 - at, depth};
        }
    }
    if (decode && text[at] == '&')
        for (const auto& [name, c] : ENTITIES)
            if (text.substr(at).starts_with(name)) return {c, name.size(), 0, 1};
    return {text[at], 1};
}

// One character with its backslash escapes read: a run of backslashes (any of them
// encoded) before a quote, a line-end letter or "u" and four hex digits is one unit; a
// run before anything else is one unit too, so that no run is read from each of its
// characters.
Unit unit_at(std::string_view text, std::size_t at, bool decode = true) {
    const auto first = raw_unit(text, at, decode);
    if (first.c != '\\') return first;
    std::size_t run = 0;
    std::size_t p = at;
    Unit next;
    while (p < text.size() && (next = raw_unit(text, p, decode)).c == '\\') {
        ++run;
        p += next.width;
    }
    Unit run_alone{'\\', p - at, first.url};
    run_alone.escaped = true;
    if (p >= text.size()) return run_alone;
    const auto width = p + next.width - at;
    // An escape is as encoded as its backslash or what follows it.
    const int url = std::max(first.url, next.url);
    // Each JSON escaping doubles a run before '"' and adds one; a single quote is not
    // escaped by JSON, so each escaping only doubles the run.
    if (is_quote(next))
        return {next.c, width, url, next.html, next.c == '"' ? std::countr_zero(run + 1) : static_cast<int>(run), true};
    if (next.width == 1 && (next.c == 'n' || next.c == 'r' || next.c == 't')) {
        const char blank = next.c == 'n' ? '\n' : next.c == 'r' ? '\r' : '\t';
        return {blank, width, url, 0, 0, true};
    }
    if (next.width == 1 && next.c == 'u' && hex_pair_at(text, p + 1) && hex_pair_at(text, p + 3)) {
        const int code = hex_value(text[p + 1]) << 12 | hex_value(text[p + 2]) << 8 | hex_value(text[p + 3]) << 4 |
                         hex_value(text[p + 4]);
        // What lies beyond ASCII is neither a quote nor a blank: it reads as a letter.
        const char c = code < 0x80 ? static_cast<char>(code) : 'x';
        return {c, p + 5 - at, url, 0, static_cast<int>(run), true};
    }
    return run_alone;
}

// Where the key standing at `at` ends, its letters in any case and any of its characters
// URL-encoded ("access%5Ftoken"), or npos when it does not stand there.
std::size_t key_end(std::string_view text, std::size_t at, std::string_view key) {
    for (const char k : key) {
        if (at >= text.size()) return std::string_view::npos;
        const auto u = raw_unit(text, at, true);
        if (lower(u.c) != k) return std::string_view::npos;
        at += u.width;
    }
    return at;
}

// The character that ends just before `at`, URL-encoded up to URL_DEPTH times or not;
// none when none ends there.
std::optional<char> encoded_before(std::string_view text, std::size_t at) {
    for (std::size_t width = 3; width <= 1 + 2 * URL_DEPTH && width <= at; width += 2) {
        const auto u = raw_unit(text, at - width, true);
        if (u.width == width) return u.c;
    }
    return std::nullopt;
}

// The character before `at`, a URL-encoded one read as what it stands for and an escaped
// line end ("\n", "%5Cn") as a blank.
char char_before(std::string_view text, std::size_t at) {
    if (const auto c = encoded_before(text, at)) return *c;
    const char c = text[at - 1];
    if ((c == 'n' || c == 'r' || c == 't') && at >= 2 &&
        (text[at - 2] == '\\' || encoded_before(text, at - 1) == '\\'))
        return ' ';
    return c;
}

// Past the blanks from `at`; with `lines`, a line end is one of them.
struct Blanks {
    std::size_t end;
    bool crossed_line = false;
};

Blanks skip_blanks(std::string_view text, std::size_t at, bool plus, bool lines) {
    Blanks out{at};
    while (out.end < text.size()) {
        const auto u = unit_at(text, out.end);
        if (!is_blank_between(u, plus) || (is_line_end(u) && !lines)) break;
        out.crossed_line = out.crossed_line || is_line_end(u);
        out.end += u.width;
    }
    return out;
}

// A quoted value: its quote `open` at `at` runs to the first quote of its kind dressed no
// more deeply, whatever lies between. `closed` tells a quote dressed as the opening one
// from the end of the text around the value (whose quote stays), or of the whole text.
struct Quoted {
    std::size_t close_begin;
    std::size_t end;
    bool closed;
};

Quoted read_quoted(std::string_view text, std::size_t at, const Unit& open) {
    for (std::size_t p = at + open.width; p < text.size();) {
        const auto u = unit_at(text, p);
        if (u.c == open.c && is_quote(u) && no_deeper(u, open)) return {p, p + u.width, same_dress(u, open)};
        p += u.width;
    }
    return {text.size(), text.size(), false};
}

// Where the quoted value ends as far as the redaction takes it.
std::size_t quoted_end(const Quoted& q) { return q.closed ? q.end : q.close_begin; }

// An array or object from `at` to its matching bracket, the strings in it read whole; it
// ends early at a quote shallower than `around` (the member's own quote), which closes the
// text holding it, and without a match at the end of the text.
std::size_t nested_end(std::string_view text, std::size_t at, const std::optional<Unit>& around) {
    std::size_t depth = 0;
    for (std::size_t p = at; p < text.size();) {
        const auto u = unit_at(text, p);
        if (is_quote(u)) {
            if (around && !no_deeper(*around, u)) return p;
            const auto q = read_quoted(text, p, u);
            if (!q.closed) return q.close_begin;
            p = q.end;
            continue;
        }
        if (u.c == '[' || u.c == '{') ++depth;
        if ((u.c == ']' || u.c == '}') && --depth == 0) return p + u.width;
        p += u.width;
    }
    return text.size();
}

// A value without quotes: it ends at a blank, at any quote, and at ",;&}" (and "]" in a
// JSON member). `decode` reads it URL-encoded, so that "%26" ends it as "&" would.
std::size_t bare_end(std::string_view text, std::size_t at, bool decode, bool member) {
    std::size_t p = at;
    while (p < text.size()) {
        const auto u = unit_at(text, p, decode);
        if (is_blank(u, decode) || is_quote(u) || u.c == ',' || u.c == ';' || u.c == '&' || u.c == '}' ||
            (member && u.c == ']'))
            break;
        p += u.width;
    }
    return p;
}

// Whether a quote before `at` ends quoted text: what follows it is a line end, the end, or
// what comes after a string in JSON.
bool closes_text(std::string_view text, std::size_t at, bool decode) {
    const auto p = skip_blanks(text, at, decode, false).end;
    if (p >= text.size()) return true;
    const auto u = unit_at(text, p, decode);
    return is_line_end(u) || u.c == ',' || u.c == '}' || u.c == ']' || u.c == ':';
}

// A header's value: the rest of its line, or of the quoted text holding it. A quote in the
// value itself (a="x y"; sid=...) does not end it.
std::size_t line_end(std::string_view text, std::size_t at, bool decode) {
    std::size_t p = at;
    while (p < text.size()) {
        const auto u = unit_at(text, p, decode);
        if (is_line_end(u) || (is_quote(u) && closes_text(text, p + u.width, decode))) break;
        p += u.width;
    }
    return p;
}

// Whether a name and its separator stand at `at` ("refresh_token: "): after an empty
// value, the next line's key.
bool key_like_at(std::string_view text, std::size_t at) {
    std::size_t p = at;
    Unit u;
    while (p < text.size() && continues_name((u = raw_unit(text, p, true)).c)) p += u.width;
    if (p == at) return false;
    p = skip_blanks(text, p, true, false).end;
    return p < text.size() && ((u = raw_unit(text, p, true)).c == ':' || u.c == '=');
}

// A scheme word and its blanks ("Basic ", "Bearer  ") at `at`, kept before the credential;
// `at` when none stands there.
std::size_t after_scheme(std::string_view text, std::size_t at, bool any_word, bool decode) {
    if (!any_word && !word_at(text, at, "bearer")) return at;
    std::size_t w = at;
    while (w < text.size() && is_alpha(text[w])) ++w;
    if (w == at || (!any_word && w != at + 6)) return at;
    std::size_t p = w;
    while (p < text.size()) {
        const auto u = unit_at(text, p, decode);
        if (!is_blank(u, decode) || is_line_end(u)) break;
        p += u.width;
    }
    if (p == w || p >= text.size() || is_line_end(unit_at(text, p, decode))) return at;
    return p;
}

struct Found {
    std::string text;  // what replaces the key and its value
    std::size_t end;
};

// A member whose name is the key in quotes ("key", \"key\", 'key', %22key%22, &quot;key&quot;):
// its value, quoted, nested or bare, becomes the marker in the name's quotes.
std::optional<Found> member_at(std::string_view text, std::size_t at, const Unit& open, std::string_view key) {
    const auto name_end = key_end(text, at + open.width, key);
    if (name_end == std::string_view::npos || name_end >= text.size()) return std::nullopt;
    const auto close = unit_at(text, name_end);
    if (close.c != open.c || close.url != open.url || close.html != open.html) return std::nullopt;
    const bool encoded = open.url > 0;
    auto p = skip_blanks(text, name_end + close.width, encoded, true).end;
    if (p >= text.size()) return std::nullopt;
    const auto separator = unit_at(text, p);
    if (separator.c != ':' && separator.c != '=') return std::nullopt;
    p = skip_blanks(text, p + separator.width, encoded || separator.url > 0, true).end;
    std::size_t end = p;
    if (p < text.size()) {
        const auto value = unit_at(text, p);
        if (is_quote(value))
            end = quoted_end(read_quoted(text, p, value));
        else if (value.c == '[' || value.c == '{')
            end = nested_end(text, p, open);
        else
            end = bare_end(text, p, encoded || separator.url > 0, true);
    }
    Found found{std::string{text.substr(at, p - at)}, end};
    found.text.append(text.substr(at, open.width));
    found.text += MARKER;
    found.text.append(text.substr(name_end, close.width));
    return found;
}

bool is_header(std::string_view key) { return key == "authorization" || key == "cookie" || key == "set-cookie"; }

// "key=value" and "key: value", blanks around the separator: the value becomes the marker.
// A quoted value keeps its quotes unless they are plain double ones; a header's value is
// the rest of its line, after the scheme word of an authorization.
std::optional<Found> pair_at(std::string_view text, std::size_t at, std::string_view key) {
    const auto name_end = key_end(text, at, key);
    if (name_end == std::string_view::npos || (at > 0 && continues_name(char_before(text, at)))) return std::nullopt;
    const auto before = skip_blanks(text, name_end, true, false).end;
    if (before >= text.size()) return std::nullopt;
    const auto separator = unit_at(text, before);
    if (separator.c != ':' && separator.c != '=') return std::nullopt;
    const bool decode = separator.url > 0;
    std::size_t p = before + separator.width;
    // Blanks before a value are kept, a line break included, unless what follows is no
    // value: the end of one, or the next line's key.
    const auto blanks = skip_blanks(text, p, decode, true);
    if (blanks.end > p && blanks.end < text.size()) {
        const auto next = unit_at(text, blanks.end);
        const bool starts_value =
            is_quote(next) || next.c == '[' || next.c == '{' || bare_end(text, blanks.end, decode, false) > blanks.end;
        if (starts_value && !(blanks.crossed_line && key_like_at(text, blanks.end))) p = blanks.end;
    }
    const bool header = is_header(key) && separator.c == ':';
    p = after_scheme(text, p, key == "authorization", decode);
    Found found{std::string{text.substr(at, p - at)}, p};
    if (p >= text.size()) {
        found.text += MARKER;
        return found;
    }
    const auto value = unit_at(text, p, true);
    if (is_quote(value)) {
        const auto q = read_quoted(text, p, value);
        // Plain double quotes go with the value; any other quote stays, as the text around
        // the pair may need it to stay whole.
        const bool plain = value.c == '"' && !value.escaped;
        if (!plain) found.text.append(text.substr(p, value.width));
        found.text += MARKER;
        if (!plain) found.text.append(text.substr(p, value.width));
        found.end = quoted_end(q);
    } else if (value.c == '[' || value.c == '{') {
        found.text += MARKER;
        found.end = nested_end(text, p, std::nullopt);
    } else {
        found.text += MARKER;
        found.end = header ? line_end(text, p, decode) : bare_end(text, p, decode, false);
    }
    return found;
}

// Every member and pair of one key.
std::string redact_key(std::string_view text, std::string_view key) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // Most characters neither begin a key nor dress one.
        const char c = text[i];
        if (lower(c) != key.front() && c != '"' && c != '\'' && c != '\\' && c != '%' && c != '&') {
            out += c;
            ++i;
            continue;
        }
        const auto u = unit_at(text, i);
        if (is_quote(u)) {
            if (auto found = member_at(text, i, u, key)) {
                out += found->text;
                i = found->end;
            } else {
                out.append(text.substr(i, u.width));
                i += u.width;
            }
            continue;
        }
        // An escape is passed whole: reading its backslashes again from each of them would
        // cost their number squared.
        if (u.escaped) {
            out.append(text.substr(i, u.width));
            i += u.width;
            continue;
        }
        if (auto found = pair_at(text, i, key)) {
            out += found->text;
            i = found->end;
            continue;
        }
        out += text[i++];
    }
    return out;
}

// "Bearer <token>" after any run of blanks: the token becomes the marker.
std::string redact_bearer(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto start = i == 0 || !is_alnum(text[i - 1]) ? after_scheme(text, i, false, true) : i;
        if (start == i) {
            out += text[i++];
            continue;
        }
        const bool decode = unit_at(text, i + 6).width > 1;
        out.append(text.substr(i, start - i));
        out += MARKER;
        i = bare_end(text, start, decode, false);
    }
    return out;
}

}  // namespace

std::string secrets(std::string_view text) {
    std::string out{text};
    for (const auto key : SECRET_KEYS) out = redact_key(out, key);
    return redact_bearer(out);
}

}  // namespace quorin::redact
