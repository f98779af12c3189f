#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The offline sample: a small JavaScript exercise run with this computer's Node.js in
// "sample-workspace" of the application-data folder. No sign-in, no network.
namespace quorin::sample {

struct Checks {
    bool runtime = false;
    bool storage = false;
    std::optional<std::string> version;
};

struct RunResult {
    std::uint64_t duration_ms = 0;
    std::optional<int> exit_code;
    std::string stderr_text;
    std::string stdout_text;
};

// Keys runtime, storage, version.
json::Ordered to_json(const Checks& checks);
// Keys duration_ms, exit_code, stderr, stdout.
json::Ordered to_json(const RunResult& result);

// The built-in test script "checks.mjs".
std::string_view checks_script();

// Is Node.js there (its "--version", 10 s at most), and can the sample folder be
// written. Throws NoSession only, when the application-data folder is unset. Blocks.
Checks sample_checks();

// Writes the candidate's "retry.mjs" and the test script, runs the script (10 s at
// most; a run that takes longer is ended) and answers its outcome. Overlapping calls
// run one after the other. Throws Execution, NoSession or Io. Blocks.
RunResult sample_run_tests(const std::string& content);

}  // namespace quorin::sample
