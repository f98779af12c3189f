// The sign-in operations of the auth module: password and browser sign-in, the return
// link, sign-out, the session summary and the sign-in events.
#include "service/auth.hpp"

#include "service/auth_requests.hpp"
#include "core/config.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "sys/digest.hpp"
#include "sys/events.hpp"
#include "sys/http.hpp"
#include "sys/opener.hpp"
#include "sys/random.hpp"
#include "sys/url.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace quorin::auth {

namespace {

using error::AppError;
using error::Kind;

// Compared with the normalized address in bytes, not characters; anything longer is answered with
// MISMATCH and no request goes out.
constexpr std::size_t MAX_EMAIL_BYTES = 254;
constexpr std::size_t MAX_PASSWORD_BYTES = 256;
// Floor in seconds under the lifetime that a password sign-in answers with. A lifetime of 10 is
// stored as 60 seconds from now, while 3600 stays 3600.
constexpr std::int64_t MIN_EXPIRES_IN = 60;

constexpr const char* MISMATCH = "That email and password do not match. Check both and try again.";
constexpr const char* OTHER_ATTEMPT =
    "This link belongs to another sign-in attempt. Return to the most recently opened browser tab.";

// Code exchanges still running, so tests (and an orderly exit) can wait for them.
std::mutex g_tasks_mutex;
std::condition_variable g_tasks_done;
std::size_t g_tasks_running = 0;  // guarded by g_tasks_mutex

std::mutex g_leaving_mutex;
std::function<void()> g_leaving_step;  // guarded by g_leaving_mutex

// Copies the step under the mutex and calls the copy after releasing it, so the step may itself
// call set_user_leaving_step and a slow one holds nobody up. With no step set, nothing happens.
void user_leaving() {
    std::function<void()> step;
    {
        std::lock_guard lock{g_leaving_mutex};
        step = g_leaving_step;
    }
    if (step) step();
}

void emit_quietly(const std::string& name, const json::Ordered& payload) {
    try {
        sys::events::emit(name, payload);
    } catch (const std::exception&) {
        // The interface may be gone; the sign-in state is what matters.
    }
}

SessionSummary summary_of(const StoredSession& session) {
    return SessionSummary{true, session.email, session.expires_at};
}

// What store_sign_in does with a waiting browser attempt. Clear drops it, because a password
// sign-in replaces it. Keep leaves it, because handle_callback_url has already taken the
// exchange's own pair, so a pair found now belongs to a newer attempt.
enum class Pending { Clear, Keep };

// Stores a completed sign-in, first running the user-leaving step when another user
// signs in. With `expected`, stores only while that generation holds.
bool store_sign_in(const StoredSession& session, std::optional<std::uint64_t> expected, Pending pending) {
    // The auth lock is taken twice with a gap between, so that the user-leaving step runs without
    // it. The first pass only reads who was signed in.
    std::optional<std::string> previous_user;
    {
        auto a = auth();
        if (expected && a.state.generation != *expected) return false;
        if (a.state.session) previous_user = a.state.session->user_id;
    }
    // Runs while the earlier session is still the stored one. A first sign-in, or the same user
    // signing in again, skips it.
    if (previous_user && *previous_user != session.user_id) user_leaving();
    {
        auto a = auth();
        // Asked again because the state may have moved during the gap. If 4 was expected and a
        // sign-out during the step made it 5, the new session is dropped here.
        if (expected && a.state.generation != *expected) return false;
        a.state.session = session;
        if (pending == Pending::Clear) {
            a.state.pending_state.reset();
            a.state.pending_verifier.reset();
        }
        // Makes each exchange begun under the earlier number stale, so its late answer cannot
        // replace this session.
        ++a.state.generation;
    }
    sync_keychain();
    return true;
}

// Both texts read in full, so the time taken does not tell where they first differ.
bool same_state(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // XOR gives 0 only for equal bytes and OR keeps any bit once set: 'a' against 'b' is 0x61 ^
    // 0x62 = 3, so diff stays non-zero to the end whatever follows.
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool is_return_link(const sys::url::Url& url) {
    return url.scheme == "quorin" && url.host && *url.host == "auth" && url.path == "/callback";
}

constexpr FailureTexts PASSWORD_TEXTS{Kind::Auth, "Could not reach Quorin", "Unexpected sign-in response"};
// The last name is the answer's expiry member, and the two records differ in meaning: "expires_in"
// is a duration that password_grant adds to the present time, "expires_at" is a point in time that
// exchange_code stores unchanged.
constexpr GrantRecord PASSWORD_RECORD{"struct PasswordGrantResponse", "struct PasswordGrantUser", "expires_in"};
constexpr FailureTexts EXCHANGE_TEXTS{Kind::Auth, "token exchange failed", "bad token exchange response"};
constexpr GrantRecord EXCHANGE_RECORD{"struct ExchangeResponse", "struct ExchangeUser", "expires_at"};

// Runs exchange_code on a detached thread, so the caller returns at once. The count goes up before
// the thread exists; otherwise wait_for_exchanges, called straight afterwards, could see zero and
// return early.
void start_exchange(std::string code, std::string state, std::string verifier, std::uint64_t generation) {
    {
        std::lock_guard lock{g_tasks_mutex};
        ++g_tasks_running;
    }
    // The thread owns its texts, since it outlives this call and its parameters.
    std::thread{[code = std::move(code), state = std::move(state), verifier = std::move(verifier), generation] {
        exchange_code(code, state, verifier, generation);
        {
            std::lock_guard lock{g_tasks_mutex};
            --g_tasks_running;
        }
        g_tasks_done.notify_all();
    }}.detach();
}

}  // namespace

json::Ordered to_json(const SessionSummary& summary) {
    json::Ordered o;
    o["signed_in"] = summary.signed_in;
    o["email"] = json::or_null(summary.email);
    o["expires_at"] = json::or_null(summary.expires_at);
    return o;
}

// The way the browser sign-in reports failure: by the time a link arrives or an exchange ends, no
// caller is waiting for an exception.
void emit_auth_error(const std::string& message) {
    json::Ordered payload;
    payload["message"] = message;
    emit_quietly("auth-error", payload);
}

void set_user_leaving_step(std::function<void()> step) {
    std::lock_guard lock{g_leaving_mutex};
    g_leaving_step = std::move(step);
}

SessionSummary auth_session() {
    auto a = auth();
    if (!a.state.session) return SessionSummary{};
    const auto& s = *a.state.session;
    // An expiry of zero or below counts as unknown and is given as none, which to_json writes as
    // null.
    return SessionSummary{true, s.email, s.expires_at > 0 ? std::optional<std::int64_t>{s.expires_at} : std::nullopt};
}

// Clearing the pending pair makes a return link that arrives later find nothing waiting, and
// raising the generation makes store_sign_in refuse an exchange already under way. Here the
// user-leaving step runs after the session is gone, and also when nobody was signed in.
void auth_sign_out() {
    {
        auto a = auth();
        a.state.session.reset();
        a.state.pending_state.reset();
        a.state.pending_verifier.reset();
        ++a.state.generation;
    }
    user_leaving();
    sync_keychain();
    emit_quietly("auth-changed", to_json(SessionSummary{}));
}

void auth_open_signup() {
    try {
        sys::opener::open_url(fmt::format("{}/signup?as=engineer", config::platform_base()));
    } catch (const std::runtime_error& e) {
        throw AppError{Kind::Execution, fmt::format("could not open system browser: {}", e.what())};
    }
}

// --- password sign-in -------------------------------------------------------------

std::string normalize_email(std::string_view email) {
    return text::to_lower(text::trim(email));
}

// Blocks while the platform answers. Each failure is thrown before store_sign_in, so a refused
// attempt leaves the current session and any waiting browser attempt as they were.
SessionSummary auth_sign_in_password(const std::string& email, const std::string& password) {
    const auto normalized = normalize_email(email);
    // An email of spaces only is empty after trimming and stops here. The password is not trimmed,
    // so spaces in it count.
    if (normalized.empty() || password.empty()) throw AppError{Kind::Auth, "Enter your email and password."};
    if (normalized.size() > MAX_EMAIL_BYTES || password.size() > MAX_PASSWORD_BYTES) throw AppError{Kind::Auth, MISMATCH};
    const auto session = password_grant(normalized, password);
    // No generation is expected: this sign-in is stored whatever happened while the request ran.
    store_sign_in(session, std::nullopt, Pending::Clear);
    const auto summary = summary_of(session);
    emit_quietly("auth-changed", to_json(summary));
    return summary;
}

// Only asks for the tokens and builds the session; storing it and telling the interface are left
// to the caller.
StoredSession password_grant(const std::string& email, const std::string& password) {
    const auto settings = config::supabase();
    json::Ordered body;
    body["email"] = email;
    body["password"] = password;
    const auto response = post_token_request(fmt::format("{}/auth/v1/token?grant_type=password", settings.url), body,
                                             {{"apikey", settings.anon_key}}, PASSWORD_TEXTS);
    // Both statuses are read as wrong details and get the same sentence as over-long input; other
    // failures show their status instead.
    if (response.status == 400 || response.status == 401) throw AppError{Kind::Auth, MISMATCH};
    if (!response.ok())
        throw AppError{Kind::Auth, fmt::format("Sign-in failed ({}). Try again shortly.", response.status_text())};
    const auto answer = read_token_grant(response.body, PASSWORD_RECORD, PASSWORD_TEXTS);
    // An answer without an email takes the normalized address that was sent.
    return StoredSession{answer.access_token, answer.refresh_token, answer.email.value_or(email), answer.user_id,
                         seconds_from_now(std::max(answer.expiry, MIN_EXPIRES_IN))};
}

// --- browser sign-in --------------------------------------------------------------

void auth_sign_in() {
    const auto state = sys::random::uuid_v4();
    // Two UUIDs of 36 characters make 72; removing their 8 hyphens leaves 64 hexadecimal digits,
    // within the 43 to 128 characters that PKCE allows for a verifier.
    auto verifier = sys::random::uuid_v4() + sys::random::uuid_v4();
    verifier.erase(std::remove(verifier.begin(), verifier.end(), '-'), verifier.end());
    // Only this digest travels in the browser's address. The verifier stays in the state until
    // exchange_code sends it, which ties the exchange to the program that began the sign-in.
    const auto digest = sys::digest::sha256(verifier);
    const auto challenge =
        base64_url_encode(std::string_view{reinterpret_cast<const char*>(digest.data()), digest.size()});
    {
        // Stored before the browser opens, so that a quick return finds the pair. It overwrites an
        // earlier attempt's pair, whose link then fails with OTHER_ATTEMPT.
        auto a = auth();
        a.state.pending_state = state;
        a.state.pending_verifier = verifier;
    }
    const auto login = fmt::format("{}/login?desktop=1&state={}&code_challenge={}&code_challenge_method=S256",
                                   config::platform_base(), state, challenge);
    try {
        sys::opener::open_url(login);
    } catch (const std::runtime_error& e) {
        throw AppError{Kind::Execution, fmt::format("could not open system browser: {}", e.what())};
    }
}

void handle_callback_url(const std::string& text) {
    const auto url = sys::url::parse(text);
    if (!url) return emit_auth_error("malformed auth callback URL");
    if (!is_return_link(*url)) return emit_auth_error("unexpected auth callback URL");
    std::optional<std::string> code;
    std::optional<std::string> state;
    // When a key is repeated the last value wins: "code=a&code=b" gives "b".
    for (auto& [key, value] : sys::url::parse_form(url->query.value_or(""))) {
        if (key == "code") code = std::move(value);
        if (key == "state") state = std::move(value);
    }
    if (!code || !state) return emit_auth_error("auth callback missing code or state");

    std::string verifier;
    std::uint64_t generation = 0;
    {
        auto a = auth();
        // Nothing is waiting, for instance because the same link was delivered twice; it is
        // dropped without an error event.
        if (!a.state.pending_state) return;
        if (!same_state(*state, *a.state.pending_state)) {
            // Released before the event is emitted. The pending pair stays, so the right link can
            // still complete the sign-in.
            a.lock.unlock();
            return emit_auth_error(OTHER_ATTEMPT);
        }
        if (!a.state.pending_verifier) return;
        // The pair is used up here, which makes a link good for one exchange. The generation is
        // read under the same lock, so any sign-in or sign-out after this point is noticed when
        // the exchange stores its session.
        verifier = std::move(*a.state.pending_verifier);
        a.state.pending_verifier.reset();
        a.state.pending_state.reset();
        generation = a.state.generation;
    }
    start_exchange(std::move(*code), std::move(*state), std::move(verifier), generation);
}

// Throws what can be told at once to the person pasting; later failures, such as a link from
// another attempt, come as auth-error events from handle_callback_url.
void auth_complete_link(const std::string& pasted) {
    const auto url = sys::url::parse(text::trim(pasted));
    if (!url) throw AppError{Kind::Auth, "Paste the complete Quorin return link."};
    if (!is_return_link(*url)) throw AppError{Kind::Auth, "This is not a Quorin sign-in return link."};
    {
        // In a block of its own because handle_callback_url takes the auth lock again.
        auto a = auth();
        if (!a.state.pending_state)
            throw AppError{Kind::Auth,
                           "No sign-in is waiting for this link. Select Sign in again, then use the newest browser tab."};
    }
    handle_callback_url(url->href());
}

// The body of the thread begun by start_exchange. It ends in an auth-changed event, an auth-error
// event, or silence when the generation has moved on.
void exchange_code(const std::string& code, const std::string& state, const std::string& verifier,
                   std::uint64_t generation) {
    try {
        json::Ordered body;
        body["code"] = code;
        body["code_verifier"] = verifier;
        body["state"] = state;
        const auto response = post_token_request(fmt::format("{}/api/auth/desktop/exchange", config::request_base()),
                                                 body, {}, EXCHANGE_TEXTS);
        if (response.status == 404)
            throw AppError{Kind::Auth,
                           "the web app does not provide the desktop auth callback yet (see ARCHITECTURE.md W1)"};
        if (!response.ok())
            throw AppError{Kind::Auth, fmt::format("token exchange rejected ({})", response.status_text())};
        const auto answer = read_token_grant(response.body, EXCHANGE_RECORD, EXCHANGE_TEXTS);
        const StoredSession session{answer.access_token, answer.refresh_token, answer.email.value_or(""),
                                    answer.user_id, answer.expiry};
        // Signed out or signed in another way meanwhile: the candidate's later choice stands.
        if (!store_sign_in(session, generation, Pending::Keep)) return;
        emit_quietly("auth-changed", to_json(summary_of(session)));
    } catch (...) {
        // The task's own boundary: nobody waits for its answer, so report through the event.
        emit_auth_error(error::from_current_exception().to_string());
    }
}

void wait_for_exchanges() {
    std::unique_lock lock{g_tasks_mutex};
    // Returns at once when the count is zero. The mutex is free during the wait, so finishing
    // threads can lower the count, and there is no time limit.
    g_tasks_done.wait(lock, [] { return g_tasks_running == 0; });
}

}  // namespace quorin::auth
