#pragma once

#include <cstdint>
#include <string>

// Reading the X screen for the window tests and the benchmark. Kept apart: Xlib's
// macros clash with other headers.
namespace quorin::test::x_screen {

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string rgb;  // 8-bit RGB, row by row
};

// True when an X client can connect to `display`.
bool reachable(const std::string& display);

// The pixels of a rectangle of the root window; throws std::runtime_error.
Image capture(const std::string& display, int x, int y, int width, int height);

std::string png(const Image& image);

// Asks each top-level window titled `title` to close, as its close button does (the
// window manager's delete request); false when there is no such window.
bool ask_to_close(const std::string& display, const std::string& title);

}  // namespace quorin::test::x_screen
