/*
 * Exercises running a candidate's tests, from the environment and fingerprint helpers up to whole
 * runs requested through the session bridge. The usual path is to begin the demo session, replace
 * .quorin/test-command.json, call run_tests, and compare the JSON answer with the event log and
 * with what the fake platform received. run_tests takes the command from that file at the time of
 * the call, so one session can serve a whole table of commands. Remote runs follow another path:
 * the served session is marked remote before it begins, and the fake platform's reply to the runs
 * request stands for the result.
 */
#include "session/execution.hpp"

#include "session_bridge.hpp"
#include "support/captured_runs.hpp"
#include "support/eventually.hpp"
#include "support/processes.hpp"
#include "sys/digest.hpp"
#include "sys/fs.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <regex>

using namespace quorin;
namespace sim = quorin::fake::sim_fixtures;
using Json = nlohmann::json;
using fake::Reply;

// Plants variables in this process's own environment and reads back the list that would be handed
// on. LC_ALL is kept while LC_PRIVATE_NOTE is dropped, so the LC_ prefix alone does not let a name
// through. The values are not restored afterwards and stay set for later tests in the same
// process.
TEST(TestEnvironment, OnlyWhatARunnerNeedsAndNoSecrets) {
    ::setenv("DATABASE_URL", "postgres://app:hunter2@db/app", 1);
    ::setenv("GITHUB_TOKEN", "t", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("LC_PRIVATE_NOTE", "x", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::setenv("HOME", "/home/candidate", 1);
    ::setenv("SSH_AUTH_SOCK", "/tmp/agent", 1);
    // Absence is checked with count(), because operator[] on a map inserts an empty value for a
    // missing name and could not tell "absent" from "empty".
    std::map<std::string, std::string> kept;
    for (const auto& [name, value] : execution::scrubbed_env()) kept[name] = value;
    EXPECT_EQ(kept.count("DATABASE_URL"), 0u);
    EXPECT_EQ(kept.count("GITHUB_TOKEN"), 0u);
    EXPECT_EQ(kept.count("SSH_AUTH_SOCK"), 0u);
    EXPECT_EQ(kept.count("LC_PRIVATE_NOTE"), 0u);
    // The caller's PATH is not passed on; a run puts its own fixed value in its place, which
    // TheEnvironmentIsAllowedVariablesAndTheFixedThree checks.
    EXPECT_EQ(kept.count("PATH"), 0u);
    EXPECT_EQ(kept["LC_ALL"], "C.UTF-8");
    EXPECT_EQ(kept["LANG"], "C.UTF-8");
    EXPECT_EQ(kept["HOME"], "/home/candidate");
}

TEST(WorkspaceFingerprint, PathsAndContentsInPathOrder) {
    // With no files nothing goes into the hash, so the result is the SHA-256 of zero bytes.
    EXPECT_EQ(execution::fingerprint({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // The length is spelled out because the text contains NUL bytes: a, NUL, x, NUL, then b, /, c,
    // NUL, NUL make 9. Built from the literal alone, the string would end at the first NUL and
    // hold just "a".
    const std::string stream{"a\0x\0b/c\0\0", 9};
    // The files are given as b/c, then a, yet the expected stream begins with a. A NUL after the
    // path and another after the contents keep entries apart: path "a" with contents "x" hashes
    // differently from path "ax" with no contents.
    EXPECT_EQ(execution::fingerprint({{"b/c", ""}, {"a", "x"}}), sys::digest::sha256_hex(stream));
}

namespace {

// Adds to the bridge fixture the means to choose what run_tests does: a command file for a local
// run, or a session marked remote for a run on the platform.
class TestRuns : public test::SessionBridge {
protected:
    // Begins the demo session and makes `command` its test command.
    void begin_with(const Json& command) {
        // The order matters: the demo session brings its own command file into the workspace, and
        // use() replaces it.
        begin();
        use(command);
    }
    // Overwrites the whole file. The temporary stream is closed at the end of the statement, so
    // the command is completely written before the next run_tests reads it. No error is reported
    // here if the directory is missing.
    void use(const Json& command) const {
        std::ofstream{workspace() / ".quorin/test-command.json", std::ios::trunc} << command.dump();
    }
    // The braces make a JSON array of three strings. The script stays one argument to sh -c, so
    // its pipes, redirections and exit code are the shell's business.
    static Json shell(const std::string& script) { return Json{"/bin/sh", "-c", script}; }
    // Names the directory without creating it. Tests that write there create it first, since a
    // shell redirection does not make missing directories.
    std::filesystem::path scratch() const { return home.path() / "scratch"; }
    // Begins the demo session with a package that sends its runs to the platform.
    void begin_remote() {
        // Registered before begin(), so the session loaded there already says that its runs are
        // remote and that consent is given.
        platform.on("GET", session_path(), [](const fake::RecordedRequest&, const std::smatch&) {
            auto session = sim::full_session(sim::SESSION_ID);
            session["gate"]["consentAccepted"] = true;
            session["file_package"]["execution"] = "remote";
            return Reply{200, session.dump(), "application/json", {}};
        });
        begin();
    }
};

}  // namespace

// Does not call use(), so the command under test is the one the demo session comes with.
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
    // Asked for again after the run, the fingerprint is unchanged, so the answer names the
    // contents still in the workspace.
    EXPECT_EQ(result["workspace_fingerprint"], ok("workspace_fingerprint"));
    // The result is const, and operator[] on a const Json requires the key to exist. A local
    // answer therefore has to carry these fields as explicit nulls; leaving one out is not the
    // same.
    for (const char* key : {"status_reason", "run_id", "snapshot_hash", "suite_version", "errors"}) EXPECT_TRUE(result[key].is_null()) << key;
    EXPECT_EQ(result["tests"], Json::array());
    // Nothing of the run is left in the workspace: no byte-code caches.
    EXPECT_FALSE(std::filesystem::exists(workspace() / "src/__pycache__"));

    const auto line = ok("get_events").back();
    EXPECT_EQ(line["kind"], "tests_run");
    // The whole payload is compared, so an added or missing key fails as well. The duration cannot
    // be predicted and is taken from the answer, which also ties the two together.
    EXPECT_EQ(line["payload"], (Json{{"duration_ms", result["duration_ms"]}, {"errors", nullptr}, {"exit_code", 0},
                                     {"failed", 0}, {"passed", 1}, {"status", "completed"}}));
    EXPECT_EQ(line["platform_event_id"].is_string(), true);  // forwarded as a workspace action
    const auto forwarded = Json::parse(sent("POST", session_path("/events")).back().body);
    // The platform sees the general event type; the local kind travels inside the payload as
    // local_kind.
    EXPECT_EQ(forwarded["eventType"], "workspace_action");
    EXPECT_EQ(forwarded["payload"]["local_kind"], "tests_run");
}

TEST_F(TestRuns, WhatChildrenDoAndWhatTheRunKeeps) {
    // A row gives a command, the expected status, exit code and truncated flag, and how many bytes
    // the child writes to its two streams. The kept amount is 262,144 bytes, or 256 KiB, per
    // stream. One byte more on standard output changes the status to output_limit and sets
    // truncated, while the same excess on standard error shortens the text and leaves both alone.
    const struct {
        const char* name;
        Json command;
        const char* status;
        // Held as Json so that a row can expect null, which is what a child ended by a signal
        // gives.
        Json exit_code;
        bool truncated;
        std::size_t out_bytes;
        std::size_t err_bytes;
    } cases[] = {
        {"exactly the kept amount", shell("head -c 262144 /dev/zero | tr '\\0' a"), "completed", 0, false, 262'144, 0},
        {"one byte more", shell("head -c 262145 /dev/zero | tr '\\0' a; exit 3"), "output_limit", 3, true, 262'145, 0},
        // Far past the pipe's size: the run keeps reading, so the child ends with its own code.
        {"a flood on standard output", shell("head -c 20000000 /dev/zero; exit 4"), "output_limit", 4, true, 20'000'000, 0},
        {"a flood on standard error", shell("head -c 300000 /dev/zero >&2"), "completed", 0, false, 0, 300'000},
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
        for (const auto& [stream, written] : {std::pair{"stdout", c.out_bytes}, std::pair{"stderr", c.err_bytes}}) {
            SCOPED_TRACE(stream);
            // The children write just the letter a or NUL bytes. Both take one byte in UTF-8, so
            // the size of the decoded text can be compared with the number of bytes written.
            const auto text = result[stream].get<std::string>();
            if (written <= 262'144) {
                EXPECT_EQ(text.size(), written);
                continue;
            }
            // Past the kept amount a stream keeps its first and its last 128 KiB.
            const auto marker = fmt::format("\n[\u2026 {} bytes left out \u2026]\n", written - 262'144);
            // An assertion that stops the test, because substr below throws when the text is
            // shorter than its start position. The marker comes on top of the kept amount and is
            // measured in bytes, its ellipses taking three each.
            ASSERT_EQ(text.size(), 262'144 + marker.size());
            // Half of 262,144 is 131,072, so the marker begins directly after the first kept half.
            EXPECT_EQ(text.substr(131'072, marker.size()), marker);
        }
    }
}

TEST_F(TestRuns, TheChildRunsUnderItsLimits) {
    begin_with(shell("ulimit -S -t; ulimit -H -t; ulimit -S -d; ulimit -v"));
    // CPU time is in seconds, with a soft limit of 60 and a hard one of 65. The data limit is in
    // KiB, so 524,288 means 512 MiB. Address space stays unlimited, which the Node.js run below
    // depends on.
    EXPECT_EQ(ok("run_tests")["stdout"], "60\n65\n524288\nunlimited\n");
    // What a runtime reserves is not what it may allocate: Node.js starts its test
    // runner, and 1 GiB cannot be had.
    use(Json{"node", "--test-reporter=tap", "-e",
             "require('node:test')('starts', () => {}); "});
    const auto node = ok("run_tests");
    EXPECT_EQ(node["exit_code"], 0) << node["stdout"] << node["stderr"];
    EXPECT_NE(node["stdout"].get<std::string>().find("ok 1 - starts"), std::string::npos) << node["stdout"];
    // Asks for 1 GiB against the 512 MiB data limit. Exit code 7 comes from the MemoryError branch
    // alone: a granted allocation would end with 0, and another uncaught exception with 1.
    use(Json{"python3", "-c", "import sys\ntry:\n    bytearray(1 << 30)\nexcept MemoryError:\n    sys.exit(7)"});
    EXPECT_EQ(ok("run_tests")["exit_code"], 7);
}

TEST_F(TestRuns, TheEnvironmentIsAllowedVariablesAndTheFixedThree) {
    // The bridge is taken down before the variables are set and built again afterwards, so it
    // starts with them present. Otherwise the checks for absence could pass just because the old
    // bridge had not seen them.
    bridge.reset();
    ::setenv("DATABASE_URL", "postgres://app:hunter2@db/app", 1);
    ::setenv("MY_Auth_Header", "x", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::setenv("PYTHONPATH", "/elsewhere", 1);
    bridge.emplace();
    // Without arguments, env prints the environment it was given, one NAME=value to a line, so
    // standard output shows what the child received.
    begin_with(Json{"/usr/bin/env"});
    const auto out = ok("run_tests")["stdout"].get<std::string>();
    // The newline in the searched text pins the end of the value, so a PATH with further
    // directories after /bin would not match.
    EXPECT_NE(out.find("PATH=/usr/local/bin:/usr/bin:/bin\n"), std::string::npos) << out;
    EXPECT_NE(out.find("PYTHONDONTWRITEBYTECODE=1\n"), std::string::npos);
    EXPECT_NE(out.find("PYTHONNOUSERSITE=1\n"), std::string::npos);
    EXPECT_NE(out.find("LANG=C.UTF-8\n"), std::string::npos);
    EXPECT_NE(out.find("HOME=" + home.path().string() + "\n"), std::string::npos);
    // The search covers the whole output and mixes names, a value and a prefix, so a dropped value
    // that turned up under another name would be noticed too.
    for (const char* gone : {"DATABASE_URL", "hunter2", "MY_Auth_Header", "PYTHONPATH", "QUORIN_"})
        EXPECT_EQ(out.find(gone), std::string::npos) << gone;
}

TEST_F(TestRuns, TheSummaryLineGivesTheCounts) {
    begin_with(shell("echo collected; echo '== 2 passed, 1 failed in 0.5s =='; exit 1"));
    const auto result = ok("run_tests");
    EXPECT_EQ(result["exit_code"], 1);
    EXPECT_EQ(result["passed"], 2);
    EXPECT_EQ(result["failed"], 1);
    // The total is the sum of the counts in the summary line, 2 + 1. That line says nothing about
    // errors, so they are null and not 0.
    EXPECT_EQ(result["total"], 3);
    EXPECT_EQ(result["errors"], nullptr);
    // A count the summary does not mention stays unknown. With passed missing the total is null as
    // well, although failed is known to be 1 and is logged.
    use(shell("echo '1 failed in 0.1s'"));
    const auto failed_only = ok("run_tests");
    EXPECT_EQ(failed_only["passed"], nullptr);
    EXPECT_EQ(failed_only["total"], nullptr);
    EXPECT_EQ(ok("get_events").back()["payload"]["failed"], 1);
    // Octal 377 is the byte 0xFF, which cannot occur in UTF-8. It is replaced by U+FFFD, the bytes
    // EF BF BD, since the output has to fit into a JSON string.
    use(shell("printf 'ok \\377\\n'"));
    EXPECT_EQ(ok("run_tests")["stdout"], "ok \xef\xbf\xbd\n");
}

// A pytest run whose only fault was a setup error answered 2 passed and no errors, and
// so read as passed.
TEST_F(TestRuns, PytestErrorsAreCountedWithTheRunsFailingExit) {
    begin();
    // Two tests pass and the third asks for a fixture that raises. Pytest reports that as an error
    // and not as a failure, which is the distinction the counts below depend on.
    std::ofstream{workspace() / "tests/test_setup.py"} << "import pytest\n\n\n@pytest.fixture\ndef database():\n"
                                                          "    raise ConnectionError('database is not reachable')\n\n\n"
                                                          "def test_totals():\n    assert sum([1, 2]) == 3\n\n\n"
                                                          "def test_names():\n    assert 'ab'.upper() == 'AB'\n\n\n"
                                                          "def test_query(database):\n    pass\n";
    // Switching off the cache plugin keeps pytest from writing its .pytest_cache directory into
    // the workspace.
    use(Json{"python3", "-m", "pytest", "-p", "no:cacheprovider", "tests/test_setup.py"});
    const auto result = ok("run_tests");
    EXPECT_EQ(result["status"], "completed");
    EXPECT_EQ(result["exit_code"], 1) << result["stdout"] << result["stderr"];
    EXPECT_EQ(result["passed"], 2) << result["stdout"];
    EXPECT_EQ(result["failed"], nullptr);
    EXPECT_EQ(result["errors"], 1) << result["stdout"];
    // Passed 2 and errors 1 make 3; the unknown failed count adds nothing and does not make the
    // total unknown.
    EXPECT_EQ(result["total"], 3);
    // The platform was told the same as a passing run of two tests.
    const auto forwarded = Json::parse(sent("POST", session_path("/events")).back().body);
    EXPECT_EQ(forwarded["payload"], (Json{{"duration_ms", result["duration_ms"]}, {"errors", 1}, {"exit_code", 1}, {"failed", nullptr},
                                          {"local_kind", "tests_run"}, {"passed", 2}, {"status", "completed"}}));
}

// What the real runners wrote, replayed as a test command writes it, reads as the
// runner reported it; unittest's report after more than the kept 256 KiB of standard
// error used to be cut off, and 300 passing tests read "No tests ran.".
TEST_F(TestRuns, EveryCapturedRunReadsAsItsRunnerReported) {
    begin();
    const auto runs = test::captured_runs();
    // The runs are held in a named variable because items() refers to the object it is called on,
    // and a temporary could be gone before the loop reads it.
    for (const auto& [run, want] : runs.items()) {
        SCOPED_TRACE(run);
        const auto file = test::test_outputs() + run;
        // The test-or-cat form replays a stream if its file exists and succeeds quietly if it does
        // not. The exit comes last, so the recorded code becomes the child's own. The single
        // quotes keep a path with spaces in one piece.
        use(shell(fmt::format("[ ! -f '{0}.stdout' ] || cat '{0}.stdout'; [ ! -f '{0}.stderr' ] || cat '{0}.stderr' >&2; "
                              "exit $(cat '{0}.exit')",
                              file)));
        const auto result = ok("run_tests");
        EXPECT_EQ(result["status"], "completed");
        EXPECT_EQ(result["exit_code"], std::stoi(test::captured(run, "exit")));
        EXPECT_EQ(result["passed"], want["passed"]);
        EXPECT_EQ(result["failed"], want["failed"]);
        EXPECT_EQ(result["errors"], want["errors"]);
        const auto err = test::captured(run, "stderr");
        // Past the kept amount the middle is replaced by the marker, so just the ends can be
        // compared. The 1,000 bytes taken at either end lie well inside the 128 KiB halves, and
        // the last of them hold unittest's totals.
        if (err.size() > 262'144) {
            const auto shown = result["stderr"].get<std::string>();
            EXPECT_NE(shown.find(" bytes left out \u2026]\n"), std::string::npos);
            EXPECT_EQ(shown.substr(shown.size() - 1'000), err.substr(err.size() - 1'000));
            EXPECT_EQ(shown.substr(0, 1'000), err.substr(0, 1'000));
        } else {
            EXPECT_EQ(result["stderr"], err);
        }
        // Compared in full, so a captured standard output has to fit the kept amount; a longer one
        // would also turn the status above into output_limit.
        EXPECT_EQ(result["stdout"], test::captured(run, "stdout"));
    }
}

TEST_F(TestRuns, UnittestAndNodeTestSuitesGiveTheirCounts) {
    begin();
    // These three tests join the demo suite's single one, so the run has four: two pass, one fails
    // an assertion and one raises.
    std::ofstream{workspace() / "tests/test_more.py"} << "import unittest\n\n\nclass MoreTest(unittest.TestCase):\n"
                                                         "    def test_passes(self):\n        pass\n\n"
                                                         "    def test_fails(self):\n        self.assertEqual(1, 2)\n\n"
                                                         "    def test_errs(self):\n        raise ValueError('no')\n";
    const auto unittest = ok("run_tests");
    EXPECT_EQ(unittest["exit_code"], 1);
    // unittest prints how many tests ran and how many went wrong, but no number of passes, so this
    // one is derived: 4 ran, less 1 failure and 1 error, leaves 2.
    EXPECT_EQ(unittest["passed"], 2) << unittest["stderr"];
    // For unittest the failed assertion and the raised ValueError both count as failed.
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
    // The background sleep holds the output pipe for 600 seconds. A run that waited for the end of
    // the output would go far past the 20 seconds allowed here, so it has to finish when its
    // direct child does.
    const auto started = std::chrono::steady_clock::now();
    const auto result = ok("run_tests");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(result["status"], "completed");
    EXPECT_EQ(result["stdout"], "started\n");
    const pid_t grandchild = std::stoi(sys::fs::read_file(scratch() / "grandchild"));
    // The process is polled for because a killed process does not disappear at the instant the run
    // answers.
    EXPECT_TRUE(test::eventually([&] { return test::has_ended(grandchild); }));
}

TEST_F(TestRuns, RefusalsBeforeAnyChild) {
    EXPECT_EQ(failed("run_tests")["code"], "no_session");
    EXPECT_EQ(failed("workspace_fingerprint")["code"], "no_session");
    begin();
    // The rows go from no file at all, through an empty array and a value that is not an array, to
    // programs that do not exist, once as a bare name looked up in PATH and once as a full path.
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
        // The file from the session or the previous row is removed first, so the row with no text
        // really runs without one.
        std::filesystem::remove(workspace() / ".quorin/test-command.json");
        if (!c.command_text.empty()) std::ofstream{workspace() / ".quorin/test-command.json"} << c.command_text;
        EXPECT_EQ(message("run_tests"), c.message);
    }
}

TEST_F(TestRuns, RemoteRunsGoToThePlatformsRunner) {
    begin_remote();
    const auto result = ok("run_tests");
    const auto posts = sent("POST", session_path("/runs"));
    // Stops the test if the number is wrong, since the next lines index the first request.
    ASSERT_EQ(posts.size(), 1u);
    const auto body = Json::parse(posts[0].body);
    // regex_match has to cover the whole id: "run-" and 32 lower-case hexadecimal digits, with
    // nothing before or after.
    EXPECT_TRUE(std::regex_match(body["clientRunId"].get<std::string>(), std::regex{"run-[0-9a-f]{32}"}));
    EXPECT_EQ(body["files"].size(), 3u);
    EXPECT_EQ(body["files"]["README.md"], sys::fs::read_file(workspace() / "README.md"));
    EXPECT_EQ(result["mode"], "remote");
    EXPECT_EQ(result["status"], "passed");
    // No local process ran, so there is no exit code to give, and the status is the platform's
    // word and not "completed".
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
    EXPECT_EQ(line["payload"], (Json{{"errors", 0}, {"exit_code", nullptr}, {"failed", 0}, {"mode", "remote"}, {"passed", 1},
                                     {"snapshot_hash", result["snapshot_hash"]}, {"status", "passed"}}));
    // Unlike a local run, a remote one is logged here without being forwarded to the platform as
    // an event.
    EXPECT_FALSE(line.contains("platform_event_id"));

    // A queued answer has no run yet. It is reported as an error to be tried again and must not
    // add a line to the log.
    const auto events_before = ok("get_events").size();
    platform.on("POST", session_path("/runs"), Reply::json(200, {{"runId", "r"}, {"status", "queued"}, {"run", nullptr}}));
    EXPECT_EQ(message("run_tests"), "execution error: the test run is still in progress on the platform; try again in a moment");
    EXPECT_EQ(ok("get_events").size(), events_before);

    // This run has no summary and no output. Remote counts that are missing read as 0 and missing
    // text as empty, whereas a local run leaves an unknown count null.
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
    // Here the status and run fields are missing altogether, which is a decoding error; the queued
    // answer above had run present as null and was understood.
    platform.on("POST", session_path("/runs"), Reply::json(200, {{"runId", "r"}}));
    EXPECT_EQ(message("run_tests"), "platform error: bad test run response: error decoding response body");
}

namespace {

// The same fixture under its own suite name, so that a test filter can pick out or leave out the
// test that waits for the time limit.
class TestRunsSlow : public TestRuns {};

}  // namespace

TEST_F(TestRunsSlow, ASleepingChildIsStoppedAtTheTimeLimitWithItsGroup) {
    begin();
    std::filesystem::create_directories(scratch());
    // The shell records its own process id and that of its background child, then sleeps in the
    // foreground so that it is still alive when the limit is reached.
    use(shell("sleep 600 & echo $! > " + (scratch() / "grandchild").string() + "; echo $$ > " +
              (scratch() / "child").string() + "; sleep 600"));
    const auto started = std::chrono::steady_clock::now();
    const auto result = ok("run_tests");
    const auto took = std::chrono::steady_clock::now() - started;
    // The bounds bracket a limit of 120 seconds of elapsed time. The 60-second CPU limit plays no
    // part, because sleeping uses almost no CPU time.
    EXPECT_GE(took, std::chrono::seconds(119));
    EXPECT_LT(took, std::chrono::seconds(130));
    EXPECT_EQ(result["status"], "timeout");
    EXPECT_EQ(result["exit_code"], nullptr);
    // The second sleep is not a direct child of the run. Stopping the shell alone would leave it
    // running, so both ids are checked.
    for (const char* name : {"child", "grandchild"}) {
        const pid_t pid = std::stoi(sys::fs::read_file(scratch() / name));
        EXPECT_TRUE(test::eventually([&] { return test::has_ended(pid); })) << name;
    }
}

// Every answer of the platform's runner reaches the interface with its status and its
// counts as the platform gave them, and is logged with them.
TEST_F(TestRuns, RemoteAnswersKeepTheirStatusAndCounts) {
    begin_remote();
    const auto answers = test::remote_answers();
    for (const auto& [name, c] : answers.items()) {
        SCOPED_TRACE(name);
        const auto& run = c["answer"]["run"];
        // Replaces the previous case's reply, so one remote session serves all the answers.
        platform.on("POST", session_path("/runs"), Reply::json(200, c["answer"]));
        const auto result = ok("run_tests");
        EXPECT_EQ(result["mode"], "remote");
        EXPECT_EQ(result["status"], run["status"]);
        EXPECT_EQ(result["exit_code"], nullptr);
        // Compared as JSON values, so a count has to arrive with the same type and value the
        // platform gave, not as a figure worked out locally.
        for (const char* count : {"passed", "failed", "errors"}) EXPECT_EQ(result[count], run["summary"][count]) << count;
        EXPECT_EQ(result["status_reason"], run["statusReason"]);
        EXPECT_EQ(result["truncated"], run["outputTruncated"]);
        EXPECT_EQ(ok("get_events").back()["payload"],
                  (Json{{"errors", run["summary"]["errors"]}, {"exit_code", nullptr}, {"failed", run["summary"]["failed"]}, {"mode", "remote"},
                        {"passed", run["summary"]["passed"]}, {"snapshot_hash", run["candidateSnapshotHash"]}, {"status", run["status"]}}));
    }
}
