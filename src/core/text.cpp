#include "core/text.hpp"

namespace quorin::text {

namespace {

bool is_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

bool is_white_space_at(std::string_view text, std::size_t at, std::size_t& length) {
    const auto d = decode(text, at);
    length = d ? d->length : 1;
    return d && is_white_space(d->code_point);
}

}  // namespace

std::optional<Decoded> decode(std::string_view s, std::size_t at) {
    if (at >= s.size()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(s[at]);
    const std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
    if (n == 0 || n > s.size() - at) return std::nullopt;
    std::uint32_t c = n == 1 ? lead : lead & (0xffu >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[at + k]);
        if ((b & 0xc0) != 0x80) return std::nullopt;
        c = (c << 6) | (b & 0x3f);
    }
    if ((n == 2 && c < 0x80) || (n == 3 && c < 0x800) || (n == 4 && c < 0x10000) || (c >= 0xd800 && c <= 0xdfff) ||
        c > 0x10ffff)
        return std::nullopt;
    return Decoded{c, n};
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto d = decode(text, i);
        if (!d) return false;
        i += d->length;
    }
    return true;
}

std::string_view trim(std::string_view text) {
    std::size_t length = 0;
    while (!text.empty() && is_white_space_at(text, 0, length)) text.remove_prefix(length);
    while (!text.empty()) {
        // The last character starts at most three bytes before the end.
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) --start;
        if (!is_white_space_at(text, start, length) || start + length != text.size()) break;
        text.remove_suffix(length);
    }
    return text;
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        const auto d = decode(text, i);
        i += d ? d->length : 1;
    }
    return count;
}

}  // namespace quorin::text
