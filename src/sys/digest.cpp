/*
 * Computes SHA-1 and SHA-256 digests with OpenSSL's EVP interface, in one call or piece by piece
 * through Hash. Text results pass through to_hex and are lower-case. A failing OpenSSL call
 * becomes a std::runtime_error.
 */
#include "sys/digest.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace quorin::sys::digest {

namespace {

struct EvpMdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using EvpMdCtx = std::unique_ptr<EVP_MD_CTX, EvpMdCtxFree>;

std::string hex_of(const EVP_MD* md, std::string_view bytes) {
    // The buffer fits the largest digest OpenSSL has; size reports the bytes really written, so
    // SHA-1 gives 20 bytes and 40 digits.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &size, md, nullptr) != 1)
        throw std::runtime_error{"digest failed"};
    return to_hex(out, size);
}

}  // namespace

std::string to_hex(const std::uint8_t* data, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        // The high half comes first: 0x3a becomes '3', then 'a'.
        text[2 * i] = digits[data[i] >> 4];
        text[2 * i + 1] = digits[data[i] & 0xf];
    }
    return text;
}

std::string sha256_hex(std::string_view bytes) { return hex_of(EVP_sha256(), bytes); }

std::string sha1_hex(std::string_view bytes) { return hex_of(EVP_sha1(), bytes); }

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
    std::array<std::uint8_t, 32> out{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error{"digest failed"};
    return out;
}

struct Hash::State {
    EvpMdCtx ctx{EVP_MD_CTX_new()};
};

Hash::Hash(Algorithm algorithm) : m_state{std::make_unique<State>()} {
    const EVP_MD* md = algorithm == Algorithm::Sha1 ? EVP_sha1() : EVP_sha256();
    // The context is null when its allocation failed, so it is tested before use.
    if (!m_state->ctx || EVP_DigestInit_ex(m_state->ctx.get(), md, nullptr) != 1)
        throw std::runtime_error{"digest failed"};
}

// Defaulted here, where State is complete and can be deleted. A moved-from Hash has no state left
// and may only be destroyed or assigned to.
Hash::~Hash() = default;
Hash::Hash(Hash&&) noexcept = default;
Hash& Hash::operator=(Hash&&) noexcept = default;

void Hash::update(std::string_view bytes) {
    if (EVP_DigestUpdate(m_state->ctx.get(), bytes.data(), bytes.size()) != 1)
        throw std::runtime_error{"digest failed"};
}

// Finalising ends the context, so call this once, after the last update.
std::string Hash::hex_digest() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(m_state->ctx.get(), out, &size) != 1) throw std::runtime_error{"digest failed"};
    return to_hex(out, size);
}

}  // namespace quorin::sys::digest
