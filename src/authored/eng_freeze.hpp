#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The frozen submission of one attempt: the record "intent.json" in its submission folder.
namespace quorin::eng_freeze {

// One file with its size and hash.
struct FrozenFile {
    std::string path;
    std::uint64_t bytes = 0;
    std::string sha256;
};

// Delivery state; "accepted" is the only one that counts as delivered.
enum class FrozenState { Frozen, Interrupted, Rejected, Accepted };

const char* state_text(FrozenState state);

struct FrozenSubmission {
    std::string client_submission_id;
    std::string attempt_id;
    std::string frozen_at;
    std::string archive_sha256;
    std::uint64_t archive_bytes = 0;
    std::string root;
    std::vector<FrozenFile> files;
    std::map<std::string, std::string> handoff;
    std::string ai_use;
    FrozenState state = FrozenState::Frozen;
    std::uint32_t send_attempts = 0;
    std::optional<std::string> last_attempt_at;
    std::optional<std::string> last_error;
    std::optional<json::Value> receipt;
    std::optional<bool> receipt_matches;
};

inline constexpr const char* RECORD_FILE = "intent.json";
inline constexpr const char* DAMAGED = "the submission record on this computer is damaged";

json::Ordered to_json(const FrozenFile& file);
// All fifteen keys in their order, absent optional values as null.
json::Ordered to_json(const FrozenSubmission& record);

FrozenFile read_file_record(const json::Object& object);
// Reads the record's text; throws json::ReadError when it is not a readable record.
FrozenSubmission parse(std::string_view text);

// Reads "intent.json" in `folder`. None when it does not exist; AppError Io for any other
// read failure (invalid UTF-8 included); AppError Integrity DAMAGED when it is unreadable.
std::optional<FrozenSubmission> load(const std::filesystem::path& folder);

}  // namespace quorin::eng_freeze
