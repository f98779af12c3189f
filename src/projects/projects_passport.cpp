// The candidate's passport projects on the platform: the project list, the repository
// imports, a project's contribution and its report versions.
#include "projects/projects.hpp"

#include "core/error.hpp"
#include "eng/eng.hpp"
#include "service/auth.hpp"

#include <fmt/format.h>

namespace quorin::projects {

namespace {

using error::AppError;
using error::Kind;

// The text both get_json and send_json hand to client.send, so reads and changes report the same
// message.
constexpr const char* UNREACHABLE = "could not reach Quorin";

// The canonical id, or NotFound with the caller's text.
std::string checked_id(std::string_view id, const char* what) {
    // Whatever kind of AppError the check throws, the caller sees NotFound with its own word, such
    // as "import". The returned canonical form, not the raw text, is what goes into request paths
    // and bodies.
    try {
        return eng::valid_attempt_id(id);
    } catch (const AppError&) {
        throw AppError{Kind::NotFound, what};
    }
}

// The answer's JSON; an empty or unreadable answer counts as null.
json::Value lenient_json(const std::string& body) {
    // For answers whose status has already decided the outcome: an unreadable body must not turn
    // an accepted change into an error. get_json is strict instead, because there the body is the
    // result.
    try {
        return json::parse_free(body);
    } catch (const json::ReadError&) {
        return nullptr;
    }
}

}  // namespace

// The response goes through client.check before its body is parsed. A body that is no JSON becomes
// a Platform error led by the label, for example "load projects: unreadable response: ...".
json::Value get_json(const std::string& path, std::string_view label) {
    const platform::Platform client;
    const auto response = client.check(client.send(client.authed(platform::Method::Get, path), UNREACHABLE), label);
    try {
        return json::parse_free(response.body);
    } catch (const json::ReadError& e) {
        throw AppError{Kind::Platform, fmt::format("{}: unreadable response: {}", label, e.what())};
    }
}

// Callers must look at "ok": many refusals are returned as a value, not thrown.
json::Ordered send_json(platform::Method method, const std::string& path, std::string_view label,
                        const json::Ordered& body) {
    const platform::Platform client;
    auto request = client.authed(method, path);
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = json::dump(body);
    auto response = client.send(request, UNREACHABLE);
    json::Ordered out = json::Ordered::object();
    // A 409 or 422 is returned with the server's explanation, while 401 and 500 go on to
    // client.check below like any other status.
    if (response.status >= 400 && response.status <= 499 && response.status != 401) {
        const auto answer = lenient_json(response.body);
        // Takes the key's value whatever its type. A missing key, or an answer that is no object,
        // gives null, so "error" and "current" are both present in every refusal.
        auto member = [&](const char* key) {
            return answer.is_object() && answer.contains(key) ? json::Ordered(answer[key]) : json::Ordered(nullptr);
        };
        out["ok"] = false;
        out["status"] = response.status;
        out["error"] = member("error");
        out["current"] = member("current");
        return out;
    }
    // check takes the response over and hands it back, so it has to be assigned again before
    // status and body are used.
    response = client.check(std::move(response), label);
    out["ok"] = true;
    out["status"] = response.status;
    // A success with an empty body gives "body": null.
    out["body"] = json::Ordered(lenient_json(response.body));
    return out;
}

json::Value projects_server_list() {
    // Checked before a request is built, so a signed-out user gets this text instead of a failed
    // call.
    auth::require_signed_in("sign in first, then open your projects");
    return get_json("/api/passport/projects", "load projects");
}

json::Value projects_imports() {
    auth::require_signed_in("sign in first, then open your projects");
    return get_json("/api/passport/imports", "load imports");
}

json::Ordered projects_import_action(std::string_view job_id, const std::string& action) {
    const auto id = checked_id(job_id, "import");
    // The comparison is exact, so "Retry" is refused. Both the id and the action are checked
    // before anything is sent.
    if (action != "retry" && action != "resume" && action != "cancel")
        throw AppError{Kind::Execution, "choose retry, resume or cancel"};
    json::Ordered body = json::Ordered::object();
    body["action"] = action;
    return send_json(platform::Method::Post, fmt::format("/api/passport/imports/{}", id), "update import", body);
}

json::Value projects_context(std::string_view project_id) {
    const auto id = checked_id(project_id, "project");
    return get_json(fmt::format("/api/passport/context?projectId={}", id), "load contribution");
}

// A 4xx refusal other than 401 comes back with ok false and the server's "current" value, so the
// caller can still show or merge it.
json::Ordered projects_save_contribution(std::string_view project_id, std::uint64_t expected_version,
                                         const json::Value& contribution) {
    const auto id = checked_id(project_id, "project");
    // Keys in byte order, as every request body built from parts.
    json::Ordered body = json::Ordered::object();
    // Converted as it is; neither the contribution nor the version is checked here.
    body["contribution"] = json::Ordered(contribution);
    body["expectedVersion"] = expected_version;
    body["projectId"] = id;
    return send_json(platform::Method::Put, "/api/passport/context", "save contribution", body);
}

json::Value projects_report_versions(std::string_view project_id) {
    const auto id = checked_id(project_id, "project");
    return get_json(fmt::format("/api/passport/capability-reports?projectId={}", id), "load report versions");
}

}  // namespace quorin::projects
