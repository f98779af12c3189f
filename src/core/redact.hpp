#pragma once

#include <string>
#include <string_view>

// Takes secrets out of a text before it is kept anywhere a person may copy it from.
namespace quorin::redact {

// Replaces the values of secret-bearing keys with "[redacted]": as JSON members and as
// "key=value" or "key: value", however the text quotes them (JSON escaped once or more,
// "\u0022", single quotes, URL-encoded once or more, HTML entities). A quoted value runs to
// its matching quote whatever it holds, an array or object is taken whole, and the headers
// (authorization, cookie, set-cookie) take the rest of their line. Bearer tokens go too.
// Linear in the text's length.
std::string secrets(std::string_view text);

}  // namespace quorin::redact
