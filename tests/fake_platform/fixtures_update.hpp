#pragma once

#include "fake_platform/fake_platform.hpp"

#include <string>
#include <string_view>

// The update server: a feed that offers nothing until a test arms it with
// POST /__fake/update, and the releases it offers, signed in the minisign form.
namespace quorin::fake::update_fixtures {

enum class Key {
    Release,  // the key the feed signs with; its public key is `public_key()`
    Other,    // a second key, for releases the app must refuse
};

// Standard Base64 of `bytes`, padded, on one line: how keys and signatures travel.
std::string base64(std::string_view bytes);

// Standard Base64 of the minisign public-key file of `key`.
std::string public_key(Key key = Key::Release);

// A minisign signature file of `data` (prehashed, algorithm "ED") by `key`.
std::string sign(std::string_view data, Key key, std::string_view trusted_comment);

// The bytes of the fake release `version`: a few hundred KiB that differ per version.
std::string release_bytes(std::string_view version);

// The release an offer of the "replayed" variant hands out under another version.
inline constexpr std::string_view REPLAYED_VERSION = "0.2.2";

// GET /api/desktop/update/{target}/{arch}/{version}: 204, or 200 with the armed offer,
// signed as releases are: the trusted comment "timestamp:…<TAB>file:…<TAB>version:…".
// GET /downloads/quorin-{version}.bin: the release. POST /__fake/update {"version",
// "variant"} arms the feed ("signed"; "tampered": one byte of the download changed;
// "other-key": signed with the other key; "unversioned": signed without the version
// field; "replayed": release REPLAYED_VERSION, signed as such, offered as "version"),
// {"version": null} disarms it. GET /__fake/update-key: {"pubkey"}.
void install(FakePlatform& platform);

}  // namespace quorin::fake::update_fixtures
