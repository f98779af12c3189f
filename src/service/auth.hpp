#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The candidate's sign-in: the one process-wide sign-in state, the bearer token with
// its single-flight renewal, the credential-store record that survives a restart, the
// password and browser sign-ins, sign-out and the sign-in events.
namespace quorin::auth {

// The signed-in session. Only refresh_token, email and user_id are persisted; a session
// read back from the credential store has no access token and expires_at 0.
struct StoredSession {
    std::string access_token;
    std::string refresh_token;
    std::string email;
    std::string user_id;
    std::int64_t expires_at = 0;  // Unix seconds
};

struct AuthState {
    std::optional<StoredSession> session;
    std::optional<std::string> pending_state;
    std::optional<std::string> pending_verifier;
    // Raised by sign-out and by every stored sign-in. A code exchange or a renewal stores
    // its result only while the generation it started with still holds, so neither can
    // sign the candidate back in after they signed out or signed in another way.
    std::uint64_t generation = 0;
};

// The sign-in state with its lock held. Never keep one across a network wait, and
// never wait for refresh_lock() while holding one.
struct Locked {
    std::unique_lock<std::mutex> lock;
    AuthState& state;
};

// Creates the state on first use (reading the credential store once) and locks it.
Locked auth();

// Held by whoever renews, across the whole renewal; always taken before auth().
std::mutex& refresh_lock();

// --- tokens and renewal ---------------------------------------------------------

// The access token while more than 60 s of it remain, none when stale.
// Throws AppError Auth "not signed in" without a session.
std::optional<std::string> fresh_access_token();

// A fresh bearer token, renewing first when stale (one renewal at a time; a caller that
// waited for another's renewal takes its result). Blocks; throws AppError.
std::string access_token();

// A copy of the stored session with the generation it belongs to.
struct SessionCopy {
    StoredSession session;
    std::uint64_t generation = 0;
};
std::optional<SessionCopy> copy_session();

// Renews `copy` with the refresh-token grant and stores the result, unless the stored
// session changed meanwhile ("not signed in"). The caller holds refresh_lock(). Blocks.
StoredSession refresh_session(const SessionCopy& copy);

// Takes refresh_lock() and renews the stored session whatever its age (after a 401).
StoredSession renew_after_refusal();

// The sign-in gate: any Auth error becomes the Auth error `message`; other errors pass.
void require_signed_in(const std::string& message);

// The signed-in user's id (possibly empty), none when signed out. Never renews.
std::optional<std::string> current_user_id();

// Whole seconds since the Unix epoch, 0 before it.
std::int64_t now_secs();

// --- credential-store record ------------------------------------------------------

inline constexpr const char* KEYCHAIN_ACCOUNT = "supabase-session";

struct KeychainRecord {
    std::string refresh_token;
    std::string email;
    std::string user_id;
};

// Compact JSON, keys refresh_token, email, user_id in that order.
std::string write_keychain_record(const KeychainRecord& record);
// Throws json::ReadError.
KeychainRecord read_keychain_record(std::string_view text);

// None for a missing, unreadable or empty-token record; never reports.
std::optional<StoredSession> load_keychain_session();
// A refused write is noted in the diagnostics ring; nothing is returned.
void save_keychain_session(const StoredSession& session);
// A failed delete is noted and the entry overwritten with a record that reads as
// signed out, so the sign-in does not come back after a restart.
void clear_keychain_session();

// Makes the credential store follow the stored session: its record when signed in,
// none when signed out. Writers call it after every change of the session, outside the
// state's lock; calls are ordered, so the last one always sees the last change.
void sync_keychain();

// --- platform request headers -----------------------------------------------------

struct AuthHeaders {
    std::string cookie;
    std::string authorization;
};

// The session cookie and "Bearer {}" for one authenticated request. Blocks (it may
// renew or fetch the identity-service settings); throws AppError.
AuthHeaders auth_headers();

// "sb-{ref}-auth-token" for the identity service at `url`; none when the URL does not
// parse or has no host.
std::optional<std::string> cookie_name(std::string_view url);
// The compact session JSON the cookie carries.
std::string session_json(const StoredSession& session);
// name=value, or name.0=...; name.1=... in pieces of at most 3,180 bytes.
std::string cookie_header(std::string_view name, std::string_view value);

// Bytes the text would take once URL-encoded as a URI component.
std::size_t url_encode_len(std::string_view text);
// RFC 4648 section 5 base64 without padding.
std::string base64_url_encode(std::string_view bytes);

// --- sign-in operations ---------------------------------------------------------

// signed_in, email, expires_at, in that order; absent values are null.
struct SessionSummary {
    bool signed_in = false;
    std::optional<std::string> email;
    std::optional<std::int64_t> expires_at;
};
json::Ordered to_json(const SessionSummary& summary);

// The step that lets go of what the signed-in user had open (the composition detaches
// the simulation session), run at sign-out and when another user signs in, outside the
// state's lock. Set at start-up; none before.
void set_user_leaving_step(std::function<void()> step);

SessionSummary auth_session();
// Forgets the session on this computer (nothing is revoked), runs the user-leaving step
// and deletes the credential-store record. Never fails.
void auth_sign_out();
void auth_open_signup();

// Trimmed of Unicode white space, then lower-cased with full Unicode case mapping.
std::string normalize_email(std::string_view email);
SessionSummary auth_sign_in_password(const std::string& email, const std::string& password);
// The identity service's password grant; does not touch the sign-in state. Blocks.
StoredSession password_grant(const std::string& email, const std::string& password);

// Starts a browser sign-in: a new pending attempt and the login page in the browser.
void auth_sign_in();
// The return link's handler; reports only through "auth-error" events.
void handle_callback_url(const std::string& text);
// A pasted return link; throws AppError Auth for a link that cannot be used.
void auth_complete_link(const std::string& pasted);
// Trades the code for a session, storing it only while `generation` holds. Blocks;
// reports only through events.
void exchange_code(const std::string& code, const std::string& state, const std::string& verifier,
                   std::uint64_t generation);
// Waits until every code exchange started so far has ended.
void wait_for_exchanges();

// "auth-error" with {message}. Never fails.
void emit_auth_error(const std::string& message);

}  // namespace quorin::auth
