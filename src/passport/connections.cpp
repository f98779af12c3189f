/*
 * Asks the platform for the state of its GitHub App and turns the expected answers, good or bad,
 * into one GitHubAppStatus. The sign-in check runs first, then one request is sent. Statuses 503
 * and 404 are picked out before the general response check and get fixed texts; what passes that
 * check is read leniently, so odd or missing members fall back to a disconnected or unset value.
 */
#include "passport/connections.hpp"

#include "core/error.hpp"
#include "service/auth.hpp"
#include "service/platform.hpp"

#include <algorithm>
#include <limits>

namespace quorin::connections {

namespace {

// Wrapping the pointer in a string_view compares characters, not addresses. A kind that matches
// neither test keeps its own name but gets the "unavailable" text.
GitHubAppStatus of_kind(const char* kind) {
    if (std::string_view{kind} == "not_available")
        return {kind, "GitHub connection status is not available from the server yet.", false, std::nullopt, std::nullopt};
    if (std::string_view{kind} == "not_configured")
        return {kind, "GitHub App not set up yet on this Quorin environment.", false, std::nullopt, std::nullopt};
    return {kind, "GitHub status is unavailable right now.", false, std::nullopt, std::nullopt};
}

// The camelCase member, or the snake_case one only when the first is missing (a null
// first member counts as given).
const json::Value* member(const json::Value& answer, const char* camel, const char* snake) {
    if (!answer.is_object()) return nullptr;
    if (const auto it = answer.find(camel); it != answer.end()) return &*it;
    if (const auto it = answer.find(snake); it != answer.end()) return &*it;
    return nullptr;
}

}  // namespace

json::Ordered to_json(const GitHubAppStatus& status) {
    json::Ordered out = json::Ordered::object();
    out["kind"] = status.kind;
    out["message"] = status.message;
    out["connected"] = status.connected;
    // An unset value is written as null, so the object has the same five keys whatever the status.
    out["accountLogin"] = json::or_null(status.account_login);
    out["repositoriesConnected"] = json::or_null(status.repositories_connected);
    return out;
}

GitHubAppStatus status_from_answer(const json::Value& answer) {
    GitHubAppStatus status;
    // The order matters for never failing: the object test guards contains, and contains guards
    // at, which throws on a missing key.
    const auto* connected = answer.is_object() && answer.contains("connected") ? &answer.at("connected") : nullptr;
    // Only a real boolean true counts; the string "true", the number 1 or null all give
    // "disconnected".
    status.connected = connected && connected->is_boolean() && connected->get<bool>();
    status.kind = status.connected ? "connected" : "disconnected";
    status.message = status.connected ? "GitHub App is connected for repository access." : "GitHub App is not connected yet.";
    // With accountLogin null and account_login "x", the null is chosen, fails the string test, and
    // the login stays unset.
    if (const auto* login = member(answer, "accountLogin", "account_login"); login && login->is_string())
        status.account_login = login->get<std::string>();
    // Held at the 32-bit limit rather than cut to its low bits, so a huge count never
    // reads as a small one.
    if (const auto* count = member(answer, "repositoriesConnected", "repositories_connected");
        count && count->is_number_unsigned())
        status.repositories_connected = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(count->get<std::uint64_t>(), std::numeric_limits<std::uint32_t>::max()));
    return status;
}

GitHubAppStatus github_app_status() {
    auth::require_signed_in("sign in to check GitHub connection status");
    const platform::Platform client;
    const auto request = client.authed(platform::Method::Get, "/api/integrations/github/status");
    const auto response = client.send(request);
    if (response.status == 503) {
        // A 503 without an error code takes the fallback and ends as "unavailable", as does any
        // code other than the one for a missing setup.
        const auto code = platform::error_member(response).value_or("github_unavailable");
        return of_kind(code == "github_app_not_configured" ? "not_configured" : "unavailable");
    }
    if (response.status == 404) return of_kind("not_available");
    return status_from_answer(platform::read_free_json(client.check(response, "GitHub status"), "bad GitHub status response"));
}

}  // namespace quorin::connections
