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

// Incremental SHA-256 for data read in pieces.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    void update(std::string_view bytes);
    std::string hex_digest();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace quorin::sys::digest
