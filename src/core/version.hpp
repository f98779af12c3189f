#pragma once

#include "core/json.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The client version gate: whether the platform still accepts this build.
namespace quorin::version {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    auto operator<=>(const Version&) const = default;
};

// "1.2.3" with an optional leading "v" and an ignored "-..." or "+..." suffix.
std::optional<Version> parse_version(std::string_view text);

// The body of GET /api/desktop/version; texts as received.
struct VersionDeclaration {
    std::optional<std::string> min_supported_version;
    std::optional<std::string> latest_version;
    std::optional<std::string> download_url;
};

// Throws json::ReadError when the body is not a readable declaration.
VersionDeclaration parse_declaration(std::string_view body);

struct Current {
    bool update_available = false;
    std::optional<std::string> latest;
    std::optional<std::string> download_url;
};

struct Blocked {
    std::string current;
    std::string minimum;
    std::optional<std::string> download_url;
};

struct Unknown {};

using VersionGate = std::variant<Current, Blocked, Unknown>;

json::Ordered to_json(const VersionGate& gate);

// The verdict from a declaration, for this build's own version.
VersionGate verdict(const VersionDeclaration& declaration);

// A verdict is answered from the cache for 300 s after it was stored.
inline constexpr std::chrono::seconds CACHE_LIFE{300};
inline constexpr std::chrono::seconds REQUEST_TIMEOUT{10};

// The verdict, from the cache or from the platform. Blocks on the network when the
// cache has nothing fresh; never fails (every failure is Unknown).
VersionGate fetch_gate();

// Throws AppError VersionBlocked when this build is below the platform's minimum.
void check_gate();

}  // namespace quorin::version
