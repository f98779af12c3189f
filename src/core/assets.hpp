#pragma once

#include "core/asset_index.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

struct BrotliDecoderStateStruct;

// The interface's files, compressed into a read-only table when the program is built,
// and the one way they are served to the page: fallbacks, content types and the
// content security policy of pages.
namespace quorin::assets {

struct Entry {
    std::string_view path;  // "/index.html", "/assets/<file>"
    std::size_t offset = 0;  // of its Brotli stream in the table's blob
    std::size_t size = 0;    // compressed bytes
    std::size_t length = 0;  // bytes once decompressed
};

struct PageHashes {
    std::string_view path;
    std::span<const std::string_view> hashes;  // of the page's inline scripts
};

struct Table {
    const unsigned char* blob = nullptr;
    std::span<const Entry> entries;  // in slot order of `index`
    asset_index::View index;
    std::span<const std::string_view> script_hashes;  // "'sha256-…'", byte order
    std::span<const std::string_view> style_hashes;
    std::span<const PageHashes> page_hashes;
};

// The table compiled into the program (from the interface's build output; empty when
// the program was built without it). Defined by the quorin_assets library.
const Table& embedded();

// The pages only tests and benchmarks load (the bridge probe), built apart from the
// interface. Defined by the quorin_test_assets library, which the app never links.
const Table& test_table();

// The entry stored under `path` (with its leading "/"), or none.
const Entry* find(const Table& table, std::string_view path);

// The decompressed file; throws std::runtime_error when the stream is damaged or does
// not end exactly at its stored length.
std::string content(const Table& table, const Entry& entry);

// One entry's file, decompressed from the table piece by piece as it is read, so no
// more of it than the decoder's window is held at a time. Move-only.
class Stream {
public:
    Stream(const Table& table, const Entry& entry);
    ~Stream();
    Stream(Stream&&) noexcept;
    Stream& operator=(Stream&&) noexcept;

    // The file's length, as stored.
    std::size_t length() const { return m_length; }

    // The first `size` bytes (fewer in a shorter file), read ahead: read() answers them
    // again. Only before the first read().
    std::string_view head(std::size_t size);

    // Fills `out` with the next bytes, up to `size`; 0 once the whole file is read.
    // Throws std::runtime_error when the stream is damaged or does not end exactly at
    // its stored length: the read that reaches the length has checked the end.
    std::size_t read(void* out, std::size_t size);

private:
    struct DecoderFree {
        void operator()(BrotliDecoderStateStruct* state) const;
    };
    std::size_t decode(std::uint8_t* out, std::size_t size);
    [[noreturn]] void damaged() const;

    std::string_view m_path;
    const std::uint8_t* m_next_in = nullptr;
    std::size_t m_avail_in = 0;
    std::size_t m_length = 0;
    std::size_t m_produced = 0;
    std::string m_head;
    std::size_t m_head_read = 0;
    std::unique_ptr<BrotliDecoderStateStruct, DecoderFree> m_decoder;
};

// The script hashes for a page: the table's script hashes, then the page's own.
std::vector<std::string_view> script_hashes_for(const Table& table, std::string_view path);

// Placeholders a page may hold; each is replaced by a fresh number when served.
inline constexpr std::string_view SCRIPT_NONCE = "__QUORIN_SCRIPT_NONCE__";
inline constexpr std::string_view STYLE_NONCE = "__QUORIN_STYLE_NONCE__";

struct Served {
    std::string path;  // the entry that answered, after fallbacks
    std::string bytes;
    std::string content_type;
    std::optional<std::string> policy;  // the Content-Security-Policy header of a page
};

// What answers one request: a page whole (its nonces replaced), any other file as its
// stream from the table.
struct Response {
    std::string path;  // the entry that answered, after fallbacks
    std::variant<std::string, Stream> body;
    std::string content_type;
    std::optional<std::string> policy;  // the Content-Security-Policy header of a page
};

// Answers one request of the page for `request_path` (the path of the URL, without
// query or fragment) under `policy`; none when not even the index page is stored.
std::optional<Response> respond(const Table& table, std::string_view request_path, std::string_view policy);

// The same answer whole, for hosts that hand the page complete bodies.
std::optional<Served> serve(const Table& table, std::string_view request_path, std::string_view policy);

// The policy of a page: `policy` with the nonces and hashes added to "script-src" and
// "style-src" (each created with "'self'" when missing and something is to be added).
std::string page_policy(std::string_view policy, std::span<const std::string> script_nonces,
                        std::span<const std::string_view> script_hashes, std::span<const std::string> style_nonces,
                        std::span<const std::string_view> style_hashes);

// The content type of a served file: from its signature, else from its path.
std::string content_type(std::string_view path, std::string_view bytes);

}  // namespace quorin::assets
