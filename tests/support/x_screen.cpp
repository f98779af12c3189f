/*
 * Talks to an X server through Xlib, to close windows by title and copy screen pixels, and encodes
 * copied pixels as PNG with zlib. Each call that needs the server opens its own connection and
 * drops it on return, so no state is shared between calls. `capture` yields an `Image` of packed
 * RGB rows, which `png` turns into file bytes without touching X.
 */
#include "support/x_screen.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <zlib.h>

#include <memory>
#include <stdexcept>

namespace quorin::test::x_screen {

namespace {

// Lets a `unique_ptr` end the connection on each way out, throws included. In `capture` the image
// is declared after the display, so it is destroyed first.
struct DisplayClose {
    void operator()(::Display* d) const { XCloseDisplay(d); }
};
struct ImageDestroy {
    void operator()(XImage* i) const { XDestroyImage(i); }
};

// PNG integers are big-endian: 258 comes out as 00 00 01 02.
void be32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The length counts the data alone, while the CRC covers the four type letters and the data. An
// empty chunk such as IEND therefore has length 0 but still a CRC over its type.
void chunk(std::string& out, const char* type, const std::string& data) {
    be32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string{type, 4} + data;
    out += body;
    be32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

}  // namespace

bool reachable(const std::string& display) {
    const std::unique_ptr<::Display, DisplayClose> d{XOpenDisplay(display.c_str())};
    return d != nullptr;
}

bool ask_to_close(const std::string& display, const std::string& title) {
    const std::unique_ptr<::Display, DisplayClose> d{XOpenDisplay(display.c_str())};
    if (!d) throw std::runtime_error{"cannot open the X display"};
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    // XQueryTree lists direct children only, so a window nested deeper is not looked at.
    unsigned count = 0;
    if (!XQueryTree(d.get(), DefaultRootWindow(d.get()), &root, &parent, &children, &count)) return false;
    const std::unique_ptr<::Window, int (*)(void*)> owned{children, XFree};
    bool found = false;
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        // A window without a name is passed over; it cannot match even an empty title.
        if (!XFetchName(d.get(), children[i], &name) || !name) continue;
        const bool match = title == name;
        XFree(name);
        if (!match) continue;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = children[i];
        event.xclient.message_type = XInternAtom(d.get(), "WM_PROTOCOLS", False);
        // Format 32 means the payload is read as longs, which is why the atoms go into `data.l`.
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(d.get(), "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(d.get(), children[i], False, NoEventMask, &event);
        found = true;
    }
    XFlush(d.get());
    return found;
}

Image capture(const std::string& display, int x, int y, int width, int height) {
    const std::unique_ptr<::Display, DisplayClose> d{XOpenDisplay(display.c_str())};
    if (!d) throw std::runtime_error{"cannot open the X display"};
    const std::unique_ptr<XImage, ImageDestroy> image{
        XGetImage(d.get(), DefaultRootWindow(d.get()), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                  AllPlanes, ZPixmap)};
    if (!image) throw std::runtime_error{"the screen could not be read"};
    Image out{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
    out.rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            const unsigned long p = XGetPixel(image.get(), col, row);
            // Takes the pixel as 0xRRGGBB: 0x336699 gives the bytes 33 66 99.
            out.rgb += static_cast<char>((p >> 16) & 0xFF);
            out.rgb += static_cast<char>((p >> 8) & 0xFF);
            out.rgb += static_cast<char>(p & 0xFF);
        }
    return out;
}

std::string png(const Image& image) {
    std::string raw;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        // Each PNG row starts with a filter byte, 0 meaning unfiltered. A 2 by 2 image thus gives
        // 2 * (1 + 6) = 14 raw bytes.
        raw += '\0';
        raw.append(image.rgb, static_cast<std::size_t>(y) * image.width * 3, static_cast<std::size_t>(image.width) * 3);
    }
    // `size` goes into compress2 as the room available and comes back as the length used, hence
    // the resize after it.
    uLongf size = compressBound(raw.size());
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 6);
    packed.resize(size);
    std::string header;
    be32(header, image.width);
    be32(header, image.height);
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    header += std::string{"\x08\x02\x00\x00\x00", 5};  // 8-bit RGB, no interlace
    std::string out{"\x89PNG\r\n\x1a\n", 8};
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", "");
    return out;
}

}  // namespace quorin::test::x_screen
