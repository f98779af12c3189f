#include "eng/eng.hpp"

#include "core/error.hpp"
#include "core/text.hpp"
#include "sys/fs.hpp"
#include "sys/opener.hpp"
#include "sys/time.hpp"

#include <memory>

namespace quorin::eng {

namespace {

namespace stdfs = std::filesystem;
using error::AppError;
using error::Kind;

std::mutex g_mutex;
std::optional<stdfs::path> g_state_dir;   // set once, guarded by g_mutex
std::optional<stdfs::path> g_workspaces;  // set once, guarded by g_mutex

// One mutex per attempt for its record, and one for its preparations. Entries stay
// for the run: a run touches few attempts.
std::mutex g_locks_mutex;
std::map<std::string, std::unique_ptr<std::mutex>> g_record_locks;   // guarded by g_locks_mutex
std::map<std::string, std::unique_ptr<std::mutex>> g_prepare_locks;  // guarded by g_locks_mutex

std::mutex& lock_in(std::map<std::string, std::unique_ptr<std::mutex>>& locks, const std::string& id) {
    std::lock_guard lock{g_locks_mutex};
    auto& slot = locks[id];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

// The components that make a path what it is: repeated and trailing "/" and "."
// after the first component do not count; ".." does, and no link is resolved.
std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> out;
    if (!path.empty() && path.front() == '/') out.emplace_back("/");
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const auto part = path.substr(start, end - start);
        if (!part.empty() && (part != "." || out.empty())) out.emplace_back(part);
        start = end + 1;
    }
    return out;
}

// Written without a flush: the record is cheap to rebuild and written often.
void write_local(const stdfs::path& target, const EngLocalState& record) {
    sys::fs::write_durable(target, json::dump_pretty(to_json(record)), sys::fs::Flush::No);
}

}  // namespace

void init(const stdfs::path& app_data, const std::optional<stdfs::path>& documents) {
    std::lock_guard lock{g_mutex};
    if (!g_workspaces) g_workspaces = documents ? *documents / "Quorin" : app_data / "eng-workspaces";
    if (!g_state_dir) g_state_dir = app_data / "eng";
}

std::optional<stdfs::path> state_dir() {
    std::lock_guard lock{g_mutex};
    return g_state_dir;
}

std::optional<stdfs::path> workspaces() {
    std::lock_guard lock{g_mutex};
    return g_workspaces;
}

stdfs::path state_file(std::string_view attempt_id, std::string_view extension) {
    const auto dir = state_dir();
    if (!dir) throw AppError{Kind::NoSession};
    return *dir / fmt::format("{}.{}", attempt_id, extension);
}

void write_durable(const stdfs::path& path, std::string_view bytes) {
    try {
        sys::fs::write_durable(path, bytes, sys::fs::Flush::Yes);
    } catch (const stdfs::filesystem_error& e) {
        throw AppError{Kind::Io, e.code().message()};
    }
}

std::string now_iso() { return sys::time::rfc3339(sys::time::now()); }

std::string valid_attempt_id(std::string_view text) {
    const auto id = text::trim(text);
    bool ok = id.size() == 36;
    for (std::size_t i = 0; ok && i < id.size(); ++i) {
        const char c = id[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        ok = dash ? c == '-' : (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    if (!ok) throw AppError{Kind::NotFound, "engineering task"};
    std::string out{id};
    for (auto& c : out)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

stdfs::path planned_project_dir(std::string_view attempt_id, std::string_view starter_root) {
    if (!eng_package::is_safe_segment(starter_root)) throw AppError{Kind::Integrity, "the starter folder name is not valid"};
    const auto root = workspaces();
    if (!root) throw AppError{Kind::NoSession};
    // Only a checked id names a folder: a short or odd stored id is refused, not cut.
    const auto id = valid_attempt_id(attempt_id);
    return *root / ("engineering-" + id.substr(0, 8)) / std::string{starter_root};
}

stdfs::path local_project_dir(const EngLocalState& record) {
    auto planned = planned_project_dir(record.attempt_id, record.starter_root);
    if (components(record.project_dir) != components(planned.native())) throw AppError{Kind::PathEscape};
    return planned;
}

std::optional<EngLocalState> load_local(const std::string& attempt_id) {
    const auto path = state_file(attempt_id, "json");
    std::string text;
    try {
        text = sys::fs::read_file(path);
    } catch (const stdfs::filesystem_error& e) {
        if (e.code() == std::errc::no_such_file_or_directory) return std::nullopt;
        throw AppError{Kind::Io, e.code().message()};
    }
    if (!text::is_valid_utf8(text)) throw AppError{Kind::Io, "stream did not contain valid UTF-8"};
    EngLocalState record;
    try {
        record = read_json<EngLocalState>(text);
    } catch (const json::ReadError&) {
        return std::nullopt;
    }
    // A record filed under another attempt's name is damaged: it names no folder.
    try {
        if (valid_attempt_id(record.attempt_id) != attempt_id) return std::nullopt;
    } catch (const AppError&) {
        return std::nullopt;
    }
    return record;
}

EngLocalState require_local(const std::string& attempt_id) {
    auto record = load_local(attempt_id);
    if (!record) throw AppError{Kind::NotFound, "the project folder for this task (download the starter first)"};
    return std::move(*record);
}

void save_local(const EngLocalState& record) {
    const auto id = valid_attempt_id(record.attempt_id);
    const auto target = state_file(id, "json");
    std::lock_guard lock{lock_in(g_record_locks, id)};
    write_local(target, record);
}

std::optional<EngLocalState> update_local(const std::string& attempt_id,
                                          const std::function<void(EngLocalState&)>& change) {
    const auto target = state_file(attempt_id, "json");
    std::lock_guard lock{lock_in(g_record_locks, attempt_id)};
    auto record = load_local(attempt_id);
    if (!record) return std::nullopt;
    change(*record);
    write_local(target, *record);
    return record;
}

std::unique_lock<std::mutex> lock_preparation(const std::string& attempt_id) {
    return std::unique_lock{lock_in(g_prepare_locks, attempt_id)};
}

std::map<std::string, std::string> starter_map(const EngLocalState& record) {
    std::map<std::string, std::string> out;
    for (const auto& f : record.starter_files) out.insert_or_assign(f.path, f.sha256);
    return out;
}

EngAttemptDetail detail(EngView view) {
    const auto id = valid_attempt_id(view.attempt.id);
    const auto planned = planned_project_dir(id, view.scenario.starter_root);
    auto local = load_local(id);
    return EngAttemptDetail{std::move(view), std::move(local), sys::fs::display_path(planned), "macos"};
}

void open_workspace(std::string_view attempt_id) {
    const auto id = valid_attempt_id(attempt_id);
    const auto folder = local_project_dir(require_local(id));
    std::error_code ec;
    if (!stdfs::is_directory(folder, ec)) throw AppError{Kind::NotFound, "the project folder for this task"};
    // The path goes to the opener as one value; nothing is parsed by a shell.
    try {
        sys::opener::open_path(sys::fs::display_path(folder));
    } catch (const std::runtime_error& e) {
        throw AppError{Kind::Io, fmt::format("could not open the folder: {}", e.what())};
    }
}

}  // namespace quorin::eng
