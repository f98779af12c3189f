#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quorin::sys::time {

using SystemTime = std::chrono::system_clock::time_point;
using SteadyTime = std::chrono::steady_clock::time_point;

// A clock the program reads through, so tests can move time without waiting.
class Clock {
public:
    virtual ~Clock() = default;
    virtual SystemTime system_now() = 0;
    virtual SteadyTime steady_now() = 0;
};

// Installs a clock for the whole process (tests); nullptr restores the real clocks.
void install_clock(Clock* clock);

SystemTime now();
SteadyTime steady();

// RFC 3339 in UTC with "+00:00" and the fewest fraction digits (0, 3, 6 or 9)
// that show the value exactly.
std::string rfc3339(SystemTime t);
// RFC 3339 in UTC with exactly three fraction digits and "Z".
std::string rfc3339_millis_z(SystemTime t);
// Parses RFC 3339 (any offset, "Z" or numeric, optional fraction).
std::optional<SystemTime> parse_rfc3339(std::string_view text);

// When this process started, by the system's real clock (not an installed one), to the
// clock tick and never later than the real start; the current time when the system
// does not tell.
SystemTime process_start();

std::int64_t unix_seconds(SystemTime t);
std::int64_t unix_millis(SystemTime t);

// A test clock that stands still until moved.
class ManualClock : public Clock {
public:
    ManualClock();
    SystemTime system_now() override { return m_system; }
    SteadyTime steady_now() override { return m_steady; }
    void advance(std::chrono::nanoseconds by) {
        m_system += std::chrono::duration_cast<SystemTime::duration>(by);
        m_steady += std::chrono::duration_cast<SteadyTime::duration>(by);
    }
    void set_system(SystemTime t) { m_system = t; }

private:
    SystemTime m_system;
    SteadyTime m_steady;
};

}  // namespace quorin::sys::time
