/*
 * Checks how engineering tasks are kept on disk: ids and folder names are validated, a project
 * folder is planned for each attempt, and a JSON record is saved, loaded and updated. Tests that
 * work with files first set the roots, through EngHome or through TempHome and eng::init, because
 * the eng functions derive their paths from them. Expected errors go through failure(), which
 * turns a thrown AppError into a value whose kind or message can be compared.
 */
#include "eng/eng.hpp"

#include "core/error.hpp"
#include "support/eng_home.hpp"
#include "support/recording.hpp"
#include "sys/fs.hpp"
#include "sys/time.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace quorin;
namespace stdfs = std::filesystem;
using error::AppError;
using error::Kind;

namespace {

// The first eight characters name the attempt's workspace folder, so planned paths contain
// "engineering-0a1b2c3d".
constexpr const char* ID = "0a1b2c3d-8b86-d011-b42d-00c04fc964ff";

using test::EngHome;

using test::record_for;

// Missing parent folders are created first, because an ofstream does not make them. One test
// relies on this to turn the record's own path into a folder, by writing to a file below it.
void write_text(const stdfs::path& p, const std::string& text) {
    stdfs::create_directories(p.parent_path());
    std::ofstream{p, std::ios::binary} << text;
}

std::string read_text(const stdfs::path& p) { return sys::fs::read_file(p); }

// Returns the AppError by value so that callers can inspect it after the handler ends. Exceptions
// of other types pass through, so a call that throws the wrong type fails its test.
template <typename F>
AppError failure(F&& f) {
    try {
        f();
    } catch (const AppError& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    // ADD_FAILURE records the failure without stopping the test, so a value is still needed here.
    // Even a test that expects NoSession fails when nothing was thrown.
    return AppError{Kind::NoSession};
}

}  // namespace

TEST(Eng, ChecksAttemptIds) {
    // Surrounding white space is dropped, including the UTF-8 no-break space and em space, and
    // letters come back in lower case. The second literal is split because a hex escape would
    // otherwise take in the digits that follow it. Two rejected inputs have the right length of 36
    // bytes: one has its first dash a place early, the other ends in a two-byte letter.
    const struct { std::string input; bool accepted; } cases[] = {
        {"  6F9619FF-8B86-D011-B42D-00C04FC964FF\n", true},
        {"\xc2\xa0" "6f9619ff-8b86-d011-b42d-00c04fc964ff\xe2\x80\x83", true},
        {"{6f9619ff-8b86-d011-b42d-00c04fc964ff}", false},
        {"6f9619ff8b86d011b42d00c04fc964ff", false},
        {"6f9619f-f8b86-d011-b42d-00c04fc964ff", false},
        {"6f9619ff-8b86-d011-b42d-00c04fc964f", false},
        {"6f9619ff-8b86-d011-b42d-00c04fc964fff", false},
        {"6f9619ff-8b86-d011-b42d-00c04fc964\xc3\xa9", false},
        {"6f9619ff-8b86-d011-b42d-00c04fc964fg", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        if (c.accepted) {
            EXPECT_EQ(eng::valid_attempt_id(c.input), "6f9619ff-8b86-d011-b42d-00c04fc964ff");
        } else {
            const auto e = failure([&] { eng::valid_attempt_id(c.input); });
            EXPECT_EQ(e.kind(), Kind::NotFound);
            EXPECT_EQ(e.to_string(), "file not found: engineering task");
        }
    }
}

TEST(Eng, ChecksFolderNames) {
    // Names may have up to 80 bytes, so 80 letters pass and 81 do not. Only the exact names "."
    // and ".." are refused for their dots; "..." is an ordinary name.
    const struct { std::string name; bool safe; } cases[] = {
        {"starter", true}, {"...", true}, {std::string(80, 'a'), true}, {"a_b-c.d", true},
        {"..", false},     {".", false},  {"", false},                  {"a/b", false},
        {"a b", false},    {std::string(81, 'a'), false},               {"caf\xc3\xa9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(eng_package::is_safe_segment(c.name), c.safe);
    }
}

TEST(Eng, PlansTheProjectFolderWithoutDocuments) {
    EngHome h{false};
    EXPECT_EQ(eng::planned_project_dir(ID, "starter"), h.app_data / "eng-workspaces" / "engineering-0a1b2c3d" / "starter");
    EXPECT_EQ(eng::state_file(ID, "drafts.json"), h.app_data / "eng" / (std::string{ID} + ".drafts.json"));
    const auto e = failure([&] { eng::planned_project_dir(ID, ".."); });
    EXPECT_EQ(e.to_string(), "assignment integrity check failed: the starter folder name is not valid");
}

TEST(Eng, NeedsItsRootsBeforeInit) {
    // Nothing is initialised in this test, so it holds only if no roots are set when it starts.
    EXPECT_EQ(failure([] { eng::state_file(ID, "json"); }).kind(), Kind::NoSession);
    EXPECT_EQ(failure([] { eng::planned_project_dir(ID, "starter"); }).kind(), Kind::NoSession);
    EXPECT_EQ(failure([] { eng::load_local(ID); }).kind(), Kind::NoSession);
}

TEST(Eng, KeepsItsRootsOnceSet) {
    EngHome h;
    // The second init is ignored as a whole: neither the other data folder nor the absent
    // documents folder replaces what EngHome set.
    eng::init(h.home.path() / "other", std::nullopt);
    EXPECT_EQ(eng::state_dir(), h.app_data / "eng");
    EXPECT_EQ(eng::workspaces(), h.home.path() / "Documents" / "Quorin");
}

TEST(Eng, ConfirmsTheStoredProjectFolder) {
    EngHome h;
    const auto planned = eng::planned_project_dir(ID, "starter").native();
    const auto parent = eng::planned_project_dir(ID, "starter").parent_path().native();
    // Repeated slashes, a trailing slash and "." steps are tolerated, but a ".." step is refused
    // even where it leads back to the planned folder. Letter case must match exactly. An accepted
    // spelling still yields the planned path, not the stored text.
    const struct { std::string stored; bool accepted; } cases[] = {
        {planned, true},
        {planned + "/", true},
        {parent + "//starter", true},
        {parent + "/./starter", true},
        {parent + "/other", false},
        {parent + "/x/../starter", false},
        {"/etc", false},
        {parent + "/Starter", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        auto r = record_for(ID);
        r.project_dir = c.stored;
        if (c.accepted)
            EXPECT_EQ(eng::local_project_dir(r).native(), planned);
        else
            EXPECT_EQ(failure([&] { eng::local_project_dir(r); }).kind(), Kind::PathEscape);
    }
    // The folder is planned from the record's own id, so a malformed id is reported as NotFound
    // before any folder can be confirmed.
    auto short_id = record_for(ID);
    short_id.attempt_id = "0a1b";
    EXPECT_EQ(failure([&] { eng::local_project_dir(short_id); }).kind(), Kind::NotFound);
}

TEST(Eng, ConfirmsAStoredFolderWhosePathIsNotText) {
    // The record keeps the folder as text, so a path that is not UTF-8 was refused as another folder.
    test::TempHome home;
    eng::init(home.path() / "data", home.path() / "Dok\xff");
    const auto planned = eng::planned_project_dir(ID, "starter");
    const auto r = record_for(ID);
    // Guards the premise: if the stored text equalled the native path, the next check would prove
    // nothing about paths that are not UTF-8.
    ASSERT_NE(r.project_dir, planned.native());
    EXPECT_EQ(eng::local_project_dir(r), planned);
    auto elsewhere = r;
    // The sibling goes through display_path as well, so it is refused for its different name and
    // not for a different way of writing the path.
    elsewhere.project_dir = sys::fs::display_path(planned.parent_path() / "other");
    EXPECT_EQ(failure([&] { eng::local_project_dir(elsewhere); }).kind(), Kind::PathEscape);
}

TEST(Eng, SavesTheRecordInItsFileForm) {
    EngHome h;
    eng::save_local(record_for(ID));
    const auto text = read_text(eng::state_file(ID, "json"));
    // The file ends at the closing brace, with no newline after it.
    EXPECT_EQ(text.back(), '}');
    // Key order, the two-space indent and the explicit nulls are all part of the expected text.
    // Doubled braces are fmt's escape for single ones.
    EXPECT_EQ(text, fmt::format(R"({{
  "attemptId": "{}",
  "projectDir": "{}",
  "starterRoot": "starter",
  "starterSha256": "{}",
  "materializedAt": "2025-03-01T09:30:15+00:00",
  "starterFiles": [
    {{
      "path": "README.md",
      "sha256": "{}",
      "bytes": 12
    }}
  ],
  "lastPackage": null,
  "receipt": null
}})",
                                ID, eng::planned_project_dir(ID, "starter").native(), std::string(64, 'a'),
                                std::string(64, 'b')));
    const auto loaded = eng::load_local(ID);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(json::dump(eng::to_json(*loaded)), json::dump(eng::to_json(record_for(ID))));
    // Saving must leave nothing but the record in the state folder, so any helper file left behind
    // fails here.
    for (const auto& entry : stdfs::directory_iterator{h.app_data / "eng"})
        EXPECT_EQ(entry.path().filename(), std::string{ID} + ".json");
}

TEST(Eng, LoadsRecordsByTheirRules) {
    EngHome h;
    const auto path = eng::state_file(ID, "json");
    // A missing record is an empty result for load_local but an error for require_local.
    EXPECT_FALSE(eng::load_local(ID));
    const auto required = failure([&] { eng::require_local(ID); });
    EXPECT_EQ(required.to_string(), "file not found: the project folder for this task (download the starter first)");
    const auto good = json::dump(eng::to_json(record_for(ID)));
    // Each text replaces the record file in turn. Unknown keys are accepted, while a missing
    // required field or malformed JSON gives an empty result, not an exception. The stored id must
    // name the requested attempt, but its letter case does not matter, and an id that is no valid
    // id also just gives an empty result.
    const struct { const char* label; std::string text; bool loads; } cases[] = {
        {"extra key", good.substr(0, good.size() - 1) + R"(,"later":{"x":1}})", true},
        {"null package", good, true},
        {"no starter files", json::dump([&] {
             auto v = json::parse(good);
             v.erase("starterFiles");
             return v;
         }()), false},
        {"broken JSON", good.substr(0, 20), false},
        {"receipt without processing", good.substr(0, good.size() - 1) +
                                           R"(,"receipt":{"attemptId":"a","submissionId":"s","archiveSha256":"h",)"
                                           R"("archiveBytes":1,"submittedAt":"t","late":false,"alreadySubmitted":false}})", false},
        {"another attempt's record", json::dump([&] {
             auto v = json::parse(good);
             v["attemptId"] = "ffffffff-8b86-d011-b42d-00c04fc964ff";
             return v;
         }()), false},
        {"a record with no usable id", json::dump([&] {
             auto v = json::parse(good);
             v["attemptId"] = "0a1b";
             return v;
         }()), false},
        {"the same id in upper case", json::dump([&] {
             auto v = json::parse(good);
             v["attemptId"] = "0A1B2C3D-8B86-D011-B42D-00C04FC964FF";
             return v;
         }()), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        write_text(path, c.text);
        EXPECT_EQ(eng::load_local(ID).has_value(), c.loads);
    }

    // Bytes that are not UTF-8 count as a read failure and throw Io, unlike the broken JSON above,
    // which only gives an empty result.
    write_text(path, "\xff\xfe{}");
    EXPECT_EQ(failure([&] { eng::load_local(ID); }).kind(), Kind::Io);
    // A folder in the record's place exists but cannot be read as a file, so it must not pass for
    // a missing record.
    stdfs::remove(path);
    stdfs::create_directories(path);
    EXPECT_EQ(failure([&] { eng::load_local(ID); }).kind(), Kind::Io);
}

TEST(Eng, FailsToSaveTheRecordWithTheIoKind) {
    // A record that could not be written escaped as a file-system exception, past callers that wait for AppError.
    EngHome h;
    eng::save_local(record_for(ID));
    const auto path = eng::state_file(ID, "json");
    stdfs::remove(path);
    // Makes the record's path a folder with a file in it, which can be neither opened for writing
    // nor replaced by a file.
    write_text(path / "inside", "x");
    EXPECT_EQ(failure([] { eng::save_local(record_for(ID)); }).kind(), Kind::Io);
}

TEST(Eng, UpdatesKeepWhatOthersSavedMeanwhile) {
    // A save of the whole record loaded before a receipt arrived used to drop the receipt.
    EngHome h;
    eng::save_local(record_for(ID));
    // Each thread changes only its own field, and its last pass writes 199. If update_local let
    // the other thread save between its load and its own save, it could put back an older value,
    // such as 198.
    std::thread packages{[] {
        for (int i = 0; i < 200; ++i)
            eng::update_local(ID, [i](eng::EngLocalState& r) {
                r.last_package = eng::LocalPackage{std::string(64, 'c'), static_cast<std::uint64_t>(i), 1, "t", {}, {}, {}};
            });
    }};
    std::thread receipts{[] {
        for (int i = 0; i < 200; ++i)
            eng::update_local(ID, [i](eng::EngLocalState& r) {
                r.receipt = eng::EngReceipt{ID, std::to_string(i), "h", 1, "t", false, "queued", false};
            });
    }};
    packages.join();
    receipts.join();
    const auto r = eng::load_local(ID);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->last_package);
    ASSERT_TRUE(r->receipt);
    EXPECT_EQ(r->last_package->bytes, 199u);
    EXPECT_EQ(r->receipt->submission_id, "199");
    // An attempt without a record gives a false result; the update does not throw.
    EXPECT_FALSE(eng::update_local("ffffffff-8b86-d011-b42d-00c04fc964ff", [](eng::EngLocalState&) {}));
}

TEST(Eng, GivesTheStarterMapInPathOrder) {
    EngHome h;
    auto r = record_for(ID);
    // The path "b" appears twice, and the later entry wins, so its hash is "3". The map sorts "a"
    // ahead of it.
    r.starter_files = {{"b", "2", 1}, {"a", "1", 1}, {"b", "3", 1}};
    EXPECT_EQ(eng::starter_map(r), (std::map<std::string, std::string>{{"a", "1"}, {"b", "3"}}));
}

TEST(Eng, WritesTimestampsWithTheShortestExactFraction) {
    sys::time::ManualClock clock;
    sys::time::install_clock(&clock);
    clock.set_system(sys::time::SystemTime{std::chrono::seconds{1740821415}} + std::chrono::microseconds{123456});
    EXPECT_EQ(eng::now_iso(), "2025-03-01T09:30:15.123456+00:00");
    // With no fraction of a second, the decimal point is left out too.
    clock.set_system(sys::time::SystemTime{std::chrono::seconds{1740821415}});
    EXPECT_EQ(eng::now_iso(), "2025-03-01T09:30:15+00:00");
    // The clock is a local object, so it has to be uninstalled before it goes out of scope.
    sys::time::install_clock(nullptr);
}

TEST(Eng, OpensTheProjectFolderAsOnePath) {
    test::TempHome home;
    // Blanks, quotes and shell syntax in the folder must reach the opener untouched.
    const auto documents = home.path() / "My Docs; $(touch pwned) 'q'";
    eng::init(home.path() / "data", documents);
    test::RecordingOpener opener;

    EXPECT_EQ(failure([] { eng::open_workspace(ID); }).to_string(),
              "file not found: the project folder for this task (download the starter first)");
    eng::save_local(record_for(ID));
    // Now the record exists but its folder does not, which gives a different message from the
    // missing record above.
    EXPECT_EQ(failure([] { eng::open_workspace(ID); }).to_string(), "file not found: the project folder for this task");

    const auto folder = eng::planned_project_dir(ID, "starter");
    stdfs::create_directories(folder);
    // The padded id is trimmed before the lookup.
    eng::open_workspace(std::string{"  "} + ID + " ");
    // Exactly one path is recorded, so the two failed calls above never reached the opener.
    EXPECT_EQ(opener.opened(), std::vector<std::string>{folder.native()});
    EXPECT_FALSE(stdfs::exists(home.path() / "pwned"));

    opener.set_failing(true);
    EXPECT_EQ(failure([] { eng::open_workspace(ID); }).to_string(), "io error: could not open the folder: no browser available");
}

TEST(Eng, BuildsTheDetailFromTheView) {
    EngHome h;
    eng::EngView view;
    // The id is untidy on purpose: detail returns the view with the id unchanged, yet plans the
    // folder and finds the record by its trimmed, lower-case form.
    view.attempt.id = " 0A1B2C3D-8B86-D011-B42D-00C04FC964FF ";
    view.scenario.starter_root = "starter";
    auto d = eng::detail(view);
    EXPECT_EQ(d.view.attempt.id, " 0A1B2C3D-8B86-D011-B42D-00C04FC964FF ");
    EXPECT_EQ(d.planned_project_dir, eng::planned_project_dir(ID, "starter").native());
    EXPECT_FALSE(d.local);
    EXPECT_EQ(d.os, "macos");

    // The detail hands the stored record on as it is, wherever it points.
    auto elsewhere = record_for(ID);
    elsewhere.project_dir = "/somewhere/else";
    // Saving does not check the folder; local_project_dir is where a record pointing elsewhere is
    // refused.
    eng::save_local(elsewhere);
    d = eng::detail(view);
    ASSERT_TRUE(d.local);
    EXPECT_EQ(d.local->project_dir, "/somewhere/else");

    view.scenario.starter_root = "a b";
    EXPECT_EQ(failure([&] { eng::detail(view); }).kind(), Kind::Integrity);
    // The starter name is still invalid here, so NotFound shows that the id is checked first.
    view.attempt.id = "nope";
    EXPECT_EQ(failure([&] { eng::detail(view); }).kind(), Kind::NotFound);
}
