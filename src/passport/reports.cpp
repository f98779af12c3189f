#include "passport/reports.hpp"

#include "core/error.hpp"
#include "core/text.hpp"
#include "service/auth.hpp"
#include "service/platform.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quorin::reports {

namespace {

using error::AppError;
using error::Kind;

constexpr std::size_t MAX_KEPT_TURNS = 6;
constexpr std::size_t MIN_QUESTION = 3;
constexpr std::size_t MAX_QUESTION = 600;
constexpr std::size_t MAX_REASON = 1000;

std::string project_path(const std::string& checked_id, std::string_view rest) {
    // A checked id is hexadecimal digits and dashes: nothing in it needs escaping.
    return fmt::format("/api/passport/projects/{}{}", checked_id, rest);
}

// The member `key` of an answer, null when it has none.
json::Value member(const json::Value& answer, const char* key) {
    if (answer.is_object())
        if (const auto it = answer.find(key); it != answer.end()) return *it;
    return nullptr;
}

json::Value send_json(platform::Method method, const std::string& path, const json::Value& body, std::string_view label) {
    const platform::Platform client;
    auto request = client.authed(method, path);
    platform::attach_json(request, body);
    return send(request, label);
}

}  // namespace

std::string valid_uuid(std::string_view text) {
    if (!text::is_uuid_form(text)) throw AppError{Kind::NotFound, "that report"};
    return text::ascii_lower(text);
}

std::string valid_finding_id(std::string_view text) {
    constexpr std::string_view prefix = "ev_";
    bool ok = text.size() == prefix.size() + 16 && text.starts_with(prefix);
    for (std::size_t i = prefix.size(); ok && i < text.size(); ++i)
        ok = (text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f');
    if (!ok) throw AppError{Kind::NotFound, "that finding"};
    return std::string{text};
}

AskTurn read_turn(const json::Value& value, const json::Document* document) {
    const auto o = document ? json::Object{value, "struct AskTurn", *document} : json::Object{value, "struct AskTurn"};
    return {o.text("role"), o.text("content")};
}

json::Value to_json(const AskTurn& turn) { return {{"role", turn.role}, {"content", turn.content}}; }

std::vector<AskTurn> kept_history(const std::vector<AskTurn>& history) {
    std::vector<AskTurn> kept;
    for (auto it = history.rbegin(); it != history.rend() && kept.size() < MAX_KEPT_TURNS; ++it)
        if (it->role == "user" || it->role == "assistant") kept.push_back(*it);
    std::reverse(kept.begin(), kept.end());
    return kept;
}

json::Value send(const sys::http::Request& request, std::string_view label) {
    const platform::Platform client;
    const auto response = client.send(request);
    // Before the status mapping, so that a report that is gone reads as not found.
    if (response.status == 404) throw AppError{Kind::NotFound, "this report in your Passport"};
    return platform::read_free_json(client.check(response, label), fmt::format("bad {} response", label));
}

json::Value report_project(const std::string& project_id) {
    auth::require_signed_in("sign in first, then open your report");
    const auto id = valid_uuid(project_id);
    const platform::Platform client;
    return member(send(client.authed(platform::Method::Get, project_path(id, "/report")), "load report"), "report");
}

json::Value report_ask(const std::string& project_id, const std::string& question, const std::vector<AskTurn>& history) {
    auth::require_signed_in("sign in first, then ask about your report");
    const auto id = valid_uuid(project_id);
    const auto asked = text::trim(question);
    const auto length = text::char_count(asked);
    if (length < MIN_QUESTION || length > MAX_QUESTION)
        throw AppError{Kind::Execution, "ask a question of 3 to 600 characters"};
    json::Value turns = json::Value::array();
    for (const auto& turn : kept_history(history)) turns.push_back(to_json(turn));
    const json::Value body{{"history", std::move(turns)}, {"question", std::string{asked}}};
    return send_json(platform::Method::Post, project_path(id, "/ask"), body, "ask about this report");
}

json::Value report_add_note(const std::string& project_id, const std::string& repo, const std::string& finding_id,
                            const std::string& kind, const std::string& reason, const std::string& proposed) {
    auth::require_signed_in("sign in first, then add a note");
    const auto id = valid_uuid(project_id);
    const auto finding = valid_finding_id(finding_id);
    if (kind != "context" && kind != "inaccurate" && kind != "correction")
        throw AppError{Kind::Execution, "choose context, inaccurate or a correction"};
    const auto why = text::trim(reason);
    if (why.empty() || text::char_count(why) > MAX_REASON)
        throw AppError{Kind::Execution, "write a note of up to 1000 characters"};
    const json::Value body{{"findingId", finding},
                           {"kind", kind},
                           {"projectId", id},
                           {"proposedInterpretation", std::string{text::trim(proposed)}},
                           {"reason", std::string{why}},
                           {"repo", std::string{text::trim(repo)}}};
    return send_json(platform::Method::Post, "/api/passport/corrections", body, "save note");
}

json::Value report_withdraw_note(const std::string& note_id) {
    auth::require_signed_in("sign in first, then edit your notes");
    const auto id = valid_uuid(note_id);
    return send_json(platform::Method::Patch, "/api/passport/corrections", {{"action", "withdraw"}, {"id", id}},
                     "withdraw note");
}

json::Value report_compare(const std::string& project_id, const std::string& other_id) {
    auth::require_signed_in("sign in first, then compare versions");
    const auto id = valid_uuid(project_id);
    const auto other = valid_uuid(other_id);
    const platform::Platform client;
    const auto request = client.authed(platform::Method::Get, project_path(id, fmt::format("/compare?with={}", other)));
    return member(send(request, "compare versions"), "compare");
}

}  // namespace quorin::reports
