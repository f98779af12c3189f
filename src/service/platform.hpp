#pragma once

#include "core/json.hpp"
#include "service/platform_records.hpp"
#include "sys/http.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The client of the platform's JSON API for every request that needs the candidate's
// sign-in. A command makes its own Platform, builds requests with authed(), adds a
// body and maybe its own time-out, sends, and hands the answer to check().
namespace quorin::platform {

enum class Method { Get, Post, Put, Patch, Delete };

inline constexpr const char* USER_AGENT = "quorin-desktop/0.2.3";

// A state save that reached the platform: Saved with the new revision, or Conflict
// (409) with the platform's current revision. A conflict is not an error.
struct PatchOutcome {
    enum class Kind { Saved, Conflict };
    Kind kind = Kind::Saved;
    std::uint64_t revision = 0;
};

class Platform {
public:
    // The base from config::platform_base; never fails.
    Platform();

    const std::string& base() const { return m_base; }

    // A request to base + path (plain concatenation; put outside values through
    // sys::url::encode_path_segment first) carrying the session cookie and the bearer
    // token, 60 s limit, never following redirects. Blocks when the token needs renewing.
    // Throws AppError (Auth "not signed in" and the like); then nothing exists to send.
    sys::http::Request authed(Method method, const std::string& path) const;
    // The same request without the cookie and the token, for the one call that the
    // platform answers before sign-in matters (the invitation preview).
    sys::http::Request plain(Method method, const std::string& path) const;

    // Sends a request; a failure to send becomes the Platform error "{unreachable}: {}".
    sys::http::Response send(const sys::http::Request& request,
                             std::string_view unreachable = "could not reach Quorin") const;

    // Passes a 2xx answer through untouched. A 401 renews the sign-in and then fails with
    // "{what}: Quorin did not accept the request; try again" (or the renewal's own
    // error); it never repeats the request. Any other status fails with "{what}: {}",
    // the answer's string "error" or "HTTP {status} {reason}".
    sys::http::Response check(sys::http::Response response, std::string_view what) const;

    // Simulation sessions. Each blocks, sends once and throws AppError; the session id
    // goes into the path as one encoded segment.
    FullSession fetch_session(const std::string& session_id) const;
    // Sends the present fields of `patch` with "baseRevision".
    PatchOutcome patch_state(const std::string& session_id, const StatePatch& patch) const;
    std::vector<PlatformChatMessage> list_messages(const std::string& session_id) const;
    SubmitResponse submit(const std::string& session_id, const json::Value& answers, bool external_ai_disclosed,
                          const std::optional<FileSnapshot>& snapshot) const;
    // A 409 fails with "consent policy changed; please re-open the assignment".
    ConsentResponse accept_consent(const std::string& session_id, const std::string& policy_version) const;
    PreflightResponse record_preflight(const std::string& session_id) const;
    StartResponse start_session(const std::string& session_id) const;
    // The checked answer; its body is any JSON, for the caller to look at.
    sys::http::Response send_message(const std::string& session_id, const std::string& stakeholder_id,
                                     const std::string& text, const std::string& client_msg_id) const;
    // A type outside the platform's list is refused before anything is sent; a 409
    // fails with "session is not active".
    EventResponse post_event(const std::string& session_id, const PlatformEvent& event) const;
    // Sends the workspace files to the platform's test runner (200 s limit).
    RemoteRunResponse run_tests(const std::string& session_id, const std::map<std::string, std::string>& files,
                                const std::string& client_run_id) const;

    // Invitations. The preview carries no credentials; the code is one path segment.
    InvitationPreview invitation_preview(const std::string& code) const;
    AcceptInvitationResponse accept_invitation(const std::string& code) const;
    AcceptInvitationResponse accept_invitation_by_id(const std::string& invitation_id) const;
    std::vector<InboxInvitation> list_invitations() const;

    // The candidate's profile: none when the platform has none (404, or no hub.profile).
    std::optional<EngineerProfileView> get_profile() const;
    // The three texts are sent as given; answers the profile as the platform stored it.
    EngineerProfileView update_profile(const std::string& display_name, const std::string& headline,
                                       const std::string& role) const;

    // Adds a repository to the passport: a preview fixes the commit, then its import is
    // started. Refusals the candidate can act on are answered as {"error": sentence};
    // otherwise the import answer with the preview under "preview". Blocks; throws AppError.
    json::Value add_project(const std::string& repository, const std::string& contribution,
                            const std::optional<std::string>& github_login) const;

private:
    std::string m_base;
};

const char* method_text(Method method);

// Puts `body` into the request as its compact JSON text.
void attach_json(sys::http::Request& request, const json::Value& body);
void attach_json(sys::http::Request& request, const json::Ordered& body);

// Sends; a body cut off after the answer's headers fails with Platform "{unreadable}: {}"
// (the client's description), any earlier failure with "{unreachable}: {}".
sys::http::Response send_reading(const sys::http::Request& request, std::string_view unreadable,
                                 std::string_view unreachable = "could not reach platform");

// The string member "error" of a JSON answer body, if it has one, cut to a quote's length.
std::optional<std::string> error_member(const sys::http::Response& response);

// An answer's body as a free JSON value (a repeated key keeps its last value); a body
// that is not JSON fails with Platform "{unreadable}: error decoding response body".
json::Value read_free_json(const sys::http::Response& response, std::string_view unreadable);

}  // namespace quorin::platform
