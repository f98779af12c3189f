#pragma once

#include "eng/eng_records.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// Engineering tasks: the per-attempt state folder, the local record of an attempt and
// the helpers every task feature shares.
namespace quorin::eng {

// Fixes, each only while unset, the root of task project folders ("Quorin" in
// Documents, else "eng-workspaces" in the application-data folder) and the state
// folder ("eng" in the application-data folder).
void init(const std::filesystem::path& app_data, const std::optional<std::filesystem::path>& documents);

// The per-attempt state folder; none before init.
std::optional<std::filesystem::path> state_dir();
// The root of task project folders; none before init.
std::optional<std::filesystem::path> workspaces();

// The state file of a checked attempt id with the given extension ("json",
// "drafts.json", ...). Throws AppError NoSession before init.
std::filesystem::path state_file(std::string_view attempt_id, std::string_view extension);

// Writes a whole file so that the target holds either its old or its complete new
// content: a temporary file with a unique name beside it, flushed to disk, then renamed
// over it. Throws AppError Io.
void write_durable(const std::filesystem::path& path, std::string_view bytes);

// The current UTC time as RFC 3339 with "+00:00" and the shortest exact fraction.
std::string now_iso();

// The canonical UUID check: trimmed of white space, 36 characters, "-" at 8, 13, 18 and
// 23, hexadecimal digits elsewhere; answered in lower case. Throws AppError
// NotFound("engineering task").
std::string valid_attempt_id(std::string_view text);

// WORKSPACES / "engineering-" + the first 8 characters of the id / root. Throws
// Integrity when the root is not a safe folder name, NoSession before init.
std::filesystem::path planned_project_dir(std::string_view attempt_id, std::string_view starter_root);

// The project folder of a loaded record: the planned folder of its own id and root,
// which must be the folder the record names (else PathEscape).
std::filesystem::path local_project_dir(const EngLocalState& record);

// The attempt's local record, or none when there is none or it cannot be read as one
// (a record naming another attempt counts as damaged). Throws Io for a file that exists
// but cannot be read as text.
std::optional<EngLocalState> load_local(const std::string& attempt_id);

// load_local, with none refused as NotFound.
EngLocalState require_local(const std::string& attempt_id);

// Replaces the record of its own attempt whole, under that attempt's record lock.
void save_local(const EngLocalState& record);

// Loads the attempt's record afresh under its record lock, lets `change` set the
// fields it owns and saves it, so that changes made meanwhile by others are kept.
// Answers the saved record, or none (and writes nothing) when there is no record.
std::optional<EngLocalState> update_local(const std::string& attempt_id,
                                          const std::function<void(EngLocalState&)>& change);

// Serialises the preparations of one attempt's project folder. Held for the whole
// preparation, download included.
std::unique_lock<std::mutex> lock_preparation(const std::string& attempt_id);

// The record's starter files as path → hash, paths in byte order; a later entry for
// one path wins.
std::map<std::string, std::string> starter_map(const EngLocalState& record);

// The attempt detail of a view: the planned project folder and the local record.
EngAttemptDetail detail(EngView view);

// Shows the attempt's project folder in the file manager (eng_open_workspace).
void open_workspace(std::string_view attempt_id);

}  // namespace quorin::eng
