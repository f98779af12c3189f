#include "sys/zip.hpp"

#include "support/zip_builder.hpp"

#include <gtest/gtest.h>

using namespace quorin;
using test::ZipBuilder;
using Method = ZipBuilder::Method;

namespace {

std::string sample(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i * 7919 % 1000) + " of the sample\n";
    s.resize(n);
    return s;
}

// Every entry of an archive, with its data read whole.
std::vector<std::pair<sys::zip::Entry, std::string>> read_all(const std::string& archive) {
    sys::zip::Reader reader{archive};
    std::vector<std::pair<sys::zip::Entry, std::string>> out;
    while (auto e = reader.next()) {
        auto data = reader.read(e->size + 1);
        out.emplace_back(std::move(*e), std::move(data));
    }
    return out;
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
        const auto archive = ZipBuilder{}.file("R/a.txt", data, c.method).file("R/empty", "", c.method).build();
        const auto entries = read_all(archive);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].first.name, "R/a.txt");
        EXPECT_EQ(entries[0].first.size, data.size());
        EXPECT_EQ(entries[0].second, data);
        EXPECT_EQ(entries[1].first.size, 0u);
        EXPECT_EQ(entries[1].second, "");
    }
}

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
            b.file("R/y.txt", "after", Method::Stored);
            const auto entries = read_all(b.build());
            ASSERT_EQ(entries.size(), 2u);
            EXPECT_EQ(entries[0].second, data);
            EXPECT_EQ(entries[0].first.size, data.size());
            EXPECT_EQ(entries[1].second, "after");
        }
    }
}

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

TEST(Zip, RefusesDamagedData) {
    const auto data = sample(20'000);
    for (const Method m : {Method::Stored, Method::Deflate, Method::Bzip2, Method::Lzma, Method::Xz, Method::Zstd}) {
        SCOPED_TRACE(static_cast<int>(m));
        ZipBuilder::Entry bad_crc;
        bad_crc.name = "R/a";
        bad_crc.data = data;
        bad_crc.method = m;
        bad_crc.crc = ZipBuilder::crc32_of(data) ^ 1u;
        const auto archive = ZipBuilder{}.add(bad_crc).build();
        sys::zip::Reader reader{archive};
        ASSERT_TRUE(reader.next());
        EXPECT_THROW(reader.read(data.size() + 1), sys::zip::Error);
    }
    ZipBuilder::Entry garbage;
    garbage.name = "R/g";
    garbage.data = data;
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
    EXPECT_EQ(reader.read(101).size(), 101u);
    ASSERT_TRUE(reader.next());
    EXPECT_EQ(reader.read(data.size() + 1), data);
}

TEST(Zip, RefusesEntriesLongerOrShorterThanRecorded) {
    const auto data = sample(50'000);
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
        EXPECT_EQ(e->size, recorded);
        EXPECT_THROW(reader.read(recorded + 1), sys::zip::Error);
    }
}

TEST(Zip, RefusesWhatIsNoZip) {
    for (const std::string& bytes : {std::string{}, std::string{"PK\x03\x04 not really"}, std::string(4096, 'x')}) {
        EXPECT_THROW(
            {
                sys::zip::Reader reader{bytes};
                while (reader.next()) {
                }
            },
            sys::zip::Error);
    }
}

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
    // Two directory records pointing at one local header: libarchive shows one entry.
    ZipBuilder::Entry twin;
    twin.name = "R/b";
    twin.data = "b";
    twin.method = Method::Stored;
    twin.central_offset = 0;
    const auto archive = ZipBuilder{}.file("R/a", "a", Method::Stored).add(twin).build();
    EXPECT_THROW(
        {
            sys::zip::Reader reader{archive};
            while (reader.next()) {
            }
        },
        sys::zip::Error);
}
