/*
 * Collects entries in memory and serialises them into a ZIP archive held in a string. `file`,
 * `dir` and `symlink` fill in an `Entry` and pass it to `add`; `build` then compresses each one,
 * writes its local header and data, and gathers the matching central directory record in a second
 * buffer that is appended at the end. Values a test overrides are written as given, without being
 * checked against the data, which is how inconsistent archives come about. Building changes
 * nothing in the builder, so it can be repeated or continued with more entries.
 */
#pragma once

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorin::test {

// Builds ZIP archives byte by byte, so tests can make every entry method and the
// archives that lie (wrong sizes, wrong checksums, links, unsafe names).
class ZipBuilder {
public:
    // The values are ZIP's own method numbers and go into the headers unchanged.
    enum class Method : std::uint16_t { Stored = 0, Deflate = 8, Bzip2 = 12, Lzma = 14, Zstd = 93, Xz = 95 };

    // An optional left unset means that the value is worked out from `data` or from the archive's
    // layout.
    struct Entry {
        std::string name;
        std::string data;
        Method method = Method::Deflate;
        // Written as a Unix "made by" with this mode in the external attributes.
        std::optional<std::uint32_t> unix_mode;
        // Leaves the CRC and sizes zero in the local header and writes them after the data
        // instead; the central directory still carries them.
        bool data_descriptor = false;
        // Moves this entry's sizes into a 64-bit extra field, whatever their magnitude. One such
        // entry is enough for the archive to get the zip64 end records.
        bool zip64 = false;
        // What the headers claim, when a test wants them to lie.
        std::optional<std::uint64_t> recorded_size;
        // When unset, the CRC is that of `data`, even if `raw` replaces the compressed bytes.
        std::optional<std::uint32_t> crc;
        // Raw bytes written as the compressed data instead of compressing `data`.
        std::optional<std::string> raw;
        // Where the central directory says the local header is, when not where it is.
        std::optional<std::uint32_t> central_offset;
        // The name the central directory gives, when not the one in the local header.
        std::optional<std::string> central_name;
    };

    ZipBuilder& file(std::string name, std::string data, Method method = Method::Deflate) {
        Entry e;
        e.name = std::move(name);
        e.data = std::move(data);
        e.method = method;
        return add(std::move(e));
    }
    // The name is written as given: no trailing slash is added, so the caller supplies it. The
    // mode is octal for a directory with permissions 755.
    ZipBuilder& dir(std::string name) {
        Entry e;
        e.name = std::move(name);
        e.method = Method::Stored;
        e.unix_mode = 040755;
        return add(std::move(e));
    }
    // A link is an entry whose data is the target path and whose Unix mode has the link type, here
    // 0120000 plus permissions 777.
    ZipBuilder& symlink(std::string name, std::string target) {
        Entry e;
        e.name = std::move(name);
        e.data = std::move(target);
        e.method = Method::Stored;
        e.unix_mode = 0120777;
        return add(std::move(e));
    }
    // Takes a fully prepared entry, for the cases the shorthands do not cover. Names are not
    // compared, so adding the same one twice gives two entries.
    ZipBuilder& add(Entry e) {
        m_entries.push_back(std::move(e));
        return *this;
    }
    std::size_t size() const { return m_entries.size(); }

    // Local headers and data go straight to `out`, while `central` grows alongside. The two must
    // describe the same entry in the same pass, because the central record needs the offset,
    // packed size and CRC found here.
    std::string build() const {
        std::string out;
        std::string central;
        bool any64 = false;
        for (const auto& e : m_entries) {
            // With `raw` set, `compress` is not called, so the entry may carry a method number
            // that `compress` would reject.
            const std::string packed = e.raw ? *e.raw : compress(e.method, e.data);
            const std::uint32_t crc = e.crc ? *e.crc : crc32_of(e.data);
            const std::uint64_t size = e.recorded_size ? *e.recorded_size : e.data.size();
            // Must be taken before the local header is appended, since it is the position the
            // central directory points to.
            const std::uint64_t offset = out.size();
            std::uint16_t flags = 0x0800;  // names are UTF-8
            if (e.data_descriptor) flags |= 0x0008;
            if (e.method == Method::Lzma) flags |= 0x0002;  // end-of-stream marker present
            // The version a reader needs, times ten: 4.5 for zip64, otherwise 2.0.
            const std::uint16_t needed = e.zip64 ? 45 : 20;
            // The high byte names the system that made the entry, 3 for Unix, and the low byte is
            // specification version 6.3. With a mode set this gives 3 * 256 + 63 = 831; without
            // one, just 63.
            const std::uint16_t made_by = static_cast<std::uint16_t>((e.unix_mode ? 3u << 8 : 0u) | 63u);
            any64 = any64 || e.zip64;

            std::string extra;
            // Header 1 marks the zip64 field, followed by its length of 16 bytes. The uncompressed
            // size comes first here, the reverse of the order in the headers and the data
            // descriptor. Both the local and the central header reuse this field.
            if (e.zip64) {
                put16(extra, 0x0001);
                put16(extra, 16);
                put64(extra, size);
                put64(extra, packed.size());
            }
            put32(out, 0x04034b50);
            put16(out, needed);
            put16(out, flags);
            put16(out, static_cast<std::uint16_t>(e.method));
            put16(out, 0);       // time
            put16(out, 0x0021);  // 1980-01-01
            put32(out, e.data_descriptor ? 0 : crc);
            // 0xffffffff tells a reader to take the size from the zip64 field.
            put32(out, e.data_descriptor ? 0 : e.zip64 ? 0xffffffffu : static_cast<std::uint32_t>(packed.size()));
            put32(out, e.data_descriptor ? 0 : e.zip64 ? 0xffffffffu : static_cast<std::uint32_t>(size));
            put16(out, static_cast<std::uint16_t>(e.name.size()));
            put16(out, static_cast<std::uint16_t>(extra.size()));
            out += e.name;
            out += extra;
            out += packed;
            // The descriptor follows the data directly: signature, CRC, packed size, then plain
            // size. The sizes take 8 bytes each for a zip64 entry and 4 otherwise, so a reader
            // must know which kind it is to find the next header.
            if (e.data_descriptor) {
                put32(out, 0x08074b50);
                put32(out, crc);
                if (e.zip64) {
                    put64(out, packed.size());
                    put64(out, size);
                } else {
                    put32(out, static_cast<std::uint32_t>(packed.size()));
                    put32(out, static_cast<std::uint32_t>(size));
                }
            }

            // Unlike the local header, this record holds the CRC and sizes even when a data
            // descriptor is used.
            put32(central, 0x02014b50);
            put16(central, made_by);
            put16(central, needed);
            put16(central, flags);
            put16(central, static_cast<std::uint16_t>(e.method));
            put16(central, 0);
            put16(central, 0x0021);
            put32(central, crc);
            put32(central, e.zip64 ? 0xffffffffu : static_cast<std::uint32_t>(packed.size()));
            put32(central, e.zip64 ? 0xffffffffu : static_cast<std::uint32_t>(size));
            const std::string& central_name = e.central_name ? *e.central_name : e.name;
            put16(central, static_cast<std::uint16_t>(central_name.size()));
            put16(central, static_cast<std::uint16_t>(extra.size()));
            put16(central, 0);  // comment
            put16(central, 0);  // disk
            put16(central, 0);  // internal attributes
            // Unix modes sit in the upper 16 bits of the external attributes: 040755 is 0x41ED,
            // written as 0x41ED0000.
            put32(central, e.unix_mode ? *e.unix_mode << 16 : 0);
            put32(central, e.central_offset ? *e.central_offset : static_cast<std::uint32_t>(offset));
            central += central_name;
            central += extra;
        }
        // Taken before the central directory is appended, as both kinds of end record refer to its
        // start.
        const std::uint64_t cd_offset = out.size();
        out += central;
        const std::uint64_t count = m_entries.size();
        // The zip64 end record and its locator must come between the central directory and the
        // ordinary end record, because readers work backwards from the end of the file.
        if (any64) {
            const std::uint64_t record = out.size();
            put32(out, 0x06064b50);
            // The record's length without its signature and this field: 2 + 2 + 4 + 4 + 4 * 8 =
            // 44.
            put64(out, 44);
            put16(out, 45);
            put16(out, 45);
            put32(out, 0);
            put32(out, 0);
            put64(out, count);
            put64(out, count);
            put64(out, central.size());
            put64(out, cd_offset);
            // The locator gives the position of the record above and the total number of disks, 1.
            put32(out, 0x07064b50);
            put32(out, 0);
            put64(out, record);
            put32(out, 1);
        }
        put32(out, 0x06054b50);
        put16(out, 0);
        put16(out, 0);
        // The field has 16 bits, so 70,000 entries are written as 0xffff, which refers a reader to
        // the zip64 record.
        put16(out, static_cast<std::uint16_t>(count > 0xffff ? 0xffff : count));
        put16(out, static_cast<std::uint16_t>(count > 0xffff ? 0xffff : count));
        put32(out, static_cast<std::uint32_t>(central.size()));
        put32(out, static_cast<std::uint32_t>(cd_offset));
        put16(out, 0);
        return out;
    }

    static std::uint32_t crc32_of(const std::string& data) {
        return static_cast<std::uint32_t>(
            ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    }

    // Returns the bytes exactly as they follow the local header, including any framing the method
    // calls for. The throw is reached only by a value cast from outside the enum.
    static std::string compress(Method method, const std::string& data) {
        switch (method) {
        case Method::Stored: return data;
        case Method::Deflate: return deflate_raw(data);
        case Method::Bzip2: return bzip2(data);
        case Method::Lzma: return lzma(data);
        case Method::Zstd: return zstd(data);
        case Method::Xz: return xz(data);
        }
        throw std::logic_error{"unknown method"};
    }

private:
    // ZIP integers are little-endian, and the wider writers build on this one by putting the low
    // half first. The signature 0x04034b50 comes out as 50 4b 03 04, which begins with the letters
    // PK.
    static void put16(std::string& s, std::uint16_t v) {
        s += static_cast<char>(v & 0xff);
        s += static_cast<char>(v >> 8);
    }
    static void put32(std::string& s, std::uint32_t v) {
        put16(s, static_cast<std::uint16_t>(v & 0xffff));
        put16(s, static_cast<std::uint16_t>(v >> 16));
    }
    static void put64(std::string& s, std::uint64_t v) {
        put32(s, static_cast<std::uint32_t>(v & 0xffffffffu));
        put32(s, static_cast<std::uint32_t>(v >> 32));
    }

    // Negative window bits make zlib leave out its own header and checksum, as ZIP wants bare
    // deflate data and keeps the CRC in its headers.
    static std::string deflate_raw(const std::string& data) {
        z_stream z{};
        if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error{"deflateInit2"};
        // The whole input is compressed by a single call, so the buffer must hold the worst case
        // from the start.
        std::string out(deflateBound(&z, data.size()) + 16, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z.avail_in = static_cast<uInt>(data.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        const int r = ::deflate(&z, Z_FINISH);
        // The stream is released before the result is checked, so that the throw does not leak it.
        deflateEnd(&z);
        if (r != Z_STREAM_END) throw std::runtime_error{"deflate"};
        out.resize(z.total_out);
        return out;
    }

    static std::string bzip2(const std::string& data) {
        // Room for the worst case bzip2 documents, 1% plus 600 bytes: 1000 bytes of input get
        // 1610. `len` carries this capacity in and the real length out.
        std::string out(data.size() + data.size() / 100 + 600, '\0');
        auto len = static_cast<unsigned>(out.size());
        if (BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(data.data()), static_cast<unsigned>(data.size()),
                                     9, 0, 30) != BZ_OK)
            throw std::runtime_error{"bzip2"};
        out.resize(len);
        return out;
    }

    // ZIP's LZMA: the SDK version, the size of the properties, the properties, then a raw
    // LZMA1 stream ending in its end-of-stream marker.
    static std::string lzma(const std::string& data) {
        lzma_options_lzma options;
        if (lzma_lzma_preset(&options, 6)) throw std::runtime_error{"lzma preset"};
        // The filter list has no length of its own; the LZMA_VLI_UNKNOWN entry ends it.
        lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        std::uint8_t props[5];
        if (lzma_properties_encode(filters, props) != LZMA_OK) throw std::runtime_error{"lzma props"};
        lzma_stream s = LZMA_STREAM_INIT;
        if (lzma_raw_encoder(&s, filters) != LZMA_OK) throw std::runtime_error{"lzma encoder"};
        // Leaves room for data that does not shrink: 1000 bytes of input get 2524. If it were too
        // small, the single call below would not reach the end of the stream and this would throw.
        std::string body(data.size() + data.size() / 2 + 1024, '\0');
        s.next_in = reinterpret_cast<const std::uint8_t*>(data.data());
        s.avail_in = data.size();
        s.next_out = reinterpret_cast<std::uint8_t*>(body.data());
        s.avail_out = body.size();
        const auto r = lzma_code(&s, LZMA_FINISH);
        const auto written = s.total_out;
        lzma_end(&s);
        if (r != LZMA_STREAM_END) throw std::runtime_error{"lzma"};
        body.resize(written);
        std::string out;
        // The version is 9.20, major number first, then the property size as two bytes. A raw
        // stream describes nothing about itself, so a decoder depends on these properties.
        out += static_cast<char>(9);
        out += static_cast<char>(20);
        put16(out, 5);
        out.append(reinterpret_cast<const char*>(props), 5);
        return out + body;
    }

    // ZIP stores this method as a complete .xz stream, container and CRC64 included, so nothing
    // has to be put in front. `pos` starts at 0 and ends as the number of bytes written.
    static std::string xz(const std::string& data) {
        std::string out(lzma_stream_buffer_bound(data.size()), '\0');
        std::size_t pos = 0;
        if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(data.data()),
                                    data.size(), reinterpret_cast<std::uint8_t*>(out.data()), &pos, out.size()) != LZMA_OK)
            throw std::runtime_error{"xz"};
        out.resize(pos);
        return out;
    }

    static std::string zstd(const std::string& data) {
        std::string out(ZSTD_compressBound(data.size()), '\0');
        // The result is either a length or an error code in the same type, so it must be tested
        // before it is used to resize.
        const auto n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
        if (ZSTD_isError(n)) throw std::runtime_error{"zstd"};
        out.resize(n);
        return out;
    }

    // Kept in the order added, which is the order of both the data and the central directory.
    std::vector<Entry> m_entries;
};

}  // namespace quorin::test
