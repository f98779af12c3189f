/*
 * Turns a request path into a stored file and its headers. respond() finds the entry through the
 * perfect-hash index, with fallbacks, then takes one of two paths: a page is decompressed whole so
 * that its nonces can be replaced and listed in its policy, while another file is handed over as a
 * Stream that decompresses on demand. serve() calls respond() and drains such a stream into one
 * string. Entries and streams point into the table's memory, which must outlive them.
 */
#include "core/assets.hpp"

#include "sys/random.hpp"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace quorin::assets {

namespace {

constexpr std::string_view INDEX = "index.html";

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length of the valid UTF-8 sequence at `i`, or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) { n = 2; cp = b & 0x1F; }
    else if ((b & 0xF0) == 0xE0) { n = 3; cp = b & 0x0F; }
    else if ((b & 0xF8) == 0xF0) { n = 4; cp = b & 0x07; }
    else return 0;
    // A sequence cut off by the end of the text is invalid; this test also keeps the loop below
    // inside the text.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms are refused: C0 AF would decode to 0x2F, a slash, which has a one-byte form.
    // Surrogates and values above 0x10FFFF are no characters either.
    const bool overlong = (n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// Percent-decodes a path; a "%" without two hex digits stays as it is, and bytes
// that are no valid UTF-8 become U+FFFD.
std::string percent_decode(std::string_view in) {
    std::string raw;
    raw.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        // Both digits must lie inside the text, so a final "%4" is copied as it is. "%41" gives 4
        // * 16 + 1 = 65, the letter A.
        if (in[i] == '%' && i + 2 < in.size()) {
            const int hi = hex_value(in[i + 1]);
            const int lo = hex_value(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                raw.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        raw.push_back(in[i]);
    }
    // UTF-8 is checked after all escapes are decoded, because one character can span several of
    // them: "%C3%A9" is a single two-byte character.
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        const auto n = utf8_sequence(raw, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Moving on by one byte gives each bad byte its own U+FFFD and lets valid text right
            // after it survive.
            ++i;
        } else {
            out.append(raw, i, n);
            i += n;
        }
    }
    return out;
}

// Replaces each placeholder by a fresh random number and answers the nonces in order.
std::vector<std::string> replace_nonces(std::string& page, std::string_view placeholder) {
    std::vector<std::string> nonces;
    for (auto at = page.find(placeholder); at != std::string::npos; at = page.find(placeholder, at)) {
        const auto bytes = sys::random::bytes(8);
        std::uint64_t n = 0;
        // Eight random bytes become one decimal number, so the nonce holds digits only and needs
        // no escaping in the page or the policy.
        std::memcpy(&n, bytes.data(), sizeof n);
        auto text = std::to_string(n);
        page.replace(at, placeholder.size(), text);
        // The search resumes behind the inserted number, and each occurrence gets a nonce of its
        // own.
        at += text.size();
        nonces.push_back(std::move(text));
    }
    return nonces;
}

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

// Splits a policy at semicolons and each piece at spaces or tabs: the first word is the
// directive's name, the rest its sources. Empty pieces, such as the one after a final semicolon,
// are dropped, and the order is kept.
std::vector<Directive> parse_policy(std::string_view policy) {
    std::vector<Directive> out;
    std::size_t start = 0;
    while (start <= policy.size()) {
        auto end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        const auto text = policy.substr(start, end - start);
        std::vector<std::string> words;
        std::size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
            std::size_t j = i;
            while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
            if (j > i) words.emplace_back(text.substr(i, j - i));
            i = j;
        }
        if (!words.empty()) out.push_back(Directive{words.front(), {words.begin() + 1, words.end()}});
        start = end + 1;
    }
    return out;
}

void add_sources(std::vector<Directive>& directives, std::string_view name, std::span<const std::string> nonces,
                 std::span<const std::string_view> hashes) {
    // With nothing to add, a missing directive stays missing, so the browser goes on applying
    // default-src in its place.
    if (nonces.empty() && hashes.empty()) return;
    auto it = std::find_if(directives.begin(), directives.end(), [&](const Directive& d) { return d.name == name; });
    if (it == directives.end()) {
        directives.push_back(Directive{std::string{name}, {}});
        // push_back() may move the vector's storage, so the iterator is taken afresh.
        it = directives.end() - 1;
    }
    auto& sources = it->sources;
    // A directive created here no longer falls back to default-src, so the page's own files must
    // be allowed by name.
    if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.push_back("'self'");
    // Browsers ignore 'unsafe-inline' in a directive that holds a nonce or a hash, so from here on
    // inline code needs a match.
    for (const auto& n : nonces) sources.push_back(fmt::format("'nonce-{}'", n));
    for (auto h : hashes) sources.emplace_back(h);
}

bool starts_with_bytes(std::string_view bytes, std::string_view signature, std::size_t at = 0) {
    return bytes.size() >= at + signature.size() && bytes.substr(at, signature.size()) == signature;
}

// The decoder's window (up to 4 MiB) is mapped on its own and unmapped as the stream
// ends. From malloc, a block that size can stay in the heap once freed: malloc's own
// threshold for mapping blocks grows with every large block it has unmapped.
constexpr std::size_t MAPPED_FROM = 256 * 1024;
// The header stores the block's total size for release(). Its length equals the strictest normal
// alignment, so the address handed out stays as well aligned as the block itself.
constexpr std::size_t BLOCK_HEADER = alignof(std::max_align_t);

void* allocate(void*, std::size_t size) {
    const auto total = size + BLOCK_HEADER;
    void* block = nullptr;
    // The test includes the header, and release() repeats it on the stored total, so both take the
    // same branch. With a 16-byte header, 262,128 bytes is the smallest request that is mapped.
    if (total >= MAPPED_FROM) {
        block = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // MAP_FAILED is not a null pointer, while null is how an allocator reports failure.
        if (block == MAP_FAILED) return nullptr;
    } else {
        block = std::malloc(total);
        if (!block) return nullptr;
    }
    std::memcpy(block, &total, sizeof total);
    return static_cast<char*>(block) + BLOCK_HEADER;
}

void release(void*, void* address) {
    if (!address) return;
    char* block = static_cast<char*>(address) - BLOCK_HEADER;
    std::size_t total = 0;
    std::memcpy(&total, block, sizeof total);
    if (total >= MAPPED_FROM)
        ::munmap(block, total);
    else
        std::free(block);
}

// The most of a file's first bytes that sniff() looks at.
constexpr std::size_t SNIFF_LENGTH = 12;

// The type a file's first bytes name; empty when they name none.
std::string_view sniff(std::string_view b) {
    using namespace std::string_view_literals;
    if (starts_with_bytes(b, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
    if (starts_with_bytes(b, "\xFF\xD8\xFF"sv)) return "image/jpeg";
    if (starts_with_bytes(b, "GIF87a"sv) || starts_with_bytes(b, "GIF89a"sv)) return "image/gif";
    // RIFF is a container for several formats; bytes 4 to 7 hold a length, so the format's name is
    // checked at 8. That check ends at byte 12, the reach of SNIFF_LENGTH.
    if (starts_with_bytes(b, "RIFF"sv) && starts_with_bytes(b, "WEBP"sv, 8)) return "image/webp";
    // The sv suffix keeps the zero bytes: as a plain C string this signature would be empty and
    // match any file.
    if (starts_with_bytes(b, "\x00\x00\x01\x00"sv)) return "image/vnd.microsoft.icon";
    if (starts_with_bytes(b, "\x00\x01\x00\x00\x00"sv) || starts_with_bytes(b, "OTTO"sv)) return "application/font-sfnt";
    if (starts_with_bytes(b, "wOFF"sv) || starts_with_bytes(b, "wOF2"sv)) return "application/font-woff";
    // The literal is split because a hex escape swallows following hex digits, and the "a" is one.
    if (starts_with_bytes(b, "\x00" "asm"sv)) return "application/wasm";
    return {};
}

std::string_view by_extension(std::string_view path) {
    const struct { std::string_view ext; std::string_view type; } types[] = {
        {".html", "text/html"}, {".js", "text/javascript"}, {".mjs", "text/javascript"},
        {".css", "text/css"}, {".json", "application/json"}, {".svg", "image/svg+xml"},
        {".ico", "image/vnd.microsoft.icon"}, {".txt", "text/plain"},
    };
    for (const auto& t : types)
        if (ends_with(path, t.ext)) return t.type;
    // Endings are compared case-sensitively; a path with none of those above counts as a page.
    return "text/html";
}

}  // namespace

const Entry* find(const Table& table, std::string_view path) {
    // An empty table has no buckets, and slot() would divide by zero.
    if (table.entries.empty()) return nullptr;
    const auto& entry = table.entries[asset_index::slot(table.index, table.entries.size(), path)];
    // A path that is not stored lands on some slot too, so the comparison decides whether it was
    // found.
    return entry.path == path ? &entry : nullptr;
}

void Stream::DecoderFree::operator()(BrotliDecoderStateStruct* state) const { BrotliDecoderDestroyInstance(state); }

// Copies no compressed data: the stream reads straight from the table's blob and keeps a view of
// the entry's path.
Stream::Stream(const Table& table, const Entry& entry)
    : m_path{entry.path},
      m_next_in{table.blob + entry.offset},
      m_avail_in{entry.size},
      m_length{entry.length},
      m_decoder{BrotliDecoderCreateInstance(allocate, release, nullptr)} {
    if (!m_decoder) throw std::bad_alloc{};
}

Stream::~Stream() = default;
Stream::Stream(Stream&&) noexcept = default;
Stream& Stream::operator=(Stream&&) noexcept = default;

void Stream::damaged() const { throw std::runtime_error{fmt::format("embedded asset {} is damaged", m_path)}; }

// Fills `out` with `size` bytes, or with what is left of the file if that is less, and returns
// that count; a shortfall throws. The decoder itself advances m_next_in, m_avail_in and `out`.
std::size_t Stream::decode(std::uint8_t* out, std::size_t size) {
    const auto wanted = std::min(size, m_length - m_produced);
    std::size_t avail_out = wanted;
    while (avail_out > 0) {
        const auto result =
            BrotliDecoderDecompressStream(m_decoder.get(), &m_avail_in, &m_next_in, &avail_out, &out, nullptr);
        // All of the stream is given at once: wanting more input means it was cut short.
        if (result == BROTLI_DECODER_RESULT_ERROR || result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) damaged();
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            // A stream that ends early is damaged: with length 100, 60 bytes produced before and 5
            // of the wanted 40 missing, 60 + 40 - 5 = 95. Input left over counts as damage too.
            if (m_produced + wanted - avail_out != m_length || m_avail_in != 0) damaged();
            break;
        }
    }
    m_produced += wanted - avail_out;
    // The loop can stop with the output full before the decoder has seen the stream's end. An
    // empty file comes here without entering the loop.
    if (m_produced == m_length && !BrotliDecoderIsFinished(m_decoder.get())) {
        // The stored length is reached: the stream must end here, with nothing more to give.
        std::uint8_t spare = 0;
        std::uint8_t* next_out = &spare;
        std::size_t spare_out = 1;
        // One spare byte of room exposes a stream longer than its stored length: the extra byte
        // would be written there and leave spare_out at 0.
        if (BrotliDecoderDecompressStream(m_decoder.get(), &m_avail_in, &m_next_in, &spare_out, &next_out, nullptr) !=
                BROTLI_DECODER_RESULT_SUCCESS ||
            spare_out != 1 || m_avail_in != 0)
            damaged();
    }
    return wanted;
}

std::string_view Stream::head(std::size_t size) {
    // The bytes are decoded once and kept; a later call answers from the same buffer, even when it
    // asks for more.
    if (m_produced == 0 && m_head.empty()) {
        m_head.resize(std::min(size, m_length));
        m_head.resize(decode(reinterpret_cast<std::uint8_t*>(m_head.data()), m_head.size()));
    }
    return std::string_view{m_head}.substr(0, size);
}

std::size_t Stream::read(void* out, std::size_t size) {
    auto* bytes = static_cast<std::uint8_t*>(out);
    std::size_t done = 0;
    // Bytes taken by head() have already left the decoder, so they are replayed first: after
    // head(12), a read of 100 copies 12 and decodes 88.
    if (m_head_read < m_head.size()) {
        done = std::min(size, m_head.size() - m_head_read);
        std::memcpy(bytes, m_head.data() + m_head_read, done);
        m_head_read += done;
    }
    return done + decode(bytes + done, size - done);
}

std::string content(const Table& table, const Entry& entry) {
    Stream stream{table, entry};
    // A read fills all it is asked for, or throws.
    std::string out(entry.length, '\0');
    // The read also runs for an empty file, and with it the check of the stream's end.
    stream.read(out.data(), out.size());
    return out;
}

std::vector<std::string_view> script_hashes_for(const Table& table, std::string_view path) {
    std::vector<std::string_view> out{table.script_hashes.begin(), table.script_hashes.end()};
    for (const auto& page : table.page_hashes)
        if (page.path == path) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
    return out;
}

// Takes the policy apart, adds the sources and joins it again. "default-src 'self'" with script
// nonce 42 and nothing else becomes "default-src 'self'; script-src 'self' 'nonce-42'".
std::string page_policy(std::string_view policy, std::span<const std::string> script_nonces,
                        std::span<const std::string_view> script_hashes, std::span<const std::string> style_nonces,
                        std::span<const std::string_view> style_hashes) {
    auto directives = parse_policy(policy);
    add_sources(directives, "script-src", script_nonces, script_hashes);
    add_sources(directives, "style-src", style_nonces, style_hashes);
    std::string out;
    for (const auto& d : directives) {
        if (!out.empty()) out += "; ";
        out += d.name;
        for (const auto& s : d.sources) out += " " + s;
    }
    return out;
}

std::string content_type(std::string_view path, std::string_view bytes) {
    // SVG is text without a fixed signature, so its ending decides; for other files a known
    // signature wins over the ending.
    if (!ends_with(path, ".svg")) {
        const auto sniffed = sniff(bytes);
        if (!sniffed.empty()) return std::string{sniffed};
    }
    return std::string{by_extension(path)};
}

std::optional<Response> respond(const Table& table, std::string_view request_path, std::string_view policy) {
    std::string_view raw = request_path;
    // The final slash goes before decoding, so an encoded "%2F" at the end stays in the path.
    // "/docs/" becomes "docs" and is looked up as "/docs", "/docs.html" and "/docs/index.html";
    // "/" becomes empty and then the index page.
    if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
    std::string path = percent_decode(raw);
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty()) path = INDEX;

    const Entry* entry = find(table, "/" + path);
    if (!entry) entry = find(table, "/" + path + ".html");
    if (!entry) entry = find(table, "/" + path + "/index.html");
    if (!entry) {
        std::cerr << fmt::format("Asset `{}` not found; fallback to index.html", path) << std::endl;
        entry = find(table, "/index.html");
    }
    if (!entry) return std::nullopt;

    // The path is that of the entry found, so after a fallback the type and the page hashes match
    // the file sent, not the request.
    Response response{std::string{entry->path}, std::string{}, {}, {}};
    // The policy goes with every page served, the index page answering a fallback too.
    if (ends_with(response.path, ".html")) {
        auto page = content(table, *entry);
        // Nonces are replaced before the policy is built, because the policy must list the very
        // numbers now in the page.
        const auto script_nonces = replace_nonces(page, SCRIPT_NONCE);
        const auto style_nonces = replace_nonces(page, STYLE_NONCE);
        const auto hashes = script_hashes_for(table, response.path);
        response.policy = page_policy(policy, script_nonces, hashes, style_nonces, table.style_hashes);
        response.content_type = content_type(response.path, page);
        response.body = std::move(page);
        return response;
    }
    Stream stream{table, *entry};
    // head() answers a view into the stream, so it is used before the stream is moved into the
    // response.
    response.content_type = content_type(response.path, stream.head(SNIFF_LENGTH));
    response.body = std::move(stream);
    return response;
}

std::optional<Served> serve(const Table& table, std::string_view request_path, std::string_view policy) {
    auto response = respond(table, request_path, policy);
    if (!response) return std::nullopt;
    Served served{std::move(response->path), {}, std::move(response->content_type), std::move(response->policy)};
    if (auto* stream = std::get_if<Stream>(&response->body)) {
        served.bytes.resize(stream->length());
        // One read fills the whole buffer or throws, so a damaged file does not come back
        // shortened.
        served.bytes.resize(stream->read(served.bytes.data(), served.bytes.size()));
    } else {
        served.bytes = std::move(std::get<std::string>(response->body));
    }
    return served;
}

}  // namespace quorin::assets
