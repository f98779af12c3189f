/*
 * Checks that durable_file::write swaps the whole content of a file and leaves no temporary file
 * beside it. This is tried on a plain overwrite, on a target that cannot be replaced and with
 * eight threads writing one path. Counting the entries of the parent folder is what reveals
 * leftovers.
 */
#include "core/durable_file.hpp"

#include "core/error.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace quorin;
namespace stdfs = std::filesystem;

namespace {

std::ptrdiff_t entries_in(const stdfs::path& folder) {
    return std::distance(stdfs::directory_iterator{folder}, stdfs::directory_iterator{});
}

}  // namespace

TEST(DurableFile, WritesWithoutLeavingTemporaryFiles) {
    test::TempHome home;
    const auto target = home.path() / "submission" / "archive.zip";
    durable_file::write(target, "first");
    durable_file::write(target, "second", sys::fs::Flush::No);
    EXPECT_EQ(test::read_file(target), "second");
    EXPECT_EQ(entries_in(target.parent_path()), 1);

    // A target that cannot be replaced keeps what it holds, and nothing is left beside it.
    const auto blocked = home.path() / "blocked" / "x.drafts.json";
    // The target path is itself a folder with a file inside, so a file cannot be put in its place.
    test::write_file(blocked / "inside", "old");
    EXPECT_EQ(test::error_of([&] { durable_file::write(blocked, "new"); }), "io error: Is a directory");
    EXPECT_EQ(test::read_file(blocked / "inside"), "old");
    EXPECT_EQ(entries_in(blocked.parent_path()), 1);
}

TEST(DurableFile, OverlappingWritesOfOneFileNeverMix) {
    // Both writers used one fixed temporary name, so two at once could rename each other's half.
    test::TempHome home;
    const auto target = home.path() / "eng" / "x.outbox.json";
    std::vector<std::string> contents;
    // Each writer repeats a letter of its own, a to h, 200,000 times, so a mixture of two writes
    // would equal none of the eight strings.
    for (char c = 'a'; c < 'i'; ++c) contents.emplace_back(200'000, c);
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i)
        writers.emplace_back([&, i] {
            for (int k = 0; k < 10; ++k) durable_file::write(target, contents[i]);
        });
    for (auto& t : writers) t.join();
    const auto final = test::read_file(target);
    EXPECT_NE(std::find(contents.begin(), contents.end(), final), contents.end());
    EXPECT_EQ(entries_in(target.parent_path()), 1);
}
