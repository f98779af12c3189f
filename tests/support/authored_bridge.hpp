/*
 * Gives tests a signed-in candidate working on one authored attempt, with a real bridge process on
 * one side and a fake platform on the other. The base class has set up the home, the platform and
 * the bridge before the fixture's constructor signs in. Tests then send commands through `ok` or
 * `refusal`, which both go through `call`, and check the effects in the platform's request log or
 * in the files under the temporary home.
 */
#pragma once

#include "fake_platform/fixtures_auth.hpp"
#include "fake_platform/fixtures_authored.hpp"
#include "support/bridge_on_fake.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quorin::test {

// "/api/eng/attempts/{id}/authored{rest}" of the demo authored attempt.
inline std::string authored_path(const std::string& rest = "") {
    return std::string{"/api/eng/attempts/"} + fake::authored_fixtures::ATTEMPT_ID + "/authored" + rest;
}

// The demo authored attempt, driven through the dev bridge by the signed-in candidate.
class AuthoredBridgeTest : public ::testing::Test, protected BridgeOnFake {
protected:
    using Json = nlohmann::json;

    AuthoredBridgeTest() {
        const Json credentials = {{"email", fake::auth_fixtures::CANDIDATE.email},
                                  {"password", fake::auth_fixtures::CANDIDATE.password}};
        EXPECT_EQ(bridge.call("auth_sign_in_password", credentials).status, 200);
        // Drops the requests made by signing in, so `requests_to` finds only those that came after
        // the fixture was ready.
        platform.clear_log();
    }

    // `command` for the demo attempt: its id is added to `args`.
    BridgeProcess::Answer call(const std::string& command, Json args = Json::object()) const {
        // Replaces any `attemptId` the caller passed; `args` is a copy, so the caller's object
        // stays unchanged.
        args["attemptId"] = fake::authored_fixtures::ATTEMPT_ID;
        return bridge.call(command, args);
    }
    // The answer of a command that must succeed.
    Json ok(const std::string& command, Json args = Json::object()) const {
        const auto answer = call(command, std::move(args));
        EXPECT_EQ(answer.status, 200) << command << ": " << answer.body;
        // The check above does not stop the test, so a failed command yields a null value here
        // instead of an attempt to parse its body as a result.
        return answer.status == 200 ? answer.json() : Json{};
    }
    // The message of a command that must fail.
    std::string refusal(const std::string& command, Json args = Json::object()) const {
        const auto answer = call(command, std::move(args));
        EXPECT_EQ(answer.status, 400) << command << ": " << answer.body;
        // With any other status the raw body is returned, so a later comparison of the message
        // shows what came instead.
        return answer.status == 400 ? answer.json()["message"].get<std::string>() : answer.body;
    }
    std::vector<fake::RecordedRequest> requests_to(const std::string& method, const std::string& path) const {
        std::vector<fake::RecordedRequest> out;
        for (const auto& r : platform.requests())
            if (r.method == method && r.path == path) out.push_back(r);
        return out;
    }

    std::filesystem::path attempt_dir(const std::string& id = fake::authored_fixtures::ATTEMPT_ID) const {
        // Only the first eight characters of the id name the folder: "3f2a9c4e-1b7d-..." gives
        // "engineering-3f2a9c4e".
        return home.path() / "Documents" / "Quorin" / ("engineering-" + id.substr(0, 8));
    }
    std::filesystem::path project(const std::string& id = fake::authored_fixtures::ATTEMPT_ID) const {
        return attempt_dir(id) / "project";
    }
    std::filesystem::path state_dir() const { return home.path() / ".local/share" / QUORIN_APP_ID / "eng"; }
    // The attempt's state file with `extension` ("json", "outbox.json", "submission").
    std::filesystem::path state(const std::string& extension) const {
        // `extension` comes without its leading dot, which is added here.
        return state_dir() / (std::string{fake::authored_fixtures::ATTEMPT_ID} + "." + extension);
    }
    void write(const std::string& path, const std::string& content) const {
        // An output stream does not create missing folders, so a nested `path` needs its parents
        // made first. An existing file is overwritten.
        std::filesystem::create_directories((project() / path).parent_path());
        std::ofstream{project() / path, std::ios::binary} << content;
    }
};

}  // namespace quorin::test
