/*
 * Decides which addresses and keys the program uses, letting environment variables override what
 * is built in or fetched. supabase serves a cached copy and otherwise calls load_supabase, which
 * reads two variables or asks the platform through fetch_desktop_config. That request gets its
 * address from request_base, which refuses unencrypted ones. A failed load throws and stores
 * nothing, so the next call tries again.
 */
#include "core/config.hpp"

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "sys/http.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>

namespace quorin::config {

namespace {

std::mutex g_mutex;
std::optional<SupabasePublic> g_supabase;  // set once, guarded by g_mutex

// A variable that is present, valid UTF-8 and not blank.
std::optional<std::string> usable_env(const char* name) {
    // An unset, blank or badly encoded variable gives none, so callers fall back to their default.
    // A usable value is returned untrimmed.
    const char* raw = std::getenv(name);
    if (!raw) return std::nullopt;
    const std::string_view value{raw};
    if (!text::is_valid_utf8(value) || text::trim(value).empty()) return std::nullopt;
    return std::string{value};
}

// Trimmed once, then every trailing "/" cut.
std::string without_trailing_slashes(std::string_view value) {
    // Spaces go first because a trailing one would hide the slashes: " a// " becomes "a// "
    // without its outer spaces, then "a".
    auto trimmed = text::trim(value);
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    return std::string{trimmed};
}

void check_for_requests(const std::string& address, const char* variable) {
    // Only these two results are refused; any other result of check_address passes.
    const auto check = sys::http::check_address(address);
    if (check == sys::http::Address::Unencrypted || check == sys::http::Address::OtherScheme)
        throw error::AppError{error::Kind::Platform,
                              fmt::format("{} must be an https address (http only for this computer)", variable)};
}

SupabasePublic fetch_desktop_config() {
    sys::http::Request request;
    request.url = request_base() + "/api/desktop/config";
    request.timeout = DESKTOP_CONFIG_TIMEOUT;
    sys::http::Response response;
    try {
        response = sys::http::send(request);
    } catch (const sys::http::Error& e) {
        // A failure at this stage means the server did answer, so it is reported as a bad response
        // and not as unreachable.
        if (e.stage() == sys::http::Stage::ReadingBody)
            throw error::AppError{error::Kind::Platform, fmt::format("bad desktop configuration response: {}", e.what())};
        throw error::AppError{error::Kind::Platform, fmt::format("could not reach Quorin: {}", e.what())};
    }
    if (!response.ok())
        throw error::AppError{error::Kind::Platform,
                              fmt::format("Quorin did not return the desktop configuration ({})", response.status_text())};
    SupabasePublic settings;
    try {
        const json::Document doc{response.body};
        const json::Object o{doc.root(), "struct ConfigResponse", doc};
        // Trimming before the emptiness check below means an address of only spaces and slashes is
        // caught there too.
        settings.url = without_trailing_slashes(o.text("supabaseUrl"));
        settings.anon_key = std::string{text::trim(o.text("supabaseAnonKey"))};
    } catch (const json::ReadError&) {
        throw error::AppError{error::Kind::Platform,
                              fmt::format("bad desktop configuration response: {}", sys::http::DECODE_ERROR)};
    }
    // Kept for the whole run, so empty settings would break every sign-in until restart.
    if (settings.url.empty() || settings.anon_key.empty())
        throw error::AppError{error::Kind::Platform,
                              "bad desktop configuration response: the identity service address or key is empty"};
    return settings;
}

}  // namespace

std::string platform_base() {
    const auto value = usable_env("QUORIN_PLATFORM_URL");
    // The address is not checked here; request_base adds the check and throws, so requests should
    // start from that one.
    return without_trailing_slashes(value ? *value : QUORIN_DEFAULT_PLATFORM_URL);
}

std::string update_origin() {
    if (const auto value = usable_env("QUORIN_UPDATE_URL")) {
        auto origin = without_trailing_slashes(*value);
        const auto check = sys::http::check_address(origin);
        // A refused override does not throw, unlike in request_base: it is reported on stderr and
        // the built-in origin takes over.
        if (check != sys::http::Address::Unencrypted && check != sys::http::Address::OtherScheme) return origin;
        std::cerr << "quorin: QUORIN_UPDATE_URL must be an https address (http only for this computer); "
                     "the built-in update address is used\n";
    }
    return without_trailing_slashes(QUORIN_UPDATE_ORIGIN);
}

std::string request_base() {
    auto base = platform_base();
    check_for_requests(base, "QUORIN_PLATFORM_URL");
    return base;
}

SupabasePublic load_supabase() {
    const auto url = usable_env("QUORIN_SUPABASE_URL");
    const auto key = usable_env("QUORIN_SUPABASE_ANON_KEY");
    // Both variables are needed. If only one is set it is ignored and the fetch supplies both, so
    // the address and key come from the same source.
    if (url && key) {
        SupabasePublic settings{without_trailing_slashes(*url), std::string{text::trim(*key)}};
        check_for_requests(settings.url, "QUORIN_SUPABASE_URL");
        return settings;
    }
    return fetch_desktop_config();
}

SupabasePublic supabase() {
    {
        std::lock_guard lock{g_mutex};
        if (g_supabase) return *g_supabase;
    }
    // Loaded without the lock, so a slow request does not block other callers. Two early callers
    // may both load; the first to store wins, and the other drops its copy and returns the stored
    // one.
    auto loaded = load_supabase();
    std::lock_guard lock{g_mutex};
    if (!g_supabase) g_supabase = std::move(loaded);
    return *g_supabase;
}

}  // namespace quorin::config
