/*
 * Relays chat between the candidate and the platform. Each operation first asks the session for
 * its platform id, then makes its requests through a short-lived client. Sending checks the
 * trimmed texts before posting, looks in the answer for a refusal, and ends by loading the
 * conversation again, so a send costs a post and a reload.
 */
#include "session/chat.hpp"

#include "core/error.hpp"
#include "core/text.hpp"
#include "service/platform.hpp"
#include "session/session.hpp"
#include "sys/time.hpp"

#include <fmt/format.h>

#include <chrono>

namespace quorin::chat {

namespace {

using error::AppError;
using error::Kind;

constexpr std::size_t MAX_MESSAGE_CHARS = 2000;

// A clock set before the epoch counts as 0, since a negative count cast to unsigned would become a
// huge number.
std::uint64_t clock_nanos() {
    const auto since = sys::time::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos);
}

}  // namespace

// The mixing relies on unsigned arithmetic wrapping modulo 2^64. Its steps can be inverted, so two
// different readings cannot give the same output.
std::uint64_t splitmix64(std::uint64_t nanos) {
    std::uint64_t z = nanos + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::string client_message_id() {
    const auto first = splitmix64(clock_nanos());
    const auto second = splitmix64(clock_nanos());
    // Each half is padded to 16 digits, so a small value keeps its leading zeros and the length
    // stays fixed.
    return fmt::format("{:016x}{:016x}", first, second);
}

std::vector<platform::StakeholderView> list_stakeholders() {
    const auto id = session::platform_session_id();
    return platform::stakeholders_of(platform::Platform{}.fetch_session(id).content);
}

std::vector<platform::PlatformChatMessage> list_messages() {
    const auto id = session::platform_session_id();
    return platform::Platform{}.list_messages(id);
}

std::vector<platform::PlatformChatMessage> send_message(const std::string& stakeholder_id, const std::string& text) {
    const auto id = session::platform_session_id();
    const std::string to{text::trim(stakeholder_id)};
    if (to.empty()) throw AppError{Kind::Execution, "choose who to message first"};
    const std::string body{text::trim(text)};
    if (body.empty()) throw AppError{Kind::Execution, "message cannot be empty"};
    // Counted after trimming, so 2000 letters with a space at either end still pass.
    if (text::char_count(body) > MAX_MESSAGE_CHARS)
        throw AppError{Kind::Execution, "message too long (max 2000 characters)"};
    const platform::Platform client;
    const auto response = client.send_message(id, to, body, client_message_id());
    // Stays null when the body cannot be parsed, so the object check below skips the refusal test.
    json::Value answer;
    try {
        answer = json::parse_free(response.body);
    } catch (const json::ReadError&) {
        // An answer that is not JSON still means the platform took the message.
    }
    if (answer.is_object()) {
        const auto unavailable = answer.find("teammateUnavailable");
        // Only a boolean true is a refusal; a missing key, false or the string "true" lets the
        // send pass.
        if (unavailable != answer.end() && unavailable->is_boolean() && unavailable->get<bool>()) {
            const auto reason = answer.find("unavailableReason");
            throw AppError{Kind::Platform,
                           fmt::format("teammate_unavailable: {}", reason != answer.end() && reason->is_string()
                                                                        ? reason->get<std::string>()
                                                                        : "Teammate service unavailable")};
        }
    }
    return client.list_messages(id);
}

}  // namespace quorin::chat
