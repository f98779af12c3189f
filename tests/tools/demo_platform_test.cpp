#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace {

namespace fx = quorin::fake::auth_fixtures;
using nlohmann::json;

// The demo platform as scripts/run starts it.
std::unique_ptr<quorin::fake::FakePlatform> demo(const std::filesystem::path& kept) {
    auto platform = std::make_unique<quorin::fake::FakePlatform>();
    quorin::fake::install_defaults(*platform);
    fx::keep_sign_ins(*platform, kept);
    return platform;
}

httplib::Result grant(quorin::fake::FakePlatform& platform, const std::string& type, const json& body) {
    httplib::Client client{"127.0.0.1", platform.port()};
    return client.Post("/auth/v1/token?grant_type=" + type, {{"apikey", fx::ANON_KEY}}, body.dump(), "application/json");
}

int tasks_status(quorin::fake::FakePlatform& platform, const std::string& access) {
    httplib::Client client{"127.0.0.1", platform.port()};
    const auto res = client.Get("/api/eng/attempts", {{"Authorization", "Bearer " + access}});
    return res ? res->status : -1;
}

json answer(const httplib::Result& res) {
    EXPECT_TRUE(res);
    return res ? json::parse(res->body, nullptr, false) : json{};
}

// A restart of the demo platform used to forget the sign-ins it gave, so that the app's
// kept sign-in was refused at every later run.
TEST(DemoPlatform, TakesTheSignInsItGaveBeforeARestart) {
    quorin::test::TempHome home;
    const auto kept = home.path() / ".local/state/quorin-demo/sign-ins.json";
    std::string refresh;
    std::string access;
    {
        auto first = demo(kept);
        const auto session = answer(grant(*first, "password", {{"email", fx::CANDIDATE.email}, {"password", fx::CANDIDATE.password}}));
        refresh = session.value("refresh_token", "");
        access = session.value("access_token", "");
        ASSERT_FALSE(refresh.empty());
        ASSERT_EQ(tasks_status(*first, access), 200);
    }

    auto second = demo(kept);
    EXPECT_EQ(tasks_status(*second, access), 200);
    EXPECT_EQ(tasks_status(*second, "access-unknown"), 401);
    const auto res = grant(*second, "refresh_token", {{"refresh_token", refresh}});
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    const auto renewed = answer(res);
    EXPECT_EQ(renewed["user"].value("email", ""), fx::CANDIDATE.email);
    // Tokens issued after the restart do not repeat the ones before it.
    EXPECT_NE(renewed.value("access_token", ""), access);
    EXPECT_NE(renewed.value("refresh_token", ""), refresh);

    // A renewal uses the refresh token up, in the kept set too.
    second.reset();
    auto third = demo(kept);
    const auto reused = grant(*third, "refresh_token", {{"refresh_token", refresh}});
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->status, 400);
    EXPECT_EQ(answer(grant(*third, "refresh_token", {{"refresh_token", renewed.value("refresh_token", "")}}))
                  .value("token_type", ""),
              "bearer");
}

}  // namespace
