#pragma once

#include "core/json.hpp"
#include "service/platform_records.hpp"
#include "sys/process.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The scenario's test runs: locally as a child process under limits in the session
// workspace, or on the platform's runner, and the fingerprint of the files they ran on.
namespace quorin::execution {

struct TestRunResult {
    std::string mode;
    std::string status;
    std::optional<std::int32_t> exit_code;
    std::optional<std::uint32_t> passed;
    std::optional<std::uint32_t> failed;
    std::optional<std::uint32_t> total;
    std::uint64_t duration_ms = 0;
    std::string stdout_text;
    std::string stderr_text;
    bool truncated = false;
    std::optional<std::string> status_reason;
    std::optional<std::string> run_id;
    std::optional<std::string> snapshot_hash;
    std::optional<std::string> workspace_fingerprint;
    std::optional<std::string> suite_version;
    std::vector<platform::RemoteTestCase> tests;
    std::optional<std::uint32_t> errors;
    std::vector<std::string> restored_trusted;
    std::vector<platform::RemoteIgnored> ignored;
};

// Every key always written, null for an absent value.
json::Ordered to_json(const TestRunResult& result);

// Runs the tests of the active session where its package says. Blocks; throws AppError.
TestRunResult run_tests();

// Whether the workspace's package asks for runs on the platform.
bool remote_execution(const std::filesystem::path& workspace);

// The workspace's files by path; throws the errors of submission::collect_files.
std::map<std::string, std::string> workspace_files(const std::filesystem::path& workspace);

// SHA-256 over the files in path order, each path and content followed by a zero byte.
std::string fingerprint(const std::map<std::string, std::string>& files);

// The fingerprint of the current session's files; throws NoSession without a
// workspace. Does not need the session to be active.
std::string workspace_fingerprint();

// What the test child inherits of the program's environment: the variables a test
// runner needs to find its home, user, terminal, language and temporary folder, less
// any whose name holds a secret-bearing word.
sys::process::Environment scrubbed_env();

struct Counts {
    std::optional<std::uint32_t> passed;
    std::optional<std::uint32_t> failed;
    std::optional<std::uint32_t> errors;
};

// The runner a local run starts, as far as its test command tells.
enum class Runner { Unknown, Pytest, Unittest, NodeTest };

// pytest by its program or "-m pytest", unittest by "-m unittest", node:test by node's
// "--test"; anything else (a shell, make, a script) is Unknown.
Runner runner_of(const std::vector<std::string>& command);

// pytest: the counts of its last summary line ("== 2 failed, 3 passed, 1 error in 0.12s
// ==", or without the rules under -q), wherever it is in the output; a count the line
// does not name is absent. A line of another form, as a test may print, is no summary.
Counts parse_pytest_summary(std::string_view output);

// unittest: "Ran N tests in …", a blank line and "OK", "FAILED" or "NO TESTS RAN" with
// its counts in brackets, the last such report in the output. Failures, errors and
// unexpected successes are failed; skips and expected failures neither.
Counts parse_unittest_summary(std::string_view output);

// node:test: the last run of closing count lines holding "pass" and "fail", "# pass N"
// in TAP or "ℹ pass N" from the spec reporter; cancelled tests are failed.
Counts parse_node_test_summary(std::string_view output);

// A local run's counts, read with terminal escape sequences removed: the summary of the
// runner the command started first, then, of pytest's and node:test's in standard output
// and unittest's in standard error or output, the one that closes its stream, with the
// fewest lines after it.
Counts summary_counts(std::string_view out, std::string_view err, Runner runner = Runner::Unknown);

}  // namespace quorin::execution
