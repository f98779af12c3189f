/*
 * Checks how test counts are read out of the text a test command prints. runner_of tells the
 * runner from the command, and summary_counts takes that runner with both output streams, sees
 * past terminal escapes and picks one closing summary to count from; parse_pytest_summary and
 * without_escapes are also tested alone. A count is optional throughout: empty means the output
 * gave none, which is not the same as 0.
 */
#include "session/test_reports.hpp"

#include "support/captured_runs.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace quorin;

TEST(TestReports, PytestCountsFromItsClosingLine) {
    // pytest leaves out the kinds that did not occur, so "3 errors" alone gives no passed count
    // instead of 0.
    const std::optional<std::uint32_t> none;
    // A summary must fill its line up to the time, so text before the counts or after the time
    // disqualifies it. The last such line wins, and within a line the last count of a kind: "1
    // passed, 2 passed" gives 2. A number beyond 32 bits loses only its own count, so "4294967296
    // passed, 2 failed" still gives 2 failed, while "-4 passed" spoils the whole line. Skipped,
    // xfailed, xpassed and subtests add to none of the three.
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
        // pytest saying that no test ran is a count, not the want of one.
        {"== no tests ran in 0.01s ==\n", 0, 0, none},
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
        const auto counts = test_reports::parse_pytest_summary(c.output);
        EXPECT_EQ(counts.passed, c.passed);
        EXPECT_EQ(counts.failed, c.failed);
        EXPECT_EQ(counts.errors, c.errors);
    }
}

TEST(TestReports, TheRunnerATestCommandStarts) {
    using test_reports::Runner;
    // The program is judged by its file name, with a version suffix allowed, so /usr/bin/pytest-3
    // counts as pytest. For python the module given to -m decides, attached or separate: in "-m
    // tests.run unittest" the last word is only an argument. node needs --test itself, not just an
    // option that starts with it, and the text handed to a shell is not looked into.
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
        // The label takes a second word only if there is one, as {"pytest"} has none.
        SCOPED_TRACE(c.command.front() + (c.command.size() > 1 ? " " + c.command[1] : ""));
        EXPECT_EQ(test_reports::runner_of(c.command), c.runner);
    }
}

// Coloured pytest output, unittest's report on standard error and node:test's closing
// counts gave no counts, so the workbench read "No tests ran." beside a passing suite;
// pytest's errors, a summary with lines after it and a unittest test printing a pytest
// line were misread too. Each run is read alike whether its runner is known or not.
TEST(TestReports, CountsRealRunsOfEachRunner) {
    using test_reports::Runner;
    const std::map<std::string, Runner> runners{
        {"pytest", Runner::Pytest}, {"unittest", Runner::Unittest}, {"node_test", Runner::NodeTest}, {"unknown", Runner::Unknown}};
    const auto expected = test::captured_runs();
    // Without a lower bound an empty list would pass, since the loop below would check nothing.
    ASSERT_GE(expected.size(), 30u);
    for (const auto& [run, want] : expected.items()) {
        SCOPED_TRACE(run);
        // An exit capture must exist for each run, because a missing stdout or stderr could not be
        // told from a run that printed nothing.
        ASSERT_FALSE(test::captured(run, "exit").empty()) << "no capture";
        const auto out = test::captured(run, "stdout");
        const auto err = test::captured(run, "stderr");
        // The second pass withholds the runner, so the counts must also come out right from the
        // text alone.
        for (const auto runner : {runners.at(want["runner"]), Runner::Unknown}) {
            SCOPED_TRACE(runner == Runner::Unknown ? "runner unknown" : "runner known");
            const auto counts = test_reports::summary_counts(out, err, runner);
            EXPECT_EQ(test::count_or_null(counts.passed), want["passed"]);
            EXPECT_EQ(test::count_or_null(counts.failed), want["failed"]);
            EXPECT_EQ(test::count_or_null(counts.errors), want["errors"]);
        }
    }
}

TEST(TestReports, ReadsOnlyTheClosingLinesOfEachRunner) {
    using test_reports::Runner;
    const std::optional<std::uint32_t> none;
    // unittest prints no passed count, so it is worked out as tests run less failures, errors and
    // skips, and not below 0: "Ran 3 tests" with errors=1 gives 2 passed and 1 failed, "Ran 1
    // test" with failures=3 gives 0 and 3. The known runner's summary is taken first; if it is
    // missing or the runner unknown, the summary with the fewest lines after it wins. node:test
    // needs both its pass and fail lines, under the same marker.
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
        const auto counts = test_reports::summary_counts(c.out, c.err, c.runner);
        EXPECT_EQ(counts.passed, c.passed);
        EXPECT_EQ(counts.failed, c.failed);
    }
}

TEST(TestReports, TakesEscapesOutAsATerminalWould) {
    // A title or link runs to BEL, to ST (escape and backslash), to the next escape or to the end
    // of the line, and that newline is kept. So "ESC]0;t ESC[1m bold" loses the title text and the
    // colour code but keeps "bold". In these literals \x takes in every hex digit that follows, so
    // the character after \x1b or \x07 must not be one.
    const struct {
        const char* label;
        const char* text;
        const char* shown;
    } cases[] = {
        {"colour", "\x1b[32m3 passed\x1b[0m", "3 passed"},
        {"a title ended by BEL", "\x1b]0;pytest\x07== 1 passed in 0.1s ==", "== 1 passed in 0.1s =="},
        {"a link ended by ST", "\x1b]8;;file:///r\x1b\\t.py\x1b]8;;\x1b\\ ok", "t.py ok"},
        // A title that never ended used to take every line after it.
        {"a title that never ends keeps the next line", "\x1b]0;half a title\n== 2 passed in 0.1s ==\n", "\n== 2 passed in 0.1s ==\n"},
        {"an escape inside a title starts the next sequence", "\x1b]0;t\x1b[1mbold\x1b[0m", "bold"},
        {"a character set", "\x1b(Bplain", "plain"},
        {"cut off at the end", "ok\x1b[3", "ok"},
        {"a lone escape", "ok\x1b", "ok"},
        {"titles opened again and again", "\x1b]0\x1b]0\x1b]0\nend", "\nend"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(test_reports::without_escapes(c.text), c.shown);
    }
}
