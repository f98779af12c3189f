// The asset embedder run as the build runs it, on small interface outputs.
#include "support/files.hpp"
#include "support/temp_home.hpp"
#include "sys/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>

using namespace quorin;
namespace stdfs = std::filesystem;

namespace {

void embed(const stdfs::path& dist, const stdfs::path& out) {
    sys::process::Command command;
    command.program = QUORIN_EMBED_ASSETS_EXE;
    command.arguments = {dist.string(), out.string(), "embedded"};
    command.time_limit = std::chrono::seconds{60};
    const auto result = sys::process::run(command);
    ASSERT_EQ(result.exit_code, std::optional<int>{0}) << result.err;
}

void make_dist(const stdfs::path& dist, const std::map<std::string, std::string>& files) {
    stdfs::remove_all(dist);
    for (const auto& [name, bytes] : files) test::write_file(dist / name, bytes);
}

struct Output {
    std::string blob, table;
};

// The table's source names its blob by absolute path; that path is left out.
Output output_of(const stdfs::path& out) {
    auto table = test::read_file(out / "assets_table.cpp");
    const auto blob_path = stdfs::absolute(out / "assets.bin").string();
    if (const auto at = table.find(blob_path); at != std::string::npos) table.erase(at, blob_path.size());
    return {test::read_file(out / "assets.bin"), table};
}

}  // namespace

TEST(EmbedAssets, ReusesOnlyStreamsItCanTrust) {
    test::TempHome home;
    const auto dist = home.path() / "dist";
    const std::map<std::string, std::string> first{{"index.html", "<html><script>1</script></html>"},
                                                   {"assets/app.js", "console.log(1);\n// " + std::string(5'000, 'a')},
                                                   {"assets/app.css", "body{color:red}"}};
    auto second = first;
    second["assets/app.css"] = "body{color:blue}";

    // What a fresh output folder gets for each interface.
    make_dist(dist, second);
    embed(dist, home.path() / "fresh");
    const auto fresh = output_of(home.path() / "fresh");

    // An output folder that embedded the first interface, then the second, ends up the same.
    const auto out = home.path() / "out";
    make_dist(dist, first);
    embed(dist, out);
    make_dist(dist, second);
    embed(dist, out);
    EXPECT_EQ(output_of(out).blob, fresh.blob);
    EXPECT_EQ(output_of(out).table, fresh.table);

    // An unchanged interface leaves the outputs untouched, so nothing that embeds them relinks.
    // Their times are set an hour back first: a file written again within the same clock
    // tick would keep its time.
    const auto earlier = stdfs::file_time_type::clock::now() - std::chrono::hours{1};
    for (const auto* name : {"assets.bin", "assets_table.cpp"}) stdfs::last_write_time(out / name, earlier);
    const auto written = stdfs::last_write_time(out / "assets.bin");
    const auto table_written = stdfs::last_write_time(out / "assets_table.cpp");
    embed(dist, out);
    EXPECT_EQ(stdfs::last_write_time(out / "assets.bin"), written);
    EXPECT_EQ(stdfs::last_write_time(out / "assets_table.cpp"), table_written);

    // Streams that no longer match the blob the index was written with are never served.
    const auto blob = test::read_file(out / "assets.bin");
    test::write_file(out / "assets.bin", std::string(blob.size(), 'x'));
    embed(dist, out);
    EXPECT_EQ(output_of(out).blob, fresh.blob);
}
