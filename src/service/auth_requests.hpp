#pragma once

// The identity service's token requests and the browser sign-in's code exchange, shared
// by the files of the auth module only.

#include "core/error.hpp"
#include "core/json.hpp"
#include "sys/http.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorin::auth {

// Texts for a request that failed before its answer ("{unreachable}: {}", of kind
// `unreachable_kind`) and for an answer that could not be read ("{unreadable}: {}", Auth;
// of kind `cut_off_kind` when the connection failed in the middle of it).
struct FailureTexts {
    error::Kind unreachable_kind;
    const char* unreachable;
    const char* unreadable;
    error::Kind cut_off_kind = error::Kind::Auth;
};

// POSTs `body` as JSON once, 30 s, with no user agent, cookie or bearer token.
sys::http::Response post_token_request(const std::string& url, const json::Ordered& body,
                                       std::vector<sys::http::Header> headers, const FailureTexts& texts);

// The session in a token answer: {access_token, refresh_token, <expiry_key>, user: {id,
// email?}}. An unreadable answer throws the Auth error "{unreadable}: {}".
struct TokenGrant {
    std::string access_token;
    std::string refresh_token;
    std::int64_t expiry = 0;
    std::string user_id;
    std::optional<std::string> email;
};
struct GrantRecord {
    const char* name;       // "struct RefreshResponse"
    const char* user_name;  // "struct RefreshUser"
    const char* expiry_key;
};
TokenGrant read_token_grant(std::string_view body, const GrantRecord& record, const FailureTexts& texts);

// now_secs() + lifetime, held at the 64-bit limits instead of overflowing.
std::int64_t seconds_from_now(std::int64_t lifetime);

}  // namespace quorin::auth
