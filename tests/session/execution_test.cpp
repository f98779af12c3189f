#include "session/execution.hpp"

#include "session_bridge.hpp"
#include "sys/digest.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <thread>

using namespace quorin;
namespace sim = quorin::fake::sim_fixtures;
using Json = nlohmann::json;
using fake::Reply;

TEST(PytestSummary, CountsFromTheLastSummaryLine) {
    const std::optional<std::uint32_t> none;
    const struct {
        const char* output;
        std::optional<std::uint32_t> passed;
        std::optional<std::uint32_t> failed;
        std::optional<std::uint32_t> errors;
    } cases[] = {
        {"==== 3 passed, 1 failed in 0.12s ====\n", 3, 1, none},
        {"== 2 passed, 1 failed in 0.5s ==", 2, 1, none},
        {"= 2 failed, 4 passed, 1 skipped, 1 xfailed, 1 xpassed, 1 warning, 1 error in 0.13s =", 4, 2, 1},
        {"== 3 errors in 0.2s ==\n", none, none, 3},
        {"1 failed, 2 passed in 0.12 seconds\n", 2, 1, none},
        {"== 1 passed in 65.12s (0:01:05) ==\n", 1, none, none},
        {"== 2 passed, 3 subtests passed in 0.1s ==\n", 2, none, none},
        {"== no tests ran in 0.01s ==\n", none, none, none},
        {"+4 passed in 0.1s\r\n", 4, none, none},
        {"4294967296 passed, 2 failed in 0.1s", none, 2, none},
        {"4294967295 passed in 0.1s", 4294967295u, none, none},
        {"1 passed, 2 passed in 0.1s", 2, none, none},
        {"3\u2003passed in 0.1s\n", 3, none, none},
        // A summary above the last five lines used to be missed.
        {"1 failed in 0.1s\n1\n2\n3\n4\n5\n", none, 1, none},
        {"== 9 passed in 0.01s ==\nFAILED t.py::test_reports - assert False\n== 1 failed, 1 passed in 0.1s ==\n", 1, 1, none},
        // Lines of another form, as tests and plugins print them, are no summary.
        {"5 failed\n", none, none, none},
        {"-4 passed, 1 failed in 0.1s", none, none, none},
        {"3 Passed in 0.1s\n", none, none, none},
        {"checked: 3 passed in 0.1s\n", none, none, none},
        {"3 passed in 0.1s overall\n", none, none, none},
        {"Ran 2 tests in 0.001s\n\nOK\n", none, none, none},
        {"", none, none, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const auto counts = execution::parse_pytest_summary(c.output);
        EXPECT_EQ(counts.passed, c.passed);
        EXPECT_EQ(counts.failed, c.failed);
        EXPECT_EQ(counts.errors, c.errors);
    }
}

TEST(TestSummary, TheRunnerATestCommandStarts) {
    using execution::Runner;
    const struct {
        std::vector<std::string> command;
        Runner runner;
    } cases[] = {
        {{"python3", "-m", "pytest", "-q"}, Runner::Pytest},
        {{"/usr/bin/python3.11", "-B", "-mpytest"}, Runner::Pytest},
        {{"pytest"}, Runner::Pytest},
        {{"/usr/bin/pytest-3", "tests"}, Runner::Pytest},
        {{"python3", "-m", "unittest", "discover", "-s", "tests"}, Runner::Unittest},
        {{"python", "-m", "tests.run", "unittest"}, Runner::Unknown},
        {{"node", "--test"}, Runner::NodeTest},
        {{"node", "--test-reporter=tap", "--test"}, Runner::NodeTest},
        {{"node", "checks.mjs"}, Runner::Unknown},
        {{"/bin/sh", "-c", "python3 -m pytest"}, Runner::Unknown},
        {{"make", "test"}, Runner::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.front() + (c.command.size() > 1 ? " " + c.command[1] : ""));
        EXPECT_EQ(execution::runner_of(c.command), c.runner);
    }
}

namespace {

// What one run of a real tool printed on `stream` ("stdout" or "stderr"), or its exit
// status ("exit"), as captured by tests/data/test_outputs/capture.sh, which holds the
// suites and names the tools. A stream the run left empty has no file.
std::string captured(const std::string& run, const char* stream) {
    std::ifstream in{std::string{QUORIN_SOURCE_DIR} + "/tests/data/test_outputs/" + run + "." + stream, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, {}};
}

}  // namespace

// Coloured pytest output, unittest's report on standard error and node:test's closing
// counts gave no counts, so the workbench read "No tests ran." beside a passing suite;
// pytest's errors, a summary with lines after it and a unittest test printing a pytest
// line were misread too. Each run is read alike whether its runner is known or not.
TEST(TestSummary, CountsRealRunsOfEachRunner) {
    using execution::Runner;
    const std::optional<std::uint32_t> none;
    const struct {
        const char* run;
        Runner runner;
        std::optional<std::uint32_t> passed;
        std::optional<std::uint32_t> failed;
        std::optional<std::uint32_t> errors;
    } cases[] = {
        {"pytest_pass", Runner::Pytest, 3, none, none},
        {"pytest_pass_color_ini_quiet", Runner::Pytest, 3, none, none},
        {"pytest_mixed", Runner::Pytest, 4, 2, 1},
        {"pytest_mixed_color", Runner::Pytest, 4, 2, 1},
        {"pytest_mixed_color_verbose", Runner::Pytest, 4, 2, 1},
        {"pytest_setup_error", Runner::Pytest, 2, none, 1},
        {"pytest_teardown_error", Runner::Pytest, 3, none, 1},
        {"pytest_collection_continue", Runner::Pytest, 2, none, 1},
        {"pytest_collection_error", Runner::Pytest, none, none, 1},
        {"pytest_lines_after_summary", Runner::Pytest, 2, 1, none},
        {"pytest_printed_summary", Runner::Pytest, 1, 1, none},
        {"pytest_no_tests", Runner::Pytest, none, none, none},
        {"pytest_without_xdist", Runner::Pytest, none, none, none},
        {"pytest_no_terminal_fail", Runner::Pytest, none, none, none},
        {"pytest_no_terminal_pass", Runner::Pytest, none, none, none},
        {"unittest_pass", Runner::Unittest, 1, 0, none},
        {"unittest_fail", Runner::Unittest, 2, 2, none},
        {"unittest_fail_verbose", Runner::Unittest, 2, 2, none},
        {"unittest_skip", Runner::Unittest, 2, 0, none},
        {"unittest_unexpected_success", Runner::Unittest, 1, 1, none},
        {"unittest_import_error", Runner::Unittest, 0, 1, none},
        {"unittest_none", Runner::Unittest, 0, 0, none},
        {"unittest_lines_after_summary", Runner::Unittest, 1, 1, none},
        {"unittest_printed_summary", Runner::Unittest, 1, 1, none},
        {"node_test_pass", Runner::NodeTest, 2, 0, none},
        {"node_test_file", Runner::Unknown, 2, 0, none},
        {"node_test_mixed", Runner::NodeTest, 2, 2, none},
        {"node_test_mixed_spec", Runner::NodeTest, 2, 2, none},
        {"node_test_mixed_spec_color", Runner::NodeTest, 2, 2, none},
        {"node_test_dot", Runner::NodeTest, none, none, none},
        {"node_test_dot_pass", Runner::NodeTest, none, none, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run);
        ASSERT_FALSE(captured(c.run, "exit").empty()) << "no capture";
        const auto out = captured(c.run, "stdout");
        const auto err = captured(c.run, "stderr");
        for (const auto runner : {c.runner, Runner::Unknown}) {
            SCOPED_TRACE(runner == Runner::Unknown ? "runner unknown" : "runner known");
            const auto counts = execution::summary_counts(out, err, runner);
            EXPECT_EQ(counts.passed, c.passed);
            EXPECT_EQ(counts.failed, c.failed);
            EXPECT_EQ(counts.errors, c.errors);
        }
    }
}

TEST(TestSummary, ReadsOnlyTheClosingLinesOfEachRunner) {
    using execution::Runner;
    const std::optional<std::uint32_t> none;
    const struct {
        const char* label;
        const char* out;
        const char* err;
        Runner runner;
        std::optional<std::uint32_t> passed;
        std::optional<std::uint32_t> failed;
    } cases[] = {
        // A pytest line a unittest test printed used to win over unittest's own report.
        {"a tie goes to unittest's report on standard error", "== 1 passed in 0.1s ==\n", "Ran 3 tests in 0.1s\n\nOK\n", Runner::Unknown, 3, 0},
        {"the summary with fewer lines after it", "== 5 passed in 0.1s ==\n", "Ran 2 tests in 0.1s\n\nFAILED (failures=1)\nwarning\n", Runner::Unknown, 5, none},
        {"the runner the command started", "== 5 passed in 0.1s ==\n", "Ran 2 tests in 0.1s\n\nFAILED (failures=1)\nwarning\n", Runner::Unittest, 1, 1},
        {"the started runner's summary missing", "", "Ran 2 tests in 0.1s\n\nOK\n", Runner::Pytest, 2, 0},
        {"pytest's summary closing a run with unittest text above", "Ran 9 tests in 0.1s\n\nOK\n== 1 failed in 0.1s ==\n", "", Runner::Unknown, none, 1},
        {"unittest's report on standard output", "Ran 3 tests in 0.1s\n\nFAILED (errors=1)\n", "", Runner::Unknown, 2, 1},
        {"a later unittest with nothing to run", "", "Ran 0 tests in 0.000s\n\nNO TESTS RAN\n", Runner::Unknown, 0, 0},
        {"subtests failing more often than there are tests", "", "Ran 1 test in 0.1s\n\nFAILED (failures=3)\n", Runner::Unknown, 0, 3},
        {"a warning after the report", "", "Ran 2 tests in 0.1s\n\nOK\nsys:1: ResourceWarning: unclosed file\n", Runner::Unknown, 2, 0},
        {"carriage returns", "", "Ran 2 tests in 0.1s\r\n\r\nOK (skipped=1)\r\n", Runner::Unknown, 1, 0},
        // A report above the last five lines used to be missed.
        {"the report with five lines after it", "", "Ran 1 test in 0.1s\n\nOK\n1\n2\n3\n4\n5\n", Runner::Unknown, 1, 0},
        {"no blank line before the outcome", "", "Ran 1 test in 0.1s\nOK\n", Runner::Unknown, none, none},
        {"an outcome that is no count", "", "Ran 1 test in 0.1s\n\nFAILED (failures=x)\n", Runner::Unknown, none, none},
        {"an outcome that is no word of unittest's", "", "Ran 1 test in 0.1s\n\nOKAY\n", Runner::Unknown, none, none},
        {"node:test counts without a fail line", "# tests 1\n# pass 1\n", "", Runner::Unknown, none, none},
        {"the last run of node:test counts", "# pass 9\n# fail 9\nok 1 - a\n# tests 1\n# pass 1\n# fail 0\n# duration_ms 3.2\n", "", Runner::Unknown, 1, 0},
        {"two markers in one run", "# pass 1\n\u2139 fail 0\n", "", Runner::Unknown, none, none},
        {"a count that is no number", "# pass -1\n# fail 0\n", "", Runner::Unknown, none, none},
        {"character set and OSC escapes", "\x1b(B\x1b[1m3 passed\x1b(B\x1b[m in \x1b]8;;file:///r\x1b\\0.1s\x1b]8;;\x07\n", "", Runner::Unknown, 3, none},
        {"an escape cut off at the end", "2 passed in 0.1s\x1b[3", "", Runner::Unknown, 2, none},
        {"nothing", "", "", Runner::Unknown, none, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto counts = execution::summary_counts(c.out, c.err, c.runner);
        EXPECT_EQ(counts.passed, c.passed);
        EXPECT_EQ(counts.failed, c.failed);
    }
}

TEST(TestEnvironment, OnlyWhatARunnerNeedsAndNoSecrets) {
    ::setenv("DATABASE_URL", "postgres://app:hunter2@db/app", 1);
    ::setenv("GITHUB_TOKEN", "t", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("LC_PRIVATE_NOTE", "x", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::setenv("HOME", "/home/candidate", 1);
    ::setenv("SSH_AUTH_SOCK", "/tmp/agent", 1);
    std::map<std::string, std::string> kept;
    for (const auto& [name, value] : execution::scrubbed_env()) kept[name] = value;
    EXPECT_EQ(kept.count("DATABASE_URL"), 0u);
    EXPECT_EQ(kept.count("GITHUB_TOKEN"), 0u);
    EXPECT_EQ(kept.count("SSH_AUTH_SOCK"), 0u);
    EXPECT_EQ(kept.count("LC_PRIVATE_NOTE"), 0u);
    EXPECT_EQ(kept.count("PATH"), 0u);
    EXPECT_EQ(kept["LC_ALL"], "C.UTF-8");
    EXPECT_EQ(kept["LANG"], "C.UTF-8");
    EXPECT_EQ(kept["HOME"], "/home/candidate");
}

TEST(WorkspaceFingerprint, PathsAndContentsInPathOrder) {
    EXPECT_EQ(execution::fingerprint({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const std::string stream{"a\0x\0b/c\0\0", 9};
    EXPECT_EQ(execution::fingerprint({{"b/c", ""}, {"a", "x"}}), sys::digest::sha256_hex(stream));
}

namespace {

class TestRuns : public test::SessionBridge {
protected:
    // Begins the demo session and makes `command` its test command.
    void begin_with(const Json& command) {
        begin();
        use(command);
    }
    void use(const Json& command) const {
        std::ofstream{workspace() / ".quorin/test-command.json", std::ios::trunc} << command.dump();
    }
    static Json shell(const std::string& script) { return Json{"/bin/sh", "-c", script}; }
    // A killed process whose parent has gone waits as a zombie for its reaper: that is
    // not running.
    static bool alive(pid_t pid) {
        const auto stat = sys::fs::try_read_file("/proc/" + std::to_string(pid) + "/stat");
        if (!stat) return false;
        const auto close = stat->rfind(')');
        return close == std::string::npos || stat->size() < close + 3 || (*stat)[close + 2] != 'Z';
    }
    std::filesystem::path scratch() const { return home.path() / "scratch"; }
};

}  // namespace

TEST_F(TestRuns, TheScenarioSuiteRunsInTheWorkspace) {
    begin();
    const auto result = ok("run_tests");
    EXPECT_EQ(result["mode"], "local");
    EXPECT_EQ(result["status"], "completed");
    EXPECT_EQ(result["exit_code"], 0);
    EXPECT_NE(result["stderr"].get<std::string>().find("OK"), std::string::npos) << result["stderr"];
    // The demo suite is unittest's, whose report on standard error gives the counts.
    EXPECT_EQ(result["passed"], 1);
    EXPECT_EQ(result["failed"], 0);
    EXPECT_EQ(result["total"], 1);
    EXPECT_EQ(result["truncated"], false);
    EXPECT_EQ(result["workspace_fingerprint"], ok("workspace_fingerprint"));
    for (const char* key : {"status_reason", "run_id", "snapshot_hash", "suite_version", "errors"}) EXPECT_TRUE(result[key].is_null()) << key;
    EXPECT_EQ(result["tests"], Json::array());
    // Nothing of the run is left in the workspace: no byte-code caches.
    EXPECT_FALSE(std::filesystem::exists(workspace() / "src/__pycache__"));

    const auto line = ok("get_events").back();
    EXPECT_EQ(line["kind"], "tests_run");
    EXPECT_EQ(line["payload"], (Json{{"duration_ms", result["duration_ms"]}, {"failed", 0}, {"passed", 1}, {"status", "completed"}}));
    EXPECT_EQ(line["platform_event_id"].is_string(), true);  // forwarded as a workspace action
    const auto forwarded = Json::parse(sent("POST", session_path("/events")).back().body);
    EXPECT_EQ(forwarded["eventType"], "workspace_action");
    EXPECT_EQ(forwarded["payload"]["local_kind"], "tests_run");
}

TEST_F(TestRuns, WhatChildrenDoAndWhatTheRunKeeps) {
    const std::string big = std::to_string(262'144);
    const struct {
        const char* name;
        Json command;
        const char* status;
        Json exit_code;
        bool truncated;
        std::size_t out_bytes;
        std::size_t err_at_most;
    } cases[] = {
        {"exactly the kept amount", shell("head -c 262144 /dev/zero | tr '\\0' a"), "completed", 0, false, 262'144, 0},
        {"one byte more", shell("head -c 262145 /dev/zero | tr '\\0' a; exit 3"), "output_limit", 3, true, 262'144, 0},
        // Far past the pipe's size: the run keeps reading, so the child ends with its own code.
        {"a flood on standard output", shell("head -c 20000000 /dev/zero; exit 4"), "output_limit", 4, true, 262'144, 0},
        {"a flood on standard error", shell("head -c 300000 /dev/zero >&2"), "completed", 0, false, 0, 262'144},
        {"ended by a signal", shell("kill -9 $$"), "completed", nullptr, false, 0, 0},
        {"one element", Json{"/bin/true"}, "completed", 0, false, 0, 0},
    };
    begin();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.command);
        const auto result = ok("run_tests");
        EXPECT_EQ(result["status"], c.status);
        EXPECT_EQ(result["exit_code"], c.exit_code);
        EXPECT_EQ(result["truncated"], c.truncated);
        EXPECT_EQ(result["stdout"].get<std::string>().size(), c.out_bytes);
        const auto err = result["stderr"].get<std::string>().size();
        EXPECT_LE(err, c.err_at_most);
        if (c.err_at_most) {
            EXPECT_GT(err, 200'000u);
        }
    }
}

TEST_F(TestRuns, TheChildRunsUnderItsLimits) {
    begin_with(shell("ulimit -S -t; ulimit -H -t; ulimit -S -d; ulimit -v"));
    EXPECT_EQ(ok("run_tests")["stdout"], "60\n65\n524288\nunlimited\n");
    // What a runtime reserves is not what it may allocate: Node.js starts its test
    // runner, and 1 GiB cannot be had.
    use(Json{"node", "--test-reporter=tap", "-e",
             "require('node:test')('starts', () => {}); "});
    const auto node = ok("run_tests");
    EXPECT_EQ(node["exit_code"], 0) << node["stdout"] << node["stderr"];
    EXPECT_NE(node["stdout"].get<std::string>().find("ok 1 - starts"), std::string::npos) << node["stdout"];
    use(Json{"python3", "-c", "import sys\ntry:\n    bytearray(1 << 30)\nexcept MemoryError:\n    sys.exit(7)"});
    EXPECT_EQ(ok("run_tests")["exit_code"], 7);
}

TEST_F(TestRuns, TheEnvironmentIsAllowedVariablesAndTheFixedThree) {
    bridge.reset();
    ::setenv("DATABASE_URL", "postgres://app:hunter2@db/app", 1);
    ::setenv("MY_Auth_Header", "x", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::setenv("PYTHONPATH", "/elsewhere", 1);
    bridge.emplace();
    begin_with(Json{"/usr/bin/env"});
    const auto out = ok("run_tests")["stdout"].get<std::string>();
    EXPECT_NE(out.find("PATH=/usr/local/bin:/usr/bin:/bin\n"), std::string::npos) << out;
    EXPECT_NE(out.find("PYTHONDONTWRITEBYTECODE=1\n"), std::string::npos);
    EXPECT_NE(out.find("PYTHONNOUSERSITE=1\n"), std::string::npos);
    EXPECT_NE(out.find("LANG=C.UTF-8\n"), std::string::npos);
    EXPECT_NE(out.find("HOME=" + home.path().string() + "\n"), std::string::npos);
    for (const char* gone : {"DATABASE_URL", "hunter2", "MY_Auth_Header", "PYTHONPATH", "QUORIN_"})
        EXPECT_EQ(out.find(gone), std::string::npos) << gone;
}

TEST_F(TestRuns, TheSummaryLineGivesTheCounts) {
    begin_with(shell("echo collected; echo '== 2 passed, 1 failed in 0.5s =='; exit 1"));
    const auto result = ok("run_tests");
    EXPECT_EQ(result["exit_code"], 1);
    EXPECT_EQ(result["passed"], 2);
    EXPECT_EQ(result["failed"], 1);
    EXPECT_EQ(result["total"], 3);
    EXPECT_EQ(result["errors"], nullptr);
    use(shell("echo '1 failed in 0.1s'"));
    const auto failed_only = ok("run_tests");
    EXPECT_EQ(failed_only["passed"], nullptr);
    EXPECT_EQ(failed_only["total"], nullptr);
    EXPECT_EQ(ok("get_events").back()["payload"]["failed"], 1);
    use(shell("printf 'ok \\377\\n'"));
    EXPECT_EQ(ok("run_tests")["stdout"], "ok \xef\xbf\xbd\n");
}

// A pytest run whose only fault was a setup error answered 2 passed and no errors, and
// so read as passed.
TEST_F(TestRuns, PytestErrorsAreCountedWithTheRunsFailingExit) {
    begin();
    std::ofstream{workspace() / "tests/test_setup.py"} << "import pytest\n\n\n@pytest.fixture\ndef database():\n"
                                                          "    raise ConnectionError('database is not reachable')\n\n\n"
                                                          "def test_totals():\n    assert sum([1, 2]) == 3\n\n\n"
                                                          "def test_names():\n    assert 'ab'.upper() == 'AB'\n\n\n"
                                                          "def test_query(database):\n    pass\n";
    use(Json{"python3", "-m", "pytest", "-p", "no:cacheprovider", "tests/test_setup.py"});
    const auto result = ok("run_tests");
    EXPECT_EQ(result["status"], "completed");
    EXPECT_EQ(result["exit_code"], 1) << result["stdout"] << result["stderr"];
    EXPECT_EQ(result["passed"], 2) << result["stdout"];
    EXPECT_EQ(result["failed"], nullptr);
    EXPECT_EQ(result["errors"], 1) << result["stdout"];
    EXPECT_EQ(result["total"], 3);
}

TEST_F(TestRuns, UnittestAndNodeTestSuitesGiveTheirCounts) {
    begin();
    std::ofstream{workspace() / "tests/test_more.py"} << "import unittest\n\n\nclass MoreTest(unittest.TestCase):\n"
                                                         "    def test_passes(self):\n        pass\n\n"
                                                         "    def test_fails(self):\n        self.assertEqual(1, 2)\n\n"
                                                         "    def test_errs(self):\n        raise ValueError('no')\n";
    const auto unittest = ok("run_tests");
    EXPECT_EQ(unittest["exit_code"], 1);
    EXPECT_EQ(unittest["passed"], 2) << unittest["stderr"];
    EXPECT_EQ(unittest["failed"], 2);
    EXPECT_EQ(unittest["total"], 4);

    std::filesystem::remove(workspace() / "tests/test_more.py");
    std::ofstream{workspace() / "tests/retry.test.mjs"} << "import { test } from 'node:test';\n"
                                                           "import assert from 'node:assert/strict';\n"
                                                           "test('passes', () => assert.equal(1, 1));\n"
                                                           "test('fails', () => assert.equal(1, 2));\n"
                                                           "test('later', { todo: true }, () => {});\n";
    use(Json{"node", "--test"});
    const auto node = ok("run_tests");
    EXPECT_EQ(node["exit_code"], 1);
    EXPECT_EQ(node["passed"], 1) << node["stdout"];
    EXPECT_EQ(node["failed"], 1);
    EXPECT_EQ(node["total"], 2);
    EXPECT_EQ(ok("get_events").back()["payload"]["passed"], 1);
}

TEST_F(TestRuns, NothingOfTheChildOutlivesItsRun) {
    begin();
    std::filesystem::create_directories(scratch());
    // The child ends at once and leaves a background process holding its output open.
    use(shell("sleep 600 & echo $! > " + (scratch() / "grandchild").string() + "; echo started"));
    const auto started = std::chrono::steady_clock::now();
    const auto result = ok("run_tests");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(result["status"], "completed");
    EXPECT_EQ(result["stdout"], "started\n");
    const pid_t grandchild = std::stoi(sys::fs::read_file(scratch() / "grandchild"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(alive(grandchild));
}

TEST_F(TestRuns, RefusalsBeforeAnyChild) {
    EXPECT_EQ(failed("run_tests")["code"], "no_session");
    EXPECT_EQ(failed("workspace_fingerprint")["code"], "no_session");
    begin();
    const struct {
        std::string command_text;  // empty: no file
        const char* message;
    } cases[] = {
        {"", "execution error: this assignment does not declare a local test command"},
        {"[]", "execution error: scenario has no test command"},
        {"\"pytest\"", "execution error: bad test command"},
        {"[\"qrn-no-such-runner\"]", "execution error: failed to spawn test runner: No such file or directory"},
        {"[\"/bin/qrn-no-such-runner\"]", "execution error: failed to spawn test runner: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::filesystem::remove(workspace() / ".quorin/test-command.json");
        if (!c.command_text.empty()) std::ofstream{workspace() / ".quorin/test-command.json"} << c.command_text;
        EXPECT_EQ(message("run_tests"), c.message);
    }
}

TEST_F(TestRuns, RemoteRunsGoToThePlatformsRunner) {
    platform.on("GET", session_path(), [](const fake::RecordedRequest&, const std::smatch&) {
        auto session = sim::full_session(sim::SESSION_ID);
        session["gate"]["consentAccepted"] = true;
        session["file_package"]["execution"] = "remote";
        return Reply{200, session.dump(), "application/json", {}};
    });
    begin();
    const auto result = ok("run_tests");
    const auto posts = sent("POST", session_path("/runs"));
    ASSERT_EQ(posts.size(), 1u);
    const auto body = Json::parse(posts[0].body);
    EXPECT_TRUE(std::regex_match(body["clientRunId"].get<std::string>(), std::regex{"run-[0-9a-f]{32}"}));
    EXPECT_EQ(body["files"].size(), 3u);
    EXPECT_EQ(body["files"]["README.md"], sys::fs::read_file(workspace() / "README.md"));
    EXPECT_EQ(result["mode"], "remote");
    EXPECT_EQ(result["status"], "passed");
    EXPECT_EQ(result["exit_code"], nullptr);
    EXPECT_EQ(result["passed"], 1);
    EXPECT_EQ(result["failed"], 0);
    EXPECT_EQ(result["errors"], 0);
    EXPECT_EQ(result["total"], 1);
    EXPECT_EQ(result["stderr"], "");
    EXPECT_EQ(result["run_id"], "srv-run-1");
    EXPECT_EQ(result["workspace_fingerprint"], ok("workspace_fingerprint"));
    EXPECT_EQ(result["tests"][0]["message"], nullptr);
    const auto line = ok("get_events").back();
    EXPECT_EQ(line["payload"], (Json{{"failed", 0}, {"mode", "remote"}, {"passed", 1},
                                     {"snapshot_hash", result["snapshot_hash"]}, {"status", "passed"}}));
    EXPECT_FALSE(line.contains("platform_event_id"));

    const auto events_before = ok("get_events").size();
    platform.on("POST", session_path("/runs"), Reply::json(200, {{"runId", "r"}, {"status", "queued"}, {"run", nullptr}}));
    EXPECT_EQ(message("run_tests"), "execution error: the test run is still in progress on the platform; try again in a moment");
    EXPECT_EQ(ok("get_events").size(), events_before);

    platform.on("POST", session_path("/runs"),
                Reply::json(200, {{"runId", "r"},
                                  {"status", "done"},
                                  {"run", {{"status", "error"}, {"candidateSnapshotHash", "h"}, {"suiteVersion", "s"}}}}));
    const auto bare = ok("run_tests");
    EXPECT_EQ(bare["passed"], 0);
    EXPECT_EQ(bare["total"], 0);
    EXPECT_EQ(bare["stdout"], "");
    EXPECT_EQ(bare["status_reason"], nullptr);

    platform.on("POST", session_path("/runs"), Reply::json(502, {{"error", "runner down"}}));
    EXPECT_EQ(message("run_tests"), "platform error: run tests: runner down");
    platform.on("POST", session_path("/runs"), Reply::json(200, {{"runId", "r"}}));
    EXPECT_EQ(message("run_tests"), "platform error: bad test run response: error decoding response body");
}

namespace {

class TestRunsSlow : public TestRuns {};

}  // namespace

TEST_F(TestRunsSlow, ASleepingChildIsStoppedAtTheTimeLimitWithItsGroup) {
    begin();
    std::filesystem::create_directories(scratch());
    use(shell("sleep 600 & echo $! > " + (scratch() / "grandchild").string() + "; echo $$ > " +
              (scratch() / "child").string() + "; sleep 600"));
    const auto started = std::chrono::steady_clock::now();
    const auto result = ok("run_tests");
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::seconds(119));
    EXPECT_LT(took, std::chrono::seconds(130));
    EXPECT_EQ(result["status"], "timeout");
    EXPECT_EQ(result["exit_code"], nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(alive(std::stoi(sys::fs::read_file(scratch() / "child"))));
    EXPECT_FALSE(alive(std::stoi(sys::fs::read_file(scratch() / "grandchild"))));
}
