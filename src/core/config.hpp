#pragma once

#include <chrono>
#include <string>

// Where the platform and the identity service live.
//
// Two accessors give the platform base URL:
// - `platform_base` is the configured text as it is, for showing (settings, diagnostics)
//   and for keying stored data by server. It never fails.
// - `request_base` is the same text checked for sending: every caller that builds a
//   request on the base (the platform client, sign-in, the desktop configuration, the
//   version gate) takes the base from it. It refuses an address that would travel in
//   clear (http to anything but this computer) or by another scheme, so that a token
//   or password is never sent before the configuration is fixed. A text that is no
//   address at all passes, and the request then fails as unreachable.
namespace quorin::config {

// The identity service's public settings.
struct SupabasePublic {
    std::string url;
    std::string anon_key;
};

inline constexpr std::chrono::seconds DESKTOP_CONFIG_TIMEOUT{15};

// QUORIN_PLATFORM_URL (or the built-in default when unset or blank), trimmed and
// without trailing "/". Read afresh on every call.
std::string platform_base();

// `platform_base`, or AppError Platform when it names an address requests must not use.
std::string request_base();

// QUORIN_UPDATE_URL (or the build's update origin when unset or blank), trimmed and
// without trailing "/". Every update is checked against the built-in key wherever it
// comes from; an address that would travel in clear (http to anything but this
// computer) or by another scheme is not used, and the build's origin answers instead.
std::string update_origin();

// The identity service's settings: from QUORIN_SUPABASE_URL and QUORIN_SUPABASE_ANON_KEY
// when both are usable, else from the platform's desktop configuration. Kept for the
// rest of the run once obtained; a failure keeps nothing. Blocks on the network while
// nothing is kept. Throws AppError Platform.
SupabasePublic supabase();

// Obtains the settings without looking at the kept value (only `supabase` calls it).
SupabasePublic load_supabase();

}  // namespace quorin::config
