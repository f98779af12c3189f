/*
 * Checks the ZIP reader, the writer and the entry count against each other and against archives
 * from ZipBuilder, which can also build damaged or contradictory ones. The reader moves forward
 * only: next gives an entry, and read then takes the data of that entry. The writer collects files
 * through add and gives the archive's bytes from finish. Fields that the reader does not give are
 * read straight from the bytes by central_directory.
 */
#include "sys/zip.hpp"

#include "support/name_forms.hpp"
#include "support/unzip.hpp"
#include "support/zip_builder.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>

using namespace quorin;
using test::ZipBuilder;
using Method = ZipBuilder::Method;

namespace {

// Makes text of exactly n bytes that is the same on every call. The numbers run 0, 919, 838 and so
// on, so the lines differ from their neighbours but still compress well.
std::string sample(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i * 7919 % 1000) + " of the sample\n";
    // The loop adds whole lines and may go past n, so the last one is cut.
    s.resize(n);
    return s;
}


}  // namespace

TEST(Zip, ReadsEveryEntryMethod) {
    const struct { Method method; const char* label; } cases[] = {
        {Method::Stored, "stored"}, {Method::Deflate, "deflate"}, {Method::Bzip2, "bzip2"},
        {Method::Lzma, "lzma"},     {Method::Xz, "xz"},           {Method::Zstd, "zstd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto data = sample(70'000);
        // The empty file uses the same method, since a compressed stream of no data is a case of
        // its own for each format.
        const auto archive = ZipBuilder{}.file("R/a.txt", data, c.method).file("R/empty", "", c.method).build();
        const auto entries = test::unzip(archive);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].first.name, "R/a.txt");
        EXPECT_EQ(entries[0].first.size, data.size());
        EXPECT_EQ(entries[0].second, data);
        EXPECT_EQ(entries[1].first.size, 0u);
        EXPECT_EQ(entries[1].second, "");
    }
}

// Covers all four combinations, because a data descriptor has wider size fields in a ZIP64 entry
// and the reader must step over the right number of bytes.
TEST(Zip, ReadsZip64AndDataDescriptors) {
    const auto data = sample(10'000);
    for (const bool zip64 : {false, true}) {
        for (const bool descriptor : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "zip64 " << zip64 << " descriptor " << descriptor);
            ZipBuilder b;
            ZipBuilder::Entry e;
            e.name = "R/x.txt";
            e.data = data;
            e.zip64 = zip64;
            e.data_descriptor = descriptor;
            b.add(e);
            // Can be read correctly only if the reader found the exact end of the entry before it.
            b.file("R/y.txt", "after", Method::Stored);
            const auto entries = test::unzip(b.build());
            ASSERT_EQ(entries.size(), 2u);
            EXPECT_EQ(entries[0].second, data);
            EXPECT_EQ(entries[0].first.size, data.size());
            EXPECT_EQ(entries[1].second, "after");
        }
    }
}

// Backslashes, a parent folder step and bytes that are not UTF-8 all come through untouched. The
// reader does not clean or refuse such names, so whoever uses them as paths has to judge them.
TEST(Zip, GivesNamesAndTypesAsStored) {
    const auto archive = ZipBuilder{}
                             .dir("R/")
                             .dir("R/sub\\")
                             .file("R\\b.txt", "b", Method::Stored)
                             .file("R/caf\xc3\xa9.txt", "c", Method::Stored)
                             .file("R/../up", "u", Method::Stored)
                             .symlink("R/link", "../../etc/passwd")
                             .file("R/\xe9t\xe9", "latin", Method::Stored)
                             .build();
    sys::zip::Reader reader{archive};
    std::vector<sys::zip::Entry> entries;
    while (auto e = reader.next()) entries.push_back(*e);
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[0].name, "R/");
    EXPECT_EQ(entries[0].type, sys::zip::Type::Directory);
    EXPECT_EQ(entries[1].name, "R/sub\\");
    EXPECT_EQ(entries[2].name, "R\\b.txt");
    EXPECT_EQ(entries[3].name, "R/caf\xc3\xa9.txt");
    EXPECT_EQ(entries[4].name, "R/../up");
    EXPECT_EQ(entries[5].type, sys::zip::Type::Symlink);
    EXPECT_EQ(entries[6].name, "R/\xe9t\xe9");
}

// libarchive hands UTF-8 names back composed, so a decomposed name read as a directory
// that does not match its entries.
TEST(Zip, GivesNamesInEitherUnicodeFormAsStored) {
    for (const auto& names : test::NAME_FORMS) {
        SCOPED_TRACE(names.size() == 2 ? "both" : names[0]);
        ZipBuilder built;
        sys::zip::Writer written;
        for (const auto& name : names) {
            // The content of each file is its own name, so two entries that were swapped or merged
            // would show in the data as well.
            built.file("R/src/" + name, name);
            written.add("R/src/" + name, name, {}, 0644);
        }
        // The same checks run on an archive from the builder and on one from the writer, so a
        // mistake shared by the writer and the reader would still be seen.
        for (const auto& archive : {built.build(), written.finish()}) {
            const auto entries = test::unzip(archive);
            ASSERT_EQ(entries.size(), names.size());
            for (std::size_t i = 0; i < names.size(); ++i) {
                EXPECT_EQ(entries[i].first.name, "R/src/" + names[i]);
                EXPECT_EQ(entries[i].second, names[i]);
            }
        }
    }
}

TEST(Zip, RefusesDamagedData) {
    const auto data = sample(20'000);
    for (const Method m : {Method::Stored, Method::Deflate, Method::Bzip2, Method::Lzma, Method::Xz, Method::Zstd}) {
        SCOPED_TRACE(static_cast<int>(m));
        ZipBuilder::Entry bad_crc;
        bad_crc.name = "R/a";
        bad_crc.data = data;
        bad_crc.method = m;
        // Flipping the lowest bit leaves the data intact and makes only the checksum wrong, so
        // nothing but the comparison of checksums can notice it.
        bad_crc.crc = ZipBuilder::crc32_of(data) ^ 1u;
        const auto archive = ZipBuilder{}.add(bad_crc).build();
        sys::zip::Reader reader{archive};
        ASSERT_TRUE(reader.next());
        // The limit is one byte above the size, so the read reaches the end of the data, where the
        // checksum can be compared. The entry itself was still listed without an error.
        EXPECT_THROW(reader.read(data.size() + 1), sys::zip::Error);
    }
    ZipBuilder::Entry garbage;
    garbage.name = "R/g";
    garbage.data = data;
    // These 500 bytes take the place of the compressed data, so here the decompression has to
    // fail, not just the checksum.
    garbage.raw = std::string(500, '\x7f');
    const auto archive = ZipBuilder{}.add(garbage).build();
    sys::zip::Reader reader{archive};
    ASSERT_TRUE(reader.next());
    EXPECT_THROW(reader.read(data.size() + 1), sys::zip::Error);
}

TEST(Zip, ReadsNoFurtherThanTheLimit) {
    const auto data = sample(50'000);
    const auto archive = ZipBuilder{}.file("R/a", data, Method::Stored).file("R/b", data).build();
    sys::zip::Reader reader{archive};
    ASSERT_TRUE(reader.next());
    // Stopping at the limit is no error: the caller gets the first 101 bytes of 50,000.
    EXPECT_EQ(reader.read(101).size(), 101u);
    // Moving on must skip the 49,899 bytes that were not read, or the second entry would be looked
    // for in the middle of the first.
    ASSERT_TRUE(reader.next());
    EXPECT_EQ(reader.read(data.size() + 1), data);
}

TEST(Zip, RefusesEntriesLongerOrShorterThanRecorded) {
    const auto data = sample(50'000);
    // The data has 50,000 bytes, so the first record claims too few and the second too many.
    for (const std::uint64_t recorded : {std::uint64_t{100}, std::uint64_t{60'000}}) {
        SCOPED_TRACE(recorded);
        ZipBuilder::Entry liar;
        liar.name = "R/a";
        liar.data = data;
        liar.recorded_size = recorded;
        const auto archive = ZipBuilder{}.add(liar).build();
        sys::zip::Reader reader{archive};
        const auto e = reader.next();
        ASSERT_TRUE(e);
        // The entry gives the recorded size as it stands. That it is wrong comes out only when the
        // data is read.
        EXPECT_EQ(e->size, recorded);
        // One byte more than recorded is asked for, so data that goes on past its recorded size is
        // noticed.
        EXPECT_THROW(reader.read(recorded + 1), sys::zip::Error);
    }
}

TEST(Zip, RefusesWhatIsNoZip) {
    for (const std::string& bytes : {std::string{}, std::string{"PK\x03\x04 not really"}, std::string(4096, 'x')}) {
        // The error may come from opening the archive or from a later step, so both are inside the
        // checked block.
        EXPECT_THROW(
            {
                sys::zip::Reader reader{bytes};
                while (reader.next()) {
                }
            },
            sys::zip::Error);
    }
}

// Counting stops one past the limit: 30 entries give 30 for a limit of 29, and 11 for a limit of
// 10. A caller can tell that there are too many by comparing the result with the limit, without
// the cost of a full count.
TEST(Zip, CountsEntriesUpToTheLimit) {
    ZipBuilder b;
    for (int i = 0; i < 30; ++i) b.file("R/f" + std::to_string(i), "x", Method::Stored);
    const auto archive = b.build();
    EXPECT_EQ(sys::zip::count_entries(archive, 100), 30u);
    EXPECT_EQ(sys::zip::count_entries(archive, 30), 30u);
    EXPECT_EQ(sys::zip::count_entries(archive, 29), 30u);
    EXPECT_EQ(sys::zip::count_entries(archive, 10), 11u);
}

TEST(Zip, RefusesADirectoryThatDisagreesWithItsEntries) {
    std::vector<std::pair<std::string, std::string>> archives;
    // Two directory records pointing at one local header: libarchive shows one entry.
    ZipBuilder::Entry twin;
    twin.name = "R/b";
    twin.data = "b";
    twin.method = Method::Stored;
    // Offset 0 is the local header of R/a, so both directory records lead to that one entry.
    twin.central_offset = 0;
    archives.emplace_back("twin", ZipBuilder{}.file("R/a", "a", Method::Stored).add(twin).build());
    // A directory name other than the header's, down to the bytes: the two forms of one
    // name are alike once libarchive has composed both.
    const std::pair<std::string, std::string> renamed[] = {
        {"R/a", "R/b"}, {"R/" + test::DECOMPOSED, "R/" + test::COMPOSED}, {"R/" + test::COMPOSED, "R/" + test::DECOMPOSED}};
    for (const auto& [header, directory] : renamed) {
        ZipBuilder::Entry e;
        e.name = header;
        // The directory gets this name, while the local header keeps the one set above.
        e.central_name = directory;
        e.data = "x";
        // A sound entry comes first, so the reader has to compare the names of later entries too.
        archives.emplace_back(header + " as " + directory, ZipBuilder{}.file("R/first", "1").add(e).build());
    }
    for (const auto& [label, archive] : archives) {
        SCOPED_TRACE(label);
        EXPECT_THROW(
            {
                sys::zip::Reader reader{archive};
                while (reader.next()) {
                }
            },
            sys::zip::Error);
    }
}

namespace {

// The fields of the central directory that the reader does not give.
struct CentralRecord {
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    // The length of the extra field, not its content.
    std::uint16_t extra = 0;
    // The upper 16 bits hold the Unix file type and permissions.
    std::uint32_t external = 0;
    std::string name;
};

// Reads a little-endian number of up to 4 bytes, starting with the last and highest one: the bytes
// 0x50 0x4b give 0x4b50. The cast keeps bytes above 0x7f from turning negative, and at() throws
// when the position lies outside the archive.
std::uint32_t le(const std::string& s, std::size_t at, int width) {
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s.at(at + i));
    return v;
}

// Lists the directory records in their stored order. It expects a plain archive without a comment
// and without ZIP64, so that the end record is exactly the last 22 bytes.
std::vector<CentralRecord> central_directory(const std::string& archive) {
    const auto eocd = archive.size() - 22;
    EXPECT_EQ(le(archive, eocd, 4), 0x06054b50u);
    std::vector<CentralRecord> out;
    // The end record holds the start of the directory at offset 16 and the number of its entries
    // at offset 10.
    std::size_t at = le(archive, eocd + 16, 4);
    for (std::uint32_t i = 0; i < le(archive, eocd + 10, 2); ++i) {
        EXPECT_EQ(le(archive, at, 4), 0x02014b50u);
        CentralRecord r;
        r.flags = static_cast<std::uint16_t>(le(archive, at + 8, 2));
        r.method = static_cast<std::uint16_t>(le(archive, at + 10, 2));
        r.time = static_cast<std::uint16_t>(le(archive, at + 12, 2));
        r.date = static_cast<std::uint16_t>(le(archive, at + 14, 2));
        const auto name = le(archive, at + 28, 2);
        r.extra = static_cast<std::uint16_t>(le(archive, at + 30, 2));
        const auto comment = le(archive, at + 32, 2);
        r.external = le(archive, at + 38, 4);
        r.name = archive.substr(at + 46, name);
        out.push_back(r);
        // Each record has 46 fixed bytes followed by name, extra field and comment, so all three
        // lengths are needed to find the next one.
        at += 46 + name + r.extra + comment;
    }
    return out;
}

// The fields of tm count years from 1900 and months from 0. timegm takes them as UTC, so the
// result does not depend on the time zone of the machine.
std::chrono::system_clock::time_point utc(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return std::chrono::system_clock::from_time_t(::timegm(&t));
}

// Gives every file the same time and mode and keeps the order of the list, so the tests can
// compare entries by position.
std::string write(const std::vector<std::pair<std::string, std::string>>& files,
                  std::chrono::system_clock::time_point when) {
    sys::zip::Writer writer;
    for (const auto& [name, data] : files) writer.add(name, data, when, 0644);
    return writer.finish();
}

}  // namespace

TEST(ZipWriter, WritesDeflateEntriesInOrderWithOneTimeAndMode) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"R/zeta.txt", sample(200'000)},
        {"R/empty", ""},
        {"R/caf\xc3\xa9/a.md", "caf\xc3\xa9"},
        {"R/a\\b", "backslash"},
    };
    const auto when = utc(2025, 3, 1, 9, 30, 15);
    const auto archive = write(files, when);

    const auto entries = test::unzip(archive);
    ASSERT_EQ(entries.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].first);
        EXPECT_EQ(entries[i].first.name, files[i].first);
        EXPECT_EQ(entries[i].first.type, sys::zip::Type::File);
        // The writer was given only 0644. The leading 0100000 marks a regular file and is added by
        // the writer.
        EXPECT_EQ(entries[i].first.mode, 0100644u);
        EXPECT_EQ(entries[i].second, files[i].second);
    }
    const auto records = central_directory(archive);
    ASSERT_EQ(records.size(), files.size());
    for (const auto& r : records) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.method, 8) << "Deflate";
        // ZIP stores seconds in steps of two, so 15 becomes 7. The hour is the UTC one that was
        // passed in.
        EXPECT_EQ(r.time, (9 << 11) | (30 << 5) | 7);
        // Years count from 1980, so 2025 is stored as 45.
        EXPECT_EQ(r.date, (45 << 9) | (3 << 5) | 1);
        EXPECT_EQ(r.external >> 16, 0100644u);
        EXPECT_EQ(r.flags & 1, 0) << "not encrypted";
    }
    // Record 2 has the name with an accent, and this bit tells other programs to read the name as
    // UTF-8.
    EXPECT_NE(records[2].flags & 0x0800, 0) << "UTF-8 name";
    // The first file alone has 200,000 bytes, so the archive must be less than a tenth of its
    // input.
    EXPECT_LT(archive.size(), 20'000u) << "compressed";
}

TEST(ZipWriter, SameInputGivesTheSameBytes) {
    const std::vector<std::pair<std::string, std::string>> files = {{"R/a", sample(5000)}, {"R/b", "b"}};
    const auto when = utc(2024, 12, 31, 23, 59, 58);
    EXPECT_EQ(write(files, when), write(files, when));
    // The times differ by two seconds because a single second can be lost: 58 and 59 are both
    // stored as 29.
    EXPECT_NE(write(files, when), write(files, utc(2024, 12, 31, 23, 59, 56)));
}

TEST(ZipWriter, AnArchiveWithoutFilesIsStillAnArchive) {
    const auto archive = write({}, utc(2025, 1, 1, 0, 0, 0));
    // Just the end record, which an archive needs even when it lists nothing.
    EXPECT_EQ(archive.size(), 22u);
    EXPECT_TRUE(test::unzip(archive).empty());
    EXPECT_EQ(sys::zip::count_entries(archive, 10), 0u);
}

TEST(ZipWriter, RefusesANameGivenTwice) {
    sys::zip::Writer writer;
    const auto when = utc(2025, 1, 1, 0, 0, 0);
    writer.add("R/a", "1", when, 0644);
    // The second file is refused when it is added, not only when the archive is finished.
    EXPECT_THROW(writer.add("R/a", "2", when, 0644), sys::zip::Error);
}

// A NUL in a name used to cut it short, so "R/a\0../x" was stored as "R/a".
TEST(ZipWriter, RefusesANameHoldingANul) {
    sys::zip::Writer writer;
    const auto when = utc(2025, 1, 1, 0, 0, 0);
    // The length is given so that the name keeps its NUL and the four bytes after it.
    EXPECT_THROW(writer.add(std::string{"R/a\0../x", 8}, "1", when, 0644), sys::zip::Error);
    // The refused name must leave no trace: R/a is still free and the writer still works.
    writer.add("R/a", "2", when, 0644);
    const auto entries = test::unzip(writer.finish());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first.name, "R/a");
    EXPECT_EQ(entries[0].second, "2");
}

TEST(ZipWriter, KnowsItsSizeBeforeItFinishesAndTakesALevel) {
    const auto when = utc(2025, 1, 1, 0, 0, 0);
    for (const int level : {1, 6, 9}) {
        SCOPED_TRACE(level);
        sys::zip::Writer writer{level};
        // The size already counts the end record of 22 bytes that finish will write.
        EXPECT_EQ(writer.size(), 22u);
        writer.add("R/a.txt", sample(50'000), when, 0644);
        writer.add("R/caf\xc3\xa9", "x", when, 0600);
        // Covers the directory as well as the data, so it must match the finished archive to the
        // byte.
        const auto expected = writer.size();
        const auto archive = writer.finish();
        EXPECT_EQ(archive.size(), expected);
        const auto records = central_directory(archive);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].flags & 0x0800, 0) << "an ASCII name carries no UTF-8 flag";
        EXPECT_NE(records[1].flags & 0x0800, 0);
        // Each file keeps its own mode: this one was added with 0600, the other with 0644.
        EXPECT_EQ(records[1].external >> 16, 0100600u);
        EXPECT_EQ(test::unzip(archive)[0].second, sample(50'000));
    }
    // Levels run from 1 to 9, and one outside that range is refused when the writer is made.
    EXPECT_THROW(sys::zip::Writer{0}, sys::zip::Error);
    EXPECT_THROW(sys::zip::Writer{10}, sys::zip::Error);
}

// zlib's worst case for 4,293,656,842 bytes or more passes 32 bits, and such a file
// failed with "the compressor failed" although the writer's size check let it through.
TEST(ZipWriter, RefusesDataThatMightNotFitBeforeReadingIt) {
    // Cut to 32 bits, the last two sizes would be 0 and 1 and look small enough, so the check has
    // to be made on the full number.
    constexpr std::uint64_t sizes[] = {4'293'656'842, 0xffffffff, 0x100000000, 0x100000001};
    // Pages that cannot be read, so a writer that touched the data would crash here.
    constexpr std::size_t length = 0x100000001;
    // Reserves addresses for the largest size without using that much memory, and one mapping
    // serves all the sizes.
    void* pages = ::mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    const auto when = utc(2025, 1, 1, 0, 0, 0);
    for (const auto size : sizes) {
        SCOPED_TRACE(size);
        sys::zip::Writer writer;
        writer.add("R/a", "a", when, 0644);
        const auto before = writer.size();
        try {
            // Making the view does not read the pages, so only the writer could touch them.
            writer.add("R/big", std::string_view{static_cast<const char*>(pages), size}, when, 0644);
            ADD_FAILURE() << "added";
        } catch (const sys::zip::Error& e) {
            EXPECT_STREQ(e.what(), "the archive is too large");
        }
        EXPECT_EQ(writer.size(), before);
        // The refused file left neither data nor its name behind, so the same name can be used for
        // one that fits.
        writer.add("R/big", "fits", when, 0644);
        EXPECT_EQ(test::unzip(writer.finish()).size(), 2u);
    }
    ::munmap(pages, length);
}
