/*
 * Assembles the fixed description of the application that inner() returns: names, window, content
 * security policies, addresses and permissions. Constants and build-time macros supply the texts,
 * and two strict parsers turn the version and the development address into typed parts. A parser
 * error leaves inner() as std::invalid_argument, so a caller gets a complete Context or none.
 */
#include "core/app_context.hpp"

#include "core/config.hpp"

#include <fmt/format.h>

#include <charconv>
#include <stdexcept>

namespace quorin::app_context {

namespace {

constexpr std::string_view DEV_ADDRESS = "http://127.0.0.1:1420/";
// update_endpoint() joins this text without fmt, so the double braces reach the result as written;
// used as a fmt format string, they would shrink to single ones.
constexpr std::string_view UPDATE_PATH = "/api/desktop/update/{{target}}/{{arch}}/{{current_version}}?bundle={{bundle_type}}";

// Accepts plain decimal digits that fill the whole part: "0" passes, while "", "01", "+1",
// "3-beta" and a number beyond 64 bits throw. `whole` serves the error text.
std::uint64_t version_part(std::string_view part, std::string_view whole) {
    std::uint64_t value = 0;
    const auto* end = part.data() + part.size();
    const auto [ptr, ec] = std::from_chars(part.data(), end, value);
    if (part.empty() || ec != std::errc{} || ptr != end || (part.size() > 1 && part.front() == '0'))
        throw std::invalid_argument{fmt::format("version `{}` does not parse", whole)};
    return value;
}

}  // namespace

SemVer parse_version(std::string_view text) {
    const auto first = text.find('.');
    const auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
    if (second == std::string_view::npos) throw std::invalid_argument{fmt::format("version `{}` does not parse", text)};
    return SemVer{version_part(text.substr(0, first), text), version_part(text.substr(first + 1, second - first - 1), text),
                  version_part(text.substr(second + 1), text)};
}

DevAddress parse_dev_address(std::string_view text) {
    constexpr std::string_view scheme = "http://";
    const auto bad = [&] { return std::invalid_argument{fmt::format("development address `{}` does not parse", text)}; };
    if (text.substr(0, scheme.size()) != scheme) throw bad();
    const auto authority_end = text.find('/', scheme.size());
    // With no slash after the host, authority_end is npos; less 7 it still exceeds the text's
    // length, so substr() takes the rest.
    const auto authority = text.substr(scheme.size(), authority_end - scheme.size());
    const auto colon = authority.rfind(':');
    if (colon == std::string_view::npos) throw bad();
    DevAddress address{std::string{text}, std::string{authority.substr(0, colon)}, 0};
    const auto port = authority.substr(colon + 1);
    const auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), address.port);
    // from_chars reads into an int and so accepts "-5" and "70000"; the range test turns those
    // away.
    if (ec != std::errc{} || ptr != port.data() + port.size() || address.port <= 0 || address.port > 65535) throw bad();
    if (address.host != "127.0.0.1" && address.host != "localhost") throw bad();
    return address;
}

std::string update_endpoint(std::string_view origin) { return std::string{origin} + std::string{UPDATE_PATH}; }

// The page has no frames: child-src and frame-src refuse them (worker-src, set, still
// governs the editor's workers). The policy alone does not keep every frame out, so the
// window and its bridge script remove and refuse them too.
std::string production_policy() {
    // connect-src does not list 'self', so it replaces the default-src fallback and limits fetches
    // to the ipc addresses.
    return "default-src 'self'; connect-src ipc: http://ipc.localhost; script-src 'self'; "
           "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
           "worker-src 'self' blob:; child-src 'none'; frame-src 'none'; object-src 'none'; base-uri 'self'; "
           "form-action 'none'; frame-ancestors 'none'";
}

std::string development_policy() {
    return "default-src 'self'; connect-src ipc: http://ipc.localhost ws://127.0.0.1:* http://127.0.0.1:*; "
           "script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
           "font-src 'self' data:; worker-src 'self' blob:";
}

Context inner() {
    Context c;
    c.product_name = "Quorin";
    c.version = QUORIN_APP_VERSION;
    c.identifier = QUORIN_APP_ID;
    c.window = Window{"main", "Quorin", "index.html", 1440, 900, 1100, 700, true};
    c.policy = production_policy();
    c.development_policy = development_policy();
    c.frontend_dist = "../dist";
    c.dev_address = parse_dev_address(DEV_ADDRESS);
    c.deep_link_schemes = {"quorin"};
    c.update_endpoints = {update_endpoint(config::update_origin())};
    c.update_pubkey = QUORIN_UPDATE_PUBKEY;
    // The version macro must be three bare numbers: "1.2.0-beta" would make parse_version() throw
    // here.
    c.package = PackageInfo{"Quorin", parse_version(QUORIN_APP_VERSION), "Quorin",
                            "Quorin simulation client \xE2\x80\x94 candidates complete hiring simulations locally.",
                            "quorin-desktop"};
    c.permissions = permissions::resolve();
    return c;
}

}  // namespace quorin::app_context
