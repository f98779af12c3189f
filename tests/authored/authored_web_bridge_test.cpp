// The handoff answers, the report, the team thread and the platform-run terminal and
// public tests of an authored attempt, through quorin-devbridge against the fake
// platform.
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_authored.hpp"
#include "support/authored_bridge.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace quorin;
namespace ax = quorin::fake::authored_fixtures;
namespace stdfs = std::filesystem;
using fake::Reply;
using Json = nlohmann::json;

namespace {

// The report, collaboration, team, terminal and public-tests routes are all formed by adding to
// this path.
const std::string AUTHORED = test::authored_path();

// Counts pieces, not bytes: 4,000 times a two-byte character gives 8,000 bytes. The limit tests
// use this to tell characters from bytes.
std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// Preparing is left to each test, because several calls must work, or be refused, while there is
// no project folder.
class AuthoredWebBridge : public test::AuthoredBridgeTest {
protected:
    // Finds the first request to the path, so a test that sends several there clears the log
    // beforehand or reads the last request instead.
    Json sent(const std::string& path) const {
        for (const auto& r : platform.requests())
            if (r.path == path) return Json::parse(r.body);
        ADD_FAILURE() << "nothing sent to " << path;
        return nullptr;
    }
    // Consent is set before the preparation is asked for, and the log is cleared last so that
    // later counts hold just the test's own requests.
    void prepare() {
        ax::set_consented(platform);
        ok("eng_authored_prepare");
        platform.clear_log();
    }
};

}  // namespace

TEST_F(AuthoredWebBridge, KeepsHandoffAnswersWithinTheirLimits) {
    Json fifty = Json::object();
    // Fifty keys, q00 to q49, each with 8,000 four-byte characters. That is 32,000 bytes or 16,000
    // UTF-16 units per answer, so the limit of 8,000 must be counted in code points.
    for (int i = 0; i < 50; ++i) fifty[fmt::format("q{:02}", i)] = repeat("\xF0\x9F\x98\x80", 8'000);
    const auto saved_at = ok("eng_authored_save_handoff", {{"handoff", fifty}, {"aiUse", repeat("\xC3\xA9", 4'000)}});
    const auto outbox = ok("eng_authored_outbox");
    EXPECT_EQ(outbox["handoff"], fifty);
    EXPECT_EQ(outbox["handoffSavedAt"], saved_at);

    auto fifty_one = fifty;
    // The extra answer is empty, so it is the number of answers that breaks the limit, not their
    // length.
    fifty_one["q50"] = "";
    EXPECT_EQ(refusal("eng_authored_save_handoff", {{"handoff", fifty_one}, {"aiUse", ""}}),
              "execution error: the handoff answers are longer than the task allows");
    EXPECT_EQ(refusal("eng_authored_save_handoff", {{"handoff", Json::object()}, {"aiUse", repeat("a", 4'001)}}),
              "execution error: the handoff answers are longer than the task allows");
    // Refused saves leave the earlier answers and their saved time untouched.
    EXPECT_EQ(ok("eng_authored_outbox"), outbox);
    // A submit with the same answers passes the same check before anything is packed.
    EXPECT_EQ(refusal("eng_authored_submit", {{"handoff", fifty_one}, {"aiUse", ""}}),
              "execution error: the handoff answers are longer than the task allows");
    // Saving and reading the answers stays on this computer, and the refused submit sends nothing
    // either.
    EXPECT_TRUE(platform.requests().empty());
}

TEST_F(AuthoredWebBridge, ShowsTheReportAndTheThread) {
    EXPECT_EQ(ok("eng_authored_report"), nullptr);
    platform.on("GET", AUTHORED + "/report", Reply::json(200, {{"report", {{"summary", "Good"}}}}));
    EXPECT_EQ(ok("eng_authored_report"), (Json{{"summary", "Good"}}));
    // A reply without a report means there is none yet, whereas a reply without a collaboration,
    // below, is an error.
    platform.on("GET", AUTHORED + "/report", Reply::json(200, Json::object()));
    EXPECT_EQ(ok("eng_authored_report"), nullptr);

    EXPECT_EQ(ok("eng_authored_collaboration")["teammates"][0]["id"], ax::TEAMMATE_ID);
    platform.on("GET", AUTHORED + "/collaboration", Reply::json(200, Json::object()));
    EXPECT_EQ(refusal("eng_authored_collaboration"), "platform error: load team thread: unexpected response (no collaboration)");
    // For a JSON error the platform's own text is shown after the name of the step that failed.
    platform.on("GET", AUTHORED + "/report", Reply::json(404, {{"error", "Attempt not found"}}));
    EXPECT_EQ(refusal("eng_authored_report"), "platform error: load report: Attempt not found");
}

TEST_F(AuthoredWebBridge, SendsATrimmedMessageToATeammate) {
    // With the four blanks around it the text is 4,004 characters, so it passes the limit of 4,000
    // only if trimming comes first.
    const auto body = "  " + repeat("\xC3\xA9", 4'000) + "\n ";
    const auto thread = ok("eng_authored_team", {{"teammateId", ax::TEAMMATE_ID}, {"body", body}, {"clientMsgId", "m-1"}});
    // Comparing the raw text fixes the key order and shows that the accented letters go out as
    // UTF-8, not as escapes.
    EXPECT_EQ(platform.requests().back().body,
              fmt::format(R"({{"body":"{}","clientMsgId":"m-1","teammateId":"{}"}})", repeat("\xC3\xA9", 4'000),
                          ax::TEAMMATE_ID));
    EXPECT_EQ(thread["messages"].size(), 2u);
    EXPECT_EQ(thread["messages"][0]["id"], "m-1");

    // Also lets sent() below find the later request to the same route rather than this first one.
    platform.clear_log();
    for (const auto& text : {repeat("a", 4'001), std::string{" \n\t "}, std::string{}}) {
        EXPECT_EQ(refusal("eng_authored_team", {{"teammateId", ax::TEAMMATE_ID}, {"body", text}, {"clientMsgId", "m-2"}}),
                  "execution error: write a message of up to 4,000 characters");
    }
    EXPECT_TRUE(platform.requests().empty());
    // The ids are the interface's, sent as they are, even empty.
    EXPECT_EQ(refusal("eng_authored_team", {{"teammateId", ""}, {"body", "hi"}, {"clientMsgId", ""}}),
              "platform error: send message: teammate not found");
    EXPECT_EQ(sent(AUTHORED + "/team"), (Json{{"body", "hi"}, {"clientMsgId", ""}, {"teammateId", ""}}));
}

TEST_F(AuthoredWebBridge, RunsTerminalCommandsOnTheFilesOnDisk) {
    EXPECT_EQ(refusal("eng_authored_terminal", {{"input", "ls"}}),
              "file not found: the project folder for this task (download the starter first)");
    prepare();
    // Binary mode keeps the newline as one byte on every platform, so the command's output can be
    // compared exactly.
    std::ofstream{project() / "src/invoice.py", std::ios::binary} << "from decimal import ROUND_HALF_UP\n";
    const auto run = ok("eng_authored_terminal", {{"input", "  cat src/invoice.py "}});
    EXPECT_EQ(run["output"], "from decimal import ROUND_HALF_UP\n");
    const auto request = sent(AUTHORED + "/terminal");
    // Blanks around a command are sent as typed, unlike those around a team message.
    EXPECT_EQ(request["input"], "  cat src/invoice.py ");
    EXPECT_EQ(request["files"].size(), 3u);
    EXPECT_EQ(request["files"][1], (Json{{"content", "from decimal import ROUND_HALF_UP\n"}, {"path", "src/invoice.py"}}));

    platform.clear_log();
    // The longest allowed command, 8,000 bytes in 4,000 characters. A command that exits with 127
    // is still a successful call.
    EXPECT_EQ(ok("eng_authored_terminal", {{"input", repeat("\xC3\xA9", 4'000)}})["exitCode"], 127);
    for (const auto& input : {repeat("a", 4'001), std::string{" \n "}, std::string{}}) {
        EXPECT_EQ(refusal("eng_authored_terminal", {{"input", input}}),
                  "execution error: type a command of up to 4,000 characters");
    }
    // The name says text, but these bytes are not valid UTF-8, so the content decides and the
    // refusal names the file.
    std::ofstream{project() / "logo.txt", std::ios::binary} << "\x89PNG\xff";
    EXPECT_EQ(refusal("eng_authored_terminal", {{"input", "ls"}}),
              "execution error: logo.txt is not a text file. Work samples accept text files only; remove it or move it "
              "out of the project folder.");
    // The one request is the 4,000-character command; the three bad inputs and the non-text file
    // were stopped before sending.
    EXPECT_EQ(platform.requests().size(), 1u);

    platform.on("POST", AUTHORED + "/terminal", Reply::json(200, {{"run", nullptr}}));
    // Left in place, this file would cause the same refusal before the scripted reply could be
    // used.
    stdfs::remove(project() / "logo.txt");
    // An explicit null run is passed on as null, while a reply with no run key at all, below, is
    // refused.
    EXPECT_EQ(call("eng_authored_terminal", {{"input", "ls"}}).body, "null");
    platform.on("POST", AUTHORED + "/terminal", Reply::json(200, {{"output", "x"}}));
    EXPECT_EQ(refusal("eng_authored_terminal", {{"input", "ls"}}),
              "platform error: run terminal command: unexpected response (no run)");
}

TEST_F(AuthoredWebBridge, RunsThePublicTestsOrTheEnvironmentCheck) {
    // The environment check needs no project folder and sends no files.
    EXPECT_EQ(ok("eng_authored_run_tests", {{"purpose", "environment_check"}})["status"], "passed");
    EXPECT_EQ(platform.requests().back().body, R"({"purpose":"environment_check"})");
    platform.clear_log();
    EXPECT_EQ(refusal("eng_authored_run_tests", {{"purpose", "workspace"}}),
              "file not found: the project folder for this task (download the starter first)");
    // The purpose must match exactly, including case and blanks. These refusals come although the
    // folder is missing too, so the purpose is checked before the folder.
    for (const char* purpose : {"Workspace", "workspace ", "all"}) {
        SCOPED_TRACE(purpose);
        EXPECT_EQ(refusal("eng_authored_run_tests", {{"purpose", purpose}}), "execution error: unknown test run");
    }
    // Both the attempt and the purpose are wrong here, and the attempt is reported: it is checked
    // first.
    EXPECT_EQ(bridge.call("eng_authored_run_tests", {{"attemptId", "x"}, {"purpose", "all"}}).json()["message"],
              "file not found: engineering task");
    EXPECT_TRUE(platform.requests().empty());

    prepare();
    EXPECT_EQ(ok("eng_authored_run_tests", {{"purpose", "workspace"}})["status"], "failed");
    // The starter as prepared fails its tests; this edit makes them pass, so the files are read
    // from disk again for each run.
    std::ofstream{project() / "src/invoice.py", std::ios::binary} << "from decimal import ROUND_HALF_UP\n";
    EXPECT_EQ(ok("eng_authored_run_tests", {{"purpose", "workspace"}})["status"], "passed");
    const auto request = Json::parse(platform.requests().back().body);
    EXPECT_EQ(request["purpose"], "workspace");
    EXPECT_EQ(request["files"].size(), 3u);
    // An HTML error page is not shown to the user; the message falls back to the status code and
    // its reason.
    platform.on("POST", AUTHORED + "/public-tests", Reply::text(500, "<html>down</html>", "text/html"));
    EXPECT_EQ(refusal("eng_authored_run_tests", {{"purpose", "workspace"}}),
              "platform error: run public tests: HTTP 500 Internal Server Error");
}
