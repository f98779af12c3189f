/*
 * Tells the time through a replaceable clock and converts time points to and from text and Unix
 * counts. now() and steady() ask the installed clock and fall back to the real ones, while
 * process_start() and a new ManualClock read the real clocks whatever is installed. Formatting and
 * parsing work on the value handed in and share no state.
 */
#include "sys/time.hpp"

#include <date/date.h>
#include <fmt/format.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace quorin::sys::time {

namespace {
std::atomic<Clock*> g_clock{nullptr};
}  // namespace

// The pointer is stored, not owned: the clock must outlive its readers until another one or
// nullptr is installed.
void install_clock(Clock* clock) { g_clock.store(clock); }

SystemTime now() {
    // Loaded once, so a concurrent install_clock(nullptr) cannot empty the pointer between test
    // and call.
    if (auto* c = g_clock.load()) return c->system_now();
    return std::chrono::system_clock::now();
}

SteadyTime steady() {
    if (auto* c = g_clock.load()) return c->steady_now();
    return std::chrono::steady_clock::now();
}

ManualClock::ManualClock() : m_system{std::chrono::system_clock::now()}, m_steady{std::chrono::steady_clock::now()} {}

std::string rfc3339(SystemTime t) {
    using namespace std::chrono;
    const auto ns = time_point_cast<nanoseconds>(t);
    // floor, not a truncating cast, keeps the fraction from going negative before 1970: -0.5 s
    // gives second -1 and 500'000'000 ns.
    const auto secs = floor<seconds>(ns);
    const auto frac = (ns - secs).count();
    std::string text = date::format("%Y-%m-%dT%H:%M:%S", secs);
    if (frac != 0) {
        if (frac % 1'000'000 == 0)
            text += fmt::format(".{:03}", frac / 1'000'000);
        else if (frac % 1'000 == 0)
            text += fmt::format(".{:06}", frac / 1'000);
        else
            text += fmt::format(".{:09}", frac);
    }
    return text + "+00:00";
}

std::string rfc3339_millis_z(SystemTime t) {
    using namespace std::chrono;
    const auto ms = time_point_cast<milliseconds>(t);
    const auto secs = floor<seconds>(ms);
    return date::format("%Y-%m-%dT%H:%M:%S", secs) + fmt::format(".{:03}Z", (ms - secs).count());
}

std::optional<SystemTime> parse_rfc3339(std::string_view text) {
    using namespace std::chrono;
    // date::parse wants one pattern per offset form; try them in turn.
    static constexpr const char* forms[] = {"%Y-%m-%dT%H:%M:%S%Ez", "%Y-%m-%dT%H:%M:%SZ",
                                            "%Y-%m-%dt%H:%M:%S%Ez", "%Y-%m-%d %H:%M:%S%Ez"};
    for (const char* form : forms) {
        std::istringstream in{std::string{text}};
        date::sys_time<nanoseconds> tp;
        in >> date::parse(form, tp);
        if (!in.fail()) {
            // Peeking past the last character sets eof, so text left over after a match refuses
            // the form.
            in.peek();
            if (in.eof()) return time_point_cast<SystemTime::duration>(tp);
        }
    }
    return std::nullopt;
}

SystemTime process_start() {
    // Read before the boot clock, so a delay between the two can only move the answer earlier.
    const auto real = std::chrono::system_clock::now();
    std::ifstream stat{"/proc/self/stat"};
    std::string line;
    std::getline(stat, line);
    // The name in parentheses may hold blanks; the start time is the 20th field after it.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return real;
    std::istringstream fields{line.substr(close + 1)};
    std::string field;
    for (int i = 0; i < 19 && fields >> field; ++i) {
    }
    unsigned long long ticks = 0;
    const long per_second = ::sysconf(_SC_CLK_TCK);
    timespec boot{};
    if (!(fields >> ticks) || per_second <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return real;
    const auto since_boot = std::chrono::seconds{boot.tv_sec} + std::chrono::nanoseconds{boot.tv_nsec};
    // At 100 ticks a second one tick is 10'000'000 ns: 12'345 ticks are 123.45 s after boot, and
    // with 200 s since boot the process began 76.55 s ago.
    const auto started = std::chrono::nanoseconds{static_cast<long long>(ticks * (1'000'000'000ULL / per_second))};
    if (started > since_boot) return real;
    return real - std::chrono::duration_cast<SystemTime::duration>(since_boot - started);
}

std::int64_t unix_seconds(SystemTime t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::int64_t unix_millis(SystemTime t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}  // namespace quorin::sys::time
