/*
 * Checks whether this computer can run a task's project, and opens the project in an editor or on
 * the web. eng_authored_preflight validates its input, starts the network check beside the runtime
 * probes, then tests the folders and the disk and joins the results in a fixed order. Each check
 * turns its own failures into a PreflightCheck with a status and a hint, so one bad result does
 * not hide the others. Only a Fail makes the report not ready; runtime trouble is at most a Warn.
 * Outside programs are run through run_fixed with a time limit.
 */
#include "attempt/eng_preflight.hpp"

#include "core/config.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "eng/eng.hpp"
#include "service/platform.hpp"
#include "session/session.hpp"
#include "sys/fs.hpp"
#include "sys/http.hpp"
#include "sys/opener.hpp"
#include "sys/process.hpp"
#include "sys/random.hpp"
#include "sys/time.hpp"
#include "sys/url.hpp"
#include "sys/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <future>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace quorin::eng_preflight {

namespace {

namespace stdfs = std::filesystem;
using error::AppError;
using error::Kind;

// Where the install hints send the candidate.
constexpr const char* NODE_DOWNLOADS = "https://nodejs.org/en/download";
constexpr const char* PYTHON_DOWNLOADS = "https://www.python.org/downloads/";

// Both limits are in characters, not bytes, and are inclusive: a label of exactly 200 characters
// is accepted.
constexpr std::size_t MAX_LABEL_CHARS = 200;
constexpr std::size_t MAX_TEST_COMMAND_CHARS = 400;
constexpr std::chrono::milliseconds HEALTH_LIMIT{8'000};

constexpr std::uint64_t MIB = 1'048'576;
constexpr std::uint64_t GIB = 1'073'741'824;
// 500 times MIB, so size_text shows this bound as "500 MB".
constexpr std::uint64_t DISK_FAIL_BELOW = 524'288'000;
constexpr std::uint64_t DISK_WARN_BELOW = 2 * GIB;

const char* label_of(std::string_view id) {
    if (id == "runtime") return "Runtime";
    if (id == "test_runner") return "Test runner";
    if (id == "folder") return "Folder access";
    if (id == "disk") return "Free disk space";
    // Also the answer for an id not listed above, so a new check needs its own line here or it
    // appears as the connection.
    return "Connection to Quorin";
}

PreflightCheck check(std::string id, CheckStatus status, std::string detail, std::optional<std::string> fix = {}) {
    // Taken before `id` is moved into the result; the braces are evaluated left to right, so
    // reading `id` there for the label would see a moved-from string.
    auto label = label_of(id);
    return PreflightCheck{std::move(id), label, status, std::move(detail), std::move(fix)};
}

const char* status_text(CheckStatus status) {
    switch (status) {
    case CheckStatus::Pass: return "pass";
    case CheckStatus::Warn: return "warn";
    case CheckStatus::Fail: return "fail";
    }
    // Reached only by a value outside the enumerators; it is reported as the worst status instead
    // of passing unnoticed.
    return "fail";
}

// Compares plain characters, so the result does not depend on the locale, and bytes above 127 are
// no problem as they would be for std::isspace with a negative char.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Splits on runs of white space and yields no empty words: "  python3  -m pytest " gives
// "python3", "-m" and "pytest". Quotes have no special meaning here.
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_space(text[at])) ++at;
        const auto start = at;
        while (at < text.size() && !is_space(text[at])) ++at;
        if (at > start) out.emplace_back(text.substr(start, at - start));
    }
    return out;
}

std::string first_word(std::string_view text) {
    auto words = words_of(text);
    return words.empty() ? std::string{} : std::move(words.front());
}

// The whole text must be a number that fits. "20" gives 20, while "20a", "-1", an empty text and
// 4294967296 give none.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    std::uint32_t value = 0;
    if (text.empty()) return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "pytest", "tests.run": names Python can import, so that `import {}` runs nothing else.
bool is_dotted_identifier(std::string_view text) {
    // True at the beginning and again after a dot, where a digit or another dot is refused. Ending
    // in this state means the text was empty or ended with a dot: "a.b2" is accepted, "a..b", "a."
    // and "2a" are not.
    bool at_start = true;
    for (const char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (c == '.') {
            if (at_start) return false;
            at_start = true;
        } else if (letter || (!at_start && is_digit(c))) {
            at_start = false;
        } else {
            return false;
        }
    }
    return !at_start;
}

// The module the task's tests need: the one a Python command runs with "-m", else the
// runtime's own test runner.
std::string test_module(std::string_view runtime, std::string_view test_command,
                        const std::vector<std::string>& candidates) {
    if (runtime == "node") return "node:test";
    // "python3 -m pytest -q" gives "pytest". "pytest -q" does not start with a candidate program
    // and "python3 run.py" has too few words, so both fall back to "unittest".
    const auto words = words_of(test_command);
    if (words.size() >= 3 && std::find(candidates.begin(), candidates.end(), words[0]) != candidates.end() &&
        words[1] == "-m" && is_dotted_identifier(words[2]))
        return words[2];
    return "unittest";
}

std::string version_text(const Version& v) { return fmt::format("{}.{}.{}", v.major, v.minor, v.patch); }

// The system's text of a failed step, and whether it was a refused permission.
struct Failure {
    std::string text;
    // Kept apart from the text because folder_check chooses its hint by it, and the system's
    // wording is no basis for that.
    bool permission = false;
};

Failure failure_of(std::error_code code) { return Failure{code.message(), code == std::errc::permission_denied}; }
// Has to be called straight after the failing call, before another one can overwrite errno.
Failure failure_of_errno() { return failure_of(std::error_code{errno, std::generic_category()}); }

// Creates the folder, then writes, flushes, reads back and removes a probe file in it.
std::optional<Failure> probe_folder(const stdfs::path& folder) {
    // Creating a folder that already exists is not an error, so a repeated check passes through
    // here unchanged.
    try {
        stdfs::create_directories(folder);
    } catch (const stdfs::filesystem_error& e) {
        return failure_of(e.code());
    }
    // A random name keeps the probe from overwriting a file of the project and keeps two checks
    // running at once apart.
    auto name = sys::random::uuid_v4();
    name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
    const auto probe = folder / (".quorin-write-check-" + name);
    // Deletes the probe on every return below, the failing ones included. It is declared before
    // the file is opened, so after a failed open the unlink finds nothing and its result is
    // ignored. It holds a reference, so `probe` must be declared before it.
    struct Remove {
        const stdfs::path& path;
        ~Remove() { ::unlink(path.c_str()); }
    } remove{probe};
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return failure_of_errno();
    std::optional<Failure> failed;
    // fsync makes the system write the data out now, so an error that would otherwise show up only
    // later is seen here.
    if (!sys::fs::write_all(fd, "ok") || ::fsync(fd) != 0) failed = failure_of_errno();
    // Closed even after a failed write, or the descriptor would leak; the first failure is the one
    // that is reported.
    if (::close(fd) != 0 && !failed) failed = failure_of_errno();
    if (failed) return failed;
    try {
        // A drive can accept a write and still return something else, so the content is compared
        // and not just the success of the calls.
        if (sys::fs::read_file(probe) != "ok") return Failure{"the test file read back differently"};
    } catch (const stdfs::filesystem_error& e) {
        return failure_of(e.code());
    }
    return std::nullopt;
}

}  // namespace

json::Ordered to_json(const PreflightCheck& c) {
    json::Ordered j;
    j["id"] = c.id;
    j["label"] = c.label;
    j["status"] = status_text(c.status);
    j["detail"] = c.detail;
    // Always present in the JSON: null when there is no hint, as in the passing checks.
    j["fix"] = json::or_null(c.fix);
    return j;
}

json::Ordered to_json(const PreflightReport& report) {
    json::Ordered checks = json::Ordered::array();
    for (const auto& c : report.checks) checks.push_back(to_json(c));
    json::Ordered j;
    j["checkedAt"] = report.checked_at;
    j["checks"] = std::move(checks);
    j["ready"] = report.ready;
    return j;
}

// --- runtime probes ---------------------------------------------------------------

std::vector<std::string> runtime_programs(std::string_view runtime, std::string_view test_command) {
    // Stays empty for a runtime other than "node" and "python", which runtime_checks takes as one
    // it cannot check.
    std::vector<std::string> programs;
    if (runtime == "node") programs = {"node"};
    else if (runtime == "python") programs = {"python3", "python"};
    const auto first = first_word(test_command);
    const auto it = std::find(programs.begin(), programs.end(), first);
    // Moves the program the command names to the front and keeps the order of the rest: "python -m
    // pytest" turns "python3", "python" into "python", "python3". It is then tried first, so the
    // version reported is that of the program the command will use.
    if (it != programs.end()) std::rotate(programs.begin(), it, it + 1);
    return programs;
}

std::string path_var() {
    const char* path = std::getenv("PATH");
    // An unset PATH becomes an empty text. Invalid bytes are replaced, so what goes to the program
    // lookup is valid UTF-8.
    return path ? sys::utf8::replace_invalid(path) : std::string{};
}

// None means the program could not be run or ran out of time; a program that ran and exited with
// an error still gives a result, with success false. find_runtime and runtime_checks treat both as
// failure.
std::optional<ProbeResult> run_fixed(const stdfs::path& program, const std::vector<std::string>& arguments) {
    sys::process::Command command;
    command.program = program;
    command.arguments = arguments;
    command.environment = sys::process::own_environment();
    command.time_limit = PROBE_LIMIT;
    sys::process::Result result;
    try {
        result = sys::process::run(command);
    } catch (const sys::process::Error&) {
        return std::nullopt;
    }
    if (result.timed_out) return std::nullopt;
    // Both streams are joined, so a version is found whichever of them it was printed to.
    return ProbeResult{result.exit_code == 0,
                       sys::utf8::replace_invalid(result.out) + sys::utf8::replace_invalid(result.err)};
}

// Tries each run of digits and dots until one has a major and a minor number. "Python 3.12.4"
// gives 3.12.4 and "v20.11.1" gives 20.11.1. In "build 7, 3.12" the lone 7 is passed over and the
// result is 3.12.0.
std::optional<Version> parse_version(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        if (!is_digit(text[at])) {
            ++at;
            continue;
        }
        const auto start = at;
        while (at < text.size() && (is_digit(text[at]) || text[at] == '.')) ++at;
        std::vector<std::string_view> pieces;
        const auto run = text.substr(start, at - start);
        // Cuts the run at its dots and drops empty pieces, so "3.12." gives "3" and "12". The step
        // past the end of the run is what finishes the loop.
        for (std::size_t from = 0; from <= run.size();) {
            const auto dot = std::min(run.find('.', from), run.size());
            if (dot > from) pieces.push_back(run.substr(from, dot - from));
            from = dot + 1;
        }
        // There is at least one piece, because the run began with a digit.
        const auto major = parse_u32(pieces[0]);
        const auto minor = pieces.size() > 1 ? parse_u32(pieces[1]) : std::nullopt;
        if (major && minor) {
            const auto patch = pieces.size() > 2 ? parse_u32(pieces[2]) : std::nullopt;
            // A patch number that is absent or too large counts as 0; it is only displayed, never
            // compared.
            return Version{*major, *minor, patch.value_or(0)};
        }
    }
    return std::nullopt;
}

std::optional<RequiredVersion> required_version(std::string_view label) {
    const auto plus = label.find('+');
    if (plus == std::string_view::npos) return std::nullopt;
    // The last word before the plus is the number, so a name with dots in front of it, like
    // "Node.js", is not taken for a version.
    const auto words = words_of(label.substr(0, plus));
    if (words.empty()) return std::nullopt;
    const std::string_view word = words.back();
    const auto dot = word.find('.');
    const auto major = parse_u32(word.substr(0, dot));
    if (!major) return std::nullopt;
    if (dot == std::string_view::npos) return RequiredVersion{*major, 0};
    const auto rest = word.substr(dot + 1);
    // Stops at a second dot: "3.11.4+" asks for 3.11, as only major and minor are compared.
    const auto minor = parse_u32(rest.substr(0, rest.find('.')));
    if (!minor) return std::nullopt;
    return RequiredVersion{*major, *minor};
}

std::string install_hint(std::string_view runtime, const std::optional<RequiredVersion>& required) {
    // Starts with a space and is empty without a requirement, so both sentences below read
    // correctly either way.
    const auto version = required ? fmt::format(" {}.{} or newer", required->major, required->minor) : std::string{};
    if (runtime == "node")
        return fmt::format("Install Node.js{} from {} (the LTS installer), then reopen Quorin so it sees the new PATH.",
                           version, NODE_DOWNLOADS);
    return fmt::format("Install Python{} from {} or your package manager, then reopen Quorin.", version,
                       PYTHON_DOWNLOADS);
}

// Answers the first candidate that runs and reports a version, or else the notes on those that
// were found but did not work. Empty notes mean that no candidate could be probed to a failure
// worth mentioning, for instance because none is on PATH.
RuntimeSearch find_runtime(const std::vector<std::string>& candidates) {
    const auto search_path = path_var();
    std::vector<std::string> notes;
    for (const auto& candidate : candidates) {
        const auto path = session::resolve_program_in(candidate, search_path);
        if (!path) continue;
        const auto shown = sys::fs::display_path(*path);
        const auto probe = run_fixed(*path, {"--version"});
        if (probe && probe->success) {
            if (const auto version = parse_version(probe->output))
                return FoundRuntime{candidate, *path, *version};
            continue;
        }
        // The path tells the two cases apart: one containing "WindowsApps" is the store's
        // placeholder, which needs a different explanation from a broken installation.
        notes.push_back(shown.find("WindowsApps") != std::string::npos
                            ? fmt::format("`{}` is the Microsoft Store shortcut, not an installed interpreter.", candidate)
                            : fmt::format("`{}` was found but did not report a version.", candidate));
    }
    return notes;
}

// Gives the runtime check followed by the test runner check, or the runtime check alone when the
// runtime is unknown. Nothing here is worse than Warn, since the tests can also run on the remote
// test runner, so these checks cannot make the report not ready.
std::vector<PreflightCheck> runtime_checks(std::string_view runtime, std::string_view runtime_label,
                                           std::string_view test_command) {
    const bool node = runtime == "node";
    const std::string display = node ? "Node.js" : "Python";
    const auto required = required_version(runtime_label);
    const auto candidates = runtime_programs(runtime, test_command);
    if (candidates.empty())
        return {check("runtime", CheckStatus::Warn,
                      fmt::format("This app cannot check the \"{}\" environment.", runtime_label),
                      "Follow the setup steps for the task; the public tests still run on Quorin's test runner.")};

    const auto hint = install_hint(runtime, required);
    const auto search = find_runtime(candidates);
    if (const auto* notes = std::get_if<std::vector<std::string>>(&search)) {
        auto detail = fmt::format("{} was not found on this computer.", display);
        for (const auto& note : *notes) detail += " " + note;
        // Without a runtime there is nothing to load a test module with, so the second check is
        // answered at once with the same hint.
        return {check("runtime", CheckStatus::Warn, std::move(detail), hint),
                check("test_runner", CheckStatus::Warn,
                      "Cannot run the tests on this computer until the runtime is installed. The Public tests tab "
                      "still runs them on Quorin's test runner.",
                      hint)};
    }

    const auto& found = std::get<FoundRuntime>(search);
    const auto& v = found.version;
    const auto first = first_word(test_command);
    std::vector<PreflightCheck> checks;
    // Pairs compare major first and then minor as numbers, so 3.9 is below 3.11 although it would
    // sort after it as text. The patch number plays no part. An old version is reported before a
    // wrong program name, because only one runtime check is added.
    if (required && std::pair{v.major, v.minor} < std::pair{required->major, required->minor}) {
        checks.push_back(check("runtime", CheckStatus::Warn,
                               fmt::format("{} {} is installed; this task needs {}.", display, version_text(v),
                                           runtime_label),
                               hint));
    } else if (first != found.candidate && std::find(candidates.begin(), candidates.end(), first) != candidates.end()) {
        // The command asks for one candidate but another one answered: with "python -m pytest" and
        // only `python3` working, the hint is to type `python3` instead. A command that starts
        // with something else, such as "pytest", does not come here.
        checks.push_back(check("runtime", CheckStatus::Warn,
                               fmt::format("{} {} is installed as `{}`, but the task's commands use `{}`, which is "
                                           "not available here.",
                                           display, version_text(v), found.candidate, first),
                               fmt::format("Type `{}` wherever the task's commands say `{}`.", found.candidate, first)));
    } else {
        checks.push_back(check("runtime", CheckStatus::Pass,
                               fmt::format("{} {} (`{}`)", display, version_text(v), found.candidate)));
    }

    // For Python this is "unittest" or a name that passed is_dotted_identifier, which is why it
    // can be appended to "import " below without adding further code.
    const auto module = test_module(runtime, test_command, candidates);
    // Loads the module with the very program found above, so a module installed for a different
    // interpreter does not count.
    const auto probe = node ? run_fixed(found.path, {"-e", "require('node:test')"})
                            : run_fixed(found.path, {"-c", "import " + module});
    // A probe that timed out or did not start is handled like one that failed.
    if (probe && probe->success)
        checks.push_back(check("test_runner", CheckStatus::Pass,
                               fmt::format("{} is available, so `{}` can run here.", module, test_command)));
    else
        checks.push_back(check("test_runner", CheckStatus::Warn,
                               fmt::format("{} could not load {}, so the tests cannot run on this computer.", display,
                                           module),
                               hint));
    return checks;
}

// --- the other checks -------------------------------------------------------------

PreflightCheck folder_check(const stdfs::path& root, const std::optional<stdfs::path>& project) {
    // The root is tested first, and the first folder that fails ends the check, so the message
    // names a single folder. Testing has an effect: probe_folder creates the root if it does not
    // exist yet.
    std::vector<stdfs::path> folders{root};
    if (project) folders.push_back(*project);
    for (const auto& folder : folders) {
        const auto failed = probe_folder(folder);
        if (!failed) continue;
        return check("folder", CheckStatus::Fail,
                     fmt::format("Quorin cannot write to {}: {}", sys::fs::display_path(folder), failed->text),
                     failed->permission
                         ? "Your account cannot write to this folder. Check its permissions, or ask your administrator "
                           "to allow it."
                         : "Make sure the drive is connected and has space, and that the folder is not read-only. If "
                           "Documents is synced by a cloud service, check that it is running.");
    }
    return check("folder", CheckStatus::Pass,
                 fmt::format("Quorin can create and change files in {}", sys::fs::display_path(root)));
}

std::string size_text(std::uint64_t bytes) {
    // Units are powers of 1024: 524,288,000 bytes become "500 MB" and 1,610,612,736 become "1.5
    // GB".
    if (bytes < GIB) return fmt::format("{:.0f} MB", static_cast<double>(bytes) / MIB);
    return fmt::format("{:.1f} GB", static_cast<double>(bytes) / GIB);
}

PreflightCheck disk_verdict(const std::string& shown, std::optional<std::uint64_t> free_bytes) {
    // Not knowing the free space is only a Warn, because it does not show that space is short.
    if (!free_bytes)
        return check("disk", CheckStatus::Warn, "This app could not read the free space on that drive.",
                     "Make sure the drive has at least 2 GB free.");
    const auto detail = fmt::format("{} free on the drive that holds {}", size_text(*free_bytes), shown);
    if (*free_bytes >= DISK_WARN_BELOW) return check("disk", CheckStatus::Pass, detail);
    // Below 500 MB fails and anything from there up to just under 2 GB warns. Exactly 500 MB is a
    // Warn, and exactly 2 GB has already passed above.
    return check("disk", *free_bytes < DISK_FAIL_BELOW ? CheckStatus::Fail : CheckStatus::Warn, detail,
                 fmt::format("Free up space on that drive: at least {} for the project and anything you install for "
                             "it. Emptying the Recycle Bin or Downloads folder usually helps.",
                             size_text(DISK_WARN_BELOW)));
}

PreflightCheck disk_check(const stdfs::path& path) {
    // The system calls below stop reading at a NUL character and would measure a different,
    // shorter path.
    if (path.native().find('\0') != std::string::npos) return disk_verdict(sys::fs::display_path(path), std::nullopt);
    // Climbs to the nearest folder that exists, since statvfs needs one. If only "/home/a" exists,
    // "/home/a/work/tasks" is measured there, on the drive where it would be created.
    auto measured = path;
    for (;;) {
        struct ::stat st{};
        if (::stat(measured.c_str(), &st) == 0) break;
        // The root is its own parent and a bare relative name has none, so without this test the
        // loop would not end. Going back to the original path lets statvfs fail, and the space is
        // then reported as unknown.
        if (!measured.has_parent_path() || measured.parent_path() == measured) {
            measured = path;
            break;
        }
        measured = measured.parent_path();
    }
    std::optional<std::uint64_t> free_bytes;
    struct ::statvfs fs{};
    // f_bavail counts the blocks an ordinary user may still fill, in units of f_frsize. Both are
    // widened before multiplying, so the product cannot overflow a narrower type.
    if (::statvfs(measured.c_str(), &fs) == 0)
        free_bytes = static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
    // The message shows the folder that was asked about, not the parent that was measured.
    return disk_verdict(sys::fs::display_path(path), free_bytes);
}

PreflightCheck network_check() {
    const auto base = config::platform_base();
    const auto parsed = sys::url::parse(base);
    // Used in the messages only; without a readable host the whole base address is shown.
    const auto host = parsed && parsed->host && !parsed->host->empty() ? *parsed->host : base;

    sys::http::Request request;
    try {
        request.url = config::request_base() + "/api/health";
    } catch (const AppError& e) {
        // Caught here because this function may run on another thread, where an exception would
        // reappear at get() and end the whole preflight.
        return check("network", CheckStatus::Fail, fmt::format("Could not prepare the check: {}", e.text()));
    }
    request.timeout = HEALTH_LIMIT;
    request.user_agent = platform::USER_AGENT;
    const auto started = sys::time::steady();
    std::optional<long> status;
    std::chrono::milliseconds elapsed{0};
    // The body is never needed: the answer's status says whether Quorin is there.
    request.on_headers = [&](const sys::http::Response& head) {
        // Time and status are stored before the transfer is cut off, so the time reported is that
        // up to the headers.
        elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(sys::time::steady() - started);
        status = head.status;
        return false;
    };
    try {
        const auto response = sys::http::send(request);
        // Covers an answer for which the header callback was not called.
        if (!status) {
            elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(sys::time::steady() - started);
            status = response.status;
        }
    } catch (const sys::http::Error& e) {
        // An error after the status is known only concerns the rest of the transfer and does not
        // matter. Without a status, there was no answer at all.
        if (!status)
            return check("network", CheckStatus::Fail, fmt::format("Could not reach {}: {}", host, e.what()),
                         fmt::format("Check that this computer is online. If you use a VPN, proxy or company firewall, "
                                     "allow {}, then check again.",
                                     host));
    }
    // Only 500 to 599 fail. A 404 or 401 passes, because it still shows that the server can be
    // reached, which is all this check asks.
    if (*status >= 500 && *status <= 599)
        return check("network", CheckStatus::Fail, fmt::format("{} is reachable but answered HTTP {}", host, *status),
                     "Quorin is having a problem right now. Wait a minute and check again; nothing has started.");
    return check("network", CheckStatus::Pass, fmt::format("{} answered in {} ms", host, elapsed.count()));
}

// --- the commands -----------------------------------------------------------------

PreflightReport eng_authored_preflight(std::string_view attempt_id, std::string_view runtime,
                                       std::string_view runtime_label, std::string_view test_command) {
    const auto id = eng::valid_attempt_id(attempt_id);
    // Checked before anything is probed, as both texts are repeated in the messages and the
    // command decides which module is imported.
    if (text::char_count(runtime_label) > MAX_LABEL_CHARS || text::char_count(test_command) > MAX_TEST_COMMAND_CHARS)
        throw AppError{Kind::Execution, "unexpected environment description"};
    const auto root = eng::workspaces();
    if (!root) throw AppError{Kind::NoSession};
    std::optional<stdfs::path> project;
    // The project folder is optional: no local record, no folder on disk or an AppError leaves it
    // out, and folder_check then tests the root alone.
    if (const auto record = eng::load_local(id)) {
        try {
            auto folder = eng::local_project_dir(*record);
            std::error_code ec;
            if (stdfs::is_directory(folder, ec)) project = std::move(folder);
        } catch (const AppError&) {
        }
    }

    // The connection is checked while the runtime probes run.
    std::future<PreflightCheck> network;
    try {
        // The future of std::async waits in its destructor, so if the runtime checks throw,
        // leaving this function still waits for the request, which its own timeout limits.
        network = std::async(std::launch::async, network_check);
    } catch (const std::system_error&) {
        // If no thread can be started, the check is put off and runs on this thread inside get()
        // below; the report is the same but takes longer.
        network = std::async(std::launch::deferred, network_check);
    }
    PreflightReport report;
    report.checks = runtime_checks(runtime, runtime_label, test_command);
    auto connection = network.get();
    // The connection is appended last although it started first, so the order does not depend on
    // timing: runtime, test runner, folder, disk, network.
    report.checks.push_back(folder_check(*root, project));
    report.checks.push_back(disk_check(*root));
    report.checks.push_back(std::move(connection));
    // Warnings leave the report ready; a single Fail does not.
    report.ready = std::none_of(report.checks.begin(), report.checks.end(),
                                [](const PreflightCheck& c) { return c.status == CheckStatus::Fail; });
    report.checked_at = eng::now_iso();
    return report;
}

json::Ordered to_json(const EditorAvailability& editors) {
    json::Ordered j;
    j["vscode"] = editors.vscode;
    j["cursor"] = editors.cursor;
    return j;
}

EditorAvailability eng_editors() {
    // PATH is read once, so both lookups use the same value. Finding a launcher is enough here; it
    // is not started.
    const auto search_path = path_var();
    return EditorAvailability{session::resolve_program_in("code", search_path).has_value(),
                              session::resolve_program_in("cursor", search_path).has_value()};
}

void eng_open_in_editor(std::string_view attempt_id, std::string_view editor) {
    const auto id = eng::valid_attempt_id(attempt_id);
    std::string launcher;
    // The name given is only compared, and the program to start is one of two fixed words, so a
    // caller cannot have another program run.
    if (editor == "vscode") launcher = "code";
    else if (editor == "cursor") launcher = "cursor";
    else throw AppError{Kind::Execution, "unknown editor"};
    const auto record = eng::load_local(id);
    if (!record) throw AppError{Kind::NotFound, "the project folder for this task"};
    const auto folder = eng::local_project_dir(*record);
    std::error_code ec;
    // With an error code passed, a folder that cannot be examined answers false and is reported as
    // not found, like one that was deleted.
    if (!stdfs::is_directory(folder, ec)) throw AppError{Kind::NotFound, "the project folder for this task"};
    // Looked up again instead of relying on eng_editors, because PATH may have changed or that
    // command may not have been called.
    const auto program = session::resolve_program_in(launcher, path_var());
    if (!program)
        throw AppError{Kind::NotFound,
                       fmt::format("the `{}` command (install the editor's command-line launcher)", launcher)};
    try {
        // The folder goes to the launcher as one argument; no shell reads it.
        sys::process::start_detached(*program, {folder.string()});
    } catch (const sys::process::Error& e) {
        // Rethrown as AppError, the type this function uses for its other failures too.
        throw AppError{Kind::Io, fmt::format("could not open the editor: {}", e.what())};
    }
}

void eng_open_web_attempt(std::string_view attempt_id) {
    const auto id = eng::valid_attempt_id(attempt_id);
    // Trailing slashes go first, or the address would have two of them before "assess". The id was
    // validated above, before it becomes part of the address.
    auto base = config::platform_base();
    while (!base.empty() && base.back() == '/') base.pop_back();
    try {
        sys::opener::open_url(fmt::format("{}/assess/{}", base, id));
    } catch (const std::runtime_error& e) {
        throw AppError{Kind::Execution, fmt::format("could not open Quorin on the web: {}", e.what())};
    }
}

}  // namespace quorin::eng_preflight
