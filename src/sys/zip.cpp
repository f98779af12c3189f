#include "sys/zip.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <deque>
#include <set>
#include <limits>
#include <locale.h>
#include <vector>

namespace quorin::sys::zip {

namespace {

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

struct LocaleFree {
    void operator()(locale_t l) const { freelocale(l); }
};
using LocalePtr = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleFree>;

// libarchive converts UTF-8 names to the thread's character set and gives none when
// that fails, so each call runs with a UTF-8 character set, on this thread only.
class Utf8Scope {
public:
    explicit Utf8Scope(locale_t utf8) : m_previous{utf8 ? uselocale(utf8) : nullptr} {}
    ~Utf8Scope() {
        if (m_previous) uselocale(m_previous);
    }
    Utf8Scope(const Utf8Scope&) = delete;
    Utf8Scope& operator=(const Utf8Scope&) = delete;

private:
    locale_t m_previous;
};

constexpr const char* NOT_A_ZIP = "not a readable ZIP archive";

// One entry of the central directory as the archive holds it.
struct Record {
    std::string name;
    std::uint32_t mode = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};

// Little-endian reads that refuse to run past the end.
class Cursor {
public:
    Cursor(std::string_view bytes, std::uint64_t at) : m_bytes{bytes}, m_at{at} {}
    std::uint64_t at() const { return m_at; }
    std::uint64_t u(int width) {
        need(static_cast<std::uint64_t>(width));
        std::uint64_t v = 0;
        for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(m_bytes[m_at + i]);
        m_at += static_cast<std::uint64_t>(width);
        return v;
    }
    std::string_view take(std::uint64_t n) {
        need(n);
        const auto out = m_bytes.substr(m_at, n);
        m_at += n;
        return out;
    }

private:
    void need(std::uint64_t n) const {
        if (m_at > m_bytes.size() || n > m_bytes.size() - m_at) throw Error{NOT_A_ZIP};
    }
    std::string_view m_bytes;
    std::uint64_t m_at;
};

struct Directory {
    std::uint64_t count = 0;
    std::uint64_t offset = 0;
};

// The end-of-central-directory record, and its ZIP64 form when there is one.
Directory find_directory(std::string_view bytes) {
    constexpr std::uint64_t EOCD = 22;
    if (bytes.size() < EOCD) throw Error{NOT_A_ZIP};
    const std::uint64_t lowest = bytes.size() > EOCD + 0xffff ? bytes.size() - EOCD - 0xffff : 0;
    for (std::uint64_t pos = bytes.size() - EOCD + 1; pos-- > lowest;) {
        Cursor c{bytes, pos};
        if (c.u(4) != 0x06054b50) continue;
        c.u(2);
        c.u(2);
        c.u(2);
        Directory d{c.u(2), 0};
        c.u(4);
        d.offset = c.u(4);
        if (pos >= 20) {
            Cursor locator{bytes, pos - 20};
            if (locator.u(4) == 0x07064b50) {
                locator.u(4);
                Cursor record{bytes, locator.u(8)};
                if (record.u(4) != 0x06064b50) throw Error{NOT_A_ZIP};
                record.u(8);
                record.u(2);
                record.u(2);
                record.u(4);
                record.u(4);
                record.u(8);
                d.count = record.u(8);
                record.u(8);
                d.offset = record.u(8);
            }
        }
        return d;
    }
    throw Error{NOT_A_ZIP};
}

// Reads up to `limit` + 1 records of the central directory.
std::vector<Record> read_directory(std::string_view bytes, std::size_t limit) {
    const auto dir = find_directory(bytes);
    std::vector<Record> out;
    Cursor c{bytes, dir.offset};
    for (std::uint64_t i = 0; i < dir.count && out.size() <= limit; ++i) {
        if (c.u(4) != 0x02014b50) throw Error{NOT_A_ZIP};
        c.u(2);  // made by
        c.u(2);  // needed
        c.u(2);  // flags
        c.u(2);  // method
        c.u(4);  // time and date
        c.u(4);  // crc
        std::uint64_t packed = c.u(4);
        std::uint64_t size = c.u(4);
        const auto name_length = c.u(2);
        const auto extra_length = c.u(2);
        const auto comment_length = c.u(2);
        c.u(2);  // disk
        c.u(2);  // internal attributes
        const auto external = c.u(4);
        std::uint64_t offset = c.u(4);
        Record r;
        r.name = std::string{c.take(name_length)};
        Cursor extra{c.take(extra_length), 0};
        for (std::uint64_t left = extra_length; left >= 4;) {
            const auto id = extra.u(2);
            const auto length = extra.u(2);
            Cursor field{extra.take(length), 0};
            left -= 4 + length;
            if (id != 0x0001) continue;
            if (size == 0xffffffff) size = field.u(8);
            if (packed == 0xffffffff) packed = field.u(8);
            if (offset == 0xffffffff) offset = field.u(8);
        }
        c.take(comment_length);
        r.mode = static_cast<std::uint32_t>(external >> 16);
        r.size = size;
        r.offset = offset;
        out.push_back(std::move(r));
    }
    return out;
}

std::string describe(archive* a, const char* fallback) {
    // libarchive ends some of its texts with a line break.
    std::string text = archive_error_string(a) ? archive_error_string(a) : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text.empty() ? fallback : text;
}

Type type_of(const Record& r, archive_entry* e) {
    if ((r.mode & 0170000) == 0120000 || archive_entry_filetype(e) == AE_IFLNK) return Type::Symlink;
    if (!r.name.empty() && (r.name.back() == '/' || r.name.back() == '\\')) return Type::Directory;
    switch (archive_entry_filetype(e)) {
    case AE_IFREG: return Type::File;
    case AE_IFDIR: return Type::Directory;
    default: return Type::Other;
    }
}

// libarchive turns "\" into "/" in some names and adds "/" to folders.
bool same_name(std::string_view raw, std::string_view decoded) {
    std::string a{raw};
    std::string b{decoded};
    for (auto* s : {&a, &b}) {
        std::replace(s->begin(), s->end(), '\\', '/');
        while (!s->empty() && s->back() == '/') s->pop_back();
    }
    return a == b;
}

struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using EntryPtr = std::unique_ptr<archive_entry, EntryFree>;

// The name libarchive gives must be the directory's own, or the two readings have
// parted. It hands a UTF-8 name back in Unicode's composed form ("e" + U+0301 comes
// back as "é"), so the directory's name is also compared after that same conversion.
bool names_agree(const std::string& raw, const char* decoded) {
    if (!decoded || same_name(raw, decoded)) return true;
    if (raw.find('\0') != std::string::npos) return false;
    const EntryPtr converted{archive_entry_new()};
    if (!converted) return false;
    archive_entry_update_pathname_utf8(converted.get(), raw.c_str());
    const char* name = archive_entry_pathname(converted.get());
    return name && same_name(name, decoded);
}

// The name in the entry's own header, which is the one libarchive reads.
std::string_view local_name(std::string_view bytes, std::uint64_t offset) {
    Cursor c{bytes, offset};
    if (c.u(4) != 0x04034b50) throw Error{"the ZIP directory does not match its entries"};
    c.take(22);  // versions, flags, method, time, checksum and sizes
    const auto name_length = c.u(2);
    c.u(2);  // extra field
    return c.take(name_length);
}

}  // namespace

// The names, sizes and modes come from our own reading of the central directory,
// exactly as stored; libarchive decodes the data. Its seekable reader walks the
// entries in the order of their local headers, so ours are put in that order too.
struct Reader::State {
    LocalePtr utf8{newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))};
    std::string_view bytes;
    ArchivePtr archive;
    std::vector<Record> records;
    std::size_t next = 0;
    bool has_entry = false;
};

Reader::Reader(std::string_view bytes) : m_state{std::make_unique<State>()} {
    auto& s = *m_state;
    s.bytes = bytes;
    s.records = read_directory(bytes, std::numeric_limits<std::size_t>::max() - 1);
    std::stable_sort(s.records.begin(), s.records.end(),
                     [](const Record& a, const Record& b) { return a.offset < b.offset; });
    // libarchive does not recognise an archive without entries, which is valid all the same.
    if (s.records.empty()) return;
    Utf8Scope scope{s.utf8.get()};
    s.archive.reset(archive_read_new());
    if (!s.archive) throw Error{"the ZIP reader could not start"};
    archive_read_support_format_zip_seekable(s.archive.get());
    if (archive_read_open_memory(s.archive.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        throw Error{describe(s.archive.get(), NOT_A_ZIP)};
}

Reader::~Reader() = default;
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;

std::optional<Entry> Reader::next() {
    auto& s = *m_state;
    if (!s.archive) return std::nullopt;
    Utf8Scope scope{s.utf8.get()};
    archive_entry* e = nullptr;
    const int r = archive_read_next_header(s.archive.get(), &e);
    s.has_entry = false;
    if (r == ARCHIVE_EOF) {
        if (s.next != s.records.size()) throw Error{"the ZIP directory does not match its entries"};
        return std::nullopt;
    }
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) throw Error{describe(s.archive.get(), "a ZIP entry header could not be read")};
    if (s.next >= s.records.size()) throw Error{"the ZIP directory does not match its entries"};
    const auto& record = s.records[s.next++];
    // A link's target is taken as its name, so only a file's size can be compared.
    const bool file = archive_entry_filetype(e) == AE_IFREG && archive_entry_size_is_set(e);
    if (local_name(s.bytes, record.offset) != record.name || !names_agree(record.name, archive_entry_pathname(e)) ||
        (file && static_cast<std::uint64_t>(archive_entry_size(e)) != record.size))
        throw Error{"the ZIP directory does not match its entries"};
    s.has_entry = true;
    return Entry{record.name, type_of(record, e), record.size, record.mode};
}

std::string Reader::read(std::uint64_t limit) {
    auto& s = *m_state;
    if (!s.has_entry) throw Error{"no ZIP entry is open"};
    std::string out;
    // An empty entry has nothing to decode, and libarchive's LZMA decoder fails on one.
    if (s.records[s.next - 1].size == 0 && limit <= 1) return out;
    Utf8Scope scope{s.utf8.get()};
    out.resize(static_cast<std::size_t>(limit));
    std::size_t got = 0;
    while (got < out.size()) {
        // Warnings count too: a CRC mismatch arrives as one, at the end of the data.
        const auto n = archive_read_data(s.archive.get(), out.data() + got, out.size() - got);
        if (n < 0) throw Error{describe(s.archive.get(), "ZIP entry data could not be read")};
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

std::size_t count_entries(std::string_view bytes, std::size_t limit) { return read_directory(bytes, limit).size(); }

// --- writing -----------------------------------------------------------------------

namespace {

constexpr std::uint32_t ZIP32_LIMIT = 0xffffffffu;
constexpr std::size_t MAX_ENTRIES = 0xffff;
constexpr std::uint16_t VERSION_NEEDED = 20;                 // Deflate
constexpr std::uint16_t MADE_BY = (3 << 8) | VERSION_NEEDED;  // on a Unix system
constexpr std::uint16_t UTF8_NAME = 0x0800;
constexpr std::uint16_t DEFLATE = 8;
constexpr const char* TOO_LARGE = "the archive is too large";

struct DeflateEnd {
    void operator()(z_stream* z) const { deflateEnd(z); }
};

// MS-DOS date and time of a moment in UTC, two-second steps, 1980 to 2107.
std::pair<std::uint16_t, std::uint16_t> dos_time(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm utc{};
    if (!::gmtime_r(&seconds, &utc) || utc.tm_year < 80) return {0, (1 << 5) | 1};
    if (utc.tm_year > 207) return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
    const auto time = static_cast<std::uint16_t>((utc.tm_hour << 11) | (utc.tm_min << 5) | (utc.tm_sec / 2));
    const auto date = static_cast<std::uint16_t>(((utc.tm_year - 80) << 9) | ((utc.tm_mon + 1) << 5) | utc.tm_mday);
    return {time, date};
}

void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}

void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// Raw Deflate (no zlib header) at `level`. zlib takes sizes of 32 bits, so data whose
// worst case would not fit is refused before a byte of it is read.
std::string deflate_raw(std::string_view data, int level) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Error{"the compressor could not start"};
    const std::unique_ptr<z_stream, DeflateEnd> owner{&z};
    const std::uint64_t bound = data.size() > ZIP32_LIMIT ? data.size() : deflateBound(&z, static_cast<uLong>(data.size()));
    if (bound > ZIP32_LIMIT) throw Error{TOO_LARGE};
    std::string out(bound, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw Error{"the compressor failed"};
    out.resize(z.total_out);
    return out;
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

struct Writer::State {
    int level = 9;
    std::string entries;    // local headers and data, in the order added
    std::string directory;  // the central directory records
    std::set<std::string, std::less<>> names;
    bool finished = false;
};

Writer::Writer(int level) : m_state{std::make_unique<State>()} {
    if (level < 1 || level > 9) throw Error{"the compression level must be 1 to 9"};
    m_state->level = level;
}

Writer::~Writer() = default;
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;

void Writer::add(const std::string& name, std::string_view data, std::chrono::system_clock::time_point modified,
                 std::uint32_t permissions) {
    auto& s = *m_state;
    if (s.finished) throw Error{"the archive is already finished"};
    if (name.empty()) throw Error{"an entry name is empty"};
    if (name.find('\0') != std::string::npos) throw Error{"an entry name holds a NUL byte"};
    if (name.size() > 0xffff) throw Error{"an entry name is too long"};
    if (s.names.contains(name)) throw Error{"an entry of that name is already in the archive"};
    if (s.names.size() >= MAX_ENTRIES) throw Error{"the archive has too many entries"};
    const auto compressed = deflate_raw(data, s.level);
    const std::uint64_t offset = s.entries.size();
    if (offset + 30 + name.size() + compressed.size() > ZIP32_LIMIT) throw Error{TOO_LARGE};
    const auto crc = static_cast<std::uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    const auto [time, date] = dos_time(modified);
    const std::uint16_t flags = is_ascii(name) ? 0 : UTF8_NAME;

    // The fields both headers share, from "version needed" to the name's length. The
    // sizes are known before the header is written: no data descriptor, no extra field.
    const auto shared = [&](std::string& out) {
        put16(out, VERSION_NEEDED);
        put16(out, flags);
        put16(out, DEFLATE);
        put16(out, time);
        put16(out, date);
        put32(out, crc);
        put32(out, static_cast<std::uint32_t>(compressed.size()));
        put32(out, static_cast<std::uint32_t>(data.size()));
        put16(out, static_cast<std::uint32_t>(name.size()));
        put16(out, 0);  // extra field
    };
    std::string header;
    put32(header, 0x04034b50);
    shared(header);
    header += name;

    std::string record;
    put32(record, 0x02014b50);
    put16(record, MADE_BY);
    shared(record);
    put16(record, 0);  // comment
    put16(record, 0);  // disk
    put16(record, 0);  // internal attributes
    put32(record, (0100000u | (permissions & 07777u)) << 16);
    put32(record, static_cast<std::uint32_t>(offset));
    record += name;

    s.entries += header;
    s.entries += compressed;
    s.directory += record;
    s.names.insert(name);
}

std::uint64_t Writer::size() const {
    constexpr std::uint64_t END_RECORD = 22;
    return m_state->entries.size() + m_state->directory.size() + END_RECORD;
}

std::string Writer::finish() {
    auto& s = *m_state;
    if (s.finished) throw Error{"the archive is already finished"};
    if (s.entries.size() + s.directory.size() > ZIP32_LIMIT) throw Error{TOO_LARGE};
    s.finished = true;
    std::string out = std::move(s.entries);
    const auto directory_offset = static_cast<std::uint32_t>(out.size());
    out += s.directory;
    put32(out, 0x06054b50);
    put16(out, 0);  // this disk
    put16(out, 0);  // the directory's disk
    put16(out, static_cast<std::uint32_t>(s.names.size()));
    put16(out, static_cast<std::uint32_t>(s.names.size()));
    put32(out, static_cast<std::uint32_t>(s.directory.size()));
    put32(out, directory_offset);
    put16(out, 0);  // comment
    s.directory.clear();
    s.names.clear();
    return out;
}

}  // namespace quorin::sys::zip
