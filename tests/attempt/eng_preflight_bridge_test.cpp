// The preflight report, the editors and the attempt's web page through quorin-devbridge,
// with fake runtimes and editors on the bridge's search path and the fake platform.
#include "fake_platform/fake_platform.hpp"
#include "support/attempt_home.hpp"
#include "support/bridge_process.hpp"
#include "support/eventually.hpp"
#include "support/fake_programs.hpp"
#include "support/processes.hpp"
#include "sys/time.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace quorin;
namespace stdfs = std::filesystem;
using Json = nlohmann::json;

namespace {

// A test arranges its fakes and platform_url first and then makes a call, which starts the bridge
// with them. Members are destroyed in reverse order, so the bridge goes before the fake programs,
// the platform and the attempt home it works with.
class PreflightBridge : public ::testing::Test {
protected:
    // A status other than 200 is recorded as a failure together with the body, and the caller gets
    // null JSON back.
    Json ok(const std::string& command, const Json& args) {
        const auto answer = bridge().call(command, args);
        EXPECT_EQ(answer.status, 200) << command << ": " << answer.body;
        return answer.status == 200 ? answer.json() : Json{};
    }
    // Folds a JSON error into "code: message" so that one comparison covers both. An answer of
    // another content type comes back as its raw body.
    std::string failure(const std::string& command, const Json& args) {
        const auto answer = bridge().call(command, args);
        EXPECT_EQ(answer.status, 400) << command << ": " << answer.body;
        if (answer.content_type.rfind("application/json", 0) != 0) return answer.body;
        return answer.json().value("code", "") + ": " + answer.json().value("message", "");
    }
    // The default test command says `python`, so a test that installs only `python3` gets the
    // warning about the name.
    Json preflight_args(const std::string& runtime = "python", const std::string& label = "Python 3.11+",
                        const std::string& test_command = "python -m pytest") const {
        return Json{{"attemptId", test::AttemptHome::ID},
                    {"runtime", runtime},
                    {"runtimeLabel", label},
                    {"testCommand", test_command}};
    }
    // The bridge starts on first use, so that each test can set its fakes first.
    test::BridgeProcess& bridge() {
        // The search path is the fake folder alone, so runtimes and editors installed on this
        // computer are not found. The environment is fixed when the process starts: a later change
        // to platform_url takes effect only after m_bridge is reset.
        if (!m_bridge)
            m_bridge = std::make_unique<test::BridgeProcess>(std::map<std::string, std::string>{
                {"PATH", fake.dir().string()}, {"QUORIN_PLATFORM_URL", platform_url}});
        return *m_bridge;
    }
    std::vector<std::string> probe_files() const {
        std::vector<std::string> out;
        // The folder check writes in the root, two levels above the project, and in the project
        // itself, so both are searched for files it left behind.
        for (const auto& folder : {attempt.project.parent_path().parent_path(), attempt.project})
            for (const auto& e : stdfs::directory_iterator{folder})
                if (e.path().filename().string().rfind(".quorin-write-check-", 0) == 0) out.push_back(e.path());
        return out;
    }

    test::AttemptHome attempt;
    fake::FakePlatform platform;
    // Must stay below platform, whose address it starts from; tests may change it before the first
    // call.
    std::string platform_url = platform.url();
    test::FakePrograms fake;
    std::unique_ptr<test::BridgeProcess> m_bridge;
};

}  // namespace

TEST_F(PreflightBridge, ReportsEveryCheckInOrder) {
    fake.add("python3", "echo 'Python 3.12.1'");
    // A 404 still proves that the platform can be reached, so the connection passes. The 503 in
    // the next test does not.
    platform.on("GET", "/api/health", fake::Reply::json(404, {{"error", "no such route"}}));
    const auto report = ok("eng_authored_preflight", preflight_args());
    ASSERT_EQ(report["checks"].size(), 5u) << report.dump();
    const auto root = attempt.project.parent_path().parent_path();
    const auto& checks = report["checks"];
    EXPECT_EQ(checks[0], Json::parse(R"({"id":"runtime","label":"Runtime","status":"warn",)"
                                     R"("detail":"Python 3.12.1 is installed as `python3`, but the task's commands use `python`, which is not available here.",)"
                                     R"("fix":"Type `python3` wherever the task's commands say `python`."})"));
    // The fake prints its version and exits with 0 whatever its arguments, so the probe that
    // imports pytest succeeds as well.
    EXPECT_EQ(checks[1]["detail"], "pytest is available, so `python -m pytest` can run here.");
    EXPECT_EQ(checks[2], (Json{{"id", "folder"},
                               {"label", "Folder access"},
                               {"status", "pass"},
                               {"detail", "Quorin can create and change files in " + root.string()},
                               {"fix", nullptr}}));
    EXPECT_EQ(checks[3]["id"], "disk");
    EXPECT_EQ(checks[3]["label"], "Free disk space");
    EXPECT_EQ(checks[4]["id"], "network");
    EXPECT_EQ(checks[4]["label"], "Connection to Quorin");
    EXPECT_EQ(checks[4]["status"], "pass");
    EXPECT_TRUE(checks[4]["detail"].get<std::string>().rfind("127.0.0.1 answered in ", 0) == 0) << checks[4];
    // The disk result depends on the computer running the test, so it is not given a fixed value.
    // It also decides the whole report here: the runtime warning alone does not make it unready.
    EXPECT_EQ(report["ready"], checks[3]["status"] != "fail");
    EXPECT_TRUE(sys::time::parse_rfc3339(report["checkedAt"].get<std::string>()));
    EXPECT_TRUE(probe_files().empty());

    // The health request carries no credentials.
    ASSERT_EQ(platform.count("GET", "/api/health"), 1u);
    for (const auto& r : platform.requests()) {
        if (r.path != "/api/health") continue;
        EXPECT_EQ(r.header("Authorization"), "");
        EXPECT_EQ(r.header("Cookie"), "");
        EXPECT_EQ(r.header("User-Agent"), "quorin-desktop/0.2.3");
    }

    // The key order of the answer as written.
    const auto body = bridge().call("eng_authored_preflight", preflight_args()).body;
    EXPECT_EQ(body.rfind(R"({"checkedAt":")", 0), 0u);
    EXPECT_NE(body.find(R"("checks":[{"id":"runtime","label":"Runtime","status":"warn","detail":)"), std::string::npos);
    EXPECT_NE(body.find(R"(}],"ready":)"), std::string::npos);
}

TEST_F(PreflightBridge, APlatformErrorFailsTheConnectionAndTheReport) {
    platform.on("GET", "/api/health", fake::Reply::json(503, {{"error", "down"}}));
    const auto report = ok("eng_authored_preflight", preflight_args("node", "Node.js 20+", "node --test"));
    ASSERT_EQ(report["checks"].size(), 5u) << report.dump();
    // No fake was added, so the search path is empty and Node.js is missing. That is only a
    // warning; the failed connection alone is enough to make the report unready.
    EXPECT_EQ(report["checks"][0]["detail"], "Node.js was not found on this computer.");
    EXPECT_EQ(report["checks"][0]["status"], "warn");
    EXPECT_EQ(report["checks"][4], (Json{{"id", "network"},
                                         {"label", "Connection to Quorin"},
                                         {"status", "fail"},
                                         {"detail", "127.0.0.1 is reachable but answered HTTP 503"},
                                         {"fix", "Quorin is having a problem right now. Wait a minute and check "
                                                 "again; nothing has started."}}));
    EXPECT_EQ(report["ready"], false);
}

TEST_F(PreflightBridge, AnUnreachablePlatformFailsWithTheHostToAllow) {
    // Nothing listens on port 1 of this computer.
    platform_url = "http://127.0.0.1:1";
    const auto report = ok("eng_authored_preflight", preflight_args());
    // The connection check is the last in the list, however many come before it.
    const auto& network = report["checks"].back();
    EXPECT_EQ(network["status"], "fail");
    EXPECT_EQ(network["detail"].get<std::string>().rfind("Could not reach 127.0.0.1: ", 0), 0u) << network;
    // The text names the host only, without the scheme of the configured address.
    EXPECT_EQ(network["detail"].get<std::string>().find("http"), std::string::npos) << network;
    EXPECT_EQ(network["fix"], "Check that this computer is online. If you use a VPN, proxy or company firewall, allow "
                              "127.0.0.1, then check again.");
    EXPECT_EQ(report["ready"], false);

    // An address requests may not use is refused before anything is sent.
    platform_url = "http://example.test";
    // The running bridge still has the old address, so the next call has to start a new one.
    m_bridge.reset();
    const auto refused = ok("eng_authored_preflight", preflight_args())["checks"].back();
    EXPECT_EQ(refused["detail"].get<std::string>().rfind("Could not prepare the check: ", 0), 0u) << refused;
    EXPECT_EQ(refused["fix"], nullptr);
}

TEST_F(PreflightBridge, OnlyRuntimesItKnowsAreProbedAndWarningsKeepItReady) {
    // Without its project folder the attempt still gets a report; the root is tested alone.
    stdfs::remove_all(attempt.project);
    const auto report = ok("eng_authored_preflight", preflight_args("ruby", "Ruby 3.2+", "rake test"));
    // An unknown runtime gets one row and no test runner row, which moves the folder to 1 and the
    // disk to 2.
    ASSERT_EQ(report["checks"].size(), 4u) << report.dump();
    EXPECT_EQ(report["checks"][0]["detail"], "This app cannot check the \"Ruby 3.2+\" environment.");
    EXPECT_EQ(report["checks"][1]["id"], "folder");
    EXPECT_EQ(report["checks"][1]["status"], "pass");
    EXPECT_EQ(report["ready"], report["checks"][2]["status"] != "fail");
}

TEST_F(PreflightBridge, RefusesOverlongDescriptionsAndCountsCharacters) {
    // One character but two bytes in UTF-8. The label is thus 200 characters in 400 bytes and the
    // command 400 characters in 800 bytes; both are accepted, so the limits count characters.
    const std::string e_acute = "\xC3\xA9";
    std::string label200, test400;
    for (int i = 0; i < 200; ++i) label200 += e_acute;
    for (int i = 0; i < 400; ++i) test400 += e_acute;
    EXPECT_EQ(ok("eng_authored_preflight", preflight_args("ruby", label200, test400))["checks"].size(), 4u);
    // Each pair makes just one of the two texts a single character too long.
    for (const auto& [label, command] : {std::pair{label200 + "x", test400}, std::pair{label200, test400 + "x"}})
        EXPECT_EQ(failure("eng_authored_preflight", preflight_args("ruby", label, command)),
                  "execution_error: execution error: unexpected environment description");
    EXPECT_EQ(failure("eng_authored_preflight", Json{{"attemptId", "x"}, {"runtime", "python"}, {"runtimeLabel", ""},
                                                     {"testCommand", ""}}),
              "not_found: file not found: engineering task");
    // Leaving fields out is refused as invalid arguments, unlike the empty texts above, which get
    // as far as the search for the attempt.
    EXPECT_EQ(failure("eng_authored_preflight", Json{{"attemptId", test::AttemptHome::ID}}).rfind("invalid args", 0), 0u);
}

TEST_F(PreflightBridge, AProbeThatHangsEndsAtItsDeadlineAndLeavesNoProcess) {
    fake.add("python3", fake.sleeper());
    const auto started = std::chrono::steady_clock::now();
    const auto report = ok("eng_authored_preflight", preflight_args("python", "Python 3.11+", "pytest"));
    const auto took = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the probe was given its full time of about eight seconds. The
    // upper one is well short of two such waits, so the runtime is not probed again for the test
    // runner.
    EXPECT_GE(took, std::chrono::milliseconds{7'900});
    EXPECT_LT(took, std::chrono::milliseconds{12'000});
    EXPECT_EQ(report["checks"][0]["detail"],
              "Python was not found on this computer. `python3` was found but did not report a version.");
    // The killed script's own child is an orphan now; the system reaps it.
    EXPECT_TRUE(fake.sleepers_gone());
}

TEST_F(PreflightBridge, TheEditorGetsTheFolderAsItsOneArgument) {
    EXPECT_EQ(ok("eng_editors", Json::object()), (Json{{"vscode", false}, {"cursor", false}}));
    EXPECT_EQ(bridge().call("eng_editors").body, R"({"vscode":false,"cursor":false})");
    EXPECT_EQ(failure("eng_open_in_editor", {{"attemptId", test::AttemptHome::ID}, {"editor", "vscode"}}),
              "not_found: file not found: the `code` command (install the editor's command-line launcher)");

    // Added while the bridge is already running, so it has to look for editors anew on each call.
    fake.add("code", "");
    EXPECT_EQ(ok("eng_editors", Json::object()), (Json{{"vscode", true}, {"cursor", false}}));
    // Editor names are compared exactly: other capitals, the name of the command itself and an
    // empty name are all refused.
    for (const auto* editor : {"VSCode", "code", ""})
        EXPECT_EQ(failure("eng_open_in_editor", {{"attemptId", "3F2A9C4E-1B7D-4E8A-9C6F-2D4B8A1E7C35"}, {"editor", editor}}),
                  "execution_error: execution error: unknown editor");
    EXPECT_EQ(ok("eng_open_in_editor", {{"attemptId", "3F2A9C4E-1B7D-4E8A-9C6F-2D4B8A1E7C35"}, {"editor", "vscode"}}),
              nullptr);
    // The answer does not wait for the editor, so the recorded call may appear a little later.
    ASSERT_TRUE(test::eventually([&] { return !fake.calls("code").empty(); }));
    // The path contains a space, as the next check confirms, and still arrives as one argument.
    EXPECT_EQ(fake.calls("code"), (std::vector<std::string>{attempt.project.string()}));
    EXPECT_NE(attempt.project.string().find("My Documents"), std::string::npos);
    // Once the editor has ended, nothing of it is left for the bridge to reap.
    const auto editor = fake.pids("code").at(0);
    // The list of unreaped children says nothing about an editor that is still running, so its end
    // is awaited first.
    ASSERT_TRUE(test::eventually([&] { return test::has_ended(editor); }));
    EXPECT_TRUE(test::zombie_children(bridge().pid()).empty());

    stdfs::remove_all(attempt.project);
    EXPECT_EQ(failure("eng_open_in_editor", {{"attemptId", test::AttemptHome::ID}, {"editor", "vscode"}}),
              "not_found: file not found: the project folder for this task");
    // The `cursor` command is not installed either, yet the message is about the folder: the
    // folder is looked up before the editor's command.
    EXPECT_EQ(failure("eng_open_in_editor", {{"attemptId", "11111111-2222-4333-8444-555555555555"}, {"editor", "cursor"}}),
              "not_found: file not found: the project folder for this task");
}

TEST_F(PreflightBridge, OpensTheAttemptsPageWithTheIdInLowerCase) {
    // Set before the first call. The extra slashes must not show up in the page's address.
    platform_url += "//";
    // The spaces around the id are dropped and its capitals lowered before it goes into the
    // address.
    EXPECT_EQ(ok("eng_open_web_attempt", {{"attemptId", " 3F2A9C4E-1B7D-4E8A-9C6F-2D4B8A1E7C35 "}}), nullptr);
    EXPECT_EQ(bridge().get("/__dev/opened").json(),
              Json::array({platform.url() + "/assess/3f2a9c4e-1b7d-4e8a-9c6f-2d4b8a1e7c35"}));
    EXPECT_EQ(failure("eng_open_web_attempt", {{"attemptId", "nope"}}), "not_found: file not found: engineering task");
}
