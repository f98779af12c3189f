#include "sys/zip.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <zip.h>

#include <algorithm>
#include <ctime>
#include <deque>
#include <limits>
#include <locale.h>
#include <vector>

namespace quorin::sys::zip {

namespace {

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipSourceFree {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using ZipSourcePtr = std::unique_ptr<zip_source_t, ZipSourceFree>;

struct ZipErrorFini {
    void operator()(zip_error_t* e) const { zip_error_fini(e); }
};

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

// libarchive turns "\" into "/" in some names and adds "/" to folders; the name it
// gives must still be the directory's own, or the two readings have parted.
bool same_name(std::string_view raw, const char* decoded) {
    if (!decoded) return true;
    std::string a{raw};
    std::string b{decoded};
    for (auto* s : {&a, &b}) {
        std::replace(s->begin(), s->end(), '\\', '/');
        while (!s->empty() && s->back() == '/') s->pop_back();
    }
    return a == b;
}

}  // namespace

// The names, sizes and modes come from our own reading of the central directory,
// exactly as stored; libarchive decodes the data. Its seekable reader walks the
// entries in the order of their local headers, so ours are put in that order too.
struct Reader::State {
    LocalePtr utf8{newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))};
    ArchivePtr archive;
    std::vector<Record> records;
    std::size_t next = 0;
    bool has_entry = false;
};

Reader::Reader(std::string_view bytes) : m_state{std::make_unique<State>()} {
    auto& s = *m_state;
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
    if (!same_name(record.name, archive_entry_pathname(e)) ||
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

// An archive without entries: libzip writes nothing at all for one, so it is spelt out.
constexpr char EMPTY_ARCHIVE[22] = {'P', 'K', 5, 6};

std::string error_text(zip_error_t* error) {
    const char* text = zip_error_strerror(error);
    return text && *text ? text : "the ZIP writer failed";
}

std::string archive_error(zip_t* archive) {
    const char* text = zip_strerror(archive);
    return text && *text ? text : "the ZIP writer failed";
}

// MS-DOS date and time of a moment in UTC, two-second steps, 1980 to 2107.
std::pair<zip_uint16_t, zip_uint16_t> dos_time(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm utc{};
    if (!::gmtime_r(&seconds, &utc) || utc.tm_year < 80) return {0, (1 << 5) | 1};
    if (utc.tm_year > 207) return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
    const auto time = static_cast<zip_uint16_t>((utc.tm_hour << 11) | (utc.tm_min << 5) | (utc.tm_sec / 2));
    const auto date = static_cast<zip_uint16_t>(((utc.tm_year - 80) << 9) | ((utc.tm_mon + 1) << 5) | utc.tm_mday);
    return {time, date};
}

}  // namespace

struct Writer::State {
    // libzip reads the entries' data only when the archive is closed.
    std::deque<std::string> data;
    ZipSourcePtr output;
    ZipPtr archive;
};

Writer::Writer() : m_state{std::make_unique<State>()} {
    auto& s = *m_state;
    zip_error_t error;
    zip_error_init(&error);
    const std::unique_ptr<zip_error_t, ZipErrorFini> error_owner{&error};
    s.output.reset(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!s.output) throw Error{error_text(&error)};
    s.archive.reset(zip_open_from_source(s.output.get(), ZIP_TRUNCATE, &error));
    if (!s.archive) throw Error{error_text(&error)};
    // The archive now holds the source's reference; ours is taken anew to read the result.
    zip_source_keep(s.output.get());
}

Writer::~Writer() = default;
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;

void Writer::add(const std::string& name, std::string data, std::chrono::system_clock::time_point modified,
                 std::uint32_t permissions) {
    auto& s = *m_state;
    if (!s.archive) throw Error{"the archive is already finished"};
    // The library takes a C string: a NUL would cut the name short and store another one.
    if (name.find('\0') != std::string::npos) throw Error{"an entry name holds a NUL byte"};
    zip_t* archive = s.archive.get();
    const auto& kept = s.data.emplace_back(std::move(data));
    ZipSourcePtr source{zip_source_buffer(archive, kept.data(), kept.size(), 0)};
    if (!source) throw Error{archive_error(archive)};
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source.get(), ZIP_FL_ENC_UTF_8);
    if (index < 0) throw Error{archive_error(archive)};
    source.release();  // the archive owns it now
    const auto at = static_cast<zip_uint64_t>(index);
    const auto [time, date] = dos_time(modified);
    if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_dostime(archive, at, time, date, 0) != 0 ||
        zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, (0100000u | (permissions & 07777u)) << 16) !=
            0)
        throw Error{archive_error(archive)};
}

std::string Writer::finish() {
    auto& s = *m_state;
    if (!s.archive) throw Error{"the archive is already finished"};
    if (s.data.empty()) {
        s.archive.reset();
        return std::string{EMPTY_ARCHIVE, sizeof EMPTY_ARCHIVE};
    }
    if (zip_close(s.archive.get()) != 0) {
        const auto text = archive_error(s.archive.get());
        s.archive.reset();
        throw Error{text};
    }
    // zip_close has freed the archive.
    (void)s.archive.release();
    s.data.clear();
    zip_source_t* output = s.output.get();
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(output, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) || zip_source_open(output) != 0)
        throw Error{error_text(zip_source_error(output))};
    std::string out(static_cast<std::size_t>(stat.size), '\0');
    const zip_int64_t got = zip_source_read(output, out.data(), out.size());
    zip_source_close(output);
    if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size) throw Error{"the archive could not be read back"};
    return out;
}

}  // namespace quorin::sys::zip
