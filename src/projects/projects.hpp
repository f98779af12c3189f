#pragma once

#include "core/json.hpp"
#include "service/platform.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The candidate's linked project folders: the store "projects/links.json" in the
// application-data folder, the lookups and views of a link, and the link commands.
namespace quorin::projects {

// --- records ---------------------------------------------------------------------

struct UploadRecord {
    std::string digest;
    std::string content_hash;
    std::string project_id;
    std::optional<std::string> receipt_id;
    bool reused_existing_version = false;
    std::string at;
    std::uint64_t file_count = 0;
    json::Value git;
};

struct PendingUpload {
    std::string digest;
    std::string started_at;
    std::string stage;  // "preview", "save" or "previewed"
    std::optional<std::string> error;
};

struct CheckRecord {
    std::string at;
    std::string digest;
    std::uint64_t added = 0;
    std::uint64_t changed = 0;
    std::uint64_t removed = 0;
};

struct ProjectLink {
    std::string id;
    std::string base;
    std::optional<std::string> account;
    std::string folder;
    std::string name;
    std::string linked_at;
    std::optional<std::string> project_key;
    std::vector<std::string> exclusions;
    std::optional<UploadRecord> last_upload;
    std::vector<UploadRecord> history;
    std::optional<PendingUpload> pending;
    std::optional<CheckRecord> last_check;
};

struct LinkStore {
    std::uint32_t version = 1;
    std::vector<ProjectLink> links;
};

// What the interface is shown of a link: the link, then its folder's state.
struct ProjectLinkView {
    ProjectLink link;
    bool folder_exists = false;
    std::string root_name;
    std::optional<std::string> remote;
    bool has_baseline = false;
};

json::Ordered to_json(const UploadRecord& record);
json::Ordered to_json(const PendingUpload& record);
json::Ordered to_json(const CheckRecord& record);
json::Ordered to_json(const ProjectLink& link);
json::Ordered to_json(const LinkStore& store);
json::Ordered to_json(const ProjectLinkView& view);

// The check record as the interface sends it; throws json::ReadError naming the field.
CheckRecord read_check(const json::Value& value);

// A whole store file; throws json::ReadError for anything that is not one.
LinkStore read_store(std::string_view text);

// --- the store -------------------------------------------------------------------

// {app data}/projects/links.json. Throws AppError NoSession before start-up set the folder.
std::filesystem::path store_path();

// The store as it is on disk: a missing or unreadable file reads as an empty store.
// Takes no lock. Throws AppError Io for a file that exists but cannot be read.
LinkStore load_store();

// Replaces links.json whole. Callers that change the store hold the store lock, which
// with_store and set_pending take for them.
void save_store(const LinkStore& store);

// One load, change and save under the store lock, version set to 1. A file that does
// not read as a store is moved aside first, so the links it still holds are never
// written over. A change that throws saves nothing. Nothing else is locked meanwhile:
// take what `change` needs before.
void with_store(const std::function<void(LinkStore&)>& change);

// Stores `pending` (none clears it) in the first link with that id; no such link is no error.
void set_pending(const std::string& link_id, const std::optional<PendingUpload>& pending);

// --- helpers ---------------------------------------------------------------------

// The canonical link id; anything else is NotFound "connected project".
std::string valid_link_id(std::string_view text);

// "collections" in the application-data folder, where the per-link baselines are kept.
// Not created here. Throws AppError NoSession when the application-data folder is not set.
std::filesystem::path collections_dir();
// collections/{id}/uploaded.json; touches nothing.
std::filesystem::path baseline_path(const std::string& link_id);

// Lower-cased, runs of characters other than a-z, 0-9, ".", "_" and "-" made one "-",
// "-" and "." trimmed from both ends, at most 80 characters; none below 2.
std::optional<std::string> upload_slug(std::string_view name);

// The current UTC time with exactly three fraction digits and "Z".
std::string now();

// Whether a link is shown on the platform `base` to the user `account` (none signed out).
bool is_visible(const ProjectLink& link, const std::string& base, const std::optional<std::string>& account);

// The visible link with that id, read without the lock. Throws NotFound "connected project".
ProjectLink link(std::string_view link_id);

// The link's folder, checked and canonical. Throws NotFound "the project folder ({})".
std::filesystem::path link_root(const ProjectLink& link);

// The link with its folder's state now; never fails.
ProjectLinkView view(ProjectLink link);

// --- the link commands -----------------------------------------------------------

std::vector<ProjectLinkView> projects_links();
ProjectLinkView projects_connect(std::string_view folder, std::string_view name);
ProjectLinkView projects_rename(std::string_view link_id, std::string_view name);
ProjectLinkView projects_set_exclusions(std::string_view link_id, const std::vector<std::string>& exclusions);
void projects_unlink(std::string_view link_id);
void projects_clear_pending(std::string_view link_id);
// The baseline of the last saved upload, null when there is none or it is no JSON.
json::Value projects_baseline(std::string_view link_id);
void projects_save_check(std::string_view link_id, const CheckRecord& check);
// `with`: "folder" (the file manager), "vscode" or "cursor".
void projects_open_folder(std::string_view link_id, std::string_view with);
void projects_open_web(std::string_view target, const std::optional<std::string>& project_id);

// --- the collector's commands (blocking: run them off the window's thread) ----------

// Finds the editor's launcher `program` on PATH and starts it with `arguments`, not
// waited for. Throws AppError NotFound when it is not there, Io when it cannot start.
void start_editor(const std::string& program, const std::vector<std::string>& arguments);

// Shows the folder dialog titled `title` and blocks until the candidate answers: the
// chosen folder, none when cancelled. Throws AppError Execution when no dialog can be
// shown or the choice is no file-system path.
std::optional<std::filesystem::path> pick_folder(const std::string& title);

// The title of the folder dialog of projects_pick_folder.
inline constexpr const char* PICK_FOLDER_TITLE = "Choose a project folder";

// The chosen folder's display text, none when the candidate cancelled.
std::optional<std::string> projects_pick_folder();

// {"rootName", "files", "skipped", "attributePaths"} of the link's whole folder, as
// compact JSON text.
std::string collect_list(std::string_view link_id);

// The same for a checked folder (canonical, from link_root), under the exclude files of
// the git repository around it. Throws AppError.
std::string listing_view(const std::filesystem::path& root);

// The bytes of one file of the link's folder.
std::string collect_read(std::string_view link_id, std::string_view path);

// The most paths, and about the most bytes, one collect_read_many call answers for.
inline constexpr std::size_t READ_MANY_PATHS = 1'000;
inline constexpr std::size_t READ_MANY_BYTES = 16'777'216;

// What each entry of a collect_read_many answer holds.
enum class ReadMany : std::uint8_t { Bytes = 0, Refused = 1, Later = 2 };

// Several files of the link's folder in one answer: for each path in order, one byte of
// ReadMany, a 32-bit little-endian length and that many bytes (the file, the error body
// {"code", "message"} a single read would reject with, or nothing). Once READ_MANY_BYTES
// are read, the remaining paths are answered Later. Throws AppError.
std::string collect_read_many(std::string_view link_id, const std::vector<std::string>& paths);

// The git state record of the link's folder; only attribute paths named ".gitattributes"
// are read.
json::Value collect_git(std::string_view link_id, const std::vector<std::string>& selected,
                        const std::vector<std::string>& attribute_paths);

// --- the reviewed-file upload ------------------------------------------------------------

struct ManifestFile {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;
};

struct ManifestDigest {
    std::string value;
};

// The collection manifest as the upload reads it; every other key is the platform's.
struct ManifestHead {
    std::vector<ManifestFile> files;
    ManifestDigest digest;
    json::Value git;      // null when absent
    json::Value skipped;  // null when absent
    std::optional<std::uint64_t> skipped_total;
};

// Exactly one JSON object; throws json::ReadError naming what is wrong.
ManifestHead read_manifest(std::string_view text);

// The most a packed upload may hold.
inline constexpr std::uint64_t MAX_UPLOAD_ARCHIVE = 5'242'880;

// Reads every reviewed file again, proves it unchanged (size and SHA-256) and packs it
// into a ZIP archive, stopping as soon as the archive passes MAX_UPLOAD_ARCHIVE. Blocks
// on the disk; throws AppError.
std::string pack_reviewed(const std::filesystem::path& folder, const std::vector<ManifestFile>& files);

// The multipart/form-data body: the archive as the part "file", then the text parts in
// order, each closed by CRLF; names and values as given.
std::string multipart_body(std::string_view boundary, std::string_view archive,
                           const std::vector<std::pair<std::string, std::string>>& text_parts,
                           std::string_view file_name);

struct UploadOutcome {
    bool ok = false;
    std::uint16_t status = 0;
    std::optional<std::string> code;
    std::optional<std::string> error;
    std::optional<std::string> path;
    json::Value body;
};

json::Ordered to_json(const UploadOutcome& outcome);

inline constexpr std::chrono::milliseconds UPLOAD_TIMEOUT{180'000};

// Packs the reviewed files of a link and posts them with the manifest for a preview or
// a save ("save" exactly; anything else is a preview), keeping the link's pending mark,
// and after a saved answer its upload record and baseline. Blocks; throws AppError.
UploadOutcome projects_upload(std::string_view link_id, const std::string& name, const std::string& manifest,
                              const std::string& intent, const std::optional<std::string>& content_hash,
                              std::chrono::milliseconds limit = UPLOAD_TIMEOUT);

// --- the passport's project calls ---------------------------------------------------------

// GET `path` as the candidate; the answer's JSON. Blocks; throws AppError.
json::Value get_json(const std::string& path, std::string_view label);

// `method` `path` with a JSON body; {"ok", "status", "body"} after a success, {"ok",
// "status", "error", "current"} after a 4xx other than 401. Blocks; throws AppError.
json::Ordered send_json(platform::Method method, const std::string& path, std::string_view label,
                        const json::Ordered& body);

json::Value projects_server_list();
json::Value projects_imports();
json::Ordered projects_import_action(std::string_view job_id, const std::string& action);
json::Value projects_context(std::string_view project_id);
json::Ordered projects_save_contribution(std::string_view project_id, std::uint64_t expected_version,
                                         const json::Value& contribution);
json::Value projects_report_versions(std::string_view project_id);

}  // namespace quorin::projects
