#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Child processes. A run starts a program by absolute path in a process group of its
// own, with standard input on /dev/null, no descriptor but the standard three, the
// environment exactly as given and the limits set in the child; both outputs are read
// at once under a cap per stream, the whole group is ended at the time limit and
// when the child exits, and the child is always reaped.
namespace quorin::sys::process {

// Variables as (name, value), in order.
using Environment = std::vector<std::pair<std::string, std::string>>;

// The program's own environment, in the order the system lists it.
Environment own_environment();

// The program could not be started. The text is the system's description of the
// cause ("No such file or directory") or of the refused input.
class Error : public std::runtime_error {
public:
    Error(int code, const std::string& text) : std::runtime_error{text}, m_code{code} {}
    // The errno value, 0 for refused input.
    int code() const { return m_code; }

private:
    int m_code;
};

// How a stream keeps its bytes once they pass the cap. Reading goes on in both
// cases, so a chatty child never blocks on a full pipe; the excess is dropped.
enum class Keep {
    // Everything up to exactly `cap` bytes.
    Exact,
    // The first half of `cap` and the last half, so that what a program writes last (a
    // test runner's report) survives any amount written before it.
    HeadAndTail,
};

struct Capture {
    std::size_t cap = 262'144;
    Keep keep = Keep::Exact;
};

struct Limit {
    std::uint64_t soft = 0;
    std::uint64_t hard = 0;
};

// Set in the child before the program is loaded; one that cannot be set is skipped.
// There is deliberately no address-space limit: runtimes that reserve large virtual
// ranges (Node.js) abort under one. RLIMIT_DATA bounds what the program allocates.
struct Limits {
    std::optional<Limit> cpu_seconds;
    std::optional<Limit> data_bytes;
};

struct Command {
    // Absolute; nothing is looked up.
    std::filesystem::path program;
    // The arguments after the program's own name, which is the program path.
    std::vector<std::string> arguments;
    // Given whole: nothing of the program's own environment is added.
    Environment environment;
    // Empty: the program's own working folder.
    std::filesystem::path working_folder;
    Limits limits;
    // Bounds the whole run: the child, the reading of its outputs and the wait. When
    // it passes, the child's process group is killed.
    std::chrono::milliseconds time_limit{120'000};
    // How long to wait for the killed child to end before it is left to a reaper.
    std::chrono::milliseconds grace{5'000};
    Capture out;
    Capture err;
};

struct Result {
    // The exit code when the child exited, none when a signal ended it.
    std::optional<int> exit_code;
    // The signal that ended the child, none when it exited.
    std::optional<int> signal;
    // The time limit passed before the child ended.
    bool timed_out = false;
    std::string out;
    std::string err;
    // The stream produced more than it kept.
    bool out_truncated = false;
    bool err_truncated = false;
    // Where a HeadAndTail stream that passed its cap left bytes out: after its first
    // `at` bytes, `bytes` of them.
    struct Omitted {
        std::size_t at = 0;
        std::uint64_t bytes = 0;
    };
    std::optional<Omitted> out_omitted;
    std::optional<Omitted> err_omitted;
    // From just before the child was started until the run ended.
    std::chrono::milliseconds duration{0};
};

// Runs the command to its end or its time limit. Blocks the calling thread. Throws
// Error when the program cannot be started (nothing is left running then).
Result run(const Command& command);

// Starts a program that outlives the call: standard streams on /dev/null, the
// program's own environment and working folder, a session of its own. It is not
// waited for, and no zombie of it is left behind. Throws Error when the program cannot
// be started.
void start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace quorin::sys::process
