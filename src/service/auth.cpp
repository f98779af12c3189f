/*
 * Keeps one sign-in in memory and turns it into the bearer token and session cookie of
 * authenticated requests. The first auth() call loads the stored session; access_token() then
 * hands out its token while fresh and otherwise goes through refresh_session(), which posts the
 * refresh token, stores the answer and calls sync_keychain(). Renewals and record writes work on
 * copies taken by copy_session(), so the state's mutex is free during network and credential-store
 * waits. Locks nest in one order: refresh_lock(), then g_keychain, then the state's mutex. The
 * mutex is not recursive, so code holding a Locked must not call a function that takes it again.
 */
#include "service/auth.hpp"

#include "core/config.hpp"
#include "core/diagnostics_ring.hpp"
#include "core/error.hpp"
#include "service/auth_requests.hpp"
#include "sys/credential_store.hpp"
#include "sys/http.hpp"
#include "sys/time.hpp"
#include "sys/url.hpp"

#include <fmt/format.h>

#include <chrono>
#include <limits>
#include <memory>

namespace quorin::auth {

namespace {

using error::AppError;
using error::Kind;

struct Cell {
    std::mutex mutex;
    AuthState state;  // guarded by mutex
};

std::once_flag g_auth_once;
std::unique_ptr<Cell> g_auth;  // set once under g_auth_once

// Separate from the state's mutex so that a slow renewal blocks only others who want to renew,
// while reads of the state go on.
std::mutex g_refresh;  // the renewal lock; guards no data

// Orders credential-store writes, so the record always ends as the last state says.
std::mutex g_keychain;

constexpr std::int64_t FRESH_MARGIN_SECS = 60;
constexpr std::size_t COOKIE_CHUNK = 3180;
constexpr auto TOKEN_TIMEOUT = std::chrono::seconds(30);

AppError not_signed_in() { return AppError{Kind::Auth, "not signed in"}; }

// A renewal cut off by the connection says nothing of the sign-in, so it keeps it as an
// unreachable identity service does.
constexpr FailureTexts REFRESH_TEXTS{Kind::Platform, "could not renew your sign-in (check your connection)",
                                    "bad refresh response", Kind::Platform};
// The expiry key names a lifetime rather than a point in time, so refresh_session() passes the
// value through seconds_from_now().
constexpr GrantRecord REFRESH_RECORD{"struct RefreshResponse", "struct RefreshUser", "expires_in"};

std::string keychain_service() { return QUORIN_APP_ID; }

constexpr char BASE64_URL_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace

Locked auth() {
    // Later callers wait here until the first load has finished. g_auth is assigned last, so it
    // never points to a half-built state.
    std::call_once(g_auth_once, [] {
        auto cell = std::make_unique<Cell>();
        cell->state.session = load_keychain_session();
        g_auth = std::move(cell);
    });
    // The lock moves into the result, so the state stays locked for as long as the caller's
    // variable lives. Keep that scope short.
    return Locked{std::unique_lock{g_auth->mutex}, g_auth->state};
}

std::mutex& refresh_lock() { return g_refresh; }

std::int64_t now_secs() {
    const auto secs = sys::time::unix_seconds(sys::time::now());
    return secs < 0 ? 0 : secs;
}

// Compares the clock with the stored expiry under the lock and returns a copy of the token. With
// now at 1000, an expiry of 1061 is fresh and 1060 is stale. A session loaded from the credential
// store has expiry 0, so it reads as stale until its first renewal.
std::optional<std::string> fresh_access_token() {
    auto a = auth();
    if (!a.state.session) throw not_signed_in();
    // now < expires_at - 60, written so that no expiry from outside can overflow it.
    if (now_secs() + FRESH_MARGIN_SECS < a.state.session->expires_at) return a.state.session->access_token;
    return std::nullopt;
}

std::optional<SessionCopy> copy_session() {
    auto a = auth();
    if (!a.state.session) return std::nullopt;
    return SessionCopy{*a.state.session, a.state.generation};
}

std::string access_token() {
    if (auto token = fresh_access_token()) return *token;
    // The first check has already let go of the state's mutex, so waiting here cannot block the
    // thread that is renewing and needs that mutex.
    std::lock_guard renewing{refresh_lock()};
    // Another caller may have renewed while this one waited.
    if (auto token = fresh_access_token()) return *token;
    // The session can be cleared between the check above and this copy, hence the second
    // signed-out test.
    const auto copy = copy_session();
    if (!copy) throw not_signed_in();
    return refresh_session(*copy).access_token;
}

// Skips the freshness test, because a refused token may still look fresh by the clock. The copy is
// taken after the lock is won, so it holds the refresh token left by any renewal that ran before.
StoredSession renew_after_refusal() {
    std::lock_guard renewing{refresh_lock()};
    const auto copy = copy_session();
    if (!copy) throw not_signed_in();
    return refresh_session(*copy);
}

// Sends the copied refresh token without holding the state's mutex, then locks again and compares
// before changing anything. Generation and refresh token must both match: storing a renewal leaves
// the generation as it is, so the token comparison is what notices a session replaced by one.
StoredSession refresh_session(const SessionCopy& copy) {
    const auto settings = config::supabase();
    json::Ordered body;
    body["refresh_token"] = copy.session.refresh_token;
    const auto response = post_token_request(fmt::format("{}/auth/v1/token?grant_type=refresh_token", settings.url), body,
                                             {{"apikey", settings.anon_key}}, REFRESH_TEXTS);
    // Rate limiting and server errors say nothing about the refresh token, so the session is kept
    // and a later call can try again. Other failed statuses fall through and end the sign-in.
    if (response.status == 429 || (response.status >= 500 && response.status <= 599))
        throw AppError{Kind::Platform,
                       fmt::format("session refresh failed ({}); try again shortly", response.status_text())};
    if (!response.ok()) {
        bool cleared = false;
        {
            auto a = auth();
            if (a.state.session && a.state.generation == copy.generation &&
                a.state.session->refresh_token == copy.session.refresh_token) {
                a.state.session.reset();
                cleared = true;
            }
        }
        // Runs after the block above has released the state's mutex, since sync_keychain() locks
        // it again through copy_session(). It is skipped when the session had changed, leaving the
        // newer one's record alone.
        if (cleared) sync_keychain();
        throw AppError{Kind::Auth, "session expired; please sign in again"};
    }

    const auto answer = read_token_grant(response.body, REFRESH_RECORD, REFRESH_TEXTS);
    StoredSession renewed;
    renewed.access_token = answer.access_token;
    renewed.refresh_token = answer.refresh_token;
    // The answer may leave out the email; the known one is then carried over.
    renewed.email = answer.email.value_or(copy.session.email);
    renewed.user_id = answer.user_id;
    renewed.expires_at = seconds_from_now(answer.expiry);
    {
        auto a = auth();
        if (!a.state.session || a.state.generation != copy.generation ||
            a.state.session->refresh_token != copy.session.refresh_token)
            throw not_signed_in();
        a.state.session = renewed;
    }
    sync_keychain();
    return renewed;
}

// Uses access_token() only for its outcome, so a stale session is renewed here, which can block. A
// connection failure keeps its own text instead of asking the user to sign in.
void require_signed_in(const std::string& message) {
    try {
        access_token();
    } catch (const AppError& e) {
        if (e.kind() == Kind::Auth) throw AppError{Kind::Auth, message};
        throw;
    }
}

std::optional<std::string> current_user_id() {
    auto a = auth();
    if (!a.state.session) return std::nullopt;
    return a.state.session->user_id;
}

// --- identity-service requests ------------------------------------------------------

sys::http::Response post_token_request(const std::string& url, const json::Ordered& body,
                                       std::vector<sys::http::Header> headers, const FailureTexts& texts) {
    sys::http::Request request;
    request.method = "POST";
    request.url = url;
    request.headers = std::move(headers);
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = json::dump(body);
    request.timeout = TOKEN_TIMEOUT;
    try {
        return sys::http::send(request);
    } catch (const sys::http::Error& e) {
        // A failure while reading the body means the service had begun to answer, so it gets its
        // own text and kind, apart from a service that was never reached.
        if (e.stage() == sys::http::Stage::ReadingBody)
            throw AppError{texts.cut_off_kind, fmt::format("{}: {}", texts.unreadable, e.what())};
        throw AppError{texts.unreachable_kind, fmt::format("{}: {}", texts.unreachable, e.what())};
    }
}

TokenGrant read_token_grant(std::string_view body, const GrantRecord& record, const FailureTexts& texts) {
    try {
        const auto root = json::parse(body);
        const json::Object o{root, record.name};
        TokenGrant grant;
        grant.access_token = o.text("access_token");
        grant.refresh_token = o.text("refresh_token");
        grant.expiry = o.i64(record.expiry_key);
        const json::Object user = o.nested(o.object("user").value(), record.user_name);
        grant.user_id = user.text("id");
        grant.email = user.opt_text("email");
        return grant;
    } catch (const json::ReadError&) {
        // The parser's detail is replaced by a fixed text, so no part of an answer that may hold
        // tokens reaches the error message.
        throw AppError{Kind::Auth, fmt::format("{}: {}", texts.unreadable, sys::http::DECODE_ERROR)};
    }
}

// A lifetime too large to add gives the largest value, which reads as fresh. A negative lifetime
// gives a past time, so the next use renews.
std::int64_t seconds_from_now(std::int64_t lifetime) {
    std::int64_t at = 0;
    if (__builtin_add_overflow(now_secs(), lifetime, &at))
        return lifetime > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return at;
}

// --- credential-store record ------------------------------------------------------

std::string write_keychain_record(const KeychainRecord& record) {
    json::Ordered o;
    o["refresh_token"] = record.refresh_token;
    o["email"] = record.email;
    o["user_id"] = record.user_id;
    return json::dump(o);
}

KeychainRecord read_keychain_record(std::string_view text) {
    const auto root = json::parse(text);
    const json::Object o{root, "struct KeychainRecord"};
    return KeychainRecord{o.text("refresh_token"), o.text("email"), o.text("user_id")};
}

std::optional<StoredSession> load_keychain_session() {
    std::optional<std::string> secret;
    try {
        secret = sys::credential_store::read(keychain_service(), KEYCHAIN_ACCOUNT);
    } catch (const sys::credential_store::Error&) {
        return std::nullopt;
    }
    if (!secret) return std::nullopt;
    KeychainRecord record;
    try {
        record = read_keychain_record(*secret);
    } catch (const json::ReadError&) {
        return std::nullopt;
    }
    // An empty token is how clear_keychain_session() marks a signed-out record it could not
    // delete.
    if (record.refresh_token.empty()) return std::nullopt;
    return StoredSession{"", record.refresh_token, record.email, record.user_id, 0};
}

void save_keychain_session(const StoredSession& session) {
    const auto text = write_keychain_record({session.refresh_token, session.email, session.user_id});
    try {
        sys::credential_store::set(keychain_service(), KEYCHAIN_ACCOUNT, text);
    } catch (const sys::credential_store::Error&) {
        // The error stops here, so a renewal still returns its new session when the record cannot
        // be written.
        diagnostics::note_error("auth_required",
                                "could not store the sign-in in the OS credential store; it lasts until the app closes");
    }
}

void clear_keychain_session() {
    try {
        sys::credential_store::remove(keychain_service(), KEYCHAIN_ACCOUNT);
        return;
    } catch (const sys::credential_store::Error&) {
    }
    // A record left behind would sign the candidate back in at the next start: make it
    // read as signed out instead.
    try {
        sys::credential_store::set(keychain_service(), KEYCHAIN_ACCOUNT, write_keychain_record({}));
        diagnostics::note_error("auth_required",
                                "could not remove the sign-in from the OS credential store; it was replaced by a "
                                "signed-out record");
    } catch (const sys::credential_store::Error&) {
        diagnostics::note_error("auth_required",
                                "could not remove the sign-in from the OS credential store; it may come back after a "
                                "restart");
    }
}

// The state is copied only after g_keychain is held. If it were copied before, a thread with an
// older copy could write last and bring back a session that a sign-out had just removed.
void sync_keychain() {
    std::lock_guard writing{g_keychain};
    const auto copy = copy_session();
    if (copy)
        save_keychain_session(copy->session);
    else
        clear_keychain_session();
}

// --- platform request headers -----------------------------------------------------

std::optional<std::string> cookie_name(std::string_view url) {
    const auto parsed = sys::url::parse(url);
    if (!parsed || !parsed->host || parsed->host->empty()) return std::nullopt;
    const auto& host = *parsed->host;
    // Takes the host up to its first dot: "abc.example" gives "sb-abc-auth-token". Without a dot,
    // find() returns npos and the whole host is used.
    return fmt::format("sb-{}-auth-token", host.substr(0, host.find('.')));
}

std::string session_json(const StoredSession& session) {
    json::Ordered o;
    o["access_token"] = session.access_token;
    o["expires_at"] = session.expires_at;
    o["refresh_token"] = session.refresh_token;
    json::Ordered user;
    user["email"] = session.email;
    user["id"] = session.user_id;
    o["user"] = std::move(user);
    return json::dump(o);
}

// Splits by size: a plain value of 7,000 bytes becomes pieces .0 and .1 of 3,180 bytes and .2 of
// 640, while an empty value gives just "name=".
std::string cookie_header(std::string_view name, std::string_view value) {
    if (url_encode_len(value) <= COOKIE_CHUNK) return fmt::format("{}={}", name, value);
    std::string header;
    std::size_t index = 0;
    while (!value.empty()) {
        std::size_t take = std::min(COOKIE_CHUNK, value.size());
        if (value.size() > COOKIE_CHUNK) {
            // Never cut a "%XX" escape in two.
            const auto percent = value.substr(0, take).rfind('%');
            // An escape starting at 3,177 ends exactly at the limit and stays whole; one starting
            // at 3,178 moves to the next piece. The cut is therefore never below 3,178 bytes, and
            // the loop always advances.
            if (percent != std::string_view::npos && percent + 3 > COOKIE_CHUNK) take = percent;
        }
        if (!header.empty()) header += "; ";
        header += fmt::format("{}.{}={}", name, index++, value.substr(0, take));
        value.remove_prefix(take);
    }
    return header;
}

AuthHeaders auth_headers() {
    // Must come before the copy: it may renew and replace the session, and the cookie should carry
    // the renewed one.
    const auto token = access_token();
    const auto copy = copy_session();
    if (!copy) throw not_signed_in();
    const auto settings = config::supabase();
    const auto name = cookie_name(settings.url);
    if (!name) throw AppError{Kind::Auth, "cannot derive Supabase project ref from QUORIN_SUPABASE_URL"};
    // The prefix and the base64url alphabet hold only characters that url_encode_len() counts as
    // one byte, so the length tested in cookie_header() equals the value's real size.
    const auto value = "base64-" + base64_url_encode(session_json(copy->session));
    return AuthHeaders{cookie_header(*name, value), "Bearer " + token};
}

// Counts bytes, not characters: "a b" gives 5, and a two-byte UTF-8 letter gives 6.
std::size_t url_encode_len(std::string_view text) {
    std::size_t n = 0;
    for (const unsigned char c : text) {
        const bool unchanged = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                               std::string_view{"-_.!~*'()"}.find(static_cast<char>(c)) != std::string_view::npos;
        n += unchanged ? 1 : 3;
    }
    return n;
}

// Packs three bytes into 24 bits and emits four 6-bit digits, so "Man" gives "TWFu". One leftover
// byte gives two digits ("M" is "TQ") and two give three ("Ma" is "TWE"). The casts to unsigned
// char keep bytes above 127 from being sign-extended into the other digits.
std::string base64_url_encode(std::string_view bytes) {
    const auto* ALPHABET = BASE64_URL_ALPHABET;
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += ALPHABET[(v >> 6) & 63];
        out += ALPHABET[v & 63];
    }
    const auto rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
    } else if (rest == 2) {
        const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += ALPHABET[(v >> 6) & 63];
    }
    return out;
}

}  // namespace quorin::auth
