#include "sys/process.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <sys/pidfd.h>
}

extern char** environ;

namespace quorin::sys::process {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t READ_SIZE = 8'192;
// Once a stream has passed its cap its bytes are only drained: in reads as large as the
// pipe, so a child that floods its output is not slowed by the reading.
constexpr std::size_t DRAIN_SIZE = 65'536;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd{fd} {}
    Fd(Fd&& other) noexcept : m_fd{std::exchange(other.m_fd, -1)} {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

[[noreturn]] void fail(int code) { throw Error{code, std::strerror(code)}; }

[[noreturn]] void refuse(const char* text) { throw Error{0, text}; }

// A descriptor numbered 3 or above, so that placing the child's standard streams can
// never overwrite it (the program may have been started with one of them closed).
void lift(Fd& fd) {
    if (fd.get() > 2) return;
    const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) fail(errno);
    fd = Fd{moved};
}

struct Pipe {
    Fd read;
    Fd write;
};

Pipe make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) fail(errno);
    Pipe pipe{Fd{fds[0]}, Fd{fds[1]}};
    lift(pipe.read);
    lift(pipe.write);
    return pipe;
}

Fd open_null() {
    Fd null{::open("/dev/null", O_RDWR | O_CLOEXEC)};
    if (!null) fail(errno);
    lift(null);
    return null;
}

bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// Everything the child needs, built before the fork: between fork and exec only
// async-signal-safe calls are made, so nothing may be allocated there.
struct Prepared {
    std::vector<std::string> strings;
    std::vector<char*> argv;
    std::vector<std::string> env_strings;
    std::vector<char*> envp;
    std::string program;
    std::string working_folder;
    std::optional<rlimit> cpu;
    std::optional<rlimit> data;
    int max_fd = 1024;
    sigset_t empty_mask{};
};

Prepared prepare(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    Prepared p;
    p.program = program.string();
    if (!program.is_absolute()) refuse("the program is not an absolute path");
    if (holds_nul(p.program)) refuse("the program path holds a NUL byte");
    p.strings.reserve(arguments.size() + 1);
    p.strings.push_back(p.program);
    for (const auto& argument : arguments) {
        if (holds_nul(argument)) refuse("an argument holds a NUL byte");
        p.strings.push_back(argument);
    }
    for (auto& s : p.strings) p.argv.push_back(s.data());
    p.argv.push_back(nullptr);
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        p.max_fd = static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20));
    sigemptyset(&p.empty_mask);
    return p;
}

void prepare_environment(Prepared& p, const Environment& environment) {
    p.env_strings.reserve(environment.size());
    for (const auto& [name, value] : environment) {
        if (name.empty() || name.find('=') != std::string::npos || holds_nul(name) || holds_nul(value))
            refuse("an environment variable is not well-formed");
        p.env_strings.push_back(name + "=" + value);
    }
    for (auto& s : p.env_strings) p.envp.push_back(s.data());
    p.envp.push_back(nullptr);
}

rlimit to_rlimit(const Limit& limit) {
    return rlimit{static_cast<rlim_t>(limit.soft), static_cast<rlim_t>(limit.hard)};
}

// --- in the child: async-signal-safe calls only ----------------------------------

[[noreturn]] void report_and_exit(int status_fd, int code) {
    (void)!::write(status_fd, &code, sizeof code);
    ::_exit(127);
}

void reset_signals(const Prepared& p) {
    // Ignored signals stay ignored across exec; the program must start with defaults.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);
    ::sigprocmask(SIG_SETMASK, &p.empty_mask, nullptr);
}

// Marks every descriptor above the standard three close-on-exec, the status pipe
// included, so the program inherits nothing else of ours.
void close_others(const Prepared& p) {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    for (int fd = 3; fd < p.max_fd; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

void place_streams(int in, int out, int err, int status_fd) {
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) report_and_exit(status_fd, errno);
}

// --- in the parent ----------------------------------------------------------------

// Waits for the status pipe to close (the program was loaded) or to carry the errno of
// the failed start.
std::optional<int> start_failure(const Fd& status) {
    int code = 0;
    std::size_t got = 0;
    while (got < sizeof code) {
        const auto n = ::read(status.get(), reinterpret_cast<char*>(&code) + got, sizeof code - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got == sizeof code) return code;
    return std::nullopt;
}

void reap_blocking(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// A child that would not end after the kill is reaped whenever it does.
void leave_to_reaper(pid_t pid) {
    try {
        std::thread{[pid] { reap_blocking(pid); }}.detach();
    } catch (const std::system_error&) {
        // No thread to be had: the zombie stays until the program ends.
    }
}

struct Stream {
    Stream(Fd read_end, Capture kept_as) : fd{std::move(read_end)}, capture{kept_as} {}

    Fd fd;
    Capture capture;
    std::string kept;
    bool truncated = false;
    // HeadAndTail past the cap: `kept` is the head; the last bytes wait in a ring that
    // starts at `tail_start` once it is full.
    std::string tail;
    std::size_t tail_start = 0;
    std::uint64_t omitted = 0;

    void take(const char* bytes, std::size_t n) {
        const auto room = capture.cap - std::min(capture.cap, kept.size());
        if (!truncated && n <= room) {
            kept.append(bytes, n);
            return;
        }
        if (capture.keep == Keep::Exact) {
            if (!truncated) kept.append(bytes, room);
            truncated = true;
            return;
        }
        if (!truncated) {
            truncated = true;
            const auto head = capture.cap / 2;
            tail.reserve(capture.cap - head);
            const std::string_view rest = std::string_view{kept}.substr(std::min(head, kept.size()));
            keep_last(rest.data(), rest.size());
            kept.resize(std::min(head, kept.size()));
        }
        keep_last(bytes, n);
    }

    // The ring keeps the last cap - cap / 2 bytes; each byte pushed out of it is counted.
    void keep_last(const char* bytes, std::size_t n) {
        const auto size = capture.cap - capture.cap / 2;
        if (n >= size) {
            omitted += tail.size() + (n - size);
            tail.assign(bytes + (n - size), size);
            tail_start = 0;
            return;
        }
        const auto free = size - tail.size();
        const auto appended = std::min(free, n);
        tail.append(bytes, appended);
        for (std::size_t i = appended; i < n; ++i) {
            tail[tail_start] = bytes[i];
            tail_start = (tail_start + 1) % size;
            ++omitted;
        }
    }

    // What the stream kept, in the order it was written.
    std::string text() && {
        if (tail.empty()) return std::move(kept);
        kept.append(tail, tail_start);
        kept.append(tail, 0, tail_start);
        return std::move(kept);
    }

    // One read; the stream closes at its end or on a read error.
    void read_once() {
        char buffer[DRAIN_SIZE];
        const auto n = ::read(fd.get(), buffer, truncated ? DRAIN_SIZE : READ_SIZE);
        if (n > 0) {
            take(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            fd.reset();
        }
    }
};

class Child {
public:
    explicit Child(pid_t pid) : m_pid{pid}, m_pidfd{::pidfd_open(pid, 0)} {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool exited() const { return m_exited; }
    const siginfo_t& status() const { return m_status; }
    // -1 when the system gives no process descriptor: the exit is then polled for.
    int pidfd() const { return m_exited ? -1 : m_pidfd.get(); }
    bool polled() const { return !m_exited && !m_pidfd; }

    // Once the child has exited, what is left of its group is ended while the unreaped
    // child still holds the group's number, and then the child is reaped.
    bool check_exit() {
        if (m_exited) return true;
        siginfo_t info{};
        if (::waitid(P_PID, m_pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != m_pid) return false;
        ::kill(-m_pid, SIGKILL);
        while (::waitid(P_PID, m_pid, &m_status, WEXITED) != 0 && errno == EINTR) {
        }
        m_exited = true;
        m_pidfd.reset();
        return true;
    }

    void kill_group() {
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
    }

    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid;
    Fd m_pidfd;
    bool m_exited = false;
    siginfo_t m_status{};
};

int poll_timeout(Clock::time_point until, bool polled_exit) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    auto ms = std::clamp<long long>(left, 0, INT_MAX);
    if (polled_exit) ms = std::min<long long>(ms, 10);
    return static_cast<int>(ms);
}

// Reads both streams and watches the child until `until`, or until the child has
// exited and both streams have ended. Answers whether the child exited.
bool drive(Child& child, Stream& out, Stream& err, Clock::time_point until) {
    // The exit is looked for when the process descriptor says so (or, without one, on
    // every turn), not on every read.
    bool look_for_exit = true;
    while (true) {
        if (look_for_exit || child.polled()) child.check_exit();
        look_for_exit = false;
        pollfd fds[3];
        Stream* streams[3] = {};
        nfds_t n = 0;
        for (auto* s : {&out, &err})
            if (s->fd) {
                streams[n] = s;
                fds[n++] = pollfd{s->fd.get(), POLLIN, 0};
            }
        if (child.pidfd() >= 0) fds[n++] = pollfd{child.pidfd(), POLLIN, 0};
        if (n == 0 && child.exited()) return true;
        if (Clock::now() >= until) return child.exited();
        const int ready = ::poll(fds, n, poll_timeout(until, child.polled()));
        if (ready < 0 && errno != EINTR) return child.exited();
        for (nfds_t i = 0; ready > 0 && i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (streams[i])
                streams[i]->read_once();
            else
                look_for_exit = true;
        }
        if (ready < 0) look_for_exit = true;
    }
}

}  // namespace

Environment own_environment() {
    Environment out;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text{*entry};
        const auto eq = text.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        out.emplace_back(std::string{text.substr(0, eq)}, std::string{text.substr(eq + 1)});
    }
    return out;
}

Result run(const Command& command) {
    auto p = prepare(command.program, command.arguments);
    prepare_environment(p, command.environment);
    p.working_folder = command.working_folder.string();
    if (holds_nul(p.working_folder)) refuse("the working folder holds a NUL byte");
    if (command.limits.cpu_seconds) p.cpu = to_rlimit(*command.limits.cpu_seconds);
    if (command.limits.data_bytes) p.data = to_rlimit(*command.limits.data_bytes);

    auto null = open_null();
    auto out_pipe = make_pipe();
    auto err_pipe = make_pipe();
    auto status = make_pipe();

    const auto started = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) fail(errno);
    if (pid == 0) {
        const int status_fd = status.write.get();
        reset_signals(p);
        if (::setpgid(0, 0) != 0) report_and_exit(status_fd, errno);
        place_streams(null.get(), out_pipe.write.get(), err_pipe.write.get(), status_fd);
        if (!p.working_folder.empty() && ::chdir(p.working_folder.c_str()) != 0) report_and_exit(status_fd, errno);
        // A limit the system refuses is skipped; the program starts anyway.
        if (p.cpu) ::setrlimit(RLIMIT_CPU, &*p.cpu);
        if (p.data) ::setrlimit(RLIMIT_DATA, &*p.data);
        close_others(p);
        ::execve(p.program.c_str(), p.argv.data(), p.envp.data());
        report_and_exit(status_fd, errno);
    }
    // Also here, so a kill of the group right after the start cannot miss the child.
    ::setpgid(pid, pid);
    null.reset();
    out_pipe.write.reset();
    err_pipe.write.reset();
    status.write.reset();
    if (const auto code = start_failure(status.read)) {
        reap_blocking(pid);
        fail(*code);
    }

    Child child{pid};
    Stream out{std::move(out_pipe.read), command.out};
    Stream err{std::move(err_pipe.read), command.err};
    for (auto* s : {&out, &err}) ::fcntl(s->fd.get(), F_SETFL, O_NONBLOCK);

    Result result;
    if (!drive(child, out, err, started + command.time_limit)) {
        result.timed_out = true;
        child.kill_group();
        drive(child, out, err, Clock::now() + command.grace);
        if (!child.check_exit()) leave_to_reaper(child.pid());
    }
    result.duration = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    if (child.exited()) {
        const auto& info = child.status();
        if (info.si_code == CLD_EXITED)
            result.exit_code = info.si_status;
        else
            result.signal = info.si_status;
    }
    for (auto [stream, omitted] : {std::pair{&out, &result.out_omitted}, std::pair{&err, &result.err_omitted}})
        if (stream->capture.keep == Keep::HeadAndTail && stream->truncated)
            *omitted = Result::Omitted{stream->kept.size(), stream->omitted};
    result.out_truncated = out.truncated;
    result.err_truncated = err.truncated;
    result.out = std::move(out).text();
    result.err = std::move(err).text();
    return result;
}

void start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    auto p = prepare(program, arguments);
    char** env = environ;
    auto null = open_null();
    auto status = make_pipe();

    const pid_t pid = ::fork();
    if (pid < 0) fail(errno);
    if (pid == 0) {
        const int status_fd = status.write.get();
        // The grandchild is reparented as soon as this child ends, so nothing of it is
        // ever ours to reap.
        const pid_t grandchild = ::_Fork();
        if (grandchild < 0) report_and_exit(status_fd, errno);
        if (grandchild > 0) ::_exit(0);
        reset_signals(p);
        ::setsid();
        place_streams(null.get(), null.get(), null.get(), status_fd);
        close_others(p);
        ::execve(p.program.c_str(), p.argv.data(), env);
        report_and_exit(status_fd, errno);
    }
    null.reset();
    status.write.reset();
    const auto code = start_failure(status.read);
    reap_blocking(pid);
    if (code) fail(*code);
}

}  // namespace quorin::sys::process
