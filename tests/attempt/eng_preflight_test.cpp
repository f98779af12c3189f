// The preflight's pure rules (versions, requirements, candidates, disk bounds and size
// texts), the runtime probes against fake runtimes on a temporary search path, and the
// folder and disk checks.
#include "attempt/eng_preflight.hpp"

#include "support/fake_programs.hpp"
#include "support/temp_home.hpp"
#include "support/unprivileged.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace quorin;
namespace stdfs = std::filesystem;
using eng_preflight::CheckStatus;
using eng_preflight::PreflightCheck;
using eng_preflight::RequiredVersion;
using eng_preflight::Version;

namespace {

// Writes one line for each check, "id status detail | fix", with "-" for no fix, so that a single
// comparison covers number, order, status and texts. The label is not included.
std::string described(const std::vector<PreflightCheck>& checks) {
    std::string out;
    for (const auto& c : checks)
        out += fmt::format("{} {} {} | {}\n", c.id,
                           c.status == CheckStatus::Pass   ? "pass"
                           : c.status == CheckStatus::Warn ? "warn"
                                                           : "fail",
                           c.detail, c.fix.value_or("-"));
    return out;
}

// The hint for a requirement of 3.11, so it fits only tests whose label asks for that version.
const std::string PYTHON_HINT =
    "Install Python 3.11 or newer from https://www.python.org/downloads/ or your package manager, then reopen Quorin.";

}  // namespace

TEST(EngPreflightRules, ParsesTheFirstVersionInAProgramsOutput) {
    // A version needs at least two numbers joined by a dot, so "Python 3" has none and "build 7,"
    // is passed over for 2.4. A doubled dot counts as one. A number too large to hold becomes 0 as
    // the third part, but as the first part it makes the search move on, here to 4.5.6. A fourth
    // part is dropped, and "0rc1" is read as 0.
    const struct {
        const char* text;
        std::optional<Version> version;
    } cases[] = {
        {"Python 3.12.1", Version{3, 12, 1}},
        {"v20.11.0", Version{20, 11, 0}},
        {"Python 3", std::nullopt},
        {"3..11", Version{3, 11, 0}},
        {"1.2.99999999999", Version{1, 2, 0}},
        {"build 7, version 2.4", Version{2, 4, 0}},
        {"99999999999.1 then 4.5.6.7", Version{4, 5, 6}},
        {"", std::nullopt},
        {"no digits at all", std::nullopt},
        {"Python 3.11.0rc1", Version{3, 11, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(eng_preflight::parse_version(c.text), c.version);
    }
}

TEST(EngPreflightRules, ReadsTheRequiredVersionFromTheLabel) {
    // The version has to be a word of its own that starts with a digit and ends in "+", though it
    // need not be the last word. A missing second part becomes 0, as in 20+, and a third is
    // dropped. A second part that is there but is not a number, as in "3.x+" or "3.+", gives no
    // requirement at all.
    const struct {
        const char* label;
        std::optional<RequiredVersion> required;
    } cases[] = {
        {"Python 3.11+", RequiredVersion{3, 11}},
        {"Node.js 20+", RequiredVersion{20, 0}},
        {"Python 3.x+", std::nullopt},
        {"Python3.11+", std::nullopt},
        {"Python 3.11", std::nullopt},
        {"+", std::nullopt},
        {"Python 3.+", std::nullopt},
        {"Python 3.11.4+", RequiredVersion{3, 11}},
        {"Node 18+ and npm", RequiredVersion{18, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(eng_preflight::required_version(c.label), c.required);
    }
}

TEST(EngPreflightRules, PutsTheProgramTheTestCommandNamesFirst) {
    using Programs = std::vector<std::string>;
    // Only the first word of the command counts, after any leading spaces. If it names neither
    // program, python3 is tried before python. Runtime names are case-sensitive, so "Python" is
    // unknown and has no candidates.
    const struct {
        const char* runtime;
        const char* test_command;
        Programs programs;
    } cases[] = {
        {"python", "pytest", {"python3", "python"}},
        {"python", "python -m pytest", {"python", "python3"}},
        {"python", "  python3 -m unittest", {"python3", "python"}},
        {"python", "", {"python3", "python"}},
        {"node", "node --test", {"node"}},
        {"node", "npm test", {"node"}},
        {"ruby", "ruby test.rb", {}},
        {"Python", "python -m pytest", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string{c.runtime} + ": " + c.test_command);
        EXPECT_EQ(eng_preflight::runtime_programs(c.runtime, c.test_command), c.programs);
    }
}

TEST(EngPreflightRules, InstallHintsNameTheVersionWhenThereIsOne) {
    EXPECT_EQ(eng_preflight::install_hint("python", RequiredVersion{3, 11}), PYTHON_HINT);
    EXPECT_EQ(eng_preflight::install_hint("python", std::nullopt),
              "Install Python from https://www.python.org/downloads/ or your package manager, then reopen Quorin.");
    // The label "Node.js 20+" is parsed to 20 and 0, and the hint writes both parts.
    EXPECT_EQ(eng_preflight::install_hint("node", RequiredVersion{20, 0}),
              "Install Node.js 20.0 or newer from https://nodejs.org/en/download (the LTS installer), then reopen "
              "Quorin so it sees the new PATH.");
}

TEST(EngPreflightRules, DiskStatusAndSizeTextFollowTheFreeBytes) {
    const std::string fix =
        "Free up space on that drive: at least 2.0 GB for the project and anything you install for it. Emptying the "
        "Recycle Bin or Downloads folder usually helps.";
    // The limits are 500 MB (500 x 1,048,576 = 524,288,000 bytes) for a warning and 2 GB
    // (2,147,483,648) for a pass. The cases sit on either side of each limit. Status and unit
    // follow the exact bytes and not the rounded text: one byte under 500 MB fails although it
    // reads "500 MB", and one byte under 1 GB reads "1024 MB".
    const struct {
        std::uint64_t bytes;
        CheckStatus status;
        const char* size;
        bool has_fix;
    } cases[] = {
        {0, CheckStatus::Fail, "0 MB", true},
        {524'287'999, CheckStatus::Fail, "500 MB", true},
        {524'288'000, CheckStatus::Warn, "500 MB", true},
        {851'443'712, CheckStatus::Warn, "812 MB", true},
        {1'073'741'823, CheckStatus::Warn, "1024 MB", true},
        {1'073'741'824, CheckStatus::Warn, "1.0 GB", true},
        {2'147'483'647, CheckStatus::Warn, "2.0 GB", true},
        {2'147'483'648, CheckStatus::Pass, "2.0 GB", false},
        {13'314'398'618, CheckStatus::Pass, "12.4 GB", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const auto check = eng_preflight::disk_verdict("/home/me/Documents/Quorin", c.bytes);
        EXPECT_EQ(check.id, "disk");
        EXPECT_EQ(check.label, "Free disk space");
        EXPECT_EQ(check.status, c.status);
        EXPECT_EQ(check.detail, fmt::format("{} free on the drive that holds /home/me/Documents/Quorin", c.size));
        EXPECT_EQ(check.fix, c.has_fix ? std::optional{fix} : std::nullopt);
    }
    // Free space that cannot be read is a warning, not a failure, and the text leaves out the
    // folder.
    const auto unknown = eng_preflight::disk_verdict("/x", std::nullopt);
    EXPECT_EQ(unknown.status, CheckStatus::Warn);
    EXPECT_EQ(unknown.detail, "This app could not read the free space on that drive.");
    EXPECT_EQ(unknown.fix, "Make sure the drive has at least 2 GB free.");
}

// --- probes against fake runtimes ---------------------------------------------------

TEST(EngPreflightProbes, WarnsAboutTheNameAndProbesTheModuleTheCommandRuns) {
    test::FakePrograms fake;
    fake.add("python3", "echo 'Python 3.12.1'");
    fake.use();
    // The command asks for `python`, which is not there, so python3 is used and the difference is
    // reported. The module probed is the one after -m.
    EXPECT_EQ(described(eng_preflight::runtime_checks("python", "Python 3.11+", "python -m pytest -q")),
              "runtime warn Python 3.12.1 is installed as `python3`, but the task's commands use `python`, which is "
              "not available here. | Type `python3` wherever the task's commands say `python`.\n"
              "test_runner pass pytest is available, so `python -m pytest -q` can run here. | -\n");
    // Each entry is one call with its arguments joined by "|", so the second is -c followed by the
    // import.
    EXPECT_EQ(fake.calls("python3"), (std::vector<std::string>{"--version", "-c|import pytest"}));
}

TEST(EngPreflightProbes, ANamedModuleThatWillNotLoadIsNamedInTheWarning) {
    test::FakePrograms fake;
    // Answers the version question and fails every other call, which here is the import.
    fake.add("python3", R"(case "$1" in --version) echo 'Python 3.12.1';; *) echo 'No module named pytest' >&2; exit 1;; esac)");
    fake.use();
    // The command names python3 itself, so the runtime passes without a word about the name.
    EXPECT_EQ(described(eng_preflight::runtime_checks("python", "Python 3.11+", "python3 -m pytest")),
              "runtime pass Python 3.12.1 (`python3`) | -\n"
              "test_runner warn Python could not load pytest, so the tests cannot run on this computer. | " +
                  PYTHON_HINT + "\n");
}

TEST(EngPreflightProbes, OtherCommandsProbeTheRuntimesOwnTestRunner) {
    // The word after -m is used only if it is a plain dotted module name. With a quote or a
    // semicolon in it, or without -m, the probe falls back to unittest, so no other text from the
    // command gets into the code that is run.
    const struct {
        const char* test_command;
        const char* probe;
    } cases[] = {
        {"pytest", "-c|import unittest"},
        {"python -m 'pytest'", "-c|import unittest"},
        {"python -m pytest;rm", "-c|import unittest"},
        {"python -m tests.run", "-c|import tests.run"},
        {"python -c 'import x'", "-c|import unittest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.test_command);
        test::FakePrograms fake;
        // Only python is installed, so for the plain `pytest` command the first candidate,
        // python3, is missing and the second one answers.
        fake.add("python", "echo 'Python 3.11.0'");
        fake.use();
        // The checks themselves are not compared here; what matters is the calls that the fake
        // recorded.
        eng_preflight::runtime_checks("python", "Python 3.11+", c.test_command);
        EXPECT_EQ(fake.calls("python"), (std::vector<std::string>{"--version", c.probe}));
    }
}

TEST(EngPreflightProbes, ATooOldVersionWarnsAndStillProbesTheTestRunner) {
    test::FakePrograms fake;
    fake.add("python3", "echo 'Python 3.10.14'");
    fake.use();
    // The parts are compared as numbers: 3.10 is below 3.11. The command has no -m, so the runner
    // probed is unittest although the text quotes `pytest`.
    EXPECT_EQ(described(eng_preflight::runtime_checks("python", "Python 3.11+", "pytest")),
              "runtime warn Python 3.10.14 is installed; this task needs Python 3.11+. | " + PYTHON_HINT + "\n" +
                  "test_runner pass unittest is available, so `pytest` can run here. | -\n");

    test::FakePrograms exact;
    exact.add("python3", "echo 'Python 3.11.0'");
    exact.use();
    // A version equal to the requirement is enough.
    EXPECT_EQ(eng_preflight::runtime_checks("python", "Python 3.11+", "pytest").front().status, CheckStatus::Pass);
}

TEST(EngPreflightProbes, CollectsNotesWhenNoCandidateAnswers) {
    test::FakePrograms fake;
    fake.add("python3", "exit 2");
    fake.add("python", "echo 'no version here'");
    fake.use();
    // Both programs are there but neither gives a version, and the text mentions only python3, the
    // first one tried. With no usable runtime the test runner is reported as a warning as well.
    EXPECT_EQ(described(eng_preflight::runtime_checks("python", "Python 3.11+", "pytest")),
              "runtime warn Python was not found on this computer. `python3` was found but did not report a version. "
              "| " +
                  PYTHON_HINT + "\n" +
                  "test_runner warn Cannot run the tests on this computer until the runtime is installed. The Public "
                  "tests tab still runs them on Quorin's test runner. | " +
                  PYTHON_HINT + "\n");
}

TEST(EngPreflightProbes, NodeAndRuntimesThatCannotBeChecked) {
    test::FakePrograms fake;
    fake.add("node", "echo v20.11.0");
    fake.use();
    EXPECT_EQ(described(eng_preflight::runtime_checks("node", "Node.js 20+", "node --test")),
              "runtime pass Node.js 20.11.0 (`node`) | -\n"
              "test_runner pass node:test is available, so `node --test` can run here. | -\n");
    // Node has no module to take from the command; its built-in test module is probed.
    EXPECT_EQ(fake.calls("node"), (std::vector<std::string>{"--version", "-e|require('node:test')"}));

    // A runtime without candidates gives a single row, with no line for the test runner.
    EXPECT_EQ(described(eng_preflight::runtime_checks("ruby", "Ruby 3.2+", "rake test")),
              "runtime warn This app cannot check the \"Ruby 3.2+\" environment. | Follow the setup steps for the task; "
              "the public tests still run on Quorin's test runner.\n");

    // With no programs added the search path leads to an empty folder, which hides a Node.js
    // installed on this computer.
    test::FakePrograms none;
    none.use();
    EXPECT_EQ(eng_preflight::runtime_checks("node", "Node.js 20+", "node --test").front().detail,
              "Node.js was not found on this computer.");
}

TEST(EngPreflightProbes, AProbeStillRunningAtItsDeadlineIsKilledWithItsGroup) {
    // A probe at its deadline used to be left running when the wait for it ended.
    test::FakePrograms fake;
    fake.add("python3", fake.sleeper());
    fake.use();
    const auto started = std::chrono::steady_clock::now();
    // Takes the program's full path, so the search path plays no part in this call.
    const auto probe = eng_preflight::run_fixed(fake.path("python3"), {"--version"});
    const auto took = std::chrono::steady_clock::now() - started;
    // A probe that ran out of time gives the same empty result as one that could not start.
    EXPECT_EQ(probe, std::nullopt);
    EXPECT_GE(took, std::chrono::milliseconds{7'900});
    EXPECT_LT(took, std::chrono::milliseconds{11'000});
    // The script starts a child of its own. Killing the script alone would leave that child
    // running, so the whole process group has to go.
    EXPECT_TRUE(fake.sleepers_gone());
}

TEST(EngPreflightProbes, AProgramThatCannotStartIsNone) {
    test::TempHome home;
    // The stream is a temporary that closes at the end of the line. A file made this way has no
    // execute permission, so it exists but cannot be started.
    std::ofstream{home.path() / "not-executable"} << "#!/bin/sh\n";
    EXPECT_EQ(eng_preflight::run_fixed(home.path() / "not-executable", {}), std::nullopt);
    EXPECT_EQ(eng_preflight::run_fixed(home.path() / "missing", {}), std::nullopt);
}

// --- folder and disk ----------------------------------------------------------------

TEST(EngPreflightFolder, CreatesTheRootWritesReadsAndLeavesNoProbe) {
    test::TempHome home;
    // Neither this folder nor its parent exists yet, so the check has to create both levels.
    const auto root = home.path() / "Documents" / "Quorin";
    const auto project = home.path() / "project";
    stdfs::create_directories(project);
    const auto check = eng_preflight::folder_check(root, project);
    EXPECT_EQ(check.status, CheckStatus::Pass);
    EXPECT_EQ(check.detail, "Quorin can create and change files in " + root.string());
    EXPECT_EQ(check.fix, std::nullopt);
    // is_empty throws for a missing path, so this also proves that the folder was created.
    EXPECT_TRUE(stdfs::is_empty(root));
    EXPECT_TRUE(stdfs::is_empty(project));
}

TEST(EngPreflightFolder, AFolderThatCannotBeCreatedFailsWithTheSystemsText) {
    test::TempHome home;
    std::ofstream{home.path() / "file"} << "x";
    // The parent is a regular file, so creating the folder fails with "Not a directory", and that
    // system text has to appear in the detail.
    const auto root = home.path() / "file" / "Quorin";
    const auto check = eng_preflight::folder_check(root, std::nullopt);
    EXPECT_EQ(check.status, CheckStatus::Fail);
    EXPECT_EQ(check.detail, "Quorin cannot write to " + root.string() + ": Not a directory");
    EXPECT_EQ(check.fix, "Make sure the drive is connected and has space, and that the folder is not read-only. If "
                         "Documents is synced by a cloud service, check that it is running.");

    // The disk check measures the nearest folder that is there and names the root.
    const auto disk = eng_preflight::disk_check(root);
    EXPECT_NE(disk.detail.find(" free on the drive that holds " + root.string()), std::string::npos) << disk.detail;
}

TEST(EngPreflightFolder, AFolderWithoutWriteAccessGetsThePermissionFix) {
    // Permissions do not stop root, so the check runs in a child without privileges.
    test::TempHome home;
    const auto root = home.path() / "root";
    const auto locked = home.path() / "locked";
    stdfs::create_directories(root);
    stdfs::create_directories(locked);
    ::chmod(home.path().c_str(), 0755);
    ::chmod(root.c_str(), 0777);
    ::chmod(locked.c_str(), 0555);
    // The modes set above let the child enter the home, write in root and only read locked, so the
    // check gets through the first folder and fails at the second. The result comes back as text,
    // with a mark at its end if a probe file stayed in root.
    const auto found = test::unprivileged([&] {
        const auto check = eng_preflight::folder_check(root, locked);
        return fmt::format("{} | {} | {}", check.status == CheckStatus::Fail ? "fail" : "not fail", check.detail,
                           check.fix.value_or("-")) +
               (stdfs::is_empty(root) ? "" : " | a probe file stayed");
    });
    if (found == "could not drop root") GTEST_SKIP() << found;
    // The message names the project folder that refused the write, not the root that was tested
    // before it.
    EXPECT_EQ(found, "fail | Quorin cannot write to " + locked.string() +
                         ": Permission denied | Your account cannot write to this folder. Check its permissions, or "
                         "ask your administrator to allow it.");
}

TEST(EngPreflightFolder, TheDiskCheckReadsTheDrivesFreeSpace) {
    test::TempHome home;
    const auto check = eng_preflight::disk_check(home.path());
    EXPECT_EQ(check.id, "disk");
    EXPECT_NE(check.detail.find(" free on the drive that holds " + home.path().string()), std::string::npos);
    // The length of 8 keeps the zero byte inside the path. Without it the string would end at
    // "/tmp/a", and the check would measure a folder that is there.
    EXPECT_EQ(eng_preflight::disk_check(std::string{"/tmp/a\0b", 8}).detail,
              "This app could not read the free space on that drive.");
}
