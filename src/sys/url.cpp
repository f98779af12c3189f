/*
 * Parses absolute URLs into normalised parts, writes them back as text, and encodes and decodes
 * percent escapes and form queries. parse() cleans the input, reads the scheme, cuts off fragment
 * and query, then splits the authority into credentials, host and port and rebuilds the path
 * without dot segments. The scheme decides much of this: for the special ones a backslash counts
 * as a slash, the host is a checked name or address and the default port is dropped. Input that
 * breaks a rule gives nullopt instead of a partial result.
 */
#include "sys/url.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace quorin::sys::url {

namespace {

enum class Set { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

bool is_c0_or_space(unsigned char c) { return c <= 0x20; }
bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) { return std::isxdigit(c) != 0; }
int hex_value(unsigned char c) {
    if (is_digit(c)) return c - '0';
    return std::tolower(c) - 'a' + 10;
}

bool in_set(unsigned char c, Set set) {
    // Control characters, DEL and the bytes of non-ASCII characters are escaped in all sets. '%'
    // is in none of them, so escapes already in the input pass unchanged: "%2F" stays "%2F" and
    // does not become "%252F".
    if (c < 0x20 || c > 0x7e) return true;
    if (set == Set::C0) return false;
    const bool fragment = c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    if (set == Set::Fragment) return fragment;
    const bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    if (set == Set::Query) return query;
    if (set == Set::SpecialQuery) return query || c == '\'';
    const bool path = query || c == '?' || c == '`' || c == '{' || c == '}';
    if (set == Set::Path) return path;
    return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
}

std::string encode(std::string_view text, Set set) {
    std::string out;
    out.reserve(text.size());
    for (const unsigned char c : text) {
        if (in_set(c, set))
            out += fmt::format("%{:02X}", c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

std::string lower(std::string_view s) {
    std::string out{s};
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool is_special(std::string_view scheme) { return scheme == "file" || default_port(scheme).has_value(); }

// One IPv4 part: decimal, "0x" hexadecimal or leading-zero octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    // Reached by "0x" alone, which counts as zero. A plain "0" keeps radix 10, since both prefixes
    // need two characters.
    if (part.empty()) return 0;
    std::uint64_t value = 0;
    for (const unsigned char c : part) {
        int digit = -1;
        if (radix == 16 && is_hex(c)) digit = hex_value(c);
        if (radix == 10 && is_digit(c)) digit = c - '0';
        if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
        if (digit < 0) return std::nullopt;
        // The cap on the next line keeps value below 2^40, so this product cannot overflow 64 bits
        // however long the part is.
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        if (value > 0xffffffffffULL) value = 0xffffffffffULL;  // anything this large fails below
    }
    return value;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto at = s.find(sep, start);
        // An empty string still gives one empty part, so callers may use back() unchecked.
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return parts;
}

bool ends_in_number(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const auto last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), [](unsigned char c) { return is_digit(c); })) return true;
    return ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        const auto n = ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    const auto rest = 5 - numbers.size();
    std::uint64_t limit = 1;
    for (std::size_t i = 0; i < rest; ++i) limit *= 256;
    if (numbers.back() >= limit) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        std::uint64_t factor = 1;
        for (std::size_t k = 0; k < 3 - i; ++k) factor *= 256;
        address += numbers[i] * factor;
    }
    return fmt::format("{}.{}.{}.{}", (address >> 24) & 255, (address >> 16) & 255, (address >> 8) & 255, address & 255);
}

// Reads the text between the brackets into eight 16-bit pieces, moves the pieces after "::" to the
// end and writes the address back in its short form. `piece` is the next slot to fill, `compress`
// the slot just after the "::"; at() gives -1 past the end, so lookahead needs no bounds checks.
std::optional<std::string> parse_ipv6(std::string_view input) {
    std::array<std::uint16_t, 8> address{};
    int piece = 0;
    std::optional<int> compress;
    std::size_t i = 0;
    const auto at = [&](std::size_t k) -> int { return k < input.size() ? static_cast<unsigned char>(input[k]) : -1; };
    if (at(0) == ':') {
        if (at(1) != ':') return std::nullopt;
        i = 2;
        // The "::" uses up one slot itself, so it stands for at least one zero piece.
        compress = ++piece;
    }
    while (at(i) != -1) {
        if (piece == 8) return std::nullopt;
        if (at(i) == ':') {
            if (compress) return std::nullopt;
            ++i;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && at(i) != -1 && is_hex(static_cast<unsigned char>(at(i)))) {
            value = value * 16 + static_cast<unsigned>(hex_value(static_cast<unsigned char>(at(i))));
            ++i;
            ++length;
        }
        if (at(i) == '.') {
            if (length == 0) return std::nullopt;
            i -= static_cast<std::size_t>(length);
            // A dotted tail fills two pieces, so it must start at slot 6 or before.
            if (piece > 6) return std::nullopt;
            int seen = 0;
            while (at(i) != -1) {
                int part = -1;
                if (seen > 0) {
                    if (at(i) == '.' && seen < 4)
                        ++i;
                    else
                        return std::nullopt;
                }
                if (at(i) == -1 || !is_digit(static_cast<unsigned char>(at(i)))) return std::nullopt;
                while (at(i) != -1 && is_digit(static_cast<unsigned char>(at(i)))) {
                    const int digit = at(i) - '0';
                    if (part == -1)
                        part = digit;
                    else if (part == 0)
                        return std::nullopt;
                    else
                        part = part * 10 + digit;
                    if (part > 255) return std::nullopt;
                    ++i;
                }
                address[static_cast<std::size_t>(piece)] =
                    static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece)] * 0x100 + part);
                ++seen;
                if (seen == 2 || seen == 4) ++piece;
            }
            if (seen != 4) return std::nullopt;
            break;
        }
        if (at(i) == ':') {
            ++i;
            // A single colon at the end is refused; in "1::" the second colon is still ahead here
            // and is taken by the next round.
            if (at(i) == -1) return std::nullopt;
        } else if (at(i) != -1) {
            return std::nullopt;
        }
        address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress) {
        // Swaps the pieces read after "::" with the zeros at the end, last first. For "1::2" piece
        // is 3 and compress 2, so one swap moves the 2 from slot 2 to slot 7.
        int swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[static_cast<std::size_t>(piece)],
                      address[static_cast<std::size_t>(*compress + swaps - 1)]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    // Serialise with the longest run of two or more zero pieces compressed.
    int best = -1, best_len = 1;
    for (int k = 0; k < 8;) {
        int len = 0;
        while (k + len < 8 && address[static_cast<std::size_t>(k + len)] == 0) ++len;
        // Strictly longer, from a start of 1: a lone zero is not compressed, and of equal runs the
        // first wins.
        if (len > best_len) {
            best = k;
            best_len = len;
        }
        k += len == 0 ? 1 : len;
    }
    std::string out = "[";
    bool ignore0 = false;
    for (int k = 0; k < 8; ++k) {
        if (ignore0 && address[static_cast<std::size_t>(k)] == 0) continue;
        ignore0 = false;
        if (k == best) {
            // The piece before has already written one colon, so only a run at the start needs
            // both.
            out += k == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        out += fmt::format("{:x}", address[static_cast<std::size_t>(k)]);
        if (k != 7) out += ":";
    }
    return out + "]";
}

bool forbidden_host(unsigned char c) {
    switch (c) {
    case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
        return true;
    default: return false;
    }
}

std::optional<std::string> parse_host(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']') return std::nullopt;
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    // Other schemes keep the host as written, case and escapes included, with only control and
    // non-ASCII bytes escaped.
    if (!special) {
        for (const unsigned char c : input)
            if (forbidden_host(c)) return std::nullopt;
        return encode(input, Set::C0);
    }
    // Decoding comes before the checks, so an escape cannot carry in a forbidden character:
    // "a%2Fb" is refused, while "%61B" becomes "ab". A '%' that remains, from "%25" or a broken
    // escape, is refused too.
    const auto domain = percent_decode(input);
    // Names beyond ASCII would need IDNA; no peer of this program uses them.
    for (const unsigned char c : domain)
        if (c > 0x7e || c < 0x20 || c == '%' || forbidden_host(c)) return std::nullopt;
    if (domain.empty()) return std::nullopt;
    auto ascii = lower(domain);
    if (ends_in_number(ascii)) return parse_ipv4(ascii);
    return ascii;
}

bool single_dot(std::string_view s) { return s == "." || lower(s) == "%2e"; }
bool double_dot(std::string_view s) {
    const auto l = lower(s);
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// Path segments of `text` (which starts after the authority, or is the whole path).
std::vector<std::string> parse_path(std::string_view text, bool special) {
    std::vector<std::string> segments;
    if (!text.empty() && (text.front() == '/' || (special && text.front() == '\\'))) text.remove_prefix(1);
    else if (text.empty() && !special) return segments;
    std::size_t start = 0;
    while (true) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '/' && !(special && text[end] == '\\')) ++end;
        const auto segment = text.substr(start, end - start);
        const bool last = end >= text.size();
        if (double_dot(segment)) {
            if (!segments.empty()) segments.pop_back();
            // A dot segment at the end leaves an empty one, which keeps the final slash: "/a/b/.."
            // becomes "/a/", not "/a".
            if (last) segments.emplace_back();
        } else if (single_dot(segment)) {
            if (last) segments.emplace_back();
        } else {
            segments.push_back(encode(segment, Set::Path));
        }
        if (last) break;
        start = end + 1;
    }
    return segments;
}

std::string join_path(const std::vector<std::string>& segments, bool has_host) {
    std::string out;
    // Without a host, a path that starts with an empty segment would be written with "//" in front
    // and read back as an authority. The "/." prevents this and drops out again when parsed.
    if (!has_host && segments.size() > 1 && segments.front().empty()) out = "/.";
    for (const auto& s : segments) out += "/" + s;
    return out;
}

}  // namespace

std::string Url::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += *host;
        if (port) out += fmt::format(":{}", *port);
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::optional<Url> parse(std::string_view raw) {
    while (!raw.empty() && is_c0_or_space(static_cast<unsigned char>(raw.front()))) raw.remove_prefix(1);
    while (!raw.empty() && is_c0_or_space(static_cast<unsigned char>(raw.back()))) raw.remove_suffix(1);
    std::string text;
    for (const char c : raw)
        if (c != '\t' && c != '\n' && c != '\r') text += c;

    if (text.empty() || !is_alpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
    std::size_t i = 1;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' || text[i] == '-' ||
                               text[i] == '.'))
        ++i;
    if (i >= text.size() || text[i] != ':') return std::nullopt;

    Url url;
    url.scheme = lower(std::string_view{text}.substr(0, i));
    const bool special = is_special(url.scheme);
    // rest and the views cut from it below point into text, which must stay unchanged until they
    // have been copied into url.
    std::string_view rest = std::string_view{text}.substr(i + 1);

    // The fragment goes first because a '?' after '#' belongs to it: "a:b#c?d" has the fragment
    // "c?d" and no query.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = encode(rest.substr(hash + 1), Set::Fragment);
        rest = rest.substr(0, hash);
    }
    if (const auto mark = rest.find('?'); mark != std::string_view::npos) {
        url.query = encode(rest.substr(mark + 1), special ? Set::SpecialQuery : Set::Query);
        rest = rest.substr(0, mark);
    }

    const auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };
    // Special schemes other than file have an authority even without slashes, so "https:host"
    // names a host; file and the remaining schemes need two.
    const bool authority = special ? url.scheme != "file" || (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1]))
                                   : rest.size() >= 2 && rest[0] == '/' && rest[1] == '/';
    if (!authority) {
        if (url.scheme == "file") {
            url.host = "";
            url.path = join_path(parse_path(rest, true), true);
        } else if (!rest.empty() && rest.front() == '/') {
            url.path = join_path(parse_path(rest, false), false);
        } else {
            // A path without a leading slash, as in "data:a/../b", is opaque: dots and slashes in
            // it are not interpreted.
            url.path = encode(rest, Set::C0);
        }
        return url;
    }

    // Special schemes skip any number of slashes; the others (and file) take exactly two.
    if (special && url.scheme != "file") {
        while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    } else {
        rest.remove_prefix(2);
    }

    std::size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end])) ++end;
    std::string_view auth = rest.substr(0, end);
    const std::string_view path = rest.substr(end);

    // The last '@' ends the credentials, and earlier ones are escaped: "a@b@host" gives the user
    // "a%40b". The first colon splits name from password.
    if (const auto at = auth.rfind('@'); at != std::string_view::npos) {
        const auto userinfo = auth.substr(0, at);
        const auto colon = userinfo.find(':');
        url.username = encode(userinfo.substr(0, colon), Set::Userinfo);
        if (colon != std::string_view::npos) url.password = encode(userinfo.substr(colon + 1), Set::Userinfo);
        auth = auth.substr(at + 1);
        if (auth.empty()) return std::nullopt;
    }

    std::string_view host_text = auth;
    std::optional<std::string_view> port_text;
    {
        bool in_brackets = false;
        for (std::size_t k = 0; k < auth.size(); ++k) {
            if (auth[k] == '[') in_brackets = true;
            if (auth[k] == ']') in_brackets = false;
            // Colons inside brackets belong to an IPv6 address, so "[::1]:8080" splits only after
            // the bracket.
            if (auth[k] == ':' && !in_brackets) {
                host_text = auth.substr(0, k);
                port_text = auth.substr(k + 1);
                break;
            }
        }
    }
    if (url.scheme == "file") {
        if (port_text || !url.username.empty() || !url.password.empty()) return std::nullopt;
        if (host_text.empty()) {
            url.host = "";
        } else {
            auto host = parse_host(host_text, true);
            if (!host) return std::nullopt;
            url.host = *host == "localhost" ? "" : *host;
        }
        url.path = join_path(parse_path(path, true), true);
        return url;
    }
    if (host_text.empty()) {
        if (special || port_text || !url.username.empty() || !url.password.empty()) return std::nullopt;
        url.host = "";
    } else {
        auto host = parse_host(host_text, special);
        if (!host) return std::nullopt;
        url.host = std::move(*host);
    }
    if (port_text && !port_text->empty()) {
        std::uint32_t port = 0;
        for (const unsigned char c : *port_text) {
            if (!is_digit(c)) return std::nullopt;
            port = port * 10 + (c - '0');
            // Checked at each digit, so the number cannot overflow however many digits follow.
            if (port > 65535) return std::nullopt;
        }
        // The default port is left out, so http with port 80 and http with none give the same Url.
        // A scheme without a default keeps the port it was given.
        if (default_port(url.scheme) != port) url.port = static_cast<std::uint16_t>(port);
    }
    const auto segments = parse_path(path, special);
    url.path = special && segments.empty() ? "/" : join_path(segments, true);
    return url;
}

// Decodes in one pass, so "%2541" gives "%41" and not "A". A '%' without two hex digits after it
// is kept as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%' && i + 2 < text.size() && is_hex(static_cast<unsigned char>(text[i + 1])) &&
            is_hex(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(hex_value(static_cast<unsigned char>(text[i + 1])) * 16 +
                                     hex_value(static_cast<unsigned char>(text[i + 2])));
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> parse_form(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (auto piece : split(query, '&')) {
        // Empty pieces, as in "a=1&&b", are dropped; "b" without '=' gets an empty value.
        if (piece.empty()) continue;
        const auto eq = piece.find('=');
        std::string name{piece.substr(0, eq)};
        std::string value{eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1)};
        // Done before the decoding, so that an escaped plus, "%2B", stays a plus.
        std::replace(name.begin(), name.end(), '+', ' ');
        std::replace(value.begin(), value.end(), '+', ' ');
        pairs.emplace_back(percent_decode(name), percent_decode(value));
    }
    return pairs;
}

// Escapes '/' and '%' among others, so a value stays one segment and percent_decode gives it back:
// "a/b" becomes "a%2Fb".
std::string encode_path_segment(std::string_view value) {
    const bool dots = !value.empty() && value.size() <= 2 && value.find_first_not_of('.') == std::string_view::npos;
    std::string out;
    for (const unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '~' || (c == '.' && !dots))
            out += static_cast<char>(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

}  // namespace quorin::sys::url
