#pragma once

#include "fake_platform/fake_platform.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

// The identity service's password and refresh-token grants, the platform's browser
// login page and its code exchange, as the fake platform answers them. Tokens are
// issued and remembered in the fake's shared state: refresh tokens rotate on use and
// codes are good for one exchange.
namespace quorin::fake::auth_fixtures {

inline constexpr const char* ANON_KEY = "fake-anon-key";

struct DemoUser {
    const char* id;
    const char* email;
    const char* password;
};

inline constexpr DemoUser CANDIDATE{"8d0f3c1e-5a7b-4c2d-9e6f-1a2b3c4d5e6f", "candidate@example.com",
                                    "correct horse battery"};
// A candidate new to Quorin: no tasks, invitations or projects yet.
inline constexpr DemoUser OTHER{"2c4e6a8b-0d1f-4a3c-8e5b-7d9f1b3d5f7a", "other@example.com", "another password"};
// A candidate who has not confirmed their e-mail address, so no invitations reach them.
inline constexpr DemoUser UNVERIFIED{"6b8d0f2a-4c6e-4a1b-9d3f-5e7a9c1b3d5f", "unverified@example.com",
                                     "confirm me later"};

// Lifetime of issued access tokens.
inline constexpr long long EXPIRES_IN = 3600;

void install(FakePlatform& platform);

// Lifetime in seconds of the tokens issued from now on (EXPIRES_IN until changed).
void set_token_lifetime(FakePlatform& platform, long long seconds);
// A pause before each refresh-token answer, so that callers can meet a renewal in flight.
void set_refresh_delay(FakePlatform& platform, std::chrono::milliseconds delay);

// Keeps the tokens issued from now on in `file` too, and takes up the ones a former
// run kept there, so that a sign-in outlives a restart of the fake as it outlives one
// of the platform. Nothing else of the fake's state is kept.
void keep_sign_ins(FakePlatform& platform, const std::filesystem::path& file);

// Requests to the token endpoint with this grant_type ("password", "refresh_token").
std::size_t grant_requests(const FakePlatform& platform, const std::string& grant);
std::size_t exchange_requests(const FakePlatform& platform);

// Whether the request carries a bearer token the fake issued and has not retired.
bool is_authorized(FakePlatform& platform, const RecordedRequest& request);

// The id of the user whose bearer token the request carries, or empty.
std::string user_of(FakePlatform& platform, const RecordedRequest& request);

// `handler` behind the bearer-token check: a request without a token the fake issued
// gets 401, as the platform answers it.
inline Handler authorized(FakePlatform& platform, Handler handler) {
    return [&platform, handler = std::move(handler)](const RecordedRequest& request, const std::smatch& match) {
        if (!is_authorized(platform, request)) return Reply::json(401, {{"error", "invalid token"}});
        return handler(request, match);
    };
}

// Issues a refresh token for `user` as a past sign-in would have (for credential-store
// records made by a test).
std::string issue_refresh_token(FakePlatform& platform, const DemoUser& user);

}  // namespace quorin::fake::auth_fixtures
