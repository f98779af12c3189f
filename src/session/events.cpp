#include "session/events.hpp"

#include "core/error.hpp"
#include "session/session.hpp"
#include "sys/fs.hpp"
#include "sys/time.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace quorin::events {

namespace {
std::atomic<std::uint64_t> g_seq{1};  // the next sequence number
}  // namespace

json::Ordered to_json(const Event& event) {
    json::Ordered out = json::Ordered::object();
    out["seq"] = event.seq;
    out["ts"] = event.ts;
    out["kind"] = event.kind;
    out["payload"] = json::Ordered(event.payload);
    if (event.platform_event_id) out["platform_event_id"] = *event.platform_event_id;
    return out;
}

std::filesystem::path log_path() { return session::workspace_dir() / ".quorin" / "events.jsonl"; }

void write_event(const Event& event) {
    const auto line = json::dump(to_json(event)) + "\n";
    const auto path = log_path();
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) throw error::AppError{error::Kind::Io, fmt::format("could not open the activity log: {}", std::strerror(errno))};
    const bool written = sys::fs::write_all(fd, line);
    const int saved = errno;
    ::close(fd);
    if (!written)
        throw error::AppError{error::Kind::Io, fmt::format("could not write the activity log: {}", std::strerror(saved))};
}

void log_system_event(const std::string& kind, const json::Value& payload) {
    try {
        session::workspace_dir();
    } catch (const error::AppError&) {
        return;
    }
    write_event(Event{g_seq.fetch_add(1), sys::time::rfc3339(sys::time::now()), kind, payload, std::nullopt});
}

}  // namespace quorin::events
