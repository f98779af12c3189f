/*
 * Trims and lower-cases UTF-8 text. Trimming only narrows the caller's view, so the result lives
 * as long as the caller's bytes. Lower-casing goes through UTF-16, which ICU's case mapping works
 * on, and back. Each ICU conversion runs twice, first to measure and then to fill a buffer of
 * exactly that length.
 */
#include "sys/text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <stdexcept>

namespace quorin::sys::text {

namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

constexpr UChar32 REPLACEMENT = 0xfffd;

std::u16string to_utf16(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), REPLACEMENT, nullptr,
                         &status);
    std::u16string out(static_cast<std::size_t>(length), u'\0');
    // The measuring call leaves a buffer-overflow status, and ICU functions do nothing when handed
    // a failed status, so it is reset before the second call. An exact fit leaves no room for a
    // terminator, which ICU reports as a warning that U_FAILURE ignores.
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
    while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view trim_unicode(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(s, next, length, c);
        // c is negative for ill-formed UTF-8, which ends the trimming and stays in the text.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t prev = end;
        UChar32 c = 0;
        // Steps back a whole character, not a single byte of one: a trailing U+00A0 takes both C2
        // and A0 away.
        U8_PREV(s, begin, prev, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = prev;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string to_lower_unicode(std::string_view text) {
    const auto wide = to_utf16(text);
    UErrorCode status = U_ZERO_ERROR;
    // Measured anew, since the mapping can change the length.
    const int32_t length = u_strToLower(nullptr, 0, wide.data(), static_cast<int32_t>(wide.size()), "", &status);
    std::u16string lower(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    u_strToLower(lower.data(), length, wide.data(), static_cast<int32_t>(wide.size()), "", &status);
    if (U_FAILURE(status)) throw std::runtime_error{"text conversion failed"};
    return to_utf8(lower);
}

}  // namespace quorin::sys::text
