#pragma once

#include "core/json.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The signed self-update: asks the update feed for a newer build, downloads it, checks
// its minisign signature against the public key the program was built with, and hands
// it to the installer of the hosting program. Nothing is put in place unless the
// signature, its key id and its trusted comment all verify.
namespace quorin::updater {

// A refused or failed check or install. The text is shown to the candidate as it is
// and never holds the feed's address; it is cut to text::MESSAGE_CHARS characters.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& what);
};

struct Settings {
    // The feed address with the placeholders {{target}}, {{arch}}, {{current_version}}
    // and {{bundle_type}}.
    std::string endpoint;
    // Standard Base64 of a minisign public-key file.
    std::string pubkey;
    std::string current_version;
    std::string target;
    std::string arch;
    std::string bundle;
};

// The settings of this build: the endpoint and key it was built with, its version, and
// the operating system and processor it runs on.
Settings built_in(const std::string& endpoint, const std::string& pubkey);

// The endpoint with its placeholders filled.
std::string endpoint_url(const Settings& settings);

// A release the feed offers.
struct Update {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> date;
    std::string url;
    // Standard Base64 of a minisign signature file.
    std::string signature;
};

// What the page learns of a found update.
json::Ordered to_json(const Update& update, const std::string& current_version);

// Reads the feed's 200 answer. Throws Failure.
Update parse_update(std::string_view body);

struct PublicKey {
    std::array<std::uint8_t, 8> id{};
    std::array<std::uint8_t, 32> key{};
};

// Reads Standard Base64 of a minisign public-key file (an untrusted comment line, then
// the Base64 of "Ed", the key id and the Ed25519 key). Throws Failure.
PublicKey read_public_key(std::string_view base64_file);

// Checks the text of a minisign signature file over `data`: algorithm "Ed" signs the
// data itself, "ED" its BLAKE2b-512; the key id must be the key's; the global signature
// covers the signature and the trusted comment. Answers the trusted comment. Throws
// Failure naming what did not verify.
std::string verify(std::string_view data, std::string_view signature_file, const PublicKey& key);
// The same check of a file on disk; a prehashed signature's file is read in pieces.
std::string verify_file(const std::filesystem::path& file, std::string_view signature_file, const PublicKey& key);

// The version a release's trusted comment names: its one tab-separated field
// "version:X.Y.Z" (beside minisign's own "timestamp:" and "file:"). None without the
// field, or with two.
std::optional<std::string> signed_version(std::string_view trusted_comment);

// Puts a downloaded, verified update in place for the next start.
class Installer {
public:
    virtual ~Installer() = default;
    // `file` is the update as downloaded. Throws on failure; nothing may be left half
    // written in place then.
    virtual void install(const std::filesystem::path& file, const Update& update) = 0;
};

// Writes `file` over `target` as an executable (mode 0755), flushed to disk, by a
// rename in the target's folder, so a failure leaves the old program whole.
void install_over(const std::filesystem::path& file, const std::filesystem::path& target);

// One event of a download, for "updater://progress".
using Progress = std::function<void(const json::Ordered& event)>;

inline constexpr std::string_view PROGRESS_EVENT = "updater://progress";

class Updater {
public:
    Updater(Settings settings, Installer& installer);

    const std::string& current_version() const { return m_settings.current_version; }

    // Asks the feed. None when it has nothing strictly newer than this build. Blocks on
    // the network; throws Failure.
    std::optional<Update> check();

    // Downloads the update of the last check, which must be `version`, reporting its
    // progress ({"event": "Started", "contentLength"}, {"event": "Progress",
    // "chunkLength"}, {"event": "Finished"}), verifies it and installs it. Its signature
    // must be by the built-in key and name `version` in its trusted comment; both are
    // checked before the download starts. Blocks; throws Failure.
    void download_and_install(const std::string& version, const Progress& progress);

private:
    const Settings m_settings;
    Installer& m_installer;
    std::mutex m_mutex;
    std::optional<Update> m_checked;  // guarded by m_mutex
    bool m_installing = false;        // guarded by m_mutex
};

}  // namespace quorin::updater
