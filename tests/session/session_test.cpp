/*
 * Calls the session module directly, without a bridge process, and checks both the state in memory
 * and the files under the application data folder. A session passes from adoption through
 * materialising its workspace to active, and ends by detaching or submitting. Materialising needs
 * a joined session of the same id, so the tests join first. State, sync phase and recovery record
 * are shared by the whole process and change together, which is why many tests look at all three.
 * The last test kills a writing child process to check that metadata files are replaced whole.
 */
#include "session/session.hpp"

#include "core/error.hpp"
#include "session/recovery.hpp"
#include "session/sync.hpp"
#include "session_support.hpp"
#include "support/temp_home.hpp"
#include "sys/digest.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace quorin;
namespace fs = std::filesystem;

namespace {

using session::SessionStatus;

// Changes the status and nothing else: id, workspace and revisions stay as they were. A test can
// so reach a status without joining, but must not expect the rest of a real session behind it.
void set_status(SessionStatus status) {
    session::with_state([&](session::SessionState& s) { s.status = status; });
}

// Gives each test a signed-in user and a freshly initialised session module. The home is a member,
// so it exists before SetUp asks for the application data folder.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::sign_in_as("user-1");
        session::init(test::app_data());
    }
    test::TempHome home;
};

// The fixture session with `edit` applied to its JSON before it is read.
platform::FullSession edited(const std::function<void(nlohmann::ordered_json&)>& edit, const std::string& id = "sess-1") {
    // The edit works on the JSON and the result goes through the same parser as a fetched session,
    // so a case can use missing members and wrong types. The revision is fixed at 4.
    auto value = fake::sim_fixtures::full_session(id, 4);
    edit(value);
    return platform::FullSession::parse(value.dump());
}

std::string read(const fs::path& path) { return sys::fs::read_file(path); }

}  // namespace

TEST_F(SessionTest, AnEmptyStateIsIdleWithEveryValueNull) {
    const auto info = to_json(session::session_status());
    // Compared as text, so the order of the members is checked along with their values.
    EXPECT_EQ(info.dump(),
              R"({"status":"idle","platform_session_id":null,"title":null,"organization":null,)"
              R"("duration_minutes":null,"ends_at":null,"started_at":null,"consent_accepted":false,)"
              R"("scenario_id":null,"scenario_version":null})");
    // Without a session the revision reads as 0, while the accessors for the workspace and the id
    // throw.
    EXPECT_EQ(session::server_revision(), 0u);
    EXPECT_EQ(test::thrown([] { session::workspace_dir(); }).kind(), error::Kind::NoSession);
    EXPECT_EQ(test::thrown([] { session::platform_session_id(); }).kind(), error::Kind::NoSession);
}

TEST_F(SessionTest, AdoptTakesTheFetchedSessionButNoWorkspace) {
    // The end time is written with +00:00 and expected back in the same form, not rewritten with a
    // Z.
    auto fetched = edited([](auto& v) { v["session"]["endsAt"] = "2024-06-03T11:00:00+00:00"; });
    test::join(fetched);
    const auto info = to_json(session::session_status());
    EXPECT_EQ(info["status"], "joined");
    EXPECT_EQ(info["platform_session_id"], "sess-1");
    EXPECT_EQ(info["title"], "Checkout latency");
    EXPECT_EQ(info["organization"], "Acme");
    EXPECT_EQ(info["duration_minutes"], 90);
    EXPECT_EQ(info["ends_at"], "2024-06-03T11:00:00+00:00");
    EXPECT_TRUE(info["started_at"].is_null());
    // The scenario id reported here equals the title passed to the adoption; the package's own id,
    // checkout-latency, is what package.json holds.
    EXPECT_EQ(info["scenario_id"], "Checkout latency");
    EXPECT_TRUE(info["scenario_version"].is_null());
    EXPECT_EQ(session::server_revision(), 4u);
    EXPECT_EQ(session::session_snapshot()->consent_policy_version, "2024-05");
    // Adoption does not create or set a workspace; that waits until the session begins.
    EXPECT_EQ(test::thrown([] { session::workspace_dir(); }).kind(), error::Kind::NoSession);
}

TEST_F(SessionTest, AdoptRefusesAnUnsafeIdOrAnotherSession) {
    // The first row has two harmless ids that differ, which is an integrity error. In the other
    // rows both ids are equal, so only the path rule can refuse them; the id names a folder under
    // `sessions`.
    const struct {
        const char* requested;
        const char* fetched;
        error::Kind kind;
    } cases[] = {
        {"sess-2", "sess-1", error::Kind::Integrity},
        {"../sess-1", "../sess-1", error::Kind::PathEscape},
        {"a/b", "a/b", error::Kind::PathEscape},
        {"", "", error::Kind::PathEscape},
        {"..", "..", error::Kind::PathEscape},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        const auto fetched = edited([&](auto& v) { v["session"]["id"] = c.fetched; });
        const auto e = test::thrown([&] {
            session::with_state([&](session::SessionState& s) { s.adopt_platform_session(c.requested, "t", "o", fetched); });
        });
        EXPECT_EQ(e.kind(), c.kind);
        // A refused adoption leaves the status idle, so the next case starts from the same state.
        EXPECT_EQ(session::session_status().status, SessionStatus::Idle);
    }
}

TEST_F(SessionTest, GatesFollowTheStatus) {
    // An empty optional means that the gate lets the status through. An active session is turned
    // away by the joined gate with its own error, not with NoSession.
    const struct {
        SessionStatus status;
        std::optional<error::Kind> active;
        std::optional<error::Kind> joined;
    } cases[] = {
        {SessionStatus::Idle, error::Kind::NoSession, error::Kind::NoSession},
        {SessionStatus::Joined, error::Kind::NoSession, std::nullopt},
        {SessionStatus::Active, std::nullopt, error::Kind::Execution},
        {SessionStatus::Submitted, error::Kind::AlreadySubmitted, error::Kind::AlreadySubmitted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(session::status_text(c.status));
        set_status(c.status);
        // Turns a gate that throws into a value, so that passing and refusing can be compared with
        // the table in one expression.
        const auto gate = [](auto f) -> std::optional<error::AppError> {
            try {
                f();
                return std::nullopt;
            } catch (const error::AppError& e) {
                return e;
            }
        };
        const auto active = gate(session::require_active);
        const auto joined = gate(session::require_joined);
        EXPECT_EQ(active ? std::optional{active->kind()} : std::nullopt, c.active);
        EXPECT_EQ(joined ? std::optional{joined->kind()} : std::nullopt, c.joined);
        // Execution is a general kind shared by many refusals, so this row checks the text as
        // well.
        if (c.status == SessionStatus::Active) {
            EXPECT_EQ(joined->to_string(), "execution error: session already started");
        }
    }
}

TEST_F(SessionTest, DetachForgetsTheSessionAndTheSyncPhase) {
    const auto workspace = test::begin(test::fetched());
    // Set to something other than Synced first, so that the phase read afterwards shows what the
    // detach did.
    sync::set_phase(sync::SyncPhase::Conflict);
    session::detach();
    EXPECT_EQ(session::session_status().status, SessionStatus::Idle);
    EXPECT_EQ(sync::phase(), sync::SyncPhase::Synced);
    EXPECT_EQ(to_json(recovery::recovery_status())["kind"], "none");
    // The pointer to the active session and the lock both go, so nothing is offered for recovery.
    EXPECT_FALSE(fs::exists(test::app_data() / "sessions/active.json"));
    EXPECT_FALSE(fs::exists(workspace / ".quorin/lock"));
    // The workspace and its record stay on disk.
    EXPECT_TRUE(fs::exists(workspace / ".quorin/session.json"));
    EXPECT_TRUE(fs::exists(workspace / "src/checkout.py"));
}

TEST_F(SessionTest, MarkSubmittedEndsTheSessionAndKeepsTheWorkspace) {
    const auto workspace = test::begin(test::fetched());
    // Puts a path in the journal, so that the empty list below shows it was cleared by the
    // submission.
    sync::mark_dirty("src/checkout.py");
    session::mark_submitted();
    EXPECT_EQ(session::session_status().status, SessionStatus::Submitted);
    // Unlike a detach, a submission keeps the workspace in the state, so it can still be asked
    // for.
    EXPECT_EQ(session::workspace_dir(), workspace);
    EXPECT_TRUE(sync::read_journal().dirty_paths.empty());
    EXPECT_EQ(sync::phase(), sync::SyncPhase::Synced);
    EXPECT_FALSE(fs::exists(workspace / ".quorin/lock"));
    // The record on disk is rewritten too, not just the status in memory.
    EXPECT_EQ(recovery::SessionRecord::parse(read(workspace / ".quorin/session.json")).status, "submitted");
}

TEST_F(SessionTest, MarkSubmittedWithoutASessionIdWritesNoRecord) {
    // Only the status is set, so there is no id to name a record by. The submission must still go
    // through and reset the phase, without creating the `sessions` folder.
    set_status(SessionStatus::Active);
    sync::set_phase(sync::SyncPhase::SavedLocal);
    session::mark_submitted();
    EXPECT_EQ(session::session_status().status, SessionStatus::Submitted);
    EXPECT_EQ(sync::phase(), sync::SyncPhase::Synced);
    EXPECT_FALSE(fs::exists(test::app_data() / "sessions"));
}

// Uses no fixture, because SetUp would call init. Before init the snapshot answers empty, while
// the status throws std::logic_error.
TEST(SessionBeforeInit, SnapshotIsNoneAndAccessorsRefuse) {
    EXPECT_FALSE(session::session_snapshot());
    EXPECT_THROW(session::session_status(), std::logic_error);
}

// Empty and relative entries of the search path, and relative program paths, used to
// answer files of the working folder; a file without the execute bit was answered too.
TEST(ResolveProgram, AnswersOnlyAbsoluteExecutableFiles) {
    test::TempHome home;
    const auto& h = home.path();
    // Writes a small script with the given permissions and creates its parent folders.
    const auto program = [&](const fs::path& path, fs::perms perms) {
        fs::create_directories(path.parent_path());
        std::ofstream{path} << "#!/bin/sh\n";
        fs::permissions(path, perms);
    };
    // The owner alone may execute; the other set of permissions has no execute bit for anyone.
    const auto exec = fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read;
    const auto plain = fs::perms::owner_read | fs::perms::owner_write;
    program(h / "usr/bin/python3", exec);
    program(h / "usr/local/bin/node", exec);
    program(h / "usr/bin/node", exec);
    program(h / "plain/python3", plain);
    program(h / "python3", exec);  // in the working folder
    program(h / "rel/python3", exec);
    fs::create_directories(h / "folder/python3");  // a folder of that name
    fs::create_symlink(h / "usr/bin/python3", h / "linked");
    // With the home as working folder, `python3`, `rel/python3` and `./python3` all name real
    // executable files. Their refusal below therefore comes from the rule on relative paths and
    // not from a missing file.
    fs::current_path(h);
    const auto at = [&](const char* folder) { return (h / folder).string(); };
    // Two decoys come first: a folder named python3 and a file without the execute bit. The search
    // has to step over both and go on to usr/bin, whereas node is already found in usr/local/bin.
    const auto path = at("folder") + ":" + at("plain") + ":" + at("usr/local/bin") + ":" + at("usr/bin");

    // A link is answered by its own path and not by its target. The last program name has an
    // explicit length of 9, seven letters, a NUL and an x, because a C string would end at the NUL
    // and look like plain python3.
    const struct {
        std::string program;
        std::string search_path;
        std::optional<fs::path> found;
    } cases[] = {
        {"python3", path, h / "usr/bin/python3"},
        {"node", path, h / "usr/local/bin/node"},  // the earlier folder wins
        {"ruby", path, std::nullopt},
        {"python3", "", std::nullopt},
        {"python3", ":" + at("plain"), std::nullopt},         // empty entry: not the working folder
        {"python3", "rel:.:" + at("plain"), std::nullopt},    // relative entries skipped
        {"python3", "rel:" + at("usr/bin"), h / "usr/bin/python3"},
        {at("usr/bin/python3"), "", h / "usr/bin/python3"},  // a path, the search path unused
        {at("linked"), "", h / "linked"},                    // a link to an executable file
        {at("plain/python3"), path, std::nullopt},           // not executable
        {at("folder/python3"), path, std::nullopt},
        {at("nope/python3"), path, std::nullopt},
        {"rel/python3", path, std::nullopt},                 // relative path
        {"./python3", path, std::nullopt},
        {"", path, std::nullopt},
        {std::string{"python3\0x", 9}, path, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program + " in " + c.search_path);
        EXPECT_EQ(session::resolve_program_in(c.program, c.search_path), c.found);
    }
}

// --- materialisation and revisions ------------------------------------------------

TEST_F(SessionTest, MaterialisesThePackageWithItsMetadata) {
    const auto fetched = test::fetched();
    test::join(fetched);
    const auto workspace = session::materialize_workspace(fetched);
    EXPECT_EQ(workspace, test::app_data() / "sessions/sess-1");
    // The brief is built from the session's content, not copied from the package: title, texts,
    // numbered tasks and then the deliverable fields with their required flag.
    EXPECT_EQ(read(workspace / "BRIEF.md"),
              "# Checkout latency regression\n\n"
              "Checkout got slower after the last release; find out why and fix it.\n\n"
              "Restore checkout totals to their previous speed without changing results.\n\n"
              "## Tasks\n\n"
              "1. **Reproduce** — Run the tests and time total_cents on a large basket.\n"
              "2. **Fix** — Make the fix and keep every test green.\n\n"
              "## Deliverable\n\n"
              "- Root cause (required)\n"
              "- Follow-up (optional)\n");
    EXPECT_EQ(read(workspace / "src/checkout.py"), fetched.file_package->files.at("src/checkout.py"));
    const auto package = json::parse(read(workspace / ".quorin/package.json"));
    EXPECT_EQ(package["execution"], "local");
    EXPECT_EQ(package["scenarioId"], "checkout-latency");
    // The manifest lists the three package files. The revisions below have four entries, because
    // the generated BRIEF.md is counted too, at 0, while package files start at 1.
    EXPECT_EQ(package["manifest"].size(), 3u);
    // Stored indented by two spaces and without a newline at the end.
    EXPECT_EQ(read(workspace / ".quorin/test-command.json"),
              "[\n  \"python3\",\n  \"-m\",\n  \"unittest\",\n  \"discover\",\n  \"-s\",\n  \"tests\"\n]");
    EXPECT_EQ(json::parse(read(workspace / ".quorin/revs.json")),
              json::parse(R"({"BRIEF.md":0,"README.md":1,"src/checkout.py":1,"tests/test_checkout.py":1})"));
    // Points the state at the folder, as `begin` does, before the test command is asked for.
    session::with_state([&](session::SessionState& s) { s.workspace = workspace; });
    EXPECT_EQ(session::test_command().front(), "python3");
}

TEST_F(SessionTest, BriefFollowsTheContentMembers) {
    // A member of the wrong type is treated as absent: the title 3 is skipped, and content that is
    // plain text gives an empty brief. An empty task still takes its number, so the next one is 2.
    // A field is required only for a true boolean, so "yes" reads as optional.
    const struct {
        const char* content;
        const char* brief;
    } cases[] = {
        {R"({"title":"T"})", "# T\n\n"},
        {R"("just text")", ""},
        {R"({"title":3,"mission":"M"})", "M\n\n"},
        {R"({"tasks":[{},{"title":"A"}]})", "## Tasks\n\n1. **** — \n2. **A** — \n\n"},
        {R"({"deliverableFields":[{"label":"L","required":true},{"label":"K","required":"yes"},{}]})",
         "## Deliverable\n\n- L (required)\n- K (optional)\n-  (optional)\n"},
    };
    const auto fetched = test::fetched();
    test::join(fetched);
    // The cases share one workspace, so each brief also has to replace the longer or shorter one
    // before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        const auto session = edited([&](auto& v) { v["content"] = nlohmann::ordered_json::parse(c.content); });
        const auto workspace = session::materialize_workspace(session);
        EXPECT_EQ(read(workspace / "BRIEF.md"), c.brief);
    }
}

TEST_F(SessionTest, APackageThatFailsItsChecksWritesNoFile) {
    // Each edit breaks one rule and keeps the others, so the error can be traced to that rule.
    const struct {
        const char* name;
        std::function<void(nlohmann::ordered_json&)> edit;
        error::Kind kind;
        const char* text;
    } cases[] = {
        {"upper-case digest",
         [](auto& v) {
             // The digest keeps its value and changes only its letters to upper case. It is
             // refused all the same, since the comparison is exact and expects lower case.
             auto& m = v["file_package"]["manifest"]["README.md"];
             auto s = m.template get<std::string>();
             for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
             m = s;
         },
         error::Kind::Integrity, "file 'README.md' failed integrity verification (hash mismatch)"},
        {"no manifest entry", [](auto& v) { v["file_package"]["manifest"].erase("README.md"); }, error::Kind::Integrity,
         "file 'README.md' is missing from the package manifest"},
        {"manifest entry without a file", [](auto& v) { v["file_package"]["files"].erase("README.md"); },
         error::Kind::Integrity, "manifest entry 'README.md' has no file in the package"},
        {"no files",
         [](auto& v) {
             // Files and manifest are emptied together; emptying one alone would be refused as a
             // mismatch between the two.
             v["file_package"]["files"] = nlohmann::ordered_json::object();
             v["file_package"]["manifest"] = nlohmann::ordered_json::object();
         },
         error::Kind::Integrity, "the assignment package contains no files"},
        {"metadata path",
         [](auto& v) {
             // The digest is correct, so it is the path that is refused: a package may not supply
             // files in the metadata folder.
             v["file_package"]["files"][".quorin/session.json"] = "{}";
             v["file_package"]["manifest"][".quorin/session.json"] = sys::digest::sha256_hex("{}");
         },
         error::Kind::PathEscape, ""},
        {"two dots in a name",
         [](auto& v) {
             // The name contains no step to a parent folder, but two dots in a row are refused
             // anywhere in it.
             v["file_package"]["files"]["notes..txt"] = "x";
             v["file_package"]["manifest"]["notes..txt"] = sys::digest::sha256_hex("x");
         },
         error::Kind::PathEscape, ""},
    };
    const auto fetched = test::fetched();
    test::join(fetched);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto workspace = test::app_data() / "sessions/sess-1";
        // Removed before each case, so that a file found afterwards was written by this attempt.
        fs::remove_all(workspace);
        const auto e = test::thrown([&] { session::materialize_workspace(edited(c.edit)); });
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_NE(e.text().find(c.text), std::string::npos) << e.text();
        // The brief is written before the package is checked and so remains. The package files,
        // package.json and the revisions come after all checks, and one bad entry keeps out the
        // good ones as well.
        EXPECT_TRUE(fs::exists(workspace / "BRIEF.md"));
        EXPECT_FALSE(fs::exists(workspace / "src"));
        EXPECT_FALSE(fs::exists(workspace / ".quorin/package.json"));
        EXPECT_FALSE(fs::exists(workspace / ".quorin/revs.json"));
    }
}

TEST_F(SessionTest, MaterialisingRefusesAnotherSessionThanTheJoinedOne) {
    test::join(test::fetched("sess-1"));
    // The fetched session is valid in itself; it is refused because sess-1 is the joined one, and
    // before a folder is created for it.
    const auto e = test::thrown([] { session::materialize_workspace(test::fetched("sess-2")); });
    EXPECT_EQ(e.kind(), error::Kind::Integrity);
    EXPECT_FALSE(fs::exists(test::app_data() / "sessions/sess-2"));
}

TEST_F(SessionTest, WithoutAPackageTheStateWorkspaceIsWritten) {
    // An empty `stored_command` means that no command file is written. An empty list or a plain
    // text is stored as it came and is refused only when the command is read.
    const struct {
        const char* name;
        const char* workspace;
        std::optional<const char*> stored_command;
        const char* answer;  // of test_command: the first element, or the error text
    } cases[] = {
        {"files and a command", R"({"files":{"b.py":"B","a/x.py":"X","n":3},"testCommand":["pytest"]})", "[\n  \"pytest\"\n]",
         "pytest"},
        {"no command", R"({"files":{"a.py":"A"}})", std::nullopt,
         "execution error: this assignment does not declare a local test command"},
        {"empty command", R"({"testCommand":[]})", "[]", "execution error: scenario has no test command"},
        {"text command", R"({"testCommand":"make test"})", "\"make test\"", "execution error: bad test command"},
    };
    const auto fetched = test::fetched();
    test::join(fetched);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto workspace = test::app_data() / "sessions/sess-1";
        fs::remove_all(workspace);
        const auto session = edited([&](auto& v) {
            // Without the package, files and test command are taken from the workspace saved in
            // the state.
            v.erase("file_package");
            v["state"]["workspace"] = nlohmann::ordered_json::parse(c.workspace);
        });
        session::materialize_workspace(session);
        EXPECT_FALSE(fs::exists(workspace / ".quorin/package.json"));
        if (c.stored_command)
            EXPECT_EQ(read(workspace / ".quorin/test-command.json"), *c.stored_command);
        else
            EXPECT_FALSE(fs::exists(workspace / ".quorin/test-command.json"));
        session::with_state([&](session::SessionState& s) { s.workspace = workspace; });
        // `answer` serves both outcomes: the first element when the command can be read, the error
        // text when it throws.
        try {
            EXPECT_EQ(session::test_command().front(), c.answer);
        } catch (const error::AppError& e) {
            EXPECT_EQ(e.to_string(), c.answer);
        }
        // Cleared so that the next case starts from a joined session without a workspace, like the
        // first.
        session::with_state([&](session::SessionState& s) { s.workspace.reset(); });
    }
    // The folder now holds the result of the last case, which had no files, so the generated brief
    // is the one entry.
    const auto revs = json::parse(read(test::app_data() / "sessions/sess-1/.quorin/revs.json"));
    EXPECT_EQ(revs, json::parse(R"({"BRIEF.md":0})"));
}

TEST_F(SessionTest, AnEmptyPackageCommandFallsBackToTheStateCommand) {
    const auto fetched = test::fetched();
    test::join(fetched);
    const auto session = edited([](auto& v) {
        // The list is present but empty, which counts as no command, so the one from the state is
        // stored.
        v["file_package"]["testCommand"] = nlohmann::ordered_json::array();
        v["state"]["workspace"]["testCommand"] = {"make", "test"};
    });
    const auto workspace = session::materialize_workspace(session);
    EXPECT_EQ(json::parse(read(workspace / ".quorin/test-command.json")), json::parse(R"(["make","test"])"));
}

TEST_F(SessionTest, RevisionCountersMirrorTheirFile) {
    // A path without a counter starts from 0, so the first bump answers 1.
    EXPECT_EQ(session::bump_rev("a.txt"), 1u);  // no workspace: memory only
    // Reading is stricter than bumping: a path without a counter is an error and does not read as
    // 0.
    EXPECT_EQ(test::thrown([] { session::current_rev("b.txt"); }).to_string(), "file not found: b.txt");
    const auto workspace = test::begin(test::fetched());
    // A file that was not in the package is counted from 0 as well, and the two bumps make it 2 in
    // memory and on disk.
    EXPECT_EQ(session::bump_rev("src/new.py"), 1u);
    EXPECT_EQ(session::bump_rev("src/new.py"), 2u);
    session::set_rev("README.md", 7);
    EXPECT_EQ(session::current_rev("README.md"), 7u);
    // The begun session took the counters materialisation wrote, in place of the one before.
    EXPECT_EQ(json::parse(read(workspace / ".quorin/revs.json")),
              json::parse(R"({"BRIEF.md":0,"README.md":7,"src/checkout.py":1,"src/new.py":2,"tests/test_checkout.py":1})"));
}

// The metadata used to be truncated and rewritten in place, so a crash mid-write left a
// torn file; each is now the old or the new one whatever the moment of the kill.
TEST_F(SessionTest, AKillMidWriteLeavesEachMetadataFileWhole) {
    const auto first = test::fetched();
    const auto second = edited([](auto& v) {
        // The long values make the files large, which widens the moment in which a kill can hit a
        // write. They also make the second version differ from the first in both files.
        v["file_package"]["scenarioVersion"] = std::string(20'000, '4');
        v["file_package"]["testCommand"] = {"node", "--test", std::string(20'000, 't')};
    });
    test::join(first);
    const auto meta = test::app_data() / "sessions/sess-1/.quorin";
    // Collects the two complete contents each file can have; after a kill, whatever is on disk has
    // to be one of them.
    std::set<std::string> packages, commands;
    for (const auto* s : {&first, &second}) {
        session::materialize_workspace(*s);
        packages.insert(read(meta / "package.json"));
        commands.insert(read(meta / "test-command.json"));
    }
    // If both versions wrote the same bytes, the rounds below could not tell a mixed state from a
    // whole one.
    ASSERT_EQ(packages.size(), 2u);
    ASSERT_EQ(commands.size(), 2u);
    // Without a workspace in the state the bumps in the child would stay in memory and never write
    // revs.json.
    session::with_state([&](session::SessionState& s) { s.workspace = meta.parent_path(); });

    // A fixed seed, so that the series of delays is the same on each run.
    std::mt19937 random{7};
    for (int round = 0; round < 40; ++round) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The loop has no exit of its own; the kill by the parent ends it.
            for (std::uint64_t i = 0;; ++i) {
                // Even rounds write the first version and odd ones the second, so the content
                // changes each time. The 20 bumps then rewrite revs.json over and over.
                session::materialize_workspace(i % 2 ? second : first);
                for (int k = 0; k < 20; ++k) session::bump_rev("notes/" + std::to_string(k) + ".md");
            }
        }
        // Waits between 500 and 20,499 microseconds, so that the kills land at different points of
        // the child's work.
        std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 20'000));
        ::kill(pid, SIGKILL);
        // The child is waited for before the files are read, so nothing is writing to them any
        // more.
        int status = 0;
        ::waitpid(pid, &status, 0);
        SCOPED_TRACE(round);
        EXPECT_EQ(packages.count(read(meta / "package.json")), 1u);
        EXPECT_EQ(commands.count(read(meta / "test-command.json")), 1u);
        // The counters depend on how far the child got, so there is no fixed content to compare
        // with. A torn file would fail to parse; a whole one is an object with at least one entry
        // and unsigned numbers throughout.
        const auto revs = json::parse(read(meta / "revs.json"));
        ASSERT_TRUE(revs.is_object());
        EXPECT_FALSE(revs.empty());
        for (const auto& [path, rev] : revs.items()) EXPECT_TRUE(rev.is_number_unsigned()) << path;
    }
}
