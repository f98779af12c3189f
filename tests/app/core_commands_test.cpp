/*
 * Calls the core commands by name through a bridge process and compares the status and JSON they
 * answer, with a fake platform supplying the server's side. Settings, the client version check and
 * diagnostics are covered, including how errors are kept in a ring of 25 and stripped of secrets.
 * Cached verdicts and noted errors live as long as the bridge, so each test starts its own, and
 * the version cases start one each. Tests set the platform's replies before the call that needs
 * them.
 */
#include "app/core_commands.hpp"

#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"
#include "support/bridge_process.hpp"
#include "support/quoted_secrets.hpp"
#include "support/temp_home.hpp"
#include "support/undeletable.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>


using namespace quorin;
using fake::Reply;
namespace stdfs = std::filesystem;

namespace {

constexpr const char* VERSION_PATH = "/api/desktop/version";

// A bridge with nobody signed in. The order of the members matters: `app_data` needs `home`, and
// `bridge` needs the platform's URL. Destruction runs in reverse, so the bridge goes before the
// platform and the folder it uses.
struct Started {
    test::TempHome home;
    fake::FakePlatform platform;
    stdfs::path app_data = home.path() / ".local/share" / QUORIN_APP_ID;
    // The URL is given with a trailing slash, while the settings test expects `serverUrl` without
    // one.
    test::BridgeProcess bridge{{{"QUORIN_PLATFORM_URL", platform.url() + "/"}}};
};

// The candidate signed in through a dev bridge on the fake platform.
struct SignedIn {
    test::TempHome home;
    fake::FakePlatform platform;
    // Before the bridge starts and signs in.
    bool defaults = (fake::install_defaults(platform), true);
    test::BridgeProcess bridge{{{"QUORIN_PLATFORM_URL", platform.url()},
                                {"QUORIN_SUPABASE_URL", platform.url()},
                                {"QUORIN_SUPABASE_ANON_KEY", fake::auth_fixtures::ANON_KEY}}};
    // Runs while the struct is being built, where no assertion can stop the test, so each test has
    // to check `signed_in.status` before relying on the session.
    test::BridgeProcess::Answer signed_in = bridge.call(
        "auth_sign_in_password",
        {{"email", fake::auth_fixtures::CANDIDATE.email}, {"password", fake::auth_fixtures::CANDIDATE.password}});
};

// Callers pass paths whose folders they have not created, so this relies on write_durable to make
// them. Test data need not survive a crash, hence no flush.
void write(const stdfs::path& path, std::string_view bytes) { sys::fs::write_durable(path, bytes, sys::fs::Flush::No); }

}  // namespace

TEST(CoreCommands, SettingsShowTheServerTheVersionAndTheDataFolder) {
    Started app;
    const auto info = app.bridge.call("settings_info");
    EXPECT_EQ(info.status, 200);
    // Compared as text, so the order of the keys and the compact form are pinned as well as the
    // values.
    EXPECT_EQ(info.body, R"({"serverUrl":")" + app.platform.url() + R"(","appVersion":"0.2.3","dataFolder":")" +
                             app.app_data.string() + R"("})");
}

TEST(CoreCommands, SettingsMeasureAndClearTheCollections) {
    Started app;
    // Two collections of 40 and 2 bytes, and a session file of 5 bytes that must be counted apart
    // from them and must not add to what clearing reports.
    write(app.app_data / "collections" / "link-a" / "baseline.json", std::string(40, 'a'));
    write(app.app_data / "collections" / "link-b" / "baseline.json", std::string(2, 'b'));
    write(app.app_data / "sessions" / "s" / "main.py", std::string(5, 'c'));

    const auto storage = app.bridge.call("settings_storage");
    ASSERT_EQ(storage.status, 200) << storage.body;
    const auto report = storage.json();
    ASSERT_EQ(report["items"].size(), 5u);
    EXPECT_EQ(report["items"][1]["bytes"], 5);
    EXPECT_EQ(report["items"][3]["id"], "cached_collections");
    // 40 + 2 = 42 bytes in two files, summed over both link folders.
    EXPECT_EQ(report["items"][3]["bytes"], 42);
    EXPECT_EQ(report["items"][3]["files"], 2);
    EXPECT_EQ(report["items"][3]["removable"], true);
    EXPECT_EQ(report["items"][0]["path"], (app.app_data / "eng-workspaces").string());
    EXPECT_EQ(report["unsentSubmissions"], 0);

    const auto cleared = app.bridge.call("settings_clear_collections");
    EXPECT_EQ(cleared.status, 200);
    // The answer is the number of bytes removed, the same 42 that the storage report gave.
    EXPECT_EQ(cleared.body, "42");
    // The folder itself has to remain: is_empty throws for a path that does not exist.
    EXPECT_TRUE(stdfs::is_empty(app.app_data / "collections"));
    // Clearing an empty folder succeeds and reports 0.
    EXPECT_EQ(app.bridge.call("settings_clear_collections").body, "0");
}

TEST(CoreCommands, CheckClientVersionAnswersTheVerdictAndKeepsIt) {
    Started app;
    // The bridge is version 0.2.3, below the minimum of 0.2.4, so the verdict is `blocked`.
    app.platform.on("GET", VERSION_PATH,
                    Reply::json(200, {{"minSupportedVersion", "0.2.4"}, {"downloadUrl", "https://dl.example/quorin"}}));
    const auto first = app.bridge.call("check_client_version");
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, R"({"kind":"blocked","current":"0.2.3","minimum":"0.2.4","download_url":"https://dl.example/quorin"})");

    // A minimum of 0.1.0 would no longer block 0.2.3. The unchanged answer and the single request
    // show that the first verdict is reused without asking again.
    app.platform.on("GET", VERSION_PATH, Reply::json(200, {{"minSupportedVersion", "0.1.0"}}));
    EXPECT_EQ(app.bridge.call("check_client_version").body, first.body);
    EXPECT_EQ(app.platform.count("GET", VERSION_PATH), 1u);
}

TEST(CoreCommands, CheckClientVersionVerdicts) {
    // 0.2.3 meets the minimum of 0.1.0 but is older than 0.3.0, so it is current with an update
    // available. A 404 or a body that is not JSON gives `unknown`, still with status 200, so a
    // failed check does not appear as a failed command.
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
        // A new bridge for each case, because a bridge keeps its first verdict and would repeat it
        // for the later replies.
        Started app;
        app.platform.on("GET", VERSION_PATH, c.reply);
        const auto r = app.bridge.call("check_client_version");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, c.answer);
    }
}

TEST(CoreCommands, DiagnosticsListTheLastTwentyFiveFailures) {
    Started app;
    const auto collections = app.app_data / "collections";
    write(collections / "pinned", "x");
    // Keeps the folder's content from being deleted, which makes every clear below fail in the
    // same way.
    test::Undeletable pin{collections};
    if (!pin.active()) GTEST_SKIP() << "this file system cannot pin a folder";

    const auto failed = app.bridge.call("settings_clear_collections");
    ASSERT_EQ(failed.status, 400);
    const auto body = failed.json();
    EXPECT_EQ(body["code"], "io_error");
    EXPECT_EQ(body["ref"], "QUORIN-E1010");
    // Starts at 1 because the call above was the first failure: 1 + 24 = 25 notes, exactly a full
    // ring.
    for (int i = 1; i < 25; ++i) app.bridge.call("settings_clear_collections");
    // Unknown commands are not failures of an operation.
    app.bridge.call("no_such_command");

    const auto before = app.bridge.call("diagnostics").json()["recent_errors"];
    ASSERT_EQ(before.size(), 25u);
    for (const auto& note : before) {
        EXPECT_EQ(note["code"], "io_error");
        EXPECT_EQ(note["ref"], "QUORIN-E1010");
        EXPECT_EQ(note["message"], body["message"]);
    }

    // Failure 26, one more than the ring holds.
    app.bridge.call("settings_clear_collections");
    const auto answer = app.bridge.call("diagnostics");
    EXPECT_EQ(answer.status, 200);
    const auto report = answer.json();
    // A reference into `report`, which is why the parsed answer is kept in a variable of its own.
    const auto& after = report["recent_errors"];
    ASSERT_EQ(after.size(), 25u);
    // The oldest note gave way; the others moved up in order.
    for (std::size_t i = 0; i + 1 < 25; ++i) EXPECT_EQ(after[i], before[i + 1]) << i;
    // All the messages are alike, so only the time stamp can show that the last note is the new
    // failure.
    EXPECT_NE(after[24]["ts"], before[24]["ts"]);
    EXPECT_EQ(report["os"], "linux");
    EXPECT_EQ(report["platform_host"], "127.0.0.1");
    EXPECT_EQ(report["session"]["status"], "idle");
    EXPECT_EQ(report["file_count"], 0);
}

// Three platform errors of 10 MB each made the diagnostics answer 31 MB.
TEST(CoreCommands, DiagnosticsStaySmallAfterHugePlatformErrors) {
    SignedIn app;
    ASSERT_EQ(app.signed_in.status, 200) << app.signed_in.body;
    auto& bridge = app.bridge;
    // `10u << 20` is 10,485,760 characters, sent as the platform's error text.
    app.platform.on("GET", "/api/passport/export", Reply::json(500, {{"error", std::string(10u << 20, 'e')}}));
    for (int i = 0; i < 3; ++i) {
        const auto failed = bridge.call("get_passport");
        ASSERT_EQ(failed.status, 400);
        EXPECT_LT(failed.body.size(), 8'000u);
        // The message ends in the platform's text followed by an ellipsis in UTF-8, so it was cut
        // and marked, not dropped.
        EXPECT_TRUE(failed.json()["message"].get<std::string>().ends_with("eee\xe2\x80\xa6"));
    }
    const auto report = bridge.call("diagnostics");
    ASSERT_EQ(report.status, 200);
    // Three notes of under 8,000 bytes each come to less than 24,000, which leaves room for the
    // rest of the report.
    EXPECT_LT(report.body.size(), 30'000u);
    EXPECT_EQ(report.json()["recent_errors"].size(), 3u);
}

TEST(CoreCommands, DiagnosticsKeepOnlyRedactedCopiesOfSecrets) {
    SignedIn app;
    ASSERT_EQ(app.signed_in.status, 200) << app.signed_in.body;
    auto& bridge = app.bridge;
    // Three notations in one text: a JSON field, a query parameter followed by a harmless one, and
    // a bearer token.
    app.platform.on("GET", "/api/passport/export",
                Reply::json(500, {{"error", R"(upstream refused {"password":"pw-1"} access_token=tok-2&retry=1 Bearer tok-3)"}}));

    const auto failed = bridge.call("get_passport");
    ASSERT_EQ(failed.status, 400);
    const std::string message = failed.json()["message"];
    // The interface gets the whole text; only the ring's copy loses the secrets.
    for (const char* secret : {"pw-1", "tok-2", "tok-3"}) EXPECT_NE(message.find(secret), std::string::npos) << secret;

    const auto notes = bridge.call("diagnostics").json()["recent_errors"];
    ASSERT_EQ(notes.size(), 1u);
    const std::string noted = notes[0]["message"];
    // Whatever the command puts before the platform's text is taken from the answer itself, so its
    // wording is not pinned here.
    const auto prefix = message.substr(0, message.find("upstream"));
    // Only the values are replaced. The key names, the quotes and `retry=1` stay, so the note
    // remains useful for finding the cause.
    EXPECT_EQ(noted, prefix + R"(upstream refused {"password":"[redacted]"} access_token=[redacted]&retry=1 Bearer [redacted])");
    EXPECT_EQ(notes[0]["code"], failed.json()["code"]);
}

// A token quoted inside JSON text (\"refresh_token\":\"...\") stayed whole in the ring, in
// the report and so in a bug report the candidate pasted the report into.
TEST(CoreCommands, DiagnosticsAndBugReportsKeepNoPieceOfATokenHoweverItIsQuoted) {
    SignedIn app;
    ASSERT_EQ(app.signed_in.status, 200) << app.signed_in.body;
    auto& bridge = app.bridge;
    constexpr std::size_t KEYS_PER_ERROR = 3;  // the platform's text is quoted in part only
    for (const auto& quoting : test::quotings()) {
        SCOPED_TRACE(quoting.name);
        std::vector<std::string> tokens;
        // Takes the keys in groups of three, keys 0 to 2 in the first error and 3 to 5 in the
        // second. The number of keys must be a multiple of three, or the inner loop would index
        // past the end.
        for (std::size_t first = 0; first < test::SECRET_KEYS.size(); first += KEYS_PER_ERROR) {
            std::string error = "upstream refused";
            for (std::size_t k = first; k < first + KEYS_PER_ERROR; ++k) {
                // Added in key order, so `tokens[k]` belongs to `SECRET_KEYS[k]` in the checks
                // below.
                tokens.push_back(test::token_for(k));
                error += " " + test::written(quoting, test::SECRET_KEYS[k], tokens.back());
            }
            app.platform.on("GET", "/api/passport/export", Reply::json(500, {{"error", error}}));
            const auto failed = bridge.call("get_passport");
            ASSERT_EQ(failed.status, 400);
            // The interface gets the whole text (a phrase holds the token in parts).
            const std::string message = failed.json()["message"];
            // Proves that each token reached the bridge's answer. Without this, a token cut off
            // with the end of a long text would pass the later checks for the wrong reason.
            for (std::size_t k = first; k < first + KEYS_PER_ERROR; ++k)
                ASSERT_TRUE(test::holds_part_of(message, tokens[k])) << message;
        }

        const auto report = bridge.call("diagnostics");
        ASSERT_EQ(report.status, 200);
        std::string noted;
        const auto notes = report.json()["recent_errors"];
        for (const auto& note : notes) noted += note["message"].get<std::string>() + "\n";
        // Guards against an empty result: the notes must hold the platform's text before the
        // absence of tokens means anything.
        ASSERT_NE(noted.find("upstream refused"), std::string::npos);

        // Forgets the requests made for earlier quotings, so that exactly one bug report is
        // expected below.
        app.platform.clear_log();
        // The whole diagnostics answer becomes the description, which puts the notes inside
        // another layer of JSON quoting.
        const auto filed = bridge.call(
            "bug_report_submit", {{"draft", {{"description", report.body}, {"severity", "annoying"}, {"screen", "home"}}}});
        ASSERT_EQ(filed.status, 200) << filed.body;
        std::vector<fake::RecordedRequest> posts;
        for (auto& r : app.platform.requests())
            if (r.method == "POST" && r.path == "/api/bug-reports") posts.push_back(std::move(r));
        ASSERT_EQ(posts.size(), 1u);
        ASSERT_NE(posts[0].body.find("upstream refused"), std::string::npos);

        // Checks the notes as decoded text, the raw report and the posted bug report, since a
        // token could be hidden by the escaping in one form and visible in another.
        for (const auto& token : tokens) {
            EXPECT_FALSE(test::holds_part_of(noted, token)) << noted;
            EXPECT_FALSE(test::holds_part_of(report.body, token));
            EXPECT_FALSE(test::holds_part_of(posts[0].body, token));
        }
    }
}
