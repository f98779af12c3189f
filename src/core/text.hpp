#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Small text rules shared by the commands that check what the candidate typed and
// what the platform sent.
namespace quorin::text {

// The character that starts at byte `at` of UTF-8 text, with its length in bytes; none
// for a byte that does not start a well-formed character (overlong forms and
// surrogates included).
struct Decoded {
    std::uint32_t code_point = 0;
    std::size_t length = 0;
};
std::optional<Decoded> decode(std::string_view text, std::size_t at);

bool is_valid_utf8(std::string_view text);

// Removes Unicode White_Space characters from both ends of UTF-8 text.
std::string_view trim(std::string_view text);

// Lower case by full Unicode case mapping (one character may become several); a
// malformed sequence becomes U+FFFD.
std::string to_lower(std::string_view text);

// The number of Unicode scalar values in UTF-8 text (a stray byte counts as one).
std::size_t char_count(std::string_view text);

}  // namespace quorin::text
