/*
 * Decides whether this build may still be used by comparing its version with the minimum the
 * platform declares. A request's body is parsed into a declaration, judged into a gate, and kept
 * with its time in a cache shared by all callers under one mutex. An unreachable platform or an
 * unreadable answer becomes Unknown, which check_gate lets pass; only Blocked makes it throw.
 */
#include "core/version.hpp"

#include "core/build_info.hpp"
#include "core/config.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "sys/http.hpp"
#include "sys/time.hpp"

#include <charconv>
#include <mutex>

namespace quorin::version {

namespace {

struct Entry {
    sys::time::SteadyTime stored;
    VersionGate gate;
};

std::mutex g_mutex;
std::optional<Entry> g_cache;  // guarded by g_mutex

std::optional<std::uint64_t> number(std::string_view piece) {
    if (piece.empty()) return std::nullopt;
    for (const char c : piece)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // Digits alone can still overflow 64 bits; from_chars reports that in ec, and the piece is
    // refused rather than wrapped.
    if (ec != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

VersionGate fetch_from_platform() {
    sys::http::Request request;
    try {
        request.url = config::request_base() + "/api/desktop/version";
    } catch (const error::AppError&) {
        return Unknown{};
    }
    request.timeout = REQUEST_TIMEOUT;
    sys::http::Response response;
    try {
        response = sys::http::send(request);
    } catch (const sys::http::Error&) {
        return Unknown{};
    }
    if (response.status == 404) return Unknown{};
    try {
        return verdict(parse_declaration(response.body));
    } catch (const json::ReadError&) {
        return Unknown{};
    }
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    text = text::trim(text);
    if (text.starts_with('v')) text.remove_prefix(1);
    // Without a suffix find_first_of gives npos, and substr then keeps the whole text.
    text = text.substr(0, text.find_first_of("-+"));
    Version v;
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        const auto n = number(text.substr(0, dot));
        if (!n) return std::nullopt;
        *parts[i] = *n;
        text = i < 2 ? text.substr(dot + 1) : std::string_view{};
    }
    return v;
}

VersionDeclaration parse_declaration(std::string_view body) {
    const json::Document doc{body};
    const json::Object o{doc.root(), "struct VersionDeclaration", doc};
    return VersionDeclaration{o.opt_text("minSupportedVersion"), o.opt_text("latestVersion"), o.opt_text("downloadUrl")};
}

json::Ordered to_json(const VersionGate& gate) {
    json::Ordered j;
    if (const auto* c = std::get_if<Current>(&gate)) {
        j["kind"] = "current";
        j["update_available"] = c->update_available;
        j["latest"] = json::or_null(c->latest);
        j["download_url"] = json::or_null(c->download_url);
    } else if (const auto* b = std::get_if<Blocked>(&gate)) {
        j["kind"] = "blocked";
        j["current"] = b->current;
        j["minimum"] = b->minimum;
        j["download_url"] = json::or_null(b->download_url);
    } else {
        j["kind"] = "unknown";
    }
    return j;
}

VersionGate verdict(const VersionDeclaration& d) {
    const auto own = parse_version(build_info::APP_VERSION);
    if (!own || !d.min_supported_version) return Unknown{};
    const auto minimum = parse_version(*d.min_supported_version);
    if (!minimum) return Unknown{};
    // A build equal to the minimum is accepted. Parts compare as numbers, so 1.9.0 is below a
    // minimum of 1.10.0.
    if (*own < *minimum) return Blocked{build_info::APP_VERSION, *d.min_supported_version, d.download_url};
    const auto latest = d.latest_version ? parse_version(*d.latest_version) : std::nullopt;
    // An unreadable latest version only means no update is announced; its text is still passed on
    // as received.
    return Current{latest && *latest > *own, d.latest_version, d.download_url};
}

VersionGate fetch_gate() {
    {
        std::lock_guard lock{g_mutex};
        if (g_cache) {
            const auto age = std::chrono::duration_cast<std::chrono::seconds>(sys::time::steady() - g_cache->stored);
            // The age is cut to whole seconds, so 299.9 s counts as 299 and is still fresh.
            if (age < CACHE_LIFE) return g_cache->gate;
        }
    }
    // The mutex is free during the request, so callers arriving meanwhile don't wait on it but may
    // send their own; the last to finish sets the cache.
    auto gate = fetch_from_platform();
    std::lock_guard lock{g_mutex};
    // Unknown is stored too, so after a failure the platform is not asked again until the entry
    // expires.
    g_cache = Entry{sys::time::steady(), gate};
    return gate;
}

void check_gate() {
    const auto gate = fetch_gate();
    if (const auto* b = std::get_if<Blocked>(&gate)) throw error::AppError::version_blocked(b->current, b->minimum);
}

}  // namespace quorin::version
