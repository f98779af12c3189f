/*
 * Holds text rules for UTF-8 input that may be malformed. Trimming, counting and cutting step
 * through it with decode and take one byte where decode gives nothing, so they move on over bad
 * input. Full lower-casing goes through UTF-16 and ICU instead, and the ASCII helpers look at
 * single bytes.
 */
#include "core/text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <stdexcept>

namespace quorin::text {

bool is_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

namespace {

// Sets length to 1 for an undecodable byte, which does not count as white space, so trimming stops
// there.
bool is_white_space_at(std::string_view text, std::size_t at, std::size_t& length) {
    const auto d = decode(text, at);
    length = d ? d->length : 1;
    return d && is_white_space(d->code_point);
}

constexpr UChar32 REPLACEMENT = 0xfffd;

std::u16string to_utf16(std::string_view text) {
    // The first call has no buffer and just measures. ICU reports that as a buffer overflow, a
    // failure status, and returns at once when handed one, so status is reset before the call that
    // writes.
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), REPLACEMENT, nullptr,
                         &status);
    std::u16string out(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()), REPLACEMENT,
                         nullptr, &status);
    if (U_FAILURE(status)) throw std::runtime_error{"text conversion failed"};
    return out;
}

std::string to_utf8(const std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    std::string out(static_cast<std::size_t>(length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) throw std::runtime_error{"text conversion failed"};
    return out;
}

}  // namespace

std::string_view trim(std::string_view text) {
    std::size_t length = 0;
    while (!text.empty() && is_white_space_at(text, 0, length)) text.remove_prefix(length);
    while (!text.empty()) {
        // The last character starts at most three bytes before the end.
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) --start;
        // The character found must also reach the end of the text. In "a", space, stray 0x80, the
        // scan steps back to the space, but its length of 1 stops short of the end, so nothing is
        // trimmed.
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

std::string excerpt(std::string_view text, std::size_t limit) {
    std::string out;
    std::size_t i = 0;
    // With limit 2, "abc" gives "ab" and the ellipsis; with limit 3 it ends with i at the text's
    // end and gets none. The ellipsis comes on top of the limit.
    for (std::size_t kept = 0; i < text.size() && kept < limit; ++kept) {
        const auto d = decode(text, i);
        if (d) {
            out.append(text.substr(i, d->length));
            i += d->length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    if (i < text.size()) out += "\xE2\x80\xA6";
    return out;
}

std::string to_lower(std::string_view text) {
    const auto wide = to_utf16(text);
    UErrorCode status = U_ZERO_ERROR;
    // Lowering can change the length, so the result is measured by its own call rather than sized
    // from wide.
    const int32_t length = u_strToLower(nullptr, 0, wide.data(), static_cast<int32_t>(wide.size()), "", &status);
    std::u16string lower(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    u_strToLower(lower.data(), length, wide.data(), static_cast<int32_t>(wide.size()), "", &status);
    if (U_FAILURE(status)) throw std::runtime_error{"text conversion failed"};
    return to_utf8(lower);
}

std::string ascii_lower(std::string_view text) {
    std::string out{text};
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_uuid_form(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The dashes part 32 digits into groups of 8, 4, 4, 4 and 12.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (dash ? c != '-' : !hex) return false;
    }
    return true;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

}  // namespace quorin::text
