/*
 * Serves an update feed and its downloads from one armed offer kept in the shared state under
 * "update". No release is stored: release_bytes() rebuilds a file from its version, so the feed
 * can sign the same bytes that the download route later produces. A signature comes from sign(),
 * which hashes the data, signs the digest with ed25519() and signs again over the trusted comment.
 * The variants depart from this chain at one point each, in the choice of release, in the signing
 * or in the download.
 */
#include "fake_platform/fixtures_update.hpp"

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace quorin::fake::update_fixtures {

namespace {

// Fixed seeds: the fake's keys are the same in every run, so a test can name them.
constexpr unsigned char RELEASE_SEED[32] = {0x51, 0x75, 0x6f, 0x72, 0x69, 0x6e, 0x20, 0x72, 0x65, 0x6c, 0x65,
                                            0x61, 0x73, 0x65, 0x20, 0x6b, 0x65, 0x79, 0x20, 0x66, 0x6f, 0x72,
                                            0x20, 0x74, 0x65, 0x73, 0x74, 0x73, 0x20, 0x6f, 0x6e, 0x6c};
constexpr unsigned char OTHER_SEED[32] = {0x41, 0x6e, 0x6f, 0x74, 0x68, 0x65, 0x72, 0x20, 0x6b, 0x65, 0x79,
                                          0x20, 0x74, 0x68, 0x61, 0x74, 0x20, 0x6d, 0x75, 0x73, 0x74, 0x20,
                                          0x62, 0x65, 0x20, 0x72, 0x65, 0x66, 0x75, 0x73, 0x65, 0x64};
// Carried in both the public key and the signatures, so a verifier can tell from the id alone that
// another key was used. They are plain constants, not derived from the seeds.
constexpr unsigned char RELEASE_ID[8] = {0x21, 0x43, 0x65, 0x87, 0x09, 0xba, 0xdc, 0xfe};
constexpr unsigned char OTHER_ID[8] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0};

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

Pkey private_key(Key key) {
    Pkey p{EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, key == Key::Release ? RELEASE_SEED : OTHER_SEED, 32)};
    if (!p) throw std::runtime_error{"fake update key"};
    return p;
}

std::string key_id(Key key) {
    const auto* id = key == Key::Release ? RELEASE_ID : OTHER_ID;
    return std::string{reinterpret_cast<const char*>(id), 8};
}

std::string ed25519(Key key, std::string_view message) {
    const auto pkey = private_key(key);
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx{EVP_MD_CTX_new()};
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    // No digest is named because Ed25519 hashes internally, so the whole message goes in with one
    // call. `size` enters as the buffer's capacity and comes back as the 64 bytes written.
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &size, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1)
        throw std::runtime_error{"fake update signature"};
    return std::string{reinterpret_cast<const char*>(signature), size};
}

// Walks the id from its last byte, because minisign prints an id as a little-endian number: the
// bytes 0x0A 0xF1 give "F10A".
std::string hex_upper_reversed(std::string_view id) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        const auto c = static_cast<unsigned char>(*it);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace

std::string base64(std::string_view bytes) {
    // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
    // writes. For the 74 bytes of a signature record (2 + 8 + 64) that is 4 * 25 + 1 = 101; the
    // call returns 100 and the resize drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string public_key(Key key) {
    const auto pkey = private_key(key);
    unsigned char raw[32];
    std::size_t size = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(pkey.get(), raw, &size) != 1) throw std::runtime_error{"fake update key"};
    // The inner record is 2 + 8 + 32 = 42 bytes: algorithm, id and key. The whole file, comment
    // line included, is then encoded a second time.
    const auto file = "untrusted comment: minisign public key " + hex_upper_reversed(key_id(key)) + "\n" +
                      base64("Ed" + key_id(key) + std::string{reinterpret_cast<const char*>(raw), size}) + "\n";
    return base64(file);
}

std::string sign(std::string_view data, Key key, std::string_view trusted_comment) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_blake2b512(), nullptr) != 1)
        throw std::runtime_error{"fake update digest"};
    // The first signature covers the 64-byte digest rather than the data. The second covers that
    // signature plus the comment, so altering the comment, for instance its version field, breaks
    // verification even when the file is untouched.
    const auto signature = ed25519(key, std::string_view{reinterpret_cast<const char*>(digest), size});
    const auto global = ed25519(key, signature + std::string{trusted_comment});
    return "untrusted comment: signature from minisign secret key\n" + base64("ED" + key_id(key) + signature) +
           "\ntrusted comment: " + std::string{trusted_comment} + "\n" + base64(global) + "\n";
}

std::string release_bytes(std::string_view version) {
    // The version is hashed into the start state, FNV-1a style, and a linear congruential
    // generator then fills the file. Unsigned arithmetic wraps by definition, so a version gives
    // the same bytes on each run. The top byte is used because the low bits of such a generator
    // repeat quickly.
    std::uint32_t state = 2166136261u;
    for (const char c : version) state = (state ^ static_cast<unsigned char>(c)) * 16777619u;
    std::string out(300 * 1024, '\0');
    for (auto& c : out) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return out;
}

void install(FakePlatform& platform) {
    const std::string self = platform.url();
    {
        std::lock_guard lock{platform.state_mutex()};
        platform.state()["update"] = nullptr;
    }
    platform.on("POST", "/__fake/update", [&platform](const RecordedRequest& r, const std::smatch&) {
        const auto spec = nlohmann::json::parse(r.body);
        std::lock_guard lock{platform.state_mutex()};
        // A missing version disarms the feed just as a null one does.
        platform.state()["update"] = spec.value("version", nlohmann::json()).is_null() ? nlohmann::json() : spec;
        return Reply::json(200, {{"ok", true}});
    });
    platform.on("GET", "/__fake/update-key", [](const RecordedRequest&, const std::smatch&) {
        return Reply::json(200, {{"pubkey", public_key()}});
    });
    platform.on("GET", R"(/api/desktop/update/([^/]+)/([^/]+)/([^/]+))",
                [&platform, self](const RecordedRequest&, const std::smatch&) {
                    nlohmann::json offer;
                    {
                        // The offer is copied so that the lock is released before a 300 KiB
                        // release is built and signed.
                        std::lock_guard lock{platform.state_mutex()};
                        offer = platform.state()["update"];
                    }
                    if (offer.is_null()) return Reply::text(204, "");
                    const auto version = offer.at("version").get<std::string>();
                    const auto variant = offer.value("variant", std::string{"signed"});
                    // A replayed release is an older one, file and signature as they were
                    // published, that the feed calls `version`.
                    const auto release = variant == "replayed" ? std::string{REPLAYED_VERSION} : version;
                    // The name and the signed fields follow `release`, while the answer announces
                    // `version`: with "replayed" armed as 9.9.9, the link ends in quorin-0.2.2.bin
                    // and the signed version is 0.2.2.
                    const auto name = "quorin-" + release + ".bin";
                    const auto fields = "timestamp:1767225600\tfile:" + name;
                    const auto signature =
                        sign(release_bytes(release), variant == "other-key" ? Key::Other : Key::Release,
                             variant == "unversioned" ? fields : fields + "\tversion:" + release);
                    return Reply::json(200, {{"version", version},
                                             {"notes", "Faster start-up and steadier sync."},
                                             {"pub_date", "2026-01-01T00:00:00Z"},
                                             {"url", self + "/downloads/" + name},
                                             {"signature", base64(signature)}});
                });
    platform.on("GET", R"(/downloads/quorin-([0-9A-Za-z.+-]+)\.bin)",
                [&platform](const RecordedRequest&, const std::smatch& m) {
                    std::string variant;
                    {
                        std::lock_guard lock{platform.state_mutex()};
                        const auto& offer = platform.state()["update"];
                        variant = offer.is_object() ? offer.value("variant", std::string{}) : "";
                    }
                    auto bytes = release_bytes(m[1].str());
                    // Flips the lowest bit of byte 153600, the middle of 307200, so the length
                    // still matches but the digest does not. The feed signed the unchanged bytes.
                    if (variant == "tampered") bytes[bytes.size() / 2] ^= 0x01;
                    return Reply::text(200, std::move(bytes), "application/octet-stream");
                });
}

}  // namespace quorin::fake::update_fixtures
