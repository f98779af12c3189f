#pragma once

#include "core/assets.hpp"

#include <gio/gio.h>

namespace quorin::shell {

// A stream over one file of the asset table, decompressed as the web view reads it;
// the read that meets damage in the stored stream fails, so the response ends in an
// error, never as a shorter file. The caller owns the reference answered.
GInputStream* asset_stream_new(assets::Stream stream);

}  // namespace quorin::shell
