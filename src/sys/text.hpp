#pragma once

#include <string>
#include <string_view>

// Small text helpers over UTF-8.
namespace quorin::sys::text {

// Without ASCII white space (space, tab, line feed, carriage return, form feed,
// vertical tab) at either end.
std::string_view trim(std::string_view text);

// Without Unicode white space at either end.
std::string_view trim_unicode(std::string_view text);

// Lower case by full Unicode case mapping (one character may become several).
// Invalid UTF-8 sequences become U+FFFD.
std::string to_lower_unicode(std::string_view text);

}  // namespace quorin::sys::text
