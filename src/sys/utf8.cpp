/*
 * Converts between UTF-8 bytes and code points, keeping no state between calls. Well-formedness is
 * judged in decode alone; validation, replacement and to_code_points walk the text by the length
 * it returns, and the last two step one byte past a failure. In the other direction,
 * from_code_points builds its text through append.
 */
#include "sys/utf8.hpp"

#include <cstring>

namespace quorin::sys::utf8 {

std::optional<Decoded> decode(std::string_view s, std::size_t at) {
    if (at >= s.size()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(s[at]);
    const std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
    // Subtracting cannot wrap, since at < s.size() holds here; a character cut off by the end is
    // refused before its bytes are read.
    if (n == 0 || n > s.size() - at) return std::nullopt;
    // The mask drops the length bits: for E2 82 AC, n is 3, 0xff >> 4 keeps 0x2, and the loop
    // makes 0x82, then 0x20AC.
    std::uint32_t c = n == 1 ? lead : lead & (0xffu >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[at + k]);
        if ((b & 0xc0) != 0x80) return std::nullopt;
        c = (c << 6) | (b & 0x3f);
    }
    // The shortest form is required: C0 80 passes the loop as 0 but fails here.
    if ((n == 2 && c < 0x80) || (n == 3 && c < 0x800) || (n == 4 && c < 0x10000) || (c >= 0xd800 && c <= 0xdfff) ||
        c > 0x10ffff)
        return std::nullopt;
    return Decoded{c, n};
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // ASCII runs a word at a time: most text is mostly ASCII.
        std::uint64_t word;
        if (i + sizeof word <= text.size()) {
            // memcpy because the position may be unaligned for a 64-bit read; the mask tests each
            // byte's top bit, so byte order is irrelevant.
            std::memcpy(&word, text.data() + i, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += sizeof word;
                continue;
            }
        }
        const auto d = decode(text, i);
        if (!d) return false;
        i += d->length;
    }
    return true;
}

std::string replace_invalid(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (const auto d = decode(text, i)) {
            out.append(text.substr(i, d->length));
            i += d->length;
        } else {
            out += "\xef\xbf\xbd";
            // Only one byte is skipped, so a truncated E2 82 yields two replacements.
            ++i;
        }
    }
    return out;
}

}  // namespace quorin::sys::utf8

namespace quorin::sys::utf8 {

std::u32string to_code_points(std::string_view text) {
    std::u32string out;
    // Each code point consumes at least one byte, so this capacity suffices.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto d = decode(text, i);
        out.push_back(d ? static_cast<char32_t>(d->code_point) : U'\xfffd');
        i += d ? d->length : 1;
    }
    return out;
}

void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

std::string from_code_points(std::u32string_view text) {
    std::string out;
    // A minimum only: non-ASCII characters take two to four bytes and may make the string grow.
    out.reserve(text.size());
    for (const auto c : text) append(out, c);
    return out;
}

}  // namespace quorin::sys::utf8
