/*
 * Calls the settings and version commands by name in a bridge process and compares their JSON
 * answers. Started gives each test a temporary home, a fake platform and a bridge pointed at both;
 * a test then writes files or registers replies and calls the bridge. Since a version verdict is
 * kept by the process, a fresh verdict needs a fresh Started.
 */
#include "core/core_commands.hpp"

#include "fake_platform/fake_platform.hpp"
#include "support/bridge_process.hpp"
#include "support/temp_home.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>


using namespace quorin;
using fake::Reply;
namespace stdfs = std::filesystem;

namespace {

constexpr const char* VERSION_PATH = "/api/desktop/version";

// Member order matters: app_data is derived from home and the bridge takes the platform's address,
// so the bridge comes last. It is also destroyed first, while the home and the platform still
// exist.
struct Started {
    test::TempHome home;
    fake::FakePlatform platform;
    stdfs::path app_data = home.path() / ".local/share" / QUORIN_APP_ID;
    // The added slash is there to be removed: the settings test expects the address without it.
    test::BridgeProcess bridge{{{"QUORIN_PLATFORM_URL", platform.url() + "/"}}};
};

// Relies on write_durable to make missing parent folders such as collections/link-a, as nothing
// else here creates them.
void write(const stdfs::path& path, std::string_view bytes) { sys::fs::write_durable(path, bytes, sys::fs::Flush::No); }

}  // namespace

TEST(CoreCommands, SettingsShowTheServerTheVersionAndTheDataFolder) {
    Started app;
    const auto info = app.bridge.call("settings_info");
    EXPECT_EQ(info.status, 200);
    EXPECT_EQ(info.body, R"({"serverUrl":")" + app.platform.url() + R"(","appVersion":"0.2.3","dataFolder":")" +
                             app.app_data.string() + R"("})");
}

TEST(CoreCommands, SettingsMeasureAndClearTheCollections) {
    Started app;
    write(app.app_data / "collections" / "link-a" / "baseline.json", std::string(40, 'a'));
    write(app.app_data / "collections" / "link-b" / "baseline.json", std::string(2, 'b'));
    write(app.app_data / "sessions" / "s" / "main.py", std::string(5, 'c'));

    // The files were written after the bridge started, so the sizes must be measured at the time
    // of the call. The two collections hold 40 + 2 = 42 bytes in 2 files.
    const auto storage = app.bridge.call("settings_storage");
    ASSERT_EQ(storage.status, 200) << storage.body;
    const auto report = storage.json();
    ASSERT_EQ(report["items"].size(), 5u);
    EXPECT_EQ(report["items"][1]["bytes"], 5);
    EXPECT_EQ(report["items"][3]["id"], "cached_collections");
    EXPECT_EQ(report["items"][3]["bytes"], 42);
    EXPECT_EQ(report["items"][3]["files"], 2);
    EXPECT_EQ(report["items"][3]["removable"], true);
    EXPECT_EQ(report["items"][0]["path"], (app.app_data / "eng-workspaces").string());
    EXPECT_EQ(report["unsentSubmissions"], 0);

    const auto cleared = app.bridge.call("settings_clear_collections");
    EXPECT_EQ(cleared.status, 200);
    // The answer is the number of bytes removed, hence "0" when the command is repeated below.
    EXPECT_EQ(cleared.body, "42");
    // is_empty throws for a path that does not exist, so the folder itself has to survive the
    // clearing.
    EXPECT_TRUE(stdfs::is_empty(app.app_data / "collections"));
    EXPECT_EQ(app.bridge.call("settings_clear_collections").body, "0");
}

TEST(CoreCommands, CheckClientVersionAnswersTheVerdictAndKeepsIt) {
    Started app;
    // The minimum 0.2.4 is just above the running 0.2.3, which gives the blocked verdict.
    app.platform.on("GET", VERSION_PATH,
                    Reply::json(200, {{"minSupportedVersion", "0.2.4"}, {"downloadUrl", "https://dl.example/quorin"}}));
    const auto first = app.bridge.call("check_client_version");
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, R"({"kind":"blocked","current":"0.2.3","minimum":"0.2.4","download_url":"https://dl.example/quorin"})");

    // This reply would lift the block if it were fetched; the same body and a count of 1 show that
    // it is not.
    app.platform.on("GET", VERSION_PATH, Reply::json(200, {{"minSupportedVersion", "0.1.0"}}));
    EXPECT_EQ(app.bridge.call("check_client_version").body, first.body);
    EXPECT_EQ(app.platform.count("GET", VERSION_PATH), 1u);
}

TEST(CoreCommands, CheckClientVersionVerdicts) {
    // With 0.2.3 running, a minimum of 0.1.0 is met and 0.3.0 is newer, so an update is offered
    // without blocking. A 404 or an unreadable body gives `unknown`, still with status 200.
    const struct {
        Reply reply;
        const char* answer;
    } cases[] = {
        {Reply::json(200, {{"minSupportedVersion", "0.1.0"}, {"latestVersion", "0.3.0"}}),
         R"({"kind":"current","update_available":true,"latest":"0.3.0","download_url":null})"},
        {Reply::json(404, nlohmann::json::object()), R"({"kind":"unknown"})"},
        {Reply::text(200, "not json"), R"({"kind":"unknown"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Started app;
        app.platform.on("GET", VERSION_PATH, c.reply);
        const auto r = app.bridge.call("check_client_version");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, c.answer);
    }
}
