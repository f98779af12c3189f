#pragma once

#include "core/error.hpp"
#include "eng/eng_records.hpp"
#include "service/platform.hpp"
#include "sys/http.hpp"

#include <chrono>
#include <type_traits>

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

// Moves a state file that cannot be read as its record out of the way of the next save:
// to "<name>.damaged", else ".damaged.2" and on, never over one set aside before.
// Throws AppError Io.
void set_aside(const std::filesystem::path& path);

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
// Throws AppError Io (or NoSession before init).
void save_local(const EngLocalState& record);

// Loads the attempt's record afresh under its record lock, lets `change` set the
// fields it owns and saves it, so that changes made meanwhile by others are kept.
// Answers the saved record, or none (and writes nothing) when there is no record.
// Throws AppError Io.
std::optional<EngLocalState> update_local(const std::string& attempt_id,
                                          const std::function<void(EngLocalState&)>& change);

// Serialises the preparations of one attempt's project folder. Held for the whole
// preparation, download included.
std::unique_lock<std::mutex> lock_preparation(const std::string& attempt_id);

// Serialises the read-modify-writes of one of the attempt's state files other than its
// record ("outbox.json", say). Never to be held across a request.
std::unique_lock<std::mutex> lock_state_file(const std::string& attempt_id, std::string_view extension);

// The record's starter files as path → hash, paths in byte order; a later entry for
// one path wins.
std::map<std::string, std::string> starter_map(const EngLocalState& record);

// The attempt detail of a view: the planned project folder and the local record.
EngAttemptDetail detail(EngView view);

// Shows the attempt's project folder in the file manager (eng_open_workspace).
void open_workspace(std::string_view attempt_id);

// --- requests to the platform ------------------------------------------------------

// "/api/eng/attempts/{id}{rest}"; `id` must already have passed valid_attempt_id.
std::string attempt_path(const std::string& id, std::string_view rest = "");

// Platform "could not reach Quorin: {}" with the client's description (never the address).
error::AppError reach(const sys::http::Error& e);

// Platform "{label}: unexpected response ({description})".
error::AppError unexpected_response(std::string_view label, std::string_view description);

// One authorised exchange with the platform: sends, checks the status with `label` and
// answers the whole body. `limit` replaces the client's 60 s. Blocks; throws AppError.
std::string exchange(platform::Method method, const std::string& path, const json::Ordered* body,
                     std::string_view label, std::optional<std::chrono::seconds> limit = std::nullopt);

// An answer body read as record R, or as a free JSON value when R is json::Value.
template <typename R>
R decode_answer(const std::string& body, std::string_view label) {
    try {
        if constexpr (std::is_same_v<R, json::Value>)
            return json::parse_free(body);
        else
            return read_json<R>(body);
    } catch (const json::ReadError&) {
        throw unexpected_response(label, sys::http::DECODE_ERROR);
    }
}

// GET `path` (already holding its checked values) and read the answer as R.
template <typename R>
R get_json(const std::string& path, std::string_view label) {
    return decode_answer<R>(exchange(platform::Method::Get, path, nullptr, label), label);
}

// POST `body` as JSON to `path` within `seconds` and read the answer as R.
template <typename R>
R post_json(const std::string& path, const json::Ordered& body, std::string_view label, unsigned seconds) {
    return decode_answer<R>(exchange(platform::Method::Post, path, &body, label, std::chrono::seconds{seconds}), label);
}

// The attempt view (GET /api/eng/attempts/{id}, "load task").
EngView fetch_view(const std::string& attempt_id);

// --- the task commands -------------------------------------------------------------

EngAttemptDetail eng_open_attempt(std::string_view attempt_id);
EngAttemptDetail eng_start(std::string_view attempt_id);
EngAttemptDetail eng_record_consent(std::string_view attempt_id);
EngAttemptDetail eng_confirm_setup(std::string_view attempt_id, std::string_view code);
std::optional<std::string> eng_acknowledge_update(std::string_view attempt_id);
std::vector<EngMessage> eng_send_message(std::string_view attempt_id, std::string_view body);

EngTaskList eng_list_tasks();
EngRedeemOutcome eng_redeem_code(std::string_view code);
std::string eng_accept_invitation(std::string_view invitation_id);

// Downloads, checks and unpacks the starter into the attempt's project folder and
// stores the local record; a record whose folder exists is answered unchanged.
EngLocalState eng_prepare_workspace(std::string_view attempt_id);

EngDraftSave eng_save_draft(std::string_view attempt_id, const std::string& field, const std::string& body,
                            std::uint64_t base_revision);

std::optional<EngReport> eng_get_report(std::string_view attempt_id);

json::Value workroom_list();
json::Value workroom_open(std::string_view code);

}  // namespace quorin::eng
