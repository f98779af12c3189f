// The authored task's website: its view and setup steps, the report, the team thread,
// and the terminal commands and public tests the platform runs on the files sent along.
#include "authored/eng_authored.hpp"

#include "core/error.hpp"
#include "core/text.hpp"
#include "eng/eng.hpp"

#include <array>
#include <algorithm>

namespace quorin::eng_authored {

namespace {

using error::AppError;
using error::Kind;

// The actions eng_authored_action accepts. Anything else is refused before a request is made, so a
// new step has to be added here as well.
constexpr std::array<std::string_view, 3> SETUP_STEPS = {"start", "environment_ready", "consent"};
// Shared limit for a team message and a terminal command. It is compared with text::char_count,
// not with the byte size, and both error texts spell it out as 4,000.
constexpr std::size_t MAX_INPUT_CHARS = 4'000;

// With `rest` left out the path ends in "/authored", the address of the work sample itself; with
// "/report" it ends in "/authored/report". `rest` must bring its own slash.
std::string authored_path(const std::string& id, std::string_view rest = "") {
    return eng::attempt_path(id, fmt::format("/authored{}", rest));
}

}  // namespace

// Returns a copy, because callers pass in a temporary answer that is gone after the call. A member
// that is present but null is returned as null; an answer that is no object, or lacks the member,
// throws.
json::Value member(const json::Value& answer, const char* name, std::string_view label) {
    if (answer.is_object()) {
        const auto it = answer.find(name);
        if (it != answer.end()) return *it;
    }
    throw AppError{Kind::Platform, fmt::format("{}: unexpected response (no {})", label, name)};
}

json::Value eng_authored_view(std::string_view attempt_id) {
    const auto id = eng::valid_attempt_id(attempt_id);
    constexpr const char* label = "load work sample";
    return member(eng::get_json<json::Value>(authored_path(id), label), "view", label);
}

// Answers the "view" member of the reply, the same one eng_authored_view loads, so the caller can
// show the new state without a second request.
json::Value eng_authored_action(std::string_view attempt_id, std::string_view action, bool continue_without_check) {
    const auto id = eng::valid_attempt_id(attempt_id);
    if (std::find(SETUP_STEPS.begin(), SETUP_STEPS.end(), action) == SETUP_STEPS.end())
        throw AppError{Kind::Execution, "unknown setup step"};
    json::Ordered body;
    body["action"] = std::string{action};
    body["continueWithoutCheck"] = continue_without_check;
    constexpr const char* label = "update work sample";
    return member(eng::post_json<json::Value>(authored_path(id), body, label, 30), "view", label);
}

// Does not use member(), which would turn a missing report into a Platform error; here both a
// missing member and an answer that is no object come back as null.
json::Value eng_authored_report(std::string_view attempt_id) {
    const auto id = eng::valid_attempt_id(attempt_id);
    const auto answer = eng::get_json<json::Value>(authored_path(id, "/report"), "load report");
    // No report yet is no failure.
    if (!answer.is_object() || !answer.contains("report")) return nullptr;
    return answer["report"];
}

json::Value eng_authored_collaboration(std::string_view attempt_id) {
    const auto id = eng::valid_attempt_id(attempt_id);
    constexpr const char* label = "load team thread";
    return member(eng::get_json<json::Value>(authored_path(id, "/collaboration"), label), "collaboration", label);
}

json::Value eng_authored_team(std::string_view attempt_id, const std::string& teammate_id, std::string_view body,
                              const std::string& client_msg_id) {
    const auto id = eng::valid_attempt_id(attempt_id);
    const auto trimmed = text::trim(body);
    // Counted after trimming, so a message of blanks has length 0 and is refused, while 4,000
    // characters followed by a line break still pass.
    const auto length = text::char_count(trimmed);
    if (length < 1 || length > MAX_INPUT_CHARS) throw AppError{Kind::Execution, "write a message of up to 4,000 characters"};
    json::Ordered request;
    request["body"] = std::string{trimmed};
    request["clientMsgId"] = client_msg_id;
    request["teammateId"] = teammate_id;
    constexpr const char* label = "send message";
    return member(eng::post_json<json::Value>(authored_path(id, "/team"), request, label, 120), "collaboration", label);
}

json::Value eng_authored_terminal(std::string_view attempt_id, const std::string& input) {
    const auto id = eng::valid_attempt_id(attempt_id);
    // Trimming serves the test for emptiness and nothing else. The length is taken from the
    // untrimmed input, because that is what is sent: 4,000 characters plus a line break count as
    // 4,001 and are refused.
    if (text::trim(input).empty() || text::char_count(input) > MAX_INPUT_CHARS)
        throw AppError{Kind::Execution, "type a command of up to 4,000 characters"};
    json::Ordered request;
    // Collected for each command, after the input has passed its check, so the command runs
    // against the files as they are at this call.
    request["files"] = file_list(collect_files(id));
    // Sent as typed: the blanks around a command are the candidate's.
    request["input"] = input;
    constexpr const char* label = "run terminal command";
    return member(eng::post_json<json::Value>(authored_path(id, "/terminal"), request, label, 200), "run", label);
}

json::Value eng_authored_run_tests(std::string_view attempt_id, std::string_view purpose) {
    const auto id = eng::valid_attempt_id(attempt_id);
    json::Ordered request;
    // A "workspace" run carries the candidate's files. An "environment_check" run leaves the
    // "files" key out altogether instead of sending an empty list, and any other purpose throws
    // before a request is made.
    if (purpose == "workspace")
        request["files"] = file_list(collect_files(id));
    else if (purpose != "environment_check")
        throw AppError{Kind::Execution, "unknown test run"};
    request["purpose"] = std::string{purpose};
    constexpr const char* label = "run public tests";
    return member(eng::post_json<json::Value>(authored_path(id, "/public-tests"), request, label, 150), "run", label);
}

}  // namespace quorin::eng_authored
