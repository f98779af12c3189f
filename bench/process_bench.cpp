// The child-process runner reading a child that writes 256 MiB to standard output
// (kept up to the 256 KiB cap, the rest drained), against the bare floor of the same
// child piped into `cat > /dev/null` by the shell, on the same machine in the same run.
// Also the start of a trivial child (`/bin/true`) against posix_spawn + waitpid.
#include "sys/process.hpp"

#include "timing.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

namespace process = quorin::sys::process;

void spawn_and_wait(std::vector<const char*> argv) {
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv.data()), environ) != 0) {
        std::perror("posix_spawn");
        std::exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
}

process::Command command(const char* program, std::vector<std::string> arguments) {
    process::Command c;
    c.program = program;
    c.arguments = std::move(arguments);
    c.environment = {{"PATH", "/usr/bin:/bin"}};
    return c;
}

void compare(const char* name, int runs, const std::function<void()>& ours, const std::function<void()>& floor) {
    const double a = median_ms(runs, ours);
    const double b = median_ms(runs, floor);
    std::printf("%-28s runner %9.2f ms   floor %9.2f ms   ratio %.2f\n", name, a, b, a / b);
}

}  // namespace

int main() {
    const char* flood = "head -c 268435456 /dev/zero";
    compare(
        "256 MiB to stdout", 7,
        [&] {
            const auto r = process::run(command("/bin/sh", {"-c", flood}));
            if (!r.out_truncated || r.exit_code != 0) std::exit(1);
        },
        [&] { spawn_and_wait({"/bin/sh", "-c", "head -c 268435456 /dev/zero | cat > /dev/null"}); });
    compare(
        "start /bin/true", 201, [] { process::run(command("/bin/true", {})); }, [] { spawn_and_wait({"/bin/true"}); });
    return 0;
}
