#include "sys/time.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace quorin;
using namespace std::chrono_literals;

TEST(Time, ProcessStartIsNeverAfterTheRealStart) {
    const auto started = sys::time::process_start();
    const auto now = std::chrono::system_clock::now();
    EXPECT_LE(started, now);
    EXPECT_LT(now - started, 10min);
    // An installed clock does not move it.
    sys::time::ManualClock clock;
    clock.advance(24h);
    sys::time::install_clock(&clock);
    EXPECT_LT(sys::time::process_start() - started, 1s);
    sys::time::install_clock(nullptr);

    // The 21st field was read as the start time, which is never a time in the past, so
    // the current time was answered instead.
    std::this_thread::sleep_for(50ms);
    EXPECT_LT(std::chrono::abs(sys::time::process_start() - started), 20ms);  // one clock tick

    // A process started later says so, and no later than it really started.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const auto before_fork = std::chrono::system_clock::now();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const auto child = sys::time::process_start().time_since_epoch().count();
        (void)!::write(pipe_fds[1], &child, sizeof child);
        ::_exit(0);
    }
    decltype(started.time_since_epoch().count()) child = 0;
    ASSERT_EQ(::read(pipe_fds[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    ::waitpid(pid, nullptr, 0);
    const sys::time::SystemTime child_start{sys::time::SystemTime::duration{child}};
    EXPECT_GT(child_start, started + 30ms);
    EXPECT_LE(child_start, std::chrono::system_clock::now());
    EXPECT_GT(child_start, before_fork - 20ms);  // one clock tick
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}
