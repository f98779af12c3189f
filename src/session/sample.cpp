/*
 * Runs a small JavaScript exercise with the Node.js found on the search path, inside one fixed
 * folder under the application data. The readiness check and the test run build their child
 * process through the same helper, so they share one time limit and one output cap. The check
 * reports a failing runtime or an unwritable folder as false flags, while the run reports them as
 * errors. A run writes its two files first and then starts the script from that folder.
 */
#include "session/sample.hpp"

#include "core/error.hpp"
#include "core/text.hpp"
#include "session/session.hpp"
#include "sys/fs.hpp"
#include "sys/process.hpp"
#include "sys/time.hpp"
#include "sys/utf8.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace quorin::sample {

namespace {

using error::AppError;
using error::Kind;

// The included text supplies the array's elements and sizeof gives the length, so no closing zero
// is needed; one would become part of the script.
constexpr char CHECKS_MJS[] = {
#include "session/checks_mjs.inc"
};

constexpr std::size_t MAX_CONTENT = 65'536;
// Set on standard output and standard error separately, not on their sum.
constexpr std::size_t KEPT_OUTPUT = 65'536;
// The timeout message in sample_run_tests() spells out the 10 seconds, so the two change together.
constexpr auto TIME_LIMIT = std::chrono::seconds(10);
constexpr const char* READINESS = "Quorin sample environment check";

// One run at a time: each writes the same two files that the other would load.
std::mutex g_run_mutex;

std::string own_path() {
    // getenv gives null for an unset variable, from which no string may be built. The empty text
    // used instead makes the program search find nothing.
    const char* path = std::getenv("PATH");
    return path ? path : "";
}

std::filesystem::path sample_folder() {
    const auto root = session::app_data();
    if (!root) throw AppError{Kind::NoSession};
    return *root / "sample-workspace";
}

sys::process::Command node_command(std::filesystem::path node, std::vector<std::string> arguments) {
    sys::process::Command command;
    command.program = std::move(node);
    command.arguments = std::move(arguments);
    command.time_limit = TIME_LIMIT;
    command.out = {KEPT_OUTPUT, sys::process::Keep::Exact};
    command.err = {KEPT_OUTPUT, sys::process::Keep::Exact};
    return command;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    try {
        sys::fs::write_durable(path, bytes, sys::fs::Flush::No);
    } catch (const std::filesystem::filesystem_error& e) {
        // Turned into an AppError, so a failed write reaches the caller of sample_run_tests() in
        // the same form as its other failures.
        throw AppError{Kind::Io, e.code().message()};
    }
}

}  // namespace

json::Ordered to_json(const Checks& checks) {
    json::Ordered out = json::Ordered::object();
    out["runtime"] = checks.runtime;
    out["storage"] = checks.storage;
    out["version"] = json::or_null(checks.version);
    return out;
}

json::Ordered to_json(const RunResult& result) {
    json::Ordered out = json::Ordered::object();
    out["duration_ms"] = result.duration_ms;
    out["exit_code"] = json::or_null(result.exit_code);
    out["stderr"] = result.stderr_text;
    out["stdout"] = result.stdout_text;
    return out;
}

std::string_view checks_script() { return {CHECKS_MJS, sizeof CHECKS_MJS}; }

Checks sample_checks() {
    Checks checks;
    if (const auto node = session::resolve_program_in("node", own_path())) {
        auto command = node_command(*node, {"--version"});
        // The version query gets the full environment, unlike the test run below, which is given a
        // short list.
        command.environment = sys::process::own_environment();
        try {
            const auto run = sys::process::run(command);
            // A runtime that does not answer within the limit counts as none.
            if (!run.timed_out) {
                checks.runtime = run.exit_code == 0;
                checks.version = std::string{text::trim(sys::utf8::replace_invalid(run.out))};
            }
        } catch (const sys::process::Error&) {
        }
    }
    // Outside the try, so an unset data folder leaves as NoSession instead of being reported as
    // failed storage.
    const auto folder = sample_folder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec) {
        try {
            sys::fs::write_durable(folder / "readiness.txt", READINESS, sys::fs::Flush::No);
            checks.storage = true;
        } catch (const std::filesystem::filesystem_error&) {
        }
    }
    return checks;
}

RunResult sample_run_tests(const std::string& content) {
    // Counts bytes, not characters: 65,536 pass and 65,537 are refused before anything is written.
    if (content.size() > MAX_CONTENT) throw AppError{Kind::Execution, "Sample file is too large"};
    const auto folder = sample_folder();
    // Held until the function returns, so a waiting call writes its files only after the earlier
    // script has ended.
    std::lock_guard guard{g_run_mutex};
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw AppError{Kind::Io, ec.message()};
    write_file(folder / "retry.mjs", content);
    write_file(folder / "checks.mjs", checks_script());

    const auto path = own_path();
    const auto started = sys::time::steady();
    const auto cannot_start = [](const std::string& why) {
        return AppError{Kind::Execution,
                        fmt::format("Could not start Node.js: {}. Install Node.js and retry the environment check.", why)};
    };
    const auto node = session::resolve_program_in("node", path);
    // The search sets no errno, so ENOENT supplies the reason text.
    if (!node) throw cannot_start(std::strerror(ENOENT));
    // The bare name is found through the working folder set next.
    auto command = node_command(*node, {"checks.mjs"});
    command.working_folder = folder;
    // Nothing of the program's own environment but the search path and the temporary folders.
    command.environment.emplace_back("PATH", path);
    for (const char* name : {"SystemRoot", "TEMP", "TMP"})
        if (const char* value = std::getenv(name)) command.environment.emplace_back(name, value);
    sys::process::Result run;
    try {
        run = sys::process::run(command);
    } catch (const sys::process::Error& e) {
        throw cannot_start(e.what());
    }
    // Thrown before the result is built, so output printed before the time limit is not returned.
    if (run.timed_out) throw AppError{Kind::Execution, "Sample test runner timed out after 10 seconds."};
    RunResult result;
    result.duration_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(sys::time::steady() - started).count());
    // A non-zero exit is an ordinary result, not an error: failing checks reach the caller with
    // their output.
    result.exit_code = run.exit_code;
    // The script can print any bytes, and invalid UTF-8 must be replaced before the text goes into
    // JSON.
    result.stderr_text = sys::utf8::replace_invalid(run.err);
    result.stdout_text = sys::utf8::replace_invalid(run.out);
    return result;
}

}  // namespace quorin::sample
