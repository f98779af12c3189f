/*
 * Runs real programs through process::run and process::start_detached and checks what comes back:
 * exit code or signal, captured output, time spent and what is left running. The helpers shell and
 * python build a command with a bare environment and a generous time limit, and a test changes
 * just the part it is about. Tests about process groups let the script print its own process
 * numbers, then look these up in the system's process list. Checks with waitpid ask for any child
 * at all, so they hold only while the test process has no other children.
 */
#include "sys/process.hpp"

#include "support/eventually.hpp"
#include "support/processes.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorin;
using namespace std::chrono_literals;
namespace process = sys::process;

namespace {

// The program is given by its full path because run refuses a relative one. PATH is the only
// variable, so results do not depend on who starts the tests, and the 30 seconds keep a hanging
// script from blocking the suite.
process::Command shell(const std::string& script) {
    process::Command c;
    c.program = "/bin/sh";
    c.arguments = {"-c", script};
    c.environment = {{"PATH", "/usr/bin:/bin"}};
    c.time_limit = 30s;
    return c;
}

// Takes the environment and time limit from shell and replaces the program and its arguments.
process::Command python(const std::string& script) {
    process::Command c = shell("");
    c.program = "/usr/bin/python3";
    c.arguments = {"-c", script};
    return c;
}

// Running, as opposed to gone or a zombie that only waits for its reaper.
bool is_running(pid_t pid) {
    // The list is a snapshot. A process that has ended and been reaped is not in it, so no match
    // also means not running.
    const auto all = test::process_stats();
    return std::any_of(all.begin(), all.end(), [&](const auto& s) { return s.pid == pid && s.state != 'Z'; });
}

// Whether any member of the process group still runs.
bool group_runs(pid_t group) {
    const auto all = test::process_stats();
    // Matching by group instead of by number also finds children whose numbers the test does not
    // know.
    return std::any_of(all.begin(), all.end(), [&](const auto& s) { return s.group == group && s.state != 'Z'; });
}

std::vector<pid_t> pids_in(const std::string& text) {
    std::vector<pid_t> out;
    std::istringstream in{text};
    // Stops at the end or at the first word that is not a number, so callers check the count
    // before they use the entries.
    for (pid_t pid; in >> pid;) out.push_back(pid);
    return out;
}

}  // namespace

// Just one of exit code and signal is set in each case. In the last two scripts $$ is the shell
// itself, so the signal ends the very process that run waits for.
TEST(Process, ReportsExitCodesAndSignals) {
    const struct {
        const char* script;
        std::optional<int> exit_code;
        std::optional<int> signal;
    } cases[] = {
        {"exit 0", 0, std::nullopt},
        {"exit 1", 1, std::nullopt},
        {"exit 255", 255, std::nullopt},
        {"kill -TERM $$", std::nullopt, SIGTERM},
        {"kill -KILL $$", std::nullopt, SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const auto result = process::run(shell(c.script));
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(result.signal, c.signal);
        EXPECT_FALSE(result.timed_out);
    }
}

TEST(Process, RefusesWhatCannotStart) {
    test::TempHome home;
    const auto plain = home.path() / "not-executable";
    // The file is created without execute permission, which gives EACCES below. The temporary
    // stream is closed at the end of this statement, so the content is on disk before the start is
    // tried.
    std::ofstream{plain} << "#!/bin/sh\nexit 0\n";
    // The argument with a NUL is built with its length of 8, since a plain literal would end at
    // the NUL and leave a valid "echo a".
    const struct {
        const char* name;
        process::Command command;
        // The errno of a start that the system refused, or 0 for a command refused for its form,
        // where there is no system text to compare.
        int code;
    } cases[] = {
        {"missing program", [] { auto c = shell(""); c.program = "/nonexistent/runner"; return c; }(), ENOENT},
        {"not executable", [&] { auto c = shell(""); c.program = plain; return c; }(), EACCES},
        {"missing working folder", [&] { auto c = shell("exit 0"); c.working_folder = home.path() / "gone"; return c; }(),
         ENOENT},
        {"relative program", [] { auto c = shell(""); c.program = "sh"; return c; }(), 0},
        {"NUL in an argument", [] { return shell(std::string{"echo a\0b", 8}); }(), 0},
        {"name with =", [] { auto c = shell("exit 0"); c.environment = {{"A=B", "1"}}; return c; }(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            process::run(c.command);
            ADD_FAILURE() << "started";
        } catch (const process::Error& e) {
            EXPECT_EQ(e.code(), c.code);
            if (c.code != 0) {
                EXPECT_STREQ(e.what(), std::strerror(c.code));
            }
        }
    }
    // Every child of a failed start was reaped.
    int status = 0;
    // With WNOHANG the call gives 0 while a child still runs and its number once it can be reaped.
    // Only -1 with ECHILD means that there is no child at all.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// The cap keeps exactly its size; one byte more is cut and marked, and the stream is
// still read to its end, so the child ends with its own exit code.
TEST(Process, CapsEachStreamAndKeepsDraining) {
    // The command sets no cap of its own, so this is the size that run applies by default.
    constexpr std::size_t cap = 262'144;
    const struct {
        const char* name;
        std::size_t written;
        std::size_t kept;
        bool truncated;
    } cases[] = {
        {"exactly the cap", cap, cap, false},
        {"one byte more", cap + 1, cap, true},
        {"far past the cap", 20 * cap, cap, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The largest case writes 5,242,880 bytes, more than a pipe holds by default. If reading
        // stopped at the cap, the child would block or fail in its write and not reach
        // sys.exit(7).
        const auto result = process::run(python(
            "import sys\nsys.stdout.buffer.write(b'x' * " + std::to_string(c.written) + ")\nsys.stdout.flush()\nsys.exit(7)"));
        EXPECT_EQ(result.exit_code, 7);
        EXPECT_EQ(result.out.size(), c.kept);
        EXPECT_EQ(result.out_truncated, c.truncated);
        // Nothing but the child's own bytes is kept: the cut is told by the flag and puts no
        // marker into the text.
        EXPECT_EQ(result.out.find_first_not_of('x'), std::string::npos);
    }
}

// A test runner's report comes last: past the cap a stream keeps its first and its last
// half, whatever the sizes of the reads, and counts what it left out between them.
TEST(Process, HeadAndTailKeepsTheStartAndTheEnd) {
    const struct {
        const char* name;
        std::size_t written;
        std::size_t chunk;
    } cases[] = {
        {"exactly the cap", 262'144, 4'096},
        {"one byte more", 262'145, 4'096},
        {"in small writes", 300'000, 1'000},
        {"in large writes", 3'000'000, 100'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each line is its own number in 8 bytes, so a piece that is missing, doubled or out of
        // place shows up. Enough lines are made to cover the size and then cut: 262,145 bytes need
        // 32,769 lines, which are 262,152 bytes.
        auto command = python(fmt::format(
            "import sys\ndata = b''.join(b'%07d\\n' % i for i in range({}))[:{}]\n"
            "for at in range(0, len(data), {}):\n    sys.stderr.buffer.write(data[at:at + {}])\n    sys.stderr.flush()",
            c.written / 8 + 1, c.written, c.chunk, c.chunk));
        command.err = {262'144, process::Keep::HeadAndTail};
        const auto result = process::run(command);
        EXPECT_EQ(result.exit_code, 0);
        std::string written;
        // Builds the same text on this side, to compare the kept parts with what the child really
        // wrote.
        for (std::size_t i = 0; written.size() < c.written; ++i) written += fmt::format("{:07}\n", i);
        written.resize(c.written);
        if (c.written <= 262'144) {
            EXPECT_FALSE(result.err_truncated);
            EXPECT_FALSE(result.err_omitted);
            EXPECT_EQ(result.err, written);
            continue;
        }
        EXPECT_TRUE(result.err_truncated);
        ASSERT_TRUE(result.err_omitted);
        EXPECT_EQ(result.err_omitted->at, 131'072u);
        // For 300,000 bytes written, 37,856 are left out. They start at 131,072, and the kept tail
        // starts at 168,928, so the two halves and the gap add up to the whole.
        EXPECT_EQ(result.err_omitted->bytes, c.written - 262'144);
        EXPECT_EQ(result.err, written.substr(0, 131'072) + written.substr(c.written - 131'072));
    }
}

// A test suite that floods standard error must neither block nor lose its output.
TEST(Process, StderrFloodWhileStdoutIsSmall) {
    // Standard error comes first and is far larger than a pipe. A parent that read standard output
    // to its end before turning to standard error would leave the child stuck before its print.
    const auto result = process::run(python(
        "import sys\nsys.stderr.buffer.write(b'e' * 10_000_000)\nprint('2 passed, 1 failed in 0.5s')"));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "2 passed, 1 failed in 0.5s\n");
    EXPECT_FALSE(result.out_truncated);
    EXPECT_EQ(result.err.size(), 262'144u);
    EXPECT_TRUE(result.err_truncated);
}

TEST(Process, KillsTheWholeGroupAtTheTimeLimit) {
    // Prints the numbers of the shell and of the background sleep, then stays in a second sleep.
    // The shell leads its group, so the first number is also the number of the group.
    auto command = shell("sleep 600 & echo $$ $!; sleep 600");
    command.time_limit = 1s;
    const auto result = process::run(command);
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(result.exit_code, std::nullopt);
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_GE(result.duration, 1s);
    // Far below the 600 seconds of the sleeps, so run waited for neither of them.
    EXPECT_LT(result.duration, 5s);
    const auto pids = pids_in(result.out);
    ASSERT_EQ(pids.size(), 2u);
    // The kill reaches the group at once; each member ends as the system gets to it.
    EXPECT_TRUE(test::eventually([&] { return !group_runs(pids[0]); }));
    // Looks for the background sleep by its own number too, which would find it even if it had
    // left the group.
    EXPECT_FALSE(is_running(pids[1]));
}

// A background grandchild that held the output pipe used to keep the run waiting
// until the time limit, and outlived it.
TEST(Process, EndsWhatIsLeftOfTheGroupWhenTheChildExits) {
    const auto result = process::run(shell("sleep 600 & echo $$ $!; exit 3"));
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 3);
    // The sleep still holds the output pipe when the shell exits, so waiting for the end of the
    // stream would last until the limit of 30 seconds.
    EXPECT_LT(result.duration, 5s);
    const auto pids = pids_in(result.out);
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_TRUE(test::eventually([&] { return !group_runs(pids[0]); }));
    EXPECT_FALSE(is_running(pids[1]));
}

TEST(Process, ChildThatKeepsWritingIsStoppedAtTheLimit) {
    // Output never pauses here, so the time limit must be checked between reads and not just when
    // the pipe is silent.
    auto command = python("import sys\nwhile True: sys.stdout.write('y' * 8192)");
    command.time_limit = 1s;
    const auto result = process::run(command);
    EXPECT_TRUE(result.timed_out);
    EXPECT_TRUE(result.out_truncated);
    EXPECT_EQ(result.out.size(), 262'144u);
    EXPECT_EQ(result.exit_code, std::nullopt);
}

TEST(Process, CpuLimitEndsABusyChild) {
    auto command = python("while True: pass");
    // One second is the soft limit, at which the system sends SIGXCPU. Two seconds is the hard
    // limit, at which it would send SIGKILL. The signal expected below shows that the soft one
    // took effect first.
    command.limits.cpu_seconds = process::Limit{1, 2};
    const auto result = process::run(command);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, std::nullopt);
    EXPECT_EQ(result.signal, SIGXCPU);
    EXPECT_LT(result.duration, 10s);
}

// An address-space limit made Node.js abort at start; the data limit lets it start and
// still refuses a 1 GiB allocation.
TEST(Process, DataLimitLetsNodeStartAndRefusesAGibibyte) {
    // 512 MiB, half of what the Python script asks for.
    constexpr std::uint64_t limit = 536'870'912;
    auto node = shell("");
    node.program = "/usr/bin/node";
    node.arguments = {"-e", "console.log(process.version)"};
    node.limits.data_bytes = process::Limit{limit, limit};
    const auto started = process::run(node);
    EXPECT_EQ(started.exit_code, 0) << started.err;
    EXPECT_EQ(started.out.rfind("v", 0), 0u);

    auto big = python("b = bytearray(1 << 30)\nprint('allocated')");
    big.limits.data_bytes = process::Limit{limit, limit};
    const auto refused = process::run(big);
    // An empty exit code would also differ from 0, so it is the MemoryError below that shows
    // Python was refused the memory and was not simply killed.
    EXPECT_NE(refused.exit_code, 0);
    EXPECT_NE(refused.err.find("MemoryError"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
}

TEST(Process, EnvironmentIsExactlyAsGiven) {
    ::setenv("QUORIN_TEST_SECRET_TOKEN", "leak", 1);
    // env is run directly, since a shell in between could add variables of its own to the list.
    auto command = shell("");
    command.program = "/usr/bin/env";
    command.arguments = {};
    // B stands before A to show that the given order is kept, and an empty value is still passed
    // on as a variable.
    command.environment = {{"B", "two words"}, {"A", "1"}, {"EMPTY", ""}};
    EXPECT_EQ(process::run(command).out, "B=two words\nA=1\nEMPTY=\n");
    command.environment = {};
    // An empty list means no variables at all, not a fall back to those of the parent, where the
    // token is still set.
    EXPECT_EQ(process::run(command).out, "");
}

TEST(Process, OwnEnvironmentListsTheProgramsVariables) {
    ::setenv("QUORIN_TEST_VALUE", "a=b", 1);
    const auto env = process::own_environment();
    const auto it = std::find_if(env.begin(), env.end(), [](const auto& v) { return v.first == "QUORIN_TEST_VALUE"; });
    ASSERT_NE(it, env.end());
    // The entry is split at the first equals sign, so the one inside the value stays.
    EXPECT_EQ(it->second, "a=b");
}

TEST(Process, RunsInTheGivenWorkingFolder) {
    test::TempHome home;
    auto command = shell("pwd");
    command.working_folder = home.path();
    // PWD is not among the given variables, so the shell has to ask the system where it is.
    EXPECT_EQ(process::run(command).out, home.path().string() + "\n");
}

TEST(Process, ChildInheritsNothingButTheStandardStreams) {
    // A descriptor of ours without close-on-exec, and ignored and blocked signals.
    const int leaked = ::dup2(::open("/dev/null", O_RDONLY), 57);
    ASSERT_EQ(leaked, 57);
    // Ignored signals and the signal mask both survive the start of a new program, so run has to
    // reset each of them for the child.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);

    // Prints six lines: the state of descriptor 57, the target of standard input, the shell's
    // number, its process group (field 5 of stat), and the blocked and ignored signals. The last
    // two are read by grep about itself, which inherits them from the shell.
    const auto result = process::run(shell(
        "[ -e /proc/self/fd/57 ] && echo leaked || echo closed; readlink /proc/self/fd/0;"
        "echo $$; cut -d' ' -f5 /proc/$$/stat; grep -E '^Sig(Blk|Ign)' /proc/self/status"));
    std::vector<std::string> lines;
    std::istringstream in{result.out};
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 6u) << result.out << result.err;
    EXPECT_EQ(lines[0], "closed");
    EXPECT_EQ(lines[1], "/dev/null");
    // A process group of its own, led by the child.
    EXPECT_EQ(lines[2], lines[3]);
    // The child must not share the group of the test process, or ending the group would end the
    // tests too.
    EXPECT_NE(lines[3], std::to_string(::getpgrp()));
    EXPECT_EQ(lines[4], "SigBlk:\t0000000000000000");
    EXPECT_EQ(lines[5], "SigIgn:\t0000000000000000");
    ::close(leaked);
}

TEST(Process, DetachedStartLeavesNoZombie) {
    test::TempHome home;
    const auto report = home.path() / "report";
    const auto done = home.path() / "done";
    // The program writes its report under one name and renames it when complete, so once done
    // exists its content is whole. The pause of 0.3 seconds makes it likely that the program still
    // runs when children are looked for below.
    process::start_detached("/usr/bin/python3",
                            {"-c",
                             "import os, sys, time\n"
                             "links = [os.readlink('/proc/self/fd/%d' % fd) for fd in (0, 1, 2)]\n"
                             "time.sleep(0.3)\n"
                             "open(sys.argv[1], 'w').write(' '.join(links))\n"
                             "os.rename(sys.argv[1], sys.argv[2])",
                             report.string(), done.string()});
    // The launcher is already reaped and the program is no child of ours.
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(done); }));
    std::ifstream in{done};
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "/dev/null /dev/null /dev/null");

    try {
        // The program runs apart from the caller, yet a failure to start it still comes back as an
        // error with its errno.
        process::start_detached("/nonexistent/code", {"/tmp"});
        ADD_FAILURE() << "started";
    } catch (const process::Error& e) {
        EXPECT_EQ(e.code(), ENOENT);
    }
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
}
