#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// ZIP archives held in memory. Reading: stored, Deflate, bzip2, xz, Zstandard and LZMA
// entries, ZIP64 and data descriptors, entries in the order of the central directory;
// names come back as the archive holds them, so callers check them. Writing: Deflate.
namespace quorin::sys::zip {

// The archive or one of its entries could not be read. The text is a short
// description of the cause, never the archive's content.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Type { File, Directory, Symlink, Other };

struct Entry {
    std::string name;
    Type type = Type::File;
    // The uncompressed size the archive records.
    std::uint64_t size = 0;
    // The Unix mode of the external attributes; 0 when the archive gives none.
    std::uint32_t mode = 0;
};

class Reader {
public:
    // The bytes must outlive the reader. Throws Error when they are no readable ZIP.
    explicit Reader(std::string_view archive);
    ~Reader();
    Reader(Reader&&) noexcept;
    Reader& operator=(Reader&&) noexcept;

    // The next entry, or none after the last. Throws Error when its header cannot be read
    // or does not match the directory, byte for byte.
    std::optional<Entry> next();

    // The current entry's data up to `limit` bytes: the read stops once more than
    // `limit - 1` bytes have arrived, so a caller passing the recorded size plus one
    // sees an entry that runs long. Damaged or undecodable data (a CRC mismatch
    // included, which shows only at the end of the data) throws Error.
    std::string read(std::uint64_t limit);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// How many entries the archive holds, or `limit + 1` when it holds more than `limit`
// (the rest is not read). Throws Error when the archive cannot be read.
std::size_t count_entries(std::string_view archive, std::size_t limit);

// Writes a ZIP archive in memory: one Deflate entry per file, in the order added, each
// with the MS-DOS date and time of its modification time in UTC, a Unix mode and its
// name (flagged as UTF-8 when it is not ASCII); sizes in the local headers, so no data
// descriptors; no extra fields, folder entries, encryption or comment. Each file is
// compressed as it is added and only the compressed bytes are kept. The same input
// gives the same bytes.
class Writer {
public:
    // `level`: the Deflate level, 1 to 9. Throws Error for another.
    explicit Writer(int level = 9);
    ~Writer();
    Writer(Writer&&) noexcept;
    Writer& operator=(Writer&&) noexcept;

    // Adds a regular file with the permission bits `permissions` (0644), compressing it
    // now; the name is stored as the bytes given. Throws Error (a name given twice or
    // holding a NUL byte, data that might not compress to under 4 GiB, say), the size
    // checks before any byte of the data is read; the archive is then as it was.
    void add(const std::string& name, std::string_view data, std::chrono::system_clock::time_point modified,
             std::uint32_t permissions);

    // The size the archive would have if finished now.
    std::uint64_t size() const;

    // The archive's bytes, central directory included; the writer is spent afterwards.
    // Throws Error.
    std::string finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace quorin::sys::zip
