/*
 * Passes the write on to sys::fs and turns a filesystem_error into AppError Io; other exceptions
 * go through unchanged.
 */
#include "core/durable_file.hpp"

#include "core/error.hpp"

namespace quorin::durable_file {

void write(const std::filesystem::path& path, std::string_view bytes, sys::fs::Flush flush) {
    try {
        sys::fs::write_durable(path, bytes, flush);
    } catch (const std::filesystem::filesystem_error& e) {
        throw error::AppError{error::Kind::Io, e.code().message()};
    }
}

}  // namespace quorin::durable_file
