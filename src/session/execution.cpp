/*
 * Runs the workspace's tests and gives one result shape whichever side ran them. A setting in the
 * workspace's package file picks the path: the local one starts the test command as a child with a
 * reduced environment and resource limits, then reads counts from its output, while the remote one
 * hands the files to the platform and copies its summary. Both hash the files before the run, so
 * the fingerprint describes what went in and not what the tests left behind. Both log the outcome
 * afterwards, and an exception from logging does not cost the caller the result.
 */
#include "session/execution.hpp"

#include "core/error.hpp"
#include "core/text.hpp"
#include "service/platform.hpp"
#include "session/events.hpp"
#include "session/session.hpp"
#include "session/submission.hpp"
#include "session/test_reports.hpp"
#include "sys/digest.hpp"
#include "sys/fs.hpp"
#include "sys/random.hpp"
#include "sys/time.hpp"
#include "sys/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace quorin::execution {

namespace {

using error::AppError;
using error::Kind;

// Used both to find the runner and as the child's PATH, so tools the runner starts by name are
// looked up in the same folders.
constexpr const char* SEARCH_PATH = "/usr/local/bin:/usr/bin:/bin";
// Applies to each stream on its own, so stdout and stderr together can keep 524,288 bytes.
constexpr std::size_t KEPT_OUTPUT = 262'144;
constexpr auto TIME_LIMIT = std::chrono::seconds(120);
constexpr auto GRACE = std::chrono::seconds(5);
// CPU time is limited apart from elapsed time: a runner that keeps one core busy reaches 60
// seconds here before the 120 of TIME_LIMIT, while one that mostly waits is stopped by TIME_LIMIT.
constexpr std::uint64_t CPU_SOFT_SECONDS = 60;
constexpr std::uint64_t CPU_HARD_SECONDS = 65;
// What the child may allocate. An address-space limit would also count what runtimes
// only reserve, and Node.js aborts at start under one.
constexpr std::uint64_t DATA_BYTES = 536'870'912;

// Variables a test runner needs; anything else of the program's environment (tokens,
// database addresses, cloud credentials) stays out of the child.
constexpr std::string_view ALLOWED[] = {"HOME", "USER", "LOGNAME", "SHELL", "TERM", "LANG", "LANGUAGE", "TZ", "TMPDIR"};
// Looked for anywhere in the name, and stronger than the allowed list: LC_API_KEY passes the LC_
// prefix but is dropped for KEY.
constexpr std::string_view SECRET_PARTS[] = {"KEY", "TOKEN", "SECRET", "PASSWORD", "CREDENTIAL", "PRIVATE", "AUTH"};

bool allowed(std::string_view name) {
    return name.rfind("LC_", 0) == 0 || std::find(std::begin(ALLOWED), std::end(ALLOWED), name) != std::end(ALLOWED);
}

bool holds_secret_part(std::string_view name) {
    std::string upper{name};
    // Changes ASCII letters only, whatever the locale, so upper and lower case spellings are
    // judged alike.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c); });
    return std::any_of(std::begin(SECRET_PARTS), std::end(SECRET_PARTS),
                       [&](std::string_view part) { return upper.find(part) != std::string::npos; });
}

std::uint64_t millis(std::chrono::steady_clock::duration d) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
}

// A stream as the candidate reads it: a stream past the kept amount keeps its start and
// its end, each in whole lines, with one line between them saying how much was left out.
std::string shown(const std::string& kept, const std::optional<sys::process::Result::Omitted>& omitted) {
    if (!omitted) return sys::utf8::replace_invalid(kept);
    // omitted->at is where the kept start and the kept end meet. With "ab\ncdef\ngh" kept, at = 5
    // and 100 bytes omitted, the head shrinks to "ab\n" (2 more bytes out) and the tail to "gh" (3
    // more), so the notice says 105.
    auto head = std::string_view{kept}.substr(0, omitted->at);
    auto tail = std::string_view{kept}.substr(omitted->at);
    auto left_out = omitted->bytes;
    if (const auto end = head.rfind('\n'); end != std::string_view::npos) {
        left_out += head.size() - (end + 1);
        head = head.substr(0, end + 1);
    }
    if (const auto start = tail.find('\n'); start != std::string_view::npos) {
        left_out += start + 1;
        tail = tail.substr(start + 1);
    }
    auto text = sys::utf8::replace_invalid(head);
    // A head without any line feed was kept as it stood, and would otherwise run into the notice.
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += fmt::format("[\u2026 {} bytes left out \u2026]\n", left_out);
    text += sys::utf8::replace_invalid(tail);
    return text;
}

std::filesystem::path program_path(const std::string& program, const std::filesystem::path& workspace) {
    // A bare name is looked up on the fixed search path, not on the program's own PATH.
    if (program.find('/') == std::string::npos) {
        if (auto found = session::resolve_program_in(program, SEARCH_PATH)) return *found;
        throw AppError{Kind::Execution, fmt::format("failed to spawn test runner: {}", std::strerror(ENOENT))};
    }
    // A relative path names a file of the scenario, from the workspace where it runs.
    const std::filesystem::path path{program};
    return path.is_absolute() ? path : workspace / path;
}

TestRunResult run_local(const std::filesystem::path& workspace) {
    const auto command = session::test_command();
    const auto fingerprint_text = fingerprint(workspace_files(workspace));

    sys::process::Command child;
    // The first word is the program and the rest are its arguments, so test_command must answer at
    // least one word.
    child.program = program_path(command.front(), workspace);
    child.arguments.assign(command.begin() + 1, command.end());
    child.environment = scrubbed_env();
    // None of the three is on the allowed list, so these are their only values.
    child.environment.emplace_back("PATH", SEARCH_PATH);
    // Keeps Python from leaving .pyc files in the workspace; the next variable keeps packages from
    // the user's own site folder out of the run.
    child.environment.emplace_back("PYTHONDONTWRITEBYTECODE", "1");
    child.environment.emplace_back("PYTHONNOUSERSITE", "1");
    child.working_folder = workspace;
    child.limits.cpu_seconds = sys::process::Limit{CPU_SOFT_SECONDS, CPU_HARD_SECONDS};
    child.limits.data_bytes = sys::process::Limit{DATA_BYTES, DATA_BYTES};
    child.time_limit = TIME_LIMIT;
    child.grace = GRACE;
    child.out = {KEPT_OUTPUT, sys::process::Keep::HeadAndTail};
    child.err = {KEPT_OUTPUT, sys::process::Keep::HeadAndTail};

    sys::process::Result run;
    try {
        run = sys::process::run(child);
    } catch (const sys::process::Error& e) {
        throw AppError{Kind::Execution, fmt::format("failed to spawn test runner: {}", e.what())};
    }

    TestRunResult result;
    result.mode = "local";
    // The order decides when both limits were hit: too much output wins over too much time.
    result.status = run.out_truncated ? "output_limit" : run.timed_out ? "timeout" : "completed";
    // A run stopped for time reports no exit code even if the child left one; a run over the
    // output limit still reports its code when there is one.
    if (!run.timed_out && run.exit_code) result.exit_code = *run.exit_code;
    result.stdout_text = shown(run.out, run.out_omitted);
    result.stderr_text = shown(run.err, run.err_omitted);
    result.truncated = run.out_truncated;
    result.duration_ms = static_cast<std::uint64_t>(run.duration.count());
    // The counts are read from the shortened text. A summary printed at the end of a long output
    // is still found because the tail of each stream is kept.
    const auto counts = test_reports::summary_counts(result.stdout_text, result.stderr_text, test_reports::runner_of(command));
    result.passed = counts.passed;
    result.failed = counts.failed;
    result.errors = counts.errors;
    // Without a passed count there is no total, even if failures were counted. The sum is made in
    // 64 bits and left out when it does not fit in 32, so it cannot wrap; 3 passed, 1 failed and
    // no error count give 4.
    if (counts.passed) {
        const auto total = std::uint64_t{*counts.passed} + counts.failed.value_or(0) + counts.errors.value_or(0);
        if (total <= std::numeric_limits<std::uint32_t>::max()) result.total = static_cast<std::uint32_t>(total);
    }
    result.workspace_fingerprint = fingerprint_text;

    // The exit code and the errors go with the counts: a run can fail with no test failed.
    json::Value payload = json::Value::object();
    payload["duration_ms"] = result.duration_ms;
    payload["errors"] = json::or_null(result.errors);
    payload["exit_code"] = json::or_null(result.exit_code);
    payload["failed"] = json::or_null(result.failed);
    payload["passed"] = json::or_null(result.passed);
    payload["status"] = result.status;
    try {
        // This also tries to forward the event, so the result may wait for the network.
        events::record("tests_run", payload);
    } catch (const std::exception&) {
        // The run's answer stands without its log line.
    }
    return result;
}

TestRunResult run_remote(const std::filesystem::path& workspace) {
    const auto id = session::platform_session_id();
    const auto files = workspace_files(workspace);
    const auto fingerprint_text = fingerprint(files);
    auto run_id = sys::random::uuid_v4();
    // Leaves "run-" followed by the bare hexadecimal digits of the UUID.
    std::erase(run_id, '-');
    run_id = "run-" + run_id;
    const auto started = sys::time::steady();
    const platform::Platform client;
    const auto answer = client.run_tests(id, files, run_id);
    // Thrown before the logging below, so an unfinished run leaves no line in the activity log.
    if (!answer.run)
        throw AppError{Kind::Execution, "the test run is still in progress on the platform; try again in a moment"};
    const auto& run = *answer.run;

    TestRunResult result;
    result.mode = "remote";
    result.status = run.status;
    result.passed = run.summary.passed;
    result.failed = run.summary.failed;
    // Skipped tests count here, unlike in a local run: 5 passed, 1 failed, 0 errors and 2 skipped
    // give 8.
    result.total = run.summary.passed + run.summary.failed + run.summary.errors + run.summary.skipped;
    // Measured around the platform call, so it includes transfer and waiting as well as the tests
    // themselves.
    result.duration_ms = millis(sys::time::steady() - started);
    result.stdout_text = run.output;
    result.truncated = run.output_truncated;
    result.status_reason = run.status_reason;
    result.run_id = answer.run_id;
    result.snapshot_hash = run.candidate_snapshot_hash;
    result.workspace_fingerprint = fingerprint_text;
    result.suite_version = run.suite_version;
    result.tests = run.tests;
    result.errors = run.summary.errors;
    result.restored_trusted = run.restored_trusted;
    result.ignored = run.ignored;

    json::Value payload = json::Value::object();
    payload["errors"] = run.summary.errors;
    // No child process ran here, so there is no code to give; the key stays, as in the lines of
    // local runs.
    payload["exit_code"] = nullptr;
    payload["failed"] = run.summary.failed;
    payload["mode"] = "remote";
    payload["passed"] = run.summary.passed;
    payload["snapshot_hash"] = run.candidate_snapshot_hash;
    payload["status"] = run.status;
    try {
        // Writes the local line without forwarding it, where a local run goes through
        // events::record.
        events::log_system_event("tests_run", payload);
    } catch (const std::exception&) {
        // The platform ran and keeps the run; the local line is only a record.
    }
    return result;
}

}  // namespace

// Absent values are written as null and not left out, so a reader finds the same keys for local
// and remote runs.
json::Ordered to_json(const TestRunResult& r) {
    json::Ordered out = json::Ordered::object();
    out["mode"] = r.mode;
    out["status"] = r.status;
    out["exit_code"] = json::or_null(r.exit_code);
    out["passed"] = json::or_null(r.passed);
    out["failed"] = json::or_null(r.failed);
    out["total"] = json::or_null(r.total);
    out["duration_ms"] = r.duration_ms;
    out["stdout"] = r.stdout_text;
    out["stderr"] = r.stderr_text;
    out["truncated"] = r.truncated;
    out["status_reason"] = json::or_null(r.status_reason);
    out["run_id"] = json::or_null(r.run_id);
    out["snapshot_hash"] = json::or_null(r.snapshot_hash);
    out["workspace_fingerprint"] = json::or_null(r.workspace_fingerprint);
    out["suite_version"] = json::or_null(r.suite_version);
    out["tests"] = platform::to_json_list(r.tests);
    out["errors"] = json::or_null(r.errors);
    out["restored_trusted"] = r.restored_trusted;
    out["ignored"] = platform::to_json_list(r.ignored);
    return out;
}

TestRunResult run_tests() {
    // Comes first, so without an active session no files are read and no run is started.
    session::require_active();
    const auto workspace = session::workspace_dir();
    return remote_execution(workspace) ? run_remote(workspace) : run_local(workspace);
}

// Only the exact string "remote" selects the platform. A missing file, unreadable JSON, a missing
// key or a value of another type all mean a local run.
bool remote_execution(const std::filesystem::path& workspace) {
    const auto text = sys::fs::try_read_file(workspace / ".quorin" / "package.json");
    if (!text) return false;
    try {
        const auto package = json::parse_free(*text);
        if (!package.is_object()) return false;
        const auto execution = package.find("execution");
        return execution != package.end() && execution->is_string() && execution->get_ref<const std::string&>() == "remote";
    } catch (const json::ReadError&) {
        return false;
    }
}

std::map<std::string, std::string> workspace_files(const std::filesystem::path& workspace) {
    submission::FileSet files;
    submission::collect_files(workspace, workspace, files);
    // A std::map is ordered by path, so the fingerprint does not depend on the order in which
    // files were collected.
    std::map<std::string, std::string> out;
    for (auto& [path, content] : files) out[path] = std::move(content);
    return out;
}

// The zero byte after each path and each content keeps the fields apart. Without it, a file "a"
// holding "bc" and a file "ab" holding "c" would feed the same bytes to the digest. The map's
// order is part of the result, so the same files give the same value on every call.
std::string fingerprint(const std::map<std::string, std::string>& files) {
    sys::digest::Sha256 digest;
    for (const auto& [path, content] : files) {
        digest.update(path);
        digest.update(std::string_view{"\0", 1});
        digest.update(content);
        digest.update(std::string_view{"\0", 1});
    }
    return digest.hex_digest();
}

// Collects and hashes just as a test run does, so a value equal to a result's
// workspace_fingerprint means the collected files are the same as those tested.
std::string workspace_fingerprint() { return fingerprint(workspace_files(session::workspace_dir())); }

// A variable must be on the allowed list and also hold no secret part. PATH is not on that list,
// so a caller that needs one adds its own, as run_local does.
sys::process::Environment scrubbed_env() {
    sys::process::Environment out;
    for (auto& [name, value] : sys::process::own_environment())
        if (allowed(name) && !holds_secret_part(name)) out.emplace_back(std::move(name), std::move(value));
    return out;
}

}  // namespace quorin::execution
