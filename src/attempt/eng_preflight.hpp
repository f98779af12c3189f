#pragma once

#include "core/json.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Whether this computer is ready for an engineering task (runtime and test runner,
// folder access, disk space, the connection to Quorin), and opening the attempt in the
// candidate's own editor or on the website.
namespace quorin::eng_preflight {

enum class CheckStatus { Pass, Warn, Fail };

struct PreflightCheck {
    std::string id;
    std::string label;
    CheckStatus status = CheckStatus::Pass;
    std::string detail;
    std::optional<std::string> fix;
};

struct PreflightReport {
    std::string checked_at;
    std::vector<PreflightCheck> checks;
    bool ready = true;
};

json::Ordered to_json(const PreflightCheck& check);
json::Ordered to_json(const PreflightReport& report);

// --- runtime probes ---------------------------------------------------------------

// How long one probe may run before its process group is killed.
inline constexpr std::chrono::seconds PROBE_LIMIT{8};

struct Version {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    bool operator==(const Version&) const = default;
};

struct RequiredVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    bool operator==(const RequiredVersion&) const = default;
};

// A probe that ran to its end: whether it exited with 0, and its standard output
// followed by its standard error, invalid UTF-8 replaced.
struct ProbeResult {
    bool success = false;
    std::string output;
};

struct FoundRuntime {
    std::string candidate;
    std::filesystem::path path;
    Version version;
};

// The runtime that answered, or the notes collected on the way, in candidate order.
using RuntimeSearch = std::variant<FoundRuntime, std::vector<std::string>>;

// The checks "runtime" and, when the runtime could be examined, "test_runner". Never
// fails. Blocks for up to three probes.
std::vector<PreflightCheck> runtime_checks(std::string_view runtime, std::string_view runtime_label,
                                           std::string_view test_command);

// Probes each candidate found on the search path with "--version". Blocks.
RuntimeSearch find_runtime(const std::vector<std::string>& candidates);

// The program names to probe for a runtime, the one the test command starts with first.
std::vector<std::string> runtime_programs(std::string_view runtime, std::string_view test_command);

// The application's own search path (invalid UTF-8 replaced); empty when unset.
std::string path_var();

// Runs `program` with `arguments` for at most PROBE_LIMIT. None when it could not be
// started or did not finish in time (it is killed with its process group then). Blocks.
std::optional<ProbeResult> run_fixed(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// The first "major.minor[.patch]" in a program's output.
std::optional<Version> parse_version(std::string_view text);

// The version a label such as "Python 3.11+" asks for.
std::optional<RequiredVersion> required_version(std::string_view runtime_label);

std::string install_hint(std::string_view runtime, const std::optional<RequiredVersion>& required);

// --- the other checks -------------------------------------------------------------

// Whether files can be created, written, read back and removed in the task-folder
// root and, when there is one, in the project folder; creates the root when missing.
PreflightCheck folder_check(const std::filesystem::path& root, const std::optional<std::filesystem::path>& project);

// The free space on the drive that holds `path` (or its nearest existing ancestor).
PreflightCheck disk_check(const std::filesystem::path& path);

// The disk check for a free-space figure (none when it could not be read); `shown`
// is the folder named in the detail.
PreflightCheck disk_verdict(const std::string& shown, std::optional<std::uint64_t> free_bytes);

// "812 MB" below 1 GiB, else "12.4 GB".
std::string size_text(std::uint64_t bytes);

// One health request to the platform, without credentials, for at most 8 s; only its
// status line and headers are awaited. Blocks.
PreflightCheck network_check();

// --- the commands -----------------------------------------------------------------

PreflightReport eng_authored_preflight(std::string_view attempt_id, std::string_view runtime,
                                       std::string_view runtime_label, std::string_view test_command);

struct EditorAvailability {
    bool vscode = false;
    bool cursor = false;
};

json::Ordered to_json(const EditorAvailability& editors);

EditorAvailability eng_editors();

// Starts the editor's launcher on the project folder and returns at once; the editor
// outlives the call.
void eng_open_in_editor(std::string_view attempt_id, std::string_view editor);

void eng_open_web_attempt(std::string_view attempt_id);

}  // namespace quorin::eng_preflight
