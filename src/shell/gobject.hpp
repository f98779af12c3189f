/*
 * Aliases of std::unique_ptr pair each handle type with its GLib release function; since the
 * deleter is skipped for null, a failed call's result can be wrapped directly.
 */
#pragma once

// Owners for the GLib, GTK and WebKit handles the shell holds.
#include <glib-object.h>

#include <memory>

namespace quorin::shell {

template <typename T>
struct GObjectUnref {
    void operator()(T* p) const { g_object_unref(p); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct GFree {
    void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GBytesUnref {
    void operator()(GBytes* b) const { g_bytes_unref(b); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

// g_strfreev() frees the strings as well as the array, which must end in a null pointer.
struct GStrvFree {
    void operator()(char** v) const { g_strfreev(v); }
};
using GStrvPtr = std::unique_ptr<char*, GStrvFree>;

}  // namespace quorin::shell
