#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <optional>
#include <string>

// Whether the platform's code-host app may read the candidate's repositories.
namespace quorin::connections {

struct GitHubAppStatus {
    // "connected", "disconnected", "not_available", "not_configured" or "unavailable".
    std::string kind;
    std::string message;
    bool connected = false;
    std::optional<std::string> account_login;
    std::optional<std::uint32_t> repositories_connected;
};

json::Ordered to_json(const GitHubAppStatus& status);

// The status of a success answer; never fails.
GitHubAppStatus status_from_answer(const json::Value& answer);

// GET /api/integrations/github/status as the signed-in candidate: the platform's "not
// available" and "unavailable" answers are statuses, not failures. Blocks; throws AppError.
GitHubAppStatus github_app_status();

}  // namespace quorin::connections
