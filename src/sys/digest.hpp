#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quorin::sys::digest {

// 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view bytes);
// 40 lower-case hexadecimal characters.
std::string sha1_hex(std::string_view bytes);
std::array<std::uint8_t, 32> sha256(std::string_view bytes);

std::string to_hex(const std::uint8_t* data, std::size_t size);

enum class Algorithm { Sha1, Sha256 };

// An incremental digest for data read in pieces.
class Hash {
public:
    explicit Hash(Algorithm algorithm);
    ~Hash();
    Hash(Hash&&) noexcept;
    Hash& operator=(Hash&&) noexcept;
    void update(std::string_view bytes);
    // Lower-case hexadecimal; the hash is used up.
    std::string hex_digest();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

class Sha256 : public Hash {
public:
    Sha256() : Hash{Algorithm::Sha256} {}
};

}  // namespace quorin::sys::digest
