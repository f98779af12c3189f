// The backup sync in-process against the fake platform: writers of one outbox that meet
// while a request is under way, and the swap of the website copy into place.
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

}  // namespace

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
