/*
 * Draws random bytes from the kernel and shapes them into hexadecimal text and UUIDs.
 */
#include "sys/random.hpp"

#include "sys/digest.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <stdexcept>
#include <sys/random.h>

namespace quorin::sys::random {

std::string bytes(std::size_t count) {
    std::string out(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        // A call may deliver fewer bytes than asked or be interrupted, so the loop resumes at
        // `filled`.
        const ssize_t got = ::getrandom(out.data() + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error{"the system random source failed"};
        }
        filled += static_cast<std::size_t>(got);
    }
    return out;
}

std::string hex(std::size_t count) {
    const auto b = bytes(count);
    return digest::to_hex(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
}

std::string uuid_v4() {
    auto b = bytes(16);
    // The top four bits become the version, 4, and the top two of byte 8 the variant: 0xab turns
    // into 0x4b here, 0xff into 0xbf there.
    b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0f) | 0x40);
    b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3f) | 0x80);
    const auto h = digest::to_hex(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
    return fmt::format("{}-{}-{}-{}-{}", h.substr(0, 8), h.substr(8, 4), h.substr(12, 4), h.substr(16, 4),
                       h.substr(20, 12));
}

}  // namespace quorin::sys::random
