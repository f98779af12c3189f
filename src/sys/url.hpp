#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// URL parsing as web browsers do it (absolute URLs only): the scheme is lower-cased,
// the host of http(s) and the other special schemes is lower-cased and IPv4 forms are
// normalised, while the host of any other scheme ("quorin") is kept as written.
// Dot segments are resolved and characters outside each part's set are percent-encoded;
// escapes already in the text stay as they are.
namespace quorin::sys::url {

struct Url {
    std::string scheme;
    std::string username;
    std::string password;
    // None when the URL has no authority ("quorin:x", "mailto:a@b"); may be empty.
    std::optional<std::string> host;
    // None when absent or the scheme's default port.
    std::optional<std::uint16_t> port;
    // The path as written in the normalised text: "/a/b", "" or an opaque path.
    std::string path;
    // Without the "?" / "#".
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // The normalised text of the whole URL.
    std::string href() const;
};

// None when the text is not an absolute URL.
std::optional<Url> parse(std::string_view text);

// Name/value pairs of a form-encoded query, in order: "+" is a space, "%XX" is one byte.
std::vector<std::pair<std::string, std::string>> parse_form(std::string_view query);

// "%XX" with two hexadecimal digits becomes that byte; anything else stays.
std::string percent_decode(std::string_view text);

// Escapes a value so that it stays exactly one path segment: everything but ASCII
// letters, digits, "-", "_", "~" and "." is percent-encoded, and so are the dots of
// a "." or ".." segment.
std::string encode_path_segment(std::string_view value);

}  // namespace quorin::sys::url
