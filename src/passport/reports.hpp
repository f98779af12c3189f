#pragma once

#include "core/json.hpp"
#include "sys/http.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The reports of the candidate's passport projects: loading, questions, notes and
// version comparison on the platform, the project's copy on this computer, the check of
// cited evidence against it, and opening cited files and report pages.
namespace quorin::reports {

// A canonical UUID: exactly 36 bytes, "-" at 8, 13, 18 and 23, ASCII hexadecimal digits
// elsewhere, nothing trimmed. Answers it with its letters lower-cased; throws AppError
// NotFound "that report" otherwise (callers with another subject replace the text).
std::string valid_uuid(std::string_view text);

// "ev_" and 16 lower-case hexadecimal digits, answered unchanged; throws AppError
// NotFound "that finding" otherwise.
std::string valid_finding_id(std::string_view text);

// One earlier turn of the question conversation.
struct AskTurn {
    std::string role;
    std::string content;
};

// Throws json::ReadError for anything but an object with both texts; with the document
// the turn was parsed from, a key given twice is refused too.
AskTurn read_turn(const json::Value& value, const json::Document* document = nullptr);
json::Value to_json(const AskTurn& turn);

// The at most six latest "user" and "assistant" turns, oldest first.
std::vector<AskTurn> kept_history(const std::vector<AskTurn>& history);

// Sends a prepared request and answers its body as JSON: a 404 is NotFound "this report
// in your Passport", other failures as the platform client maps them with `label`.
// Blocks; throws AppError.
json::Value send(const sys::http::Request& request, std::string_view label);

// The commands; each checks the sign-in first, then its ids and texts, then asks the
// platform. They block and throw AppError.
json::Value report_project(const std::string& project_id);
json::Value report_ask(const std::string& project_id, const std::string& question, const std::vector<AskTurn>& history);
json::Value report_add_note(const std::string& project_id, const std::string& repo, const std::string& finding_id,
                            const std::string& kind, const std::string& reason, const std::string& proposed);
json::Value report_withdraw_note(const std::string& note_id);
json::Value report_compare(const std::string& project_id, const std::string& other_id);

// --- the project's copy on this computer ---------------------------------------------

inline constexpr const char* PICK_FOLDER_TITLE = "Choose your copy of this project";

enum class FolderSource { Connected, Chosen };

// The folder as stored (a linked project's folder, or the candidate's choice), and
// whether it still passes the project-folder check.
struct LocalFolder {
    std::string folder;
    FolderSource source = FolderSource::Chosen;
    bool exists = false;
};

json::Ordered to_json(const LocalFolder& folder);

// "{base}|{user id or empty}|{checked project id}".
std::string folder_key(const std::string& checked_project_id);
// {app data}/reports/report_folders.json. Throws AppError NoSession before start-up.
std::filesystem::path folders_path();
// The stored choices; a missing or damaged file reads as none.
std::map<std::string, std::string> load_folders(const std::filesystem::path& path);

// A linked project whose uploads produced this project, else the stored choice, else
// none. Throws AppError only for a malformed id.
std::optional<LocalFolder> local_folder(const std::string& project_id);
// Shows the folder picker (blocks until the candidate answers) and stores the choice.
std::optional<LocalFolder> report_pick_folder(const std::string& project_id);
// Drops the stored choice and answers what applies now.
std::optional<LocalFolder> report_forget_folder(const std::string& project_id);

// --- cited evidence ------------------------------------------------------------------

// The cited path inside the project's copy, never escaping it; none without a copy.
// Throws AppError: PathEscape for a refused path, NotFound for a copy that is gone.
std::optional<std::filesystem::path> linked_file(const std::string& project_id, std::string_view cited_path);

enum class LocalState { NoFolder, MissingFile, SameSnapshot, LinesMatch, OlderSnapshot };

struct LocalCheck {
    LocalState state = LocalState::NoFolder;
    std::string detail;
    std::optional<std::string> local_lines_sha256;
    std::optional<bool> file_matches_snapshot;
};

json::Ordered to_json(const LocalCheck& check);

// SHA-256 of lines start..end (from 1, inclusive) joined with "\n", each without one
// trailing "\r"; none for a range the text does not hold.
std::optional<std::string> lines_sha256(std::string_view text, std::uint64_t start, std::uint64_t end);
// git's SHA-1 blob id of the bytes.
std::string git_blob_sha(std::string_view bytes);
LocalCheck classify(std::string_view bytes, std::uint64_t start, std::uint64_t end, std::string_view cited_sha256,
                    const std::optional<std::string>& file_blob_sha);

LocalCheck report_check_local(const std::string& project_id, const std::string& path, std::uint64_t start_line,
                              std::uint64_t end_line, const std::string& cited_sha256,
                              const std::optional<std::string>& file_blob_sha);

// --- editor and web pages ------------------------------------------------------------

// `editor` "vscode" or "cursor"; starts its launcher on the cited file at `line` (0 as 1)
// without waiting for it.
void report_open_in_editor(const std::string& project_id, const std::string& editor, const std::string& path,
                           std::uint64_t line);
// "profile_preview", or "project" / "attempt" with an id.
void report_open_web(const std::string& target, const std::optional<std::string>& id);

}  // namespace quorin::reports
