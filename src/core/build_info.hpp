/*
 * Fixes the version, operating system and processor architecture as constants chosen by the
 * preprocessor, with "unknown" for a target not listed.
 */
#pragma once

// What this program is and what it was built for, fixed at compile time.
namespace quorin::build_info {

// QUORIN_APP_VERSION must be defined as a string constant before this point, or the header does
// not compile.
inline constexpr const char* APP_VERSION = QUORIN_APP_VERSION;

#if defined(__linux__)
inline constexpr const char* OS = "linux";
#elif defined(__APPLE__)
inline constexpr const char* OS = "macos";
#elif defined(_WIN32)
inline constexpr const char* OS = "windows";
#else
inline constexpr const char* OS = "unknown";
#endif

#if defined(__x86_64__) || defined(_M_X64)
inline constexpr const char* ARCH = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
inline constexpr const char* ARCH = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
inline constexpr const char* ARCH = "x86";
#elif defined(__arm__)
inline constexpr const char* ARCH = "arm";
#elif defined(__riscv) && __riscv_xlen == 64
// The width is tested too, so a 32-bit RISC-V target falls through to "unknown".
inline constexpr const char* ARCH = "riscv64";
#else
inline constexpr const char* ARCH = "unknown";
#endif

}  // namespace quorin::build_info
