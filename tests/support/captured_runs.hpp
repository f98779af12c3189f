#pragma once

#include "support/files.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

// Runs of the real test runners as tests/data/test_outputs/capture.sh captured them, and
// what each must read as (expected.json beside them), which the interface's tests read too.
namespace quorin::test {

inline std::string test_outputs() { return std::string{QUORIN_SOURCE_DIR} + "/tests/data/test_outputs/"; }

// What one run printed on `stream` ("stdout" or "stderr"), or its exit status ("exit");
// a stream the run left empty has no file and reads empty.
inline std::string captured(const std::string& run, const char* stream) {
    return read_file(test_outputs() + run + "." + stream);
}

// Each captured run's runner ("pytest", "unittest", "node_test" or "unknown"), its counts
// (null where none can be read) and its verdict.
inline nlohmann::json captured_runs() { return nlohmann::json::parse(read_file(test_outputs() + "expected.json"))["local"]; }

// The platform's answers to remote runs, each with its verdict.
inline nlohmann::json remote_answers() { return nlohmann::json::parse(read_file(test_outputs() + "expected.json"))["remote"]; }

inline nlohmann::json count_or_null(const std::optional<std::uint32_t>& count) {
    return count ? nlohmann::json(*count) : nlohmann::json(nullptr);
}

}  // namespace quorin::test
