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

}  // namespace quorin::execution
