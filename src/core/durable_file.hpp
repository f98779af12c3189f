#pragma once

#include "sys/fs.hpp"

#include <filesystem>
#include <string_view>

// The durable writer in the program's error form, for every record the subsystems keep.
namespace quorin::durable_file {

// Writes a whole file so that the target holds either its old or its complete new
// content: a temporary file with a unique name beside it, flushed to disk (unless
// Flush::No: records cheap to rebuild and written often), then renamed over it.
// Throws AppError Io carrying the system's reason.
void write(const std::filesystem::path& path, std::string_view bytes, sys::fs::Flush flush = sys::fs::Flush::Yes);

}  // namespace quorin::durable_file
