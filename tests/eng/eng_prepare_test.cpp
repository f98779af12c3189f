// The starter download and the project folder, in-process against the fake platform.
#include "eng/eng.hpp"

#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_eng.hpp"
#include "support/eng_home.hpp"
#include "support/errors.hpp"
#include "support/proxy.hpp"
#include "support/signed_in.hpp"
#include "support/zip_builder.hpp"
#include "sys/digest.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace quorin;
using test::error_of;
using test::ZipBuilder;
namespace ex = quorin::fake::eng_fixtures;
namespace stdfs = std::filesystem;
using fake::Reply;

namespace {

// Every test starts with its own home folder and fake platform, signed in and with the default
// answers installed. A test then overrides only the answers it is about.
class EngPrepare : public ::testing::Test {
protected:
    // The log is cleared last, so requests made while setting up can't be counted by downloads()
    // or seen in platform.requests().
    EngPrepare() {
        fake::install_defaults(platform);
        test::point_at(platform);
        test::sign_in();
        platform.clear_log();
    }

    // Replaces the platform's answer for the starter download. A hash of std::nullopt leaves the
    // header out, while an empty string still sends the header with no value; the two are refused
    // with different messages.
    void serve_starter(const std::string& bytes, std::optional<std::string> hash) {
        Reply reply{200, bytes, "application/zip", {}};
        if (hash) reply.headers.emplace_back("x-content-sha256", *hash);
        platform.on("GET", starter_path, reply);
    }

    // The path comes from the same function the program plans with, so the tests follow its
    // layout. The parent of this path is the attempt's own folder, which is why several tests look
    // there for leftovers.
    stdfs::path project() const { return eng::planned_project_dir(ex::ATTEMPT_ID, ex::STARTER_ROOT); }
    stdfs::path record_file() const { return eng::state_file(ex::ATTEMPT_ID, "json"); }
    // Counts since the last clear_log(), so a test that clears the log halfway counts from that
    // point.
    std::size_t downloads() const { return platform.count("GET", starter_path); }

    test::EngHome home;
    fake::FakePlatform platform;
    const std::string starter_path = std::string{"/api/eng/attempts/"} + ex::ATTEMPT_ID + "/starter";
};

std::string upper(std::string s) {
    // toupper is undefined for negative values, so each char passes through unsigned char first.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

void write_text(const stdfs::path& p, const std::string& text) {
    // An ofstream does not create missing folders, so the parents must exist before it opens the
    // file.
    stdfs::create_directories(p.parent_path());
    std::ofstream{p, std::ios::binary} << text;
}

}  // namespace

TEST_F(EngPrepare, UnpacksTheStarterAndStoresTheRecord) {
    // The hash is sent in upper case and expected in lower case in the record, so the comparison
    // ignores case and the stored form is canonical.
    serve_starter(ex::starter_archive(), upper(ex::starter_sha256()));
    // The leading space and the capitals must both be gone from the id before it names a record or
    // a request.
    const auto record = eng::eng_prepare_workspace(std::string{" "} + upper(ex::ATTEMPT_ID));
    EXPECT_EQ(record.attempt_id, ex::ATTEMPT_ID);
    EXPECT_EQ(record.project_dir, project().native());
    EXPECT_EQ(record.starter_root, ex::STARTER_ROOT);
    EXPECT_EQ(record.starter_sha256, ex::starter_sha256());
    EXPECT_FALSE(record.last_package);
    EXPECT_FALSE(record.receipt);
    std::vector<std::string> paths;
    for (const auto& f : record.starter_files) paths.push_back(f.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"README.md", "preflight.py", "src/totals.py", "tests/test_totals.py"}));
    EXPECT_EQ(record.starter_files[2].sha256, sys::digest::sha256_hex(sys::fs::read_file(project() / "src" / "totals.py")));
    // The record is read back from disk and compared as JSON text, which covers all the fields
    // that are written.
    EXPECT_EQ(json::dump(eng::to_json(*eng::load_local(ex::ATTEMPT_ID))), json::dump(eng::to_json(record)));
    // One entry beside the project means the project folder itself and nothing else, so a staging
    // folder that was not cleared away would make this 2.
    EXPECT_EQ(std::distance(stdfs::directory_iterator{project().parent_path()}, stdfs::directory_iterator{}), 1);
}

TEST_F(EngPrepare, AnswersAPreparedFolderWithoutAsking) {
    const auto first = eng::eng_prepare_workspace(ex::ATTEMPT_ID);
    const auto stored = sys::fs::read_file(record_file());
    platform.clear_log();
    const auto again = eng::eng_prepare_workspace(ex::ATTEMPT_ID);
    // With both the record and the folder in place the second call sends nothing at all, not even
    // a request for the task view.
    EXPECT_TRUE(platform.requests().empty());
    EXPECT_EQ(json::dump(eng::to_json(again)), json::dump(eng::to_json(first)));
    EXPECT_EQ(sys::fs::read_file(record_file()), stored);
}

TEST_F(EngPrepare, DownloadsAgainWhenTheFolderIsGone) {
    eng::eng_prepare_workspace(ex::ATTEMPT_ID);
    // The record is given a package and a receipt first, so their absence further down shows that
    // a new download starts a new record instead of keeping the old one's values.
    eng::update_local(ex::ATTEMPT_ID, [](eng::EngLocalState& r) {
        r.last_package = eng::LocalPackage{std::string(64, 'c'), 1, 1, "t", {}, {}, {}};
        r.receipt = eng::EngReceipt{ex::ATTEMPT_ID, "s", "h", 1, "t", false, "queued", false};
    });
    // Only the folder goes; the record stays and still names it. A record alone is therefore not
    // enough to skip the download.
    stdfs::remove_all(project());
    const auto record = eng::eng_prepare_workspace(ex::ATTEMPT_ID);
    EXPECT_EQ(downloads(), 2u);
    EXPECT_FALSE(record.last_package);
    EXPECT_FALSE(record.receipt);
    EXPECT_TRUE(stdfs::exists(project() / "README.md"));
}

TEST_F(EngPrepare, RefusesBadStartersAndLeavesNothingBehind) {
    const std::string root = ex::STARTER_ROOT;
    ZipBuilder too_many;
    // The files are empty, so it is the number of entries, 2,001, that is refused and not their
    // size.
    for (int i = 0; i < 2'001; ++i) too_many.file(root + "/f" + std::to_string(i), "", ZipBuilder::Method::Stored);
    const auto link = ZipBuilder{}.file(root + "/a", "a").symlink(root + "/l", "/etc").build();
    // Resolved step by step, root/a/../../b goes into a, back to the root, then above it, and ends
    // as b outside the starter folder.
    const auto dots = ZipBuilder{}.file(root + "/a/../../b", "b").build();
    // 4,194,305 is 4 MiB (4 x 1,048,576) plus one byte.
    const auto large = ZipBuilder{}.file(root + "/big", std::string(4'194'305, 'x')).build();
    const auto many = too_many.build();
    const std::string integrity = "assignment integrity check failed: ";
    // The archives with bad contents carry their true hash, otherwise the hash check would refuse
    // them first. The over-large download, 50 MiB plus one byte, carries a wrong hash and still
    // reports its size, so size is judged before the hash.
    const struct { const char* label; std::string archive; std::optional<std::string> hash; std::string error; } cases[] = {
        {"wrong hash", ex::starter_archive(), std::string(64, '0'),
         integrity + "the downloaded starter does not match the hash the platform sent; nothing was written. Try the download again"},
        {"empty hash", ex::starter_archive(), "",
         integrity + "the downloaded starter does not match the hash the platform sent; nothing was written. Try the download again"},
        {"no hash", ex::starter_archive(), std::nullopt,
         integrity + "the platform did not send a hash for the starter, so it was not used"},
        {"link", link, sys::digest::sha256_hex(link), integrity + "the starter contains a link, which is not allowed"},
        {"dot dot", dots, sys::digest::sha256_hex(dots), integrity + "the starter contains an unsafe path"},
        {"too many", many, sys::digest::sha256_hex(many), integrity + "the starter has too many entries"},
        {"over-large entry", large, sys::digest::sha256_hex(large), integrity + "the starter is larger than expected"},
        {"over-large download", std::string(52'428'801, 'z'), std::string(64, '0'),
         integrity + "the starter download is larger than expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        serve_starter(c.archive, c.hash);
        EXPECT_EQ(error_of([] { eng::eng_prepare_workspace(ex::ATTEMPT_ID); }), c.error);
        // Looking at the parent folder also catches staging leftovers. Since nothing remains, the
        // next case starts from a download again.
        EXPECT_FALSE(stdfs::exists(project().parent_path()));
        EXPECT_FALSE(stdfs::exists(record_file()));
    }
}

TEST_F(EngPrepare, WordsRefusedDownloadsAndViews) {
    platform.on("GET", starter_path, Reply::json(404, {{"error", "no starter for this task"}}));
    EXPECT_EQ(error_of([] { eng::eng_prepare_workspace(ex::ATTEMPT_ID); }),
              "platform error: download starter: no starter for this task");
    // The task view is loaded before the starter, so when it fails the starter is never asked for
    // and the count below stays 0.
    platform.on("GET", std::string{"/api/eng/attempts/"} + ex::ATTEMPT_ID, Reply::json(500, {{"error", "busy"}}));
    platform.clear_log();
    EXPECT_EQ(error_of([] { eng::eng_prepare_workspace(ex::ATTEMPT_ID); }), "platform error: load task: busy");
    EXPECT_EQ(downloads(), 0u);
    EXPECT_EQ(error_of([] { eng::eng_prepare_workspace("nope"); }), "file not found: engineering task");
    EXPECT_FALSE(stdfs::exists(record_file()));
}

TEST_F(EngPrepare, WordsADownloadThatBreaksOff) {
    const auto starter = "GET " + starter_path + " ";
    test::Proxy breaking{platform.port(), [starter](const std::string& head) -> std::optional<test::Canned> {
        // Only the starter request gets the canned answer. The task view has to load normally
        // first, or the download would not be reached.
        if (head.rfind(starter, 0) != 0) return std::nullopt;
        // The header promises 1,000 bytes and 4 arrive, so the transfer breaks off before the hash
        // could matter.
        return test::Canned{"HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nx-content-sha256: " +
                            std::string(64, 'a') + "\r\nContent-Length: 1000\r\n\r\nPK\x03\x04"};
    }};
    ::setenv("QUORIN_PLATFORM_URL", breaking.url().c_str(), 1);
    const auto error = error_of([] { eng::eng_prepare_workspace(ex::ATTEMPT_ID); });
    EXPECT_EQ(error.rfind("platform error: starter download interrupted: ", 0), 0u) << error;
    EXPECT_EQ(error.find("127.0.0.1"), std::string::npos);
    EXPECT_FALSE(stdfs::exists(project().parent_path()));
    EXPECT_FALSE(stdfs::exists(record_file()));
}

TEST_F(EngPrepare, TakesOverAFolderWhoseRecordWasLost) {
    // A lost or damaged record beside the candidate's folder used to end every preparation.
    const char* damaged[] = {nullptr, "{\"attemptId\": ", "another attempt"};
    // The three turns are no record at all, a record cut off in the middle of its JSON, and a
    // well-formed record that belongs to another attempt.
    for (const char* record : damaged) {
        SCOPED_TRACE(record ? record : "no record");
        // Both the stored data and the project folder are removed, so no turn profits from the
        // record the previous one wrote.
        stdfs::remove_all(home.app_data);
        stdfs::remove_all(project().parent_path());
        write_text(project() / "src" / "totals.py", "my edited totals\n");
        write_text(project() / "notes.txt", "mine");
        // Comparing through string_view compares the characters; two plain char pointers would
        // compare addresses.
        if (record && std::string_view{record} == "another attempt") {
            eng::EngLocalState other;
            other.attempt_id = ex::REPORTED_ID;
            other.project_dir = "/elsewhere";
            other.starter_root = "x";
            write_text(record_file(), json::dump_pretty(eng::to_json(other)));
        } else if (record) {
            write_text(record_file(), record);
        }
        const auto adopted = eng::eng_prepare_workspace(ex::ATTEMPT_ID);
        EXPECT_EQ(adopted.attempt_id, ex::ATTEMPT_ID);
        EXPECT_EQ(adopted.starter_files.size(), 4u);
        // The hash is that of the starter's own text, not of the edited file on disk, so the edit
        // still shows as a difference from the starter.
        EXPECT_EQ(adopted.starter_files[2].sha256,
                  sys::digest::sha256_hex("def total(items):\n    return sum(round(i, 2) for i in items)\n"));
        EXPECT_EQ(sys::fs::read_file(project() / "src" / "totals.py"), "my edited totals\n");
        EXPECT_EQ(sys::fs::read_file(project() / "notes.txt"), "mine");
        // Taking a folder over writes nothing into it: a starter file that is absent from it stays
        // absent, though the record lists all four.
        EXPECT_FALSE(stdfs::exists(project() / "README.md"));
        EXPECT_TRUE(eng::load_local(ex::ATTEMPT_ID).has_value());
    }
}

// An empty folder holds no work to keep, so it is filled from the starter instead of being taken
// over as it stands.
TEST_F(EngPrepare, ReplacesAnEmptyFolder) {
    stdfs::create_directories(project());
    eng::eng_prepare_workspace(ex::ATTEMPT_ID);
    EXPECT_TRUE(stdfs::exists(project() / "README.md"));
}

TEST_F(EngPrepare, SerialisesTwoPreparationsOfOneAttempt) {
    // Two at once shared one staging folder and could remove each other's files.
    std::vector<std::thread> threads;
    // Sized before the threads start, so the vector never reallocates, and each thread writes only
    // its own element without a lock.
    std::vector<std::string> outcomes(4);
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        threads.emplace_back([&outcomes, i] {
            // On success the inner assignment is overwritten by the "no error" that error_of
            // returns; on failure the error text lands here.
            outcomes[i] = error_of([&] { outcomes[i] = json::dump(eng::to_json(eng::eng_prepare_workspace(ex::ATTEMPT_ID))); });
        });
    for (auto& t : threads) t.join();
    for (const auto& o : outcomes) EXPECT_EQ(o, "no error");
    // One thread downloads while the others wait, and these then find the finished folder and its
    // record.
    EXPECT_EQ(downloads(), 1u);
    EXPECT_TRUE(stdfs::exists(project() / "README.md"));
}
