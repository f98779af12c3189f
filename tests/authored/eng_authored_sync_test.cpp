// The backup sync in-process against the fake platform: writers of one outbox that meet
// while a request is under way, the swap of the website copy into place, and the first
// sync of a folder made from the starter.
#include "authored/eng_authored.hpp"

#include "eng/eng.hpp"
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_authored.hpp"
#include "support/eng_home.hpp"
#include "support/errors.hpp"
#include "support/gate.hpp"
#include "support/signed_in.hpp"
#include "support/undeletable.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

using namespace quorin;
using test::error_of;
namespace ax = quorin::fake::authored_fixtures;
namespace stdfs = std::filesystem;
using fake::Reply;

namespace {

const std::string FILES = std::string{"/api/eng/attempts/"} + ax::ATTEMPT_ID + "/authored/files";

class AuthoredSync : public ::testing::Test {
protected:
    AuthoredSync() {
        fake::install_defaults(platform);
        ax::set_consented(platform);
        test::point_at(platform);
        test::sign_in();
        eng_authored::eng_authored_prepare(ax::ATTEMPT_ID);
    }

    void write(const std::string& path, const std::string& content) const {
        std::ofstream{project / path, std::ios::binary} << content;
    }

    test::EngHome home;
    fake::FakePlatform platform;
    stdfs::path project = eng::planned_project_dir(ax::ATTEMPT_ID, "project");
};

// A folder made from the starter because the website held no files yet.
class FirstSync : public ::testing::Test {
protected:
    FirstSync() {
        fake::install_defaults(platform);
        ax::set_consented(platform);
        ax::set_website_copy(platform, 3, nlohmann::json::array());
        test::point_at(platform);
        test::sign_in();
        eng_authored::eng_authored_prepare(ax::ATTEMPT_ID);
    }

    // The base revisions of the PUTs sent so far.
    std::vector<std::uint64_t> bases() {
        std::vector<std::uint64_t> out;
        for (const auto& r : platform.requests())
            if (r.method == "PUT" && r.path == FILES)
                out.push_back(nlohmann::json::parse(r.body)["baseRevision"].get<std::uint64_t>());
        return out;
    }

    test::EngHome home;
    fake::FakePlatform platform;
    stdfs::path project = eng::planned_project_dir(ax::ATTEMPT_ID, "project");
};

}  // namespace

// An empty website copy used to count as changed on the website, so the first sync of a
// fresh attempt stopped at once with two copies.
TEST_F(FirstSync, AnEmptyWebsiteCopyIsTheUntouchedStarter) {
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "edited" : "as prepared");
        if (edited) std::ofstream{project / "src/invoice.py", std::ios::binary} << "from decimal import ROUND_HALF_UP\n";
        const auto synced = eng_authored::eng_authored_sync_files(ax::ATTEMPT_ID);
        EXPECT_EQ(eng_authored::state_text(synced.state), std::string{"accepted"});
        EXPECT_FALSE(eng_authored::load_outbox(ax::ATTEMPT_ID).conflict);
    }
    // The first run sent at the empty copy's revision, the second on top of what it accepted.
    EXPECT_EQ(bases(), (std::vector<std::uint64_t>{3, 4}));
    EXPECT_EQ(ax::website_copy(platform)["files"][1]["content"], "from decimal import ROUND_HALF_UP\n");
}

TEST_F(FirstSync, AnEmptyCopyAtANewerRevisionIsTriedAgainThere) {
    // Answered as the platform answers a stale base: its current copy, still empty.
    platform.on("PUT", FILES, [](const fake::RecordedRequest& r, const std::smatch&) {
        if (nlohmann::json::parse(r.body)["baseRevision"] != 7)
            return Reply::json(409, {{"current", {{"revision", 7}, {"files", nlohmann::json::array()}}}});
        return Reply::json(200, {{"revision", 8}});
    });
    const auto synced = eng_authored::eng_authored_sync_files(ax::ATTEMPT_ID);
    EXPECT_EQ(eng_authored::state_text(synced.state), std::string{"accepted"});
    EXPECT_EQ(bases(), (std::vector<std::uint64_t>{3, 7}));
    EXPECT_EQ(eng_authored::load_outbox(ax::ATTEMPT_ID).accepted->revision, 8u);
}

TEST_F(FirstSync, FilesOnTheWebsiteThatAreNotTheStarterStillConflict) {
    auto edited = ax::starter_files();
    edited[1]["content"] = "changed on the website\n";
    ax::set_website_copy(platform, 5, edited);
    const auto synced = eng_authored::eng_authored_sync_files(ax::ATTEMPT_ID);
    EXPECT_EQ(eng_authored::state_text(synced.state), std::string{"conflict"});
    EXPECT_EQ(synced.server_revision, std::optional<std::uint64_t>{5});
    EXPECT_TRUE(bases().empty());
}

// An accepted copy emptied on the website is a change made there, not a starter.
TEST_F(AuthoredSync, AWebsiteCopyEmptiedAfterAnAcceptedSyncConflicts) {
    platform.on("PUT", FILES, Reply::json(409, {{"current", {{"revision", 9}, {"files", nlohmann::json::array()}}}}));
    write("src/invoice.py", "from decimal import ROUND_HALF_UP\n");
    const auto synced = eng_authored::eng_authored_sync_files(ax::ATTEMPT_ID);
    EXPECT_EQ(eng_authored::state_text(synced.state), std::string{"conflict"});
    EXPECT_EQ(synced.server_revision, std::optional<std::uint64_t>{9});
}

// A sync used to save the outbox it had loaded before its request, so handoff answers
// saved while it waited on the platform were lost.
TEST_F(AuthoredSync, AHandoffSavedWhileASyncWaitsSurvivesIt) {
    test::Gate gate;
    platform.on("PUT", FILES, [&](const fake::RecordedRequest&, const std::smatch&) {
        gate.pass();
        return Reply::json(200, {{"revision", 2}, {"filesSha256", "abc"}});
    });
    write("src/invoice.py", "from decimal import ROUND_HALF_UP\n");
    auto sync = std::async(std::launch::async, [] { return eng_authored::eng_authored_sync_files(ax::ATTEMPT_ID); });
    ASSERT_TRUE(gate.wait_arrived());
    const auto saved_at = eng_authored::eng_authored_save_handoff(ax::ATTEMPT_ID, {{"summary", "Half up."}}, "none");
    gate.open();
    EXPECT_EQ(eng_authored::state_text(sync.get().state), std::string{"accepted"});

    const auto outbox = eng_authored::load_outbox(ax::ATTEMPT_ID);
    EXPECT_EQ(outbox.handoff, (std::map<std::string, std::string>{{"summary", "Half up."}}));
    EXPECT_EQ(outbox.ai_use, "none");
    EXPECT_EQ(outbox.handoff_saved_at, saved_at);
    ASSERT_TRUE(outbox.accepted);
    EXPECT_EQ(outbox.accepted->revision, 2u);
    EXPECT_EQ(outbox.accepted->files_sha256, "abc");
}

// Taking the website copy used to leave the project folder missing when the new copy
// could not be moved into place.
TEST_F(AuthoredSync, AWebsiteCopyThatCannotBeMovedInLeavesTheFolderAsItWas) {
    const auto parent = project.parent_path();
    const auto staging = parent / ".project.website";
    const auto backup = parent / "project-before-website-copy-20250301-093015";
    eng_authored::write_tree(staging, {{"src/invoice.py", "website"}});
    const test::Undeletable pinned{staging};
    if (!pinned.active()) GTEST_SKIP() << "this file system cannot pin a folder in place";
    EXPECT_EQ(error_of([&] { eng_authored::swap_in(staging, project, backup); }).rfind("io error: ", 0), 0u);
    EXPECT_EQ(sys::fs::read_file(project / "src/invoice.py"), "def round_total(amount):\n    return round(amount, 2)\n");
    EXPECT_FALSE(stdfs::exists(backup));
    EXPECT_TRUE(stdfs::exists(staging / "src/invoice.py"));
}

TEST_F(AuthoredSync, SwapsTheWebsiteCopyInAndKeepsTheOldFolder) {
    const auto parent = project.parent_path();
    const auto staging = parent / ".project.website";
    const auto backup = parent / "project-before-website-copy-20250301-093015";
    eng_authored::write_tree(staging, {{"src/invoice.py", "website"}, {"docs/notes/a.md", "n"}});
    eng_authored::swap_in(staging, project, backup);
    EXPECT_EQ(sys::fs::read_file(project / "src/invoice.py"), "website");
    EXPECT_EQ(sys::fs::read_file(project / "docs/notes/a.md"), "n");
    EXPECT_EQ(sys::fs::read_file(backup / "src/invoice.py"), "def round_total(amount):\n    return round(amount, 2)\n");
    EXPECT_FALSE(stdfs::exists(staging));
}
