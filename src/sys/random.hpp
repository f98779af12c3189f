#pragma once

#include <cstddef>
#include <string>

namespace quorin::sys::random {

// Bytes from the operating system's random source; throws std::runtime_error when it fails.
std::string bytes(std::size_t count);
// Lower-case hexadecimal text of `count` random bytes.
std::string hex(std::size_t count);
// A version 4 UUID in lower case.
std::string uuid_v4();

}  // namespace quorin::sys::random
