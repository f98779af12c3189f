// The offline sample through quorin-devbridge: signed out, with the platform address
// leading nowhere.
#include "session/sample.hpp"

#include "support/bridge_process.hpp"
#include "support/eventually.hpp"
#include "support/processes.hpp"
#include "support/temp_home.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>

using namespace quorin;
using Json = nlohmann::json;

namespace {

// A correct solution. The delay is 250 for attempt 0 and 2000 for attempt 3, reaches 4000 at
// attempt 4 and stays there. The text ends in a newline because tests append further statements
// directly to it.
const char* const GOOD = R"(export function retryDelay(attempt) {
  if (!Number.isInteger(attempt) || attempt < 0) throw new RangeError("attempt must be a whole number from 0");
  return Math.min(250 * 2 ** attempt, 4000);
}
export function shouldRetry(status) {
  return status === 429 || status >= 500;
}
)";

// Replaces the first "4000", which is the cap and occurs once in GOOD. With "8000", attempt 5
// gives 8000 instead of 4000.
std::string with_cap(const std::string& cap) {
    std::string text = GOOD;
    text.replace(text.find("4000"), 4, cap);
    return text;
}

class Sample : public ::testing::Test {
protected:
    // The default argument lets the test framework construct the fixture without arguments, while
    // a derived fixture can pass another environment.
    explicit Sample(const std::map<std::string, std::string>& env = {{"QUORIN_PLATFORM_URL", "http://127.0.0.1:9"}})
        : bridge{env} {}

    // Expects status 200 even when checks fail, since a failing check is reported in exit_code.
    // Tests that expect a refusal call the bridge directly.
    Json run(const std::string& content) {
        const auto answer = bridge.call("sample_run_tests", {{"content", content}});
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.json();
    }
    std::filesystem::path folder() const { return home.path() / ".local/share" / QUORIN_APP_ID / "sample-workspace"; }

    // Declared before the bridge, so the folder exists when the process starts and is removed
    // after the process has been shut down.
    test::TempHome home;
    test::BridgeProcess bridge;
};

class SampleWithoutNode : public Sample {
protected:
    // The search path has a folder that does not exist, a relative one and, after the last colon,
    // an empty entry, which usually means the current folder. None of them may lead to a Node.js.
    SampleWithoutNode() : Sample({{"QUORIN_PLATFORM_URL", "http://127.0.0.1:9"}, {"PATH", "/nonexistent:relative/bin:"}}) {}
};

}  // namespace

TEST(SampleScript, IsTheBuiltInSeventeenLines) {
    const auto script = sample::checks_script();
    EXPECT_EQ(script.size(), 1120u);
    EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 17);
    EXPECT_EQ(script.rfind("import assert from \"node:assert/strict\";", 0), 0u);
}

TEST_F(Sample, TheEnvironmentCheckNeedsNoAccount) {
    const auto answer = bridge.call("sample_checks");
    ASSERT_EQ(answer.status, 200) << answer.body;
    const auto checks = answer.json();
    EXPECT_EQ(answer.body.rfind(R"({"runtime":true,"storage":true,"version":"v)", 0), 0u) << answer.body;
    // Node.js ends its version output with a newline, which must not reach the interface.
    EXPECT_EQ(checks["version"].get<std::string>().find('\n'), std::string::npos);
    // The storage answer rests on a real write, and this is the file it leaves.
    EXPECT_EQ(sys::fs::read_file(folder() / "readiness.txt"), "Quorin sample environment check");
}

TEST_F(Sample, ACorrectFilePassesAndAWrongCapFailsItsCase) {
    const auto passed = run(GOOD);
    EXPECT_EQ(passed["exit_code"], 0);
    EXPECT_EQ(passed["stderr"], "");
    const auto out = passed["stdout"].get<std::string>();
    EXPECT_EQ(out.rfind("PASS first attempt uses the base delay\nPASS delay doubles between attempts\n", 0), 0u) << out;
    const auto marker = out.find("QUORIN_SAMPLE_RESULT=");
    ASSERT_NE(marker, std::string::npos);
    // The marker is 21 characters long, so this parses from just after the "=" to the end.
    // Anything but white space after the JSON would make it throw.
    const auto records = Json::parse(out.substr(marker + 21));
    ASSERT_EQ(records.size(), 6u);
    // Whole objects are compared, so a passed record must have these three fields and no message.
    for (const auto& r : records) EXPECT_EQ(r, (Json{{"id", r["id"]}, {"origin", "provided"}, {"outcome", "passed"}}));
    EXPECT_EQ(sys::fs::read_file(folder() / "checks.mjs"), sample::checks_script());
    EXPECT_EQ(sys::fs::read_file(folder() / "retry.mjs"), GOOD);

    const auto failed = run(with_cap("8000"));
    EXPECT_EQ(failed["exit_code"], 1);
    const auto failed_out = failed["stdout"].get<std::string>();
    EXPECT_NE(failed_out.find("FAIL delay never exceeds the configured cap\n"), std::string::npos);
    const auto failed_records = Json::parse(failed_out.substr(failed_out.find("QUORIN_SAMPLE_RESULT=") + 21));
    // Index 2 is the cap case. The record after it has no message, so one failure does not spill
    // over into the next case.
    EXPECT_EQ(failed_records[2]["outcome"], "failed");
    EXPECT_NE(failed_records[2]["message"].get<std::string>().find("8000 !== 4000"), std::string::npos);
    EXPECT_EQ(failed_records[3].count("message"), 0u);
}

TEST_F(Sample, TheFileIsAtMostSixtyFourKibibytes) {
    std::string exact = GOOD;
    exact += "//";
    // The filler is a comment, so the code still passes its checks. One byte is kept back for the
    // newline, which brings the total to exactly 65,536.
    exact += std::string(65'536 - exact.size() - 1, 'x') + "\n";
    ASSERT_EQ(exact.size(), 65'536u);
    EXPECT_EQ(run(exact)["exit_code"], 0);
    // Removed so that its absence afterwards proves the oversized text, one byte over the limit,
    // was refused before anything was written.
    std::filesystem::remove(folder() / "retry.mjs");
    const auto refused = bridge.call("sample_run_tests", {{"content", exact + " "}});
    EXPECT_EQ(refused.json()["message"], "execution error: Sample file is too large");
    EXPECT_FALSE(std::filesystem::exists(folder() / "retry.mjs"));
}

TEST_F(Sample, TheRunSeesOnlyTheSearchPathAndItsOutputIsBounded) {
    // The added line prints the names of the variables the run can see. QUORIN_PLATFORM_URL is set
    // for the bridge and must not be passed on.
    const auto env = run(std::string{GOOD} + "console.error(Object.keys(process.env).sort().join(','));\n");
    EXPECT_EQ(env["stderr"], "PATH\n");
    // Of 200,000 characters the first 65,536 are kept, and the call still succeeds: long output is
    // cut, not treated as an error.
    const auto chatty = run(std::string{GOOD} + "process.stdout.write('y'.repeat(200000));\n");
    EXPECT_EQ(chatty["stdout"].get<std::string>().size(), 65'536u);
}

TEST_F(Sample, ARunThatNeverEndsIsStopped) {
    const auto started = std::chrono::steady_clock::now();
    const auto answer =
        bridge.call("sample_run_tests", {{"content", std::string{GOOD} + "import { writeFileSync } from 'node:fs';\n"
                                                                             "writeFileSync('pid', String(process.pid));\n"
                                                                             "while (true) {}\n"}});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(answer.json()["message"], "execution error: Sample test runner timed out after 10 seconds.");
    // The lower bound shows the run got its full ten seconds, and the upper one leaves room for a
    // slow machine.
    EXPECT_GE(took, std::chrono::seconds(10));
    EXPECT_LT(took, std::chrono::seconds(25));
    const pid_t pid = std::stoi(sys::fs::read_file(folder() / "pid"));
    // Polled, because the process may take a moment to disappear after the answer has arrived.
    EXPECT_TRUE(test::eventually([&] { return test::has_ended(pid); }));
}

// Two runs at once used to load each other's file.
TEST_F(Sample, OverlappingRunsGoOneAfterTheOther) {
    const auto marked = [](const char* mark) {
        // The 300 ms pause makes the two runs overlap unless they are queued. Each prints its own
        // mark, so a swapped file would show in stderr.
        return std::string{GOOD} + "await new Promise((done) => setTimeout(done, 300));\nconsole.error('" + mark + "');\n";
    };
    auto a = std::async(std::launch::async, [&] { return bridge.call("sample_run_tests", {{"content", marked("first")}}); });
    auto b = std::async(std::launch::async, [&] { return bridge.call("sample_run_tests", {{"content", marked("second")}}); });
    EXPECT_EQ(a.get().json()["stderr"], "first\n");
    EXPECT_EQ(b.get().json()["stderr"], "second\n");
}

TEST_F(SampleWithoutNode, WithoutNodeTheCheckSaysSoAndTheRunCannotStart) {
    // Storage is still reported as working, so a missing Node.js does not hide the result of the
    // other check.
    EXPECT_EQ(bridge.call("sample_checks").body, R"({"runtime":false,"storage":true,"version":null})");
    EXPECT_EQ(bridge.call("sample_run_tests", {{"content", GOOD}}).json()["message"],
              "execution error: Could not start Node.js: No such file or directory. Install Node.js and retry the "
              "environment check.");
}
