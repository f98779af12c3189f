#pragma once

#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"
#include "support/bridge_process.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

// A dev bridge as the interface uses it, with its own home and pointed at a fake platform.
namespace quorin::test {

// `home` as HOME and data folder, the in-memory credential store, the platform and the
// identity service at `platform`; `extra` adds or replaces variables.
inline BridgeProcess platform_bridge(const TempHome& home, const fake::FakePlatform& platform,
                                     std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> env{{"HOME", home.path().string()},
                                           {"XDG_DATA_HOME", (home.path() / ".local/share").string()},
                                           {"QUORIN_CREDENTIAL_STORE", "memory"},
                                           {"QUORIN_PLATFORM_URL", platform.url()},
                                           {"QUORIN_SUPABASE_URL", platform.url()},
                                           {"QUORIN_SUPABASE_ANON_KEY", fake::auth_fixtures::ANON_KEY}};
    for (auto& [name, value] : extra) env[name] = std::move(value);
    return BridgeProcess{env};
}

// The message of a failed command's error body, or the status and body of any other answer.
inline std::string message_of(const BridgeProcess::Answer& a) {
    if (a.status != 400) return "status " + std::to_string(a.status) + ": " + a.body;
    return a.json().at("message").get<std::string>();
}

// Signs the bridge in as `user` with the password grant; false when that fails.
inline bool bridge_sign_in(const BridgeProcess& bridge,
                           const fake::auth_fixtures::DemoUser& user = fake::auth_fixtures::CANDIDATE) {
    return bridge.call("auth_sign_in_password", {{"email", user.email}, {"password", user.password}}).status == 200;
}

// A command called signed out, and the sign-in message it must fail with.
struct SignInCase {
    const char* command;
    nlohmann::json args;
    const char* message;
};

// Each command fails with its own sign-in message and the code "auth_required".
inline void expect_sign_in_errors(const BridgeProcess& bridge, const std::vector<SignInCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto answer = bridge.call(c.command, c.args);
        EXPECT_EQ(message_of(answer), c.message);
        if (answer.status == 400) {
            EXPECT_EQ(answer.json().at("code"), "auth_required");
        }
    }
}

}  // namespace quorin::test
