#pragma once

#include "service/platform_records.hpp"

#include <cstdint>
#include <string>
#include <vector>

// The candidate's conversation with the session's simulated team. The platform holds it;
// nothing is kept here. Each call needs a joined session, whatever its status.
namespace quorin::chat {

// The teammates the session's content names.
std::vector<platform::StakeholderView> list_stakeholders();

// The conversation in the platform's order.
std::vector<platform::PlatformChatMessage> list_messages();

// Posts one message (both texts trimmed; at most 2000 characters) and answers the
// conversation reloaded. Throws Execution for a refused text, Platform
// "teammate_unavailable: {}" when the teammate cannot take it.
std::vector<platform::PlatformChatMessage> send_message(const std::string& stakeholder_id, const std::string& text);

// 32 lower-case hexadecimal digits: two SplitMix64 steps seeded from the clock.
std::string client_message_id();

// One SplitMix64 output for the clock reading `nanos` (nanoseconds since the epoch).
std::uint64_t splitmix64(std::uint64_t nanos);

}  // namespace quorin::chat
