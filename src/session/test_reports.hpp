#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The pass and fail counts that each test runner reports at the end of a run, read from
// what the run printed.
namespace quorin::test_reports {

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
// does not name is absent, and "no tests ran" is 0 passed and 0 failed. A line of
// another form, as a test may print, is no summary.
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

// The text as a terminal would show it, without colour and other control sequences.
// Linear in the text, whatever escapes it holds.
std::string without_escapes(std::string_view text);

}  // namespace quorin::test_reports
