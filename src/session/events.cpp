/*
 * Numbers activity events, appends them as JSON lines to the workspace's log and sends some on to
 * the platform. A recorded event takes its number from one process-wide counter, is forwarded if
 * its kind has a translation, and is then written under a mutex with the platform's id attached.
 * Reading an existing log moves the counter past the numbers found, which has to happen before new
 * events are logged there, or numbers would repeat. Numbers are taken outside the mutex, so lines
 * from concurrent callers can land out of numeric order.
 */
#include "session/events.hpp"

#include "core/error.hpp"
#include "core/text.hpp"
#include "service/platform.hpp"
#include "session/session.hpp"
#include "sys/fs.hpp"
#include "sys/random.hpp"
#include "sys/time.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorin::events {

namespace {

std::atomic<std::uint64_t> g_seq{1};  // the next sequence number

// One append at a time, so that a failed append can be cut back before the next.
std::mutex g_append_mutex;

struct Translation {
    std::string_view kind;
    std::string_view event_type;
    std::optional<std::string_view> resource_id;
};

// A kind without a row here stays local. Several kinds share workspace_action, and local_kind in
// the payload tells them apart.
constexpr Translation TRANSLATIONS[] = {
    {"tests_run", "workspace_action", std::nullopt},
    {"file_saved", "workspace_action", std::nullopt},
    {"message_sent", "workspace_action", std::nullopt},
    {"milestone_acknowledged", "workspace_action", std::nullopt},
    {"brief_opened", "resource_opened", "brief"},
    {"task_reopened", "task_reopened", std::nullopt},
    {"task_completed", "task_completed", std::nullopt},
    {"curveball_acknowledged", "curveball_acknowledged", std::nullopt},
};

// What the interface may report; the app logs the other kinds itself.
constexpr std::string_view INTERFACE_KINDS[] = {
    "tests_run",      "brief_opened",           "message_sent",          "task_reopened",
    "task_completed", "milestone_acknowledged", "curveball_acknowledged",
};

// The code is a parameter because some callers have no errno to report and pass EIO or EINVAL
// instead.
[[noreturn]] void fail_io(std::string_view what, int code) {
    throw error::AppError{error::Kind::Io, fmt::format("could not {} the activity log: {}", what, std::strerror(code))};
}

// The length of the file up to and including its last line feed.
off_t whole_lines_end(int fd, off_t size) {
    char buffer[4096];
    // Scans backwards in blocks, so a log that ends in a line feed is settled by the first read.
    // With a size of 10 and the last line feed at offset 6, the block starts at 0, the loop stops
    // at i = 7 and the answer is 7.
    off_t end = size;
    while (end > 0) {
        const auto chunk = static_cast<std::size_t>(std::min<off_t>(end, sizeof buffer));
        const auto read = ::pread(fd, buffer, chunk, end - static_cast<off_t>(chunk));
        // A short read is a failure too, because the block lies within the size the caller
        // measured. It sets no errno, hence EIO.
        if (read != static_cast<ssize_t>(chunk)) fail_io("read", read < 0 ? errno : EIO);
        for (std::size_t i = chunk; i > 0; --i)
            if (buffer[i - 1] == '\n') return end - static_cast<off_t>(chunk) + static_cast<off_t>(i);
        end -= static_cast<off_t>(chunk);
    }
    // With no line feed at all, the whole content is one unfinished piece and none of it is kept.
    return 0;
}

void raise_to_past(std::uint64_t seq) {
    // Here seq + 1 would wrap to 0 and restart the numbering.
    if (seq == UINT64_MAX) return;
    auto current = g_seq.load();
    // A failed exchange reloads current, so the loop also ends when another thread has raised the
    // counter far enough. With the counter at 5, reading 7 sets it to 8, while reading 3 leaves it
    // alone.
    while (seq >= current && !g_seq.compare_exchange_weak(current, seq + 1)) {
    }
}

// The lines of the log that a finished write left: a last piece without its line feed
// is the trace of a write cut short and is not part of the log.
std::vector<std::string_view> whole_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos) break;
        auto line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = text::trim(line);
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

Event read_event(std::string_view line) {
    const auto value = json::parse(line);
    const json::Object o{value, "struct Event"};
    Event e;
    e.seq = o.u64("seq");
    e.ts = o.text("ts");
    e.kind = o.text("kind");
    e.payload = o.any("payload");
    e.platform_event_id = o.opt_text("platform_event_id");
    return e;
}

std::optional<std::string> forward(const std::string& kind, const json::Value& payload) {
    try {
        // An inactive session shows itself as a throw, which the handler below turns into an event
        // without a platform id.
        session::require_active();
        const auto event = map_to_platform(kind, payload);
        if (!event) return std::nullopt;
        const auto id = session::platform_session_id();
        return platform::Platform{}.post_event(id, *event).id;
    } catch (const std::exception&) {
        // Forwarding is best effort; the local line is the record.
        return std::nullopt;
    }
}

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

FrontendEvent FrontendEvent::read(const json::Value& value) {
    if (value.is_array()) {
        // The list form needs both elements: ["tests_run", null] is accepted, ["tests_run"] is
        // refused.
        if (value.size() != 2) throw json::ReadError{fmt::format("invalid length {}, expected 2 elements", value.size())};
        return FrontendEvent{json::as_text(value[0], "kind"), value[1]};
    }
    const json::Object o{value, "struct FrontendEvent"};
    return FrontendEvent{o.text("kind"), o.any("payload")};
}

std::filesystem::path log_path() { return session::workspace_dir() / ".quorin" / "events.jsonl"; }

void write_event(const Event& event) {
    // Built before the lock and the open, so an event that cannot be serialised leaves the file
    // untouched.
    const auto line = json::dump(to_json(event)) + "\n";
    const auto path = log_path();
    std::lock_guard lock{g_append_mutex};
    // O_APPEND writes at the current end of the file, so after the cut below the new line starts
    // exactly at the cut. O_NOFOLLOW refuses a log that is itself a symbolic link. Only the file
    // is created here; its folder must already exist.
    const sys::fs::Descriptor fd{::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666)};
    if (!fd.is_open()) fail_io("open", errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail_io("read", errno);
    if (!S_ISREG(st.st_mode)) fail_io("open", EINVAL);
    // A line cut short would glue itself to this one and spoil both.
    const auto end = whole_lines_end(fd.get(), st.st_size);
    if (end != st.st_size && ::ftruncate(fd.get(), end) != 0) fail_io("repair", errno);
    if (!sys::fs::write_all(fd.get(), line)) {
        // Saved first because ftruncate may overwrite errno. The cut removes a half-written line,
        // and its result can be ignored because the next append repairs the tail again.
        const int saved = errno;
        (void)!::ftruncate(fd.get(), end);
        fail_io("write", saved);
    }
}

void log_system_event(const std::string& kind, const json::Value& payload) {
    try {
        // Called only for its throw. Returning at this point uses up no sequence number.
        session::workspace_dir();
    } catch (const error::AppError&) {
        return;
    }
    write_event(Event{g_seq.fetch_add(1), sys::time::rfc3339(sys::time::now()), kind, payload, std::nullopt});
}

std::vector<Event> get_events() {
    const auto path = log_path();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return {};
    std::string text;
    try {
        text = sys::fs::read_file(path);
    } catch (const std::filesystem::filesystem_error& e) {
        throw error::AppError{error::Kind::Io, e.code().message()};
    }
    std::vector<Event> events;
    for (const auto line : whole_lines(text)) {
        try {
            events.push_back(read_event(line));
        } catch (const json::ReadError& e) {
            throw error::AppError{error::Kind::Io, e.what()};
        }
        // Raised line by line, so the numbers ahead of a damaged line count even though that line
        // makes the call throw.
        raise_to_past(events.back().seq);
    }
    return events;
}

void continue_numbering() {
    std::optional<std::string> text;
    try {
        text = sys::fs::try_read_file(log_path());
    } catch (const error::AppError&) {
        return;
    }
    if (!text) return;
    for (const auto line : whole_lines(*text)) {
        try {
            raise_to_past(read_event(line).seq);
        } catch (const json::ReadError&) {
            // A damaged line has no number to go past; get_events reports it.
        }
    }
}

std::optional<platform::PlatformEvent> map_to_platform(const std::string& kind, const json::Value& payload) {
    const auto it = std::find_if(std::begin(TRANSLATIONS), std::end(TRANSLATIONS),
                                 [&](const Translation& t) { return t.kind == kind; });
    if (it == std::end(TRANSLATIONS)) return std::nullopt;
    if (!payload.is_object() && !payload.is_null()) return std::nullopt;
    json::Value copy = payload.is_null() ? json::Value::object() : payload;
    // A local_kind already in the payload is kept. A brief_opened event with a null payload
    // becomes {"local_kind":"brief_opened"}, with type resource_opened and resource brief.
    if (!copy.contains("local_kind")) copy["local_kind"] = kind;
    platform::PlatformEvent event;
    event.event_type = std::string{it->event_type};
    if (it->resource_id) event.resource_id = std::string{*it->resource_id};
    event.payload = std::move(copy);
    // Made anew on each call, so mapping the same event twice gives two different client ids.
    event.client_event_id = "quorin-desktop-" + sys::random::uuid_v4();
    return event;
}

std::uint64_t record(const std::string& kind, const json::Value& payload) {
    // Taken before the network call, so numbers follow the order in which events were reported
    // even if a slow one is written later. The timestamp is read after forwarding, and a failed
    // write leaves a gap in the numbers.
    const auto seq = g_seq.fetch_add(1);
    auto platform_event_id = forward(kind, payload);
    write_event(Event{seq, sys::time::rfc3339(sys::time::now()), kind, payload, std::move(platform_event_id)});
    return seq;
}

std::uint64_t append_event(const FrontendEvent& event) {
    // Checked before a number is taken. file_saved has a translation but is not on this list, so
    // the interface cannot report it.
    if (std::find(std::begin(INTERFACE_KINDS), std::end(INTERFACE_KINDS), event.kind) == std::end(INTERFACE_KINDS))
        throw error::AppError{error::Kind::Execution, fmt::format("event kind not allowed: {}", event.kind)};
    return record(event.kind, event.payload);
}

}  // namespace quorin::events
