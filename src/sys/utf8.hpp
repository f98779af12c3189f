#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Reading UTF-8, shared by the seam and everything above it.
namespace quorin::sys::utf8 {

// The character that starts at byte `at` of UTF-8 text, with its length in bytes; none
// for a byte that does not start a well-formed character (overlong forms, surrogates and
// values past U+10FFFF included).
struct Decoded {
    std::uint32_t code_point = 0;
    std::size_t length = 0;
};
std::optional<Decoded> decode(std::string_view text, std::size_t at);

bool is_valid_utf8(std::string_view text);

// Valid characters copied as they are, each byte that starts none replaced by U+FFFD.
std::string replace_invalid(std::string_view text);

// The Unicode scalar values of the text, each byte that starts none as U+FFFD.
std::u32string to_code_points(std::string_view text);
// Appends one scalar value (not a surrogate) in UTF-8.
void append(std::string& out, char32_t c);
std::string from_code_points(std::u32string_view text);

}  // namespace quorin::sys::utf8
