// The platform client's simulation-session and profile calls.
#include "service/platform.hpp"

#include "core/error.hpp"
#include "core/json.hpp"
#include "sys/url.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace quorin::platform {

namespace {

using error::AppError;
using error::Kind;

// For the calls that use send(), whose own default wording differs; send_reading() already
// defaults to this text.
constexpr const char* UNREACHABLE = "could not reach platform";

// Encoding keeps an id to one segment: "a/b" with the tail "/state" gives
// "/api/sim/sessions/a%2Fb/state". The tail is added as it stands, so it must bring its own slash
// and hold no outside text.
std::string session_path(const std::string& id, std::string_view tail = {}) {
    return fmt::format("/api/sim/sessions/{}{}", sys::url::encode_path_segment(id), tail);
}

std::string invitation_path(const std::string& code) {
    // One address serves two calls: GET shows the preview and POST accepts the invitation.
    return "/api/sim/invitations/" + sys::url::encode_path_segment(code);
}

// The event types the platform takes; it refuses any other.
constexpr std::string_view PLATFORM_EVENT_TYPES[] = {
    "notes_edited",      "table_sorted",        "table_filtered",           "row_flagged",
    "ticket_selected",   "step_toggled",        "rule_reviewed",            "task_reopened",
    "task_completed",    "resource_opened",     "resource_downloaded",      "deliverable_field_edited",
    "deliverable_revised", "curveball_acknowledged", "workspace_action",    "decision_selected",
    "evidence_selected",
};

constexpr auto TEST_RUN_TIMEOUT = std::chrono::seconds(200);

// Reads a 2xx body as `Record`; the reader's own description is shown nowhere.
template <typename Record>
Record read_answer(const sys::http::Response& response, std::string_view unreadable) {
    // Each record type brings a static parse that throws json::ReadError for a body it cannot
    // take; only that error is translated. Pass the response through check() first, or an error
    // answer would be reported as a malformed one.
    try {
        return Record::parse(response.body);
    } catch (const json::ReadError&) {
        throw AppError{Kind::Platform, fmt::format("{}: {}", unreadable, sys::http::DECODE_ERROR)};
    }
}

// The body as JSON, or the caller's Platform error for an answer that is not JSON.
json::Document json_answer(const sys::http::Response& response, std::string_view unreadable) {
    try {
        return json::Document{response.body};
    } catch (const json::ReadError&) {
        throw AppError{Kind::Platform, fmt::format("{}: {}", unreadable, sys::http::DECODE_ERROR)};
    }
}

// Unlike read_answer, this puts the reader's description into the message. The value must be an
// element of the given document, as it is in both callers.
EngineerProfileView read_profile(const json::Value& value, const json::Document& document) {
    try {
        return EngineerProfileView::read(value, document);
    } catch (const json::ReadError& e) {
        throw AppError{Kind::Platform, fmt::format("bad profile shape: {}", e.what())};
    }
}

}  // namespace

FullSession Platform::fetch_session(const std::string& session_id) const {
    const auto request = authed(Method::Get, session_path(session_id));
    // The pattern of most calls below: one text covers a body that breaks off and a body of the
    // wrong shape, and the second text names the action when the platform refuses it.
    const auto response = check(send_reading(request, "bad session payload"), "fetch session");
    return read_answer<FullSession>(response, "bad session payload");
}

PatchOutcome Platform::patch_state(const std::string& session_id, const StatePatch& patch) const {
    json::Value body = to_json(patch);
    // The revision that the changes were made against. The platform answers 409 when it has moved
    // on since.
    body["baseRevision"] = patch.base_revision;
    auto request = authed(Method::Patch, session_path(session_id, "/state"));
    attach_json(request, body);
    // Not passed to check() yet, which would throw on a 409 and lose the revision in its body. If
    // the patch was based on 7 and the platform is at 9, the caller gets Conflict with 9.
    auto response = send_reading(request, "bad state response");
    // A stale base is an outcome for the caller to resolve, not a failure.
    if (response.status == 409)
        return PatchOutcome{PatchOutcome::Kind::Conflict,
                            read_answer<StateConflictResponse>(response, "bad conflict response").conflict.revision};
    // check() takes the response by value and hands it back, so moving it in and assigning the
    // result leaves it whole for the reader below.
    response = check(std::move(response), "save state");
    return PatchOutcome{PatchOutcome::Kind::Saved, read_answer<StateOkResponse>(response, "bad state response").revision};
}

std::vector<PlatformChatMessage> Platform::list_messages(const std::string& session_id) const {
    const auto request = authed(Method::Get, session_path(session_id, "/messages"));
    const auto response = check(send_reading(request, "bad messages response"), "list messages");
    // The list is moved out of the temporary record, not copied.
    return read_answer<MessagesListResponse>(response, "bad messages response").messages;
}

SubmitResponse Platform::submit(const std::string& session_id, const json::Value& answers, bool external_ai_disclosed,
                                const std::optional<FileSnapshot>& snapshot) const {
    json::Value body = json::Value::object();
    body["externalAiDisclosed"] = external_ai_disclosed;
    body["answers"] = answers;
    // Without a snapshot the key is left out altogether, not sent as null.
    if (snapshot) body["fileSnapshot"] = to_json(*snapshot);
    auto request = authed(Method::Post, session_path(session_id, "/submit"));
    attach_json(request, body);
    const auto response = check(send_reading(request, "bad submit response"), "submit");
    return read_answer<SubmitResponse>(response, "bad submit response");
}

ConsentResponse Platform::accept_consent(const std::string& session_id, const std::string& policy_version) const {
    json::Value body = json::Value::object();
    body["accepted"] = true;
    // Names the policy text that the candidate agreed to, so the platform can refuse consent to
    // one that has since changed.
    body["policyVersion"] = policy_version;
    auto request = authed(Method::Post, session_path(session_id, "/consent"));
    attach_json(request, body);
    auto response = send_reading(request, "bad consent response");
    // Has to come before check(), which would give the general refusal text in place of what the
    // candidate should do next.
    if (response.status == 409) throw AppError{Kind::Platform, "consent policy changed; please re-open the assignment"};
    response = check(std::move(response), "record consent");
    return read_answer<ConsentResponse>(response, "bad consent response");
}

PreflightResponse Platform::record_preflight(const std::string& session_id) const {
    // Fixed values: the desktop window always offers the same surface.
    json::Value body = json::Value::object();
    body["viewportWidth"] = 1440;
    body["viewportHeight"] = 900;
    body["userAgent"] = USER_AGENT;
    body["localStorageOk"] = true;
    auto request = authed(Method::Post, session_path(session_id, "/preflight"));
    attach_json(request, body);
    const auto response = check(send_reading(request, "bad preflight response"), "record preflight");
    return read_answer<PreflightResponse>(response, "bad preflight response");
}

StartResponse Platform::start_session(const std::string& session_id) const {
    // Sent without a body, so there is no attach_json here.
    const auto request = authed(Method::Post, session_path(session_id, "/start"));
    const auto response = check(send_reading(request, "bad start response"), "start session");
    return read_answer<StartResponse>(response, "bad start response");
}

sys::http::Response Platform::send_message(const std::string& session_id, const std::string& stakeholder_id,
                                           const std::string& text, const std::string& client_msg_id) const {
    json::Value body = json::Value::object();
    body["clientMsgId"] = client_msg_id;
    body["stakeholderId"] = stakeholder_id;
    body["text"] = text;
    auto request = authed(Method::Post, session_path(session_id, "/messages"));
    attach_json(request, body);
    // The body is handed on unread. Because this uses send(), an answer that breaks off halfway is
    // reported as unreachable too.
    return check(send(request, UNREACHABLE), "send message");
}

EventResponse Platform::post_event(const std::string& session_id, const PlatformEvent& event) const {
    // Tested before authed(), so a refused type costs neither a token renewal nor a request. The
    // comparison is exact, including case, and a new event type must be added to the list before
    // it can be sent.
    if (std::find(std::begin(PLATFORM_EVENT_TYPES), std::end(PLATFORM_EVENT_TYPES), event.event_type) ==
        std::end(PLATFORM_EVENT_TYPES))
        throw AppError{Kind::Execution, fmt::format("event type not allowed by platform: {}", event.event_type)};
    auto request = authed(Method::Post, session_path(session_id, "/events"));
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = json::dump(to_json(event));
    auto response = send_reading(request, "bad event response");
    // An Execution error like the refused type above, whereas other refusals of this call come
    // from check() as Platform errors.
    if (response.status == 409) throw AppError{Kind::Execution, "session is not active"};
    response = check(std::move(response), "record event");
    return read_answer<EventResponse>(response, "bad event response");
}

RemoteRunResponse Platform::run_tests(const std::string& session_id, const std::map<std::string, std::string>& files,
                                      const std::string& client_run_id) const {
    json::Value body = json::Value::object();
    body["clientRunId"] = client_run_id;
    // Becomes one JSON object with the map's keys as member names and the file texts as values.
    body["files"] = files;
    auto request = authed(Method::Post, session_path(session_id, "/runs"));
    // Set after authed(), which would otherwise put its 60 seconds back. A test run answers only
    // when it is done, so it gets longer than ordinary calls.
    request.timeout = TEST_RUN_TIMEOUT;
    attach_json(request, body);
    const auto response =
        check(send_reading(request, "bad test run response", "could not reach the test runner"), "run tests");
    return read_answer<RemoteRunResponse>(response, "bad test run response");
}

InvitationPreview Platform::invitation_preview(const std::string& code) const {
    // Built with plain(), so it works before anyone has signed in and never waits for a token.
    const auto request = plain(Method::Get, invitation_path(code));
    const auto response = check(send_reading(request, "bad invitation preview"), "invitation preview");
    return read_answer<InvitationPreview>(response, "bad invitation preview");
}

AcceptInvitationResponse Platform::accept_invitation(const std::string& code) const {
    const auto request = authed(Method::Post, invitation_path(code));
    const auto response = check(send_reading(request, "bad accept response"), "accept invitation");
    return read_answer<AcceptInvitationResponse>(response, "bad accept response");
}

AcceptInvitationResponse Platform::accept_invitation_by_id(const std::string& invitation_id) const {
    json::Value body = json::Value::object();
    // The id travels in the JSON body, so it needs no path encoding, unlike the code in
    // accept_invitation.
    body["invitationId"] = invitation_id;
    auto request = authed(Method::Post, "/api/sim/invitations/accept");
    attach_json(request, body);
    const auto response = check(send_reading(request, "bad accept response"), "accept invitation");
    return read_answer<AcceptInvitationResponse>(response, "bad accept response");
}

std::vector<InboxInvitation> Platform::list_invitations() const {
    const auto request = authed(Method::Get, "/api/sim/invitations/mine");
    const auto response = check(send_reading(request, "bad invitations response"), "list invitations");
    return read_answer<InboxListResponse>(response, "bad invitations response").invitations;
}

std::optional<EngineerProfileView> Platform::get_profile() const {
    const auto request = authed(Method::Get, "/api/profile");
    const auto response = send_reading(request, "bad profile response");
    // No profile yet: the interface asks for one.
    if (response.status == 404) return std::nullopt;
    // Kept in a named local because root, hub and profile all refer into it. The 404 has been
    // dealt with by now, so check() throws only for real refusals.
    const auto doc = json_answer(check(response, "load profile"), "bad profile response");
    const auto& root = doc.root();
    const auto hub = root.find("hub");
    // An answer without a usable hub counts as having no profile, the same as a 404.
    if (hub == root.end() || !hub->is_object()) return std::nullopt;
    const auto profile = hub->find("profile");
    // Only a missing member means none. One that is present goes to read_profile, which throws if
    // its shape is wrong.
    if (profile == hub->end()) return std::nullopt;
    return read_profile(*profile, doc);
}

EngineerProfileView Platform::update_profile(const std::string& display_name, const std::string& headline,
                                             const std::string& role) const {
    json::Value body = json::Value::object();
    body["displayName"] = display_name;
    body["headline"] = headline;
    body["role"] = role;
    auto request = authed(Method::Patch, "/api/profile");
    attach_json(request, body);
    const auto doc = json_answer(check(send_reading(request, "bad profile response"), "save profile"), "bad profile response");
    const auto& root = doc.root();
    const auto profile = root.find("profile");
    // A missing profile is an error here, while get_profile answers none: the platform has just
    // reported a successful save and must show what it stored.
    if (profile == root.end()) throw AppError{Kind::Platform, "profile save returned no profile"};
    return read_profile(*profile, doc);
}

namespace {

// The answer's "error" text, else `fallback`.
std::string error_text(const sys::http::Response& response, const char* fallback) {
    return error_member(response).value_or(fallback);
}

// The shape in which add_project returns refusals as ordinary answers, in place of an exception.
json::Value error_answer(std::string text) { return {{"error", std::move(text)}}; }

}  // namespace

// Works in two requests: the preview settles which commit is meant, and the import then names that
// commit. Each step first picks out the refusals that the candidate can act on and leaves the rest
// to check(), which throws.
json::Value Platform::add_project(const std::string& repository, const std::string& contribution,
                                  const std::optional<std::string>& github_login) const {
    auto preview_request = authed(Method::Post, "/api/passport/github");
    attach_json(preview_request, json::Value{{"input", repository}, {"preview", true}});
    // Uses send(), since the status is looked at before anything in the body is needed.
    const auto preview_response = send(preview_request, UNREACHABLE);
    // GitHub could not read the repository: the candidate can act on that.
    if (preview_response.status == 404 || preview_response.status == 422 || preview_response.status == 503)
        return error_answer(error_text(preview_response, "GitHub could not read that repository."));
    const auto answer = read_free_json(check(preview_response, "preview repository"), "bad preview response");
    // An answer of another shape leaves this null; text_of then finds nothing and the call ends in
    // the owner/name sentence below.
    json::Value preview = answer.is_object() && answer.contains("preview") ? answer.at("preview") : json::Value{};
    // Returns pointers into preview, not copies, so preview must stay unchanged until the import
    // request has been built.
    const auto text_of = [&preview](const char* key) -> const json::Value* {
        if (!preview.is_object()) return nullptr;
        const auto it = preview.find(key);
        return it != preview.end() && it->is_string() ? &*it : nullptr;
    };
    const auto* commit = text_of("commitSha");
    const auto* revision = text_of("revisionRef");
    // Both are needed to fix the version: a preview of {"commitSha": "ab12"} alone stops here,
    // before any import is started.
    if (!commit || !revision) return error_answer("Enter a single repository as owner/name, not a GitHub profile.");

    // Asks for the credentials afresh instead of reusing the first request's, as the token may
    // have needed renewing since.
    auto import_request = authed(Method::Post, "/api/passport/imports");
    // Sends back the commit from the preview, so the import concerns what was previewed even if
    // the repository has gained commits in between. A missing login is sent as null, with its key
    // present.
    attach_json(import_request, json::Value{{"commitSha", *commit},
                                            {"contribution", contribution},
                                            {"githubLogin", github_login ? json::Value(*github_login) : json::Value()},
                                            {"repository", repository},
                                            {"revisionRef", *revision}});
    const auto import_response = send(import_request, UNREACHABLE);
    // A 409 or 422 becomes an {"error": ...} answer. A 401 is left out so that check() can renew
    // the sign-in, and a 502 also goes on to check() and throws.
    if (import_response.status >= 400 && import_response.status <= 499 && import_response.status != 401)
        return error_answer(error_text(import_response, "The import could not be started."));
    auto imported = read_free_json(check(import_response, "start import"), "bad import response");
    // Only an object can take the extra member; any other JSON is returned as it came. Moving
    // preview is fine now, because commit and revision were last used in the request above.
    if (imported.is_object()) imported["preview"] = std::move(preview);
    return imported;
}

}  // namespace quorin::platform
