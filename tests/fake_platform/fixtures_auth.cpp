/*
 * Answers the sign-in routes from one JSON object in the fake's shared state, which maps access
 * and refresh tokens to user ids and pending codes to the login that made them. Password grants,
 * refresh grants and code exchanges all end in issue(), which adds a token pair and saves the set
 * if a file was chosen; user_of() later looks bearer tokens up there. The browser path has two
 * steps: /login stores a code with its state and challenge, and the exchange consumes it. Handlers
 * take the state lock before touching this object, and the helpers that receive it expect the lock
 * held.
 */
#include "fake_platform/fixtures_auth.hpp"

#include "service/auth.hpp"
#include "sys/digest.hpp"
#include "sys/fs.hpp"

#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>

namespace quorin::fake::auth_fixtures {

namespace {

using nlohmann::json;

const DemoUser USERS[] = {CANDIDATE, OTHER, UNVERIFIED};

// The pointer refers to the static table, so it stays valid after a token entry is erased. The
// refresh and exchange handlers dereference it, so a user who is given tokens must be listed in
// USERS.
const DemoUser* user_by_id(const std::string& id) {
    for (const auto& u : USERS)
        if (id == u.id) return &u;
    return nullptr;
}

// Builds the entry on first use: operator[] inserts null for a new key. The reference points into
// the shared state, so use it only under the state lock. The keys "file", "lifetime" and
// "refresh_delay_ms" are absent until their setters run, and readers must allow for that.
json& auth_state(FakePlatform& platform) {
    auto& s = platform.state()["auth"];
    if (s.is_null()) s = {{"next", 1}, {"refresh", json::object()}, {"access", json::object()}, {"codes", json::object()}};
    return s;
}

// One counter serves tokens and codes alike: on fresh state a password sign-in gives access-1 and
// refresh-2, and a login after it gives code-3.
std::string next_token(json& s, const char* prefix) {
    const auto n = s["next"].get<long long>();
    s["next"] = n + 1;
    return std::string{prefix} + std::to_string(n);
}

long long unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The kept tokens, written whole and for the owner alone: a restart finds the last set
// or the one before. The caller holds the state lock.
void keep(const json& s) {
    if (!s.contains("file")) return;
    // Pending codes are left out, so a login not yet exchanged does not survive a restart. The
    // counter is saved so that new tokens cannot repeat the names of kept ones.
    const json kept{{"next", s["next"]}, {"refresh", s["refresh"]}, {"access", s["access"]}};
    try {
        sys::fs::write_durable(s["file"].get<std::string>(), kept.dump(), sys::fs::Flush::No, 0600);
    } catch (const std::filesystem::filesystem_error&) {
        // A demo that cannot keep its sign-ins still answers; the next start asks again.
    }
}

// A new access and refresh token pair for `user`; the caller holds the state lock.
json issue(json& s, const DemoUser& user) {
    const auto access = next_token(s, "access-");
    const auto refresh = next_token(s, "refresh-");
    s["access"][access] = user.id;
    s["refresh"][refresh] = user.id;
    keep(s);
    // The lifetime is only reported to the client. It is not stored with the token, and user_of()
    // compares no times.
    return {{"access_token", access},
            {"token_type", "bearer"},
            {"expires_in", s.value("lifetime", EXPIRES_IN)},
            {"refresh_token", refresh},
            {"user", {{"id", user.id}, {"email", user.email}}}};
}

Reply invalid_grant() {
    return Reply::json(400, {{"error", "invalid_grant"}, {"error_description", "Invalid login credentials"}});
}

}  // namespace

void install(FakePlatform& platform) {
    platform.on("POST", "/auth/v1/token", [&platform](const RecordedRequest& r, const std::smatch&) {
        if (r.header("apikey") != ANON_KEY) return Reply::json(401, {{"message", "Invalid API key"}});
        // With exceptions turned off, malformed JSON yields a discarded value, which is no object
        // and so gets the 400 below.
        const auto body = json::parse(r.body, nullptr, false);
        if (!body.is_object()) return Reply::json(400, {{"error", "invalid_request"}});
        const auto grant = r.params.count("grant_type") ? r.params.at("grant_type") : std::string{};
        if (grant == "refresh_token") {
            // The delay is read under the lock but slept through without it, so other handlers can
            // use the state meanwhile. The token is checked only after the pause: of two
            // overlapping renewals with one token, the first to take the lock gets a pair and the
            // other gets invalid_grant.
            long long delay = 0;
            {
                std::lock_guard lock{platform.state_mutex()};
                delay = auth_state(platform).value("refresh_delay_ms", 0LL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        }
        std::lock_guard lock{platform.state_mutex()};
        auto& s = auth_state(platform);
        if (grant == "password") {
            for (const auto& u : USERS)
                if (body.value("email", "") == u.email && body.value("password", "") == u.password)
                    return Reply::json(200, issue(s, u));
            return invalid_grant();
        }
        if (grant == "refresh_token") {
            const auto token = body.value("refresh_token", "");
            if (!s["refresh"].contains(token)) return Reply::json(400, {{"error", "invalid_grant"}});
            const auto* user = user_by_id(s["refresh"][token].get<std::string>());
            // Erased before issue() so that its single save covers both changes. After refresh-2
            // is traded for access-3 and refresh-4, sending refresh-2 again gets 400.
            s["refresh"].erase(token);
            // issue() keeps the state without the used token.
            return Reply::json(200, issue(s, *user));
        }
        return Reply::json(400, {{"error", "unsupported_grant_type"}});
    });

    // The login page: as if the candidate signed in as the demo candidate, the browser is
    // sent on to the return link.
    platform.on("GET", "/login", [&platform](const RecordedRequest& r, const std::smatch&) {
        // Only S256 is accepted because the exchange always hashes the verifier before comparing
        // it with the stored challenge.
        if (!r.params.count("state") || !r.params.count("code_challenge") ||
            r.params.count("code_challenge_method") == 0 || r.params.at("code_challenge_method") != "S256")
            return Reply::text(400, "missing desktop sign-in parameters");
        std::lock_guard lock{platform.state_mutex()};
        auto& s = auth_state(platform);
        const auto code = next_token(s, "code-");
        s["codes"][code] = {{"state", r.params.at("state")}, {"challenge", r.params.at("code_challenge")},
                            {"user", CANDIDATE.id}};
        Reply reply = Reply::text(302, "");
        reply.headers.emplace_back("Location", "quorin://auth/callback?code=" + code + "&state=" + r.params.at("state"));
        return reply;
    });

    platform.on("POST", "/api/auth/desktop/exchange", [&platform](const RecordedRequest& r, const std::smatch&) {
        const auto body = json::parse(r.body, nullptr, false);
        if (!body.is_object()) return Reply::json(400, {{"error", "invalid request"}});
        std::lock_guard lock{platform.state_mutex()};
        auto& s = auth_state(platform);
        const auto code = body.value("code", "");
        if (!s["codes"].contains(code)) return Reply::json(400, {{"error", "invalid or used code"}});
        // A copy, since the element is erased next. The code is spent before the checks, so a
        // wrong verifier or state also uses it up and a new login is needed.
        const auto entry = s["codes"][code];
        s["codes"].erase(code);
        // The S256 challenge is the base64url form of the digest's raw bytes, not of its hex text.
        const auto digest = sys::digest::sha256(body.value("code_verifier", ""));
        const auto challenge =
            auth::base64_url_encode(std::string_view{reinterpret_cast<const char*>(digest.data()), digest.size()});
        if (entry["state"] != body.value("state", "") || entry["challenge"] != challenge)
            return Reply::json(400, {{"error", "code verifier or state does not match"}});
        auto session = issue(s, *user_by_id(entry["user"].get<std::string>()));
        // This route gives the expiry as an absolute Unix time: with a lifetime of 3600 at second
        // 1000000, expires_at is 1003600.
        session.erase("expires_in");
        session.erase("token_type");
        session["expires_at"] = unix_now() + s.value("lifetime", EXPIRES_IN);
        return Reply::json(200, session);
    });
}

// Call this before tokens are issued: a usable file replaces the tokens and counter in memory. The
// file is first written at the next issue().
void keep_sign_ins(FakePlatform& platform, const std::filesystem::path& file) {
    std::lock_guard lock{platform.state_mutex()};
    auto& s = auth_state(platform);
    std::ifstream in{file};
    const auto kept = in ? json::parse(in, nullptr, false) : json{};
    // A missing file reads as null and broken JSON as a discarded value, and both fail here. All
    // three fields are checked before one is taken, so the state is never half replaced.
    if (kept.is_object() && kept.value("next", json{}).is_number_integer() && kept.value("refresh", json{}).is_object() &&
        kept.value("access", json{}).is_object()) {
        s["next"] = kept["next"];
        s["refresh"] = kept["refresh"];
        s["access"] = kept["access"];
    }
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    s["file"] = file.string();
}

void set_token_lifetime(FakePlatform& platform, long long seconds) {
    std::lock_guard lock{platform.state_mutex()};
    auth_state(platform)["lifetime"] = seconds;
}

void set_refresh_delay(FakePlatform& platform, std::chrono::milliseconds delay) {
    std::lock_guard lock{platform.state_mutex()};
    auth_state(platform)["refresh_delay_ms"] = static_cast<long long>(delay.count());
}

// Filters the request log itself because count() looks at method and path only, while the grant is
// in the query.
std::size_t grant_requests(const FakePlatform& platform, const std::string& grant) {
    std::size_t n = 0;
    for (const auto& r : platform.requests())
        if (r.method == "POST" && r.path == "/auth/v1/token" && r.params.count("grant_type") &&
            r.params.at("grant_type") == grant)
            ++n;
    return n;
}

std::size_t exchange_requests(const FakePlatform& platform) {
    return platform.count("POST", "/api/auth/desktop/exchange");
}

bool is_authorized(FakePlatform& platform, const RecordedRequest& request) { return !user_of(platform, request).empty(); }

// Takes the state lock, which is not recursive, so never call it, is_authorized() or an
// authorized() handler with that lock held.
std::string user_of(FakePlatform& platform, const RecordedRequest& request) {
    const auto header = request.header("Authorization");
    const std::string prefix = "Bearer ";
    if (header.rfind(prefix, 0) != 0) return {};
    std::lock_guard lock{platform.state_mutex()};
    const auto& access = auth_state(platform)["access"];
    const auto token = header.substr(prefix.size());
    // The contains() test must come first: operator[] on a const JSON object may not be used with
    // a missing key.
    return access.contains(token) ? access[token].get<std::string>() : std::string{};
}

// Issues a whole pair, so an access token is stored as well and the counter moves on by two.
std::string issue_refresh_token(FakePlatform& platform, const DemoUser& user) {
    std::lock_guard lock{platform.state_mutex()};
    return issue(auth_state(platform), user)["refresh_token"].get<std::string>();
}

}  // namespace quorin::fake::auth_fixtures
