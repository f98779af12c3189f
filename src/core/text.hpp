#pragma once

#include "sys/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Small text rules shared by the commands that check what the candidate typed and
// what the platform sent.
namespace quorin::text {

// The one UTF-8 decoder and validity check, kept in the seam so that it can use them too.
using sys::utf8::decode;
using sys::utf8::Decoded;
using sys::utf8::is_valid_utf8;

// Whether the code point has the Unicode White_Space property.
bool is_white_space(std::uint32_t code_point);

// Removes Unicode White_Space characters from both ends of UTF-8 text.
std::string_view trim(std::string_view text);

// Lower case by full Unicode case mapping (one character may become several); a
// malformed sequence becomes U+FFFD.
std::string to_lower(std::string_view text);

// Only the letters "A" to "Z" lowered; every other byte kept (hashes, ids, file names).
std::string ascii_lower(std::string_view text);
// Equal when only ASCII letters differ in case.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// The canonical UUID form: 36 bytes, "-" at 8, 13, 18 and 23, an ASCII hexadecimal digit
// (either case) everywhere else. Nothing is trimmed.
bool is_uuid_form(std::string_view text);

// The number of Unicode scalar values in UTF-8 text (a stray byte counts as one).
std::size_t char_count(std::string_view text);

// How much of a text from outside (an argument, a stored file, a platform answer) a
// message may quote: a name, anything else, and the whole message with all it quotes. A
// message stays a few kilobytes, however large the text it names.
inline constexpr std::size_t NAME_QUOTE_CHARS = 200;
inline constexpr std::size_t QUOTE_CHARS = 500;
inline constexpr std::size_t MESSAGE_CHARS = 1'000;

// The first `limit` characters of `text`, then "…" when more followed, cut between
// characters; a byte that starts no character becomes U+FFFD, so the result is valid
// UTF-8. What every message quotes of outside text goes through this.
std::string excerpt(std::string_view text, std::size_t limit = QUOTE_CHARS);

}  // namespace quorin::text
