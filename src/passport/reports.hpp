#pragma once

#include "core/json.hpp"
#include "sys/http.hpp"

#include <string>
#include <string_view>
#include <vector>

// The reports of the candidate's passport projects: loading, questions, notes and
// version comparison on the platform.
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

}  // namespace quorin::reports
