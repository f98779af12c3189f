// Submitting a session through quorin-devbridge, both routes, and its receipt.
#include "session_bridge.hpp"

#include "sys/digest.hpp"
#include "sys/fs.hpp"

#include <chrono>
#include <future>
#include <thread>

using namespace quorin;
namespace sim = quorin::fake::sim_fixtures;
using Json = nlohmann::json;
using fake::Reply;

namespace {

// Fixture for hand-ins. A test that needs its own files calls serve before begin, so the session
// is opened with those files already in place.
class Submit : public test::SessionBridge {
protected:
    // Serves the demo session with its package replaced by `files` (none: no package,
    // the files in the state's workspace instead).
    void serve(const Json& files, bool package) {
        // Both values are captured by copy: the handler answers requests long after serve has
        // returned, when the JSON passed by reference is gone.
        platform.on("GET", session_path(), [files, package](const fake::RecordedRequest&, const std::smatch&) {
            auto session = sim::full_session(sim::SESSION_ID);
            session["gate"]["consentAccepted"] = true;
            if (package) {
                // Every path maps to the SHA-256 of its own content, so the manifest agrees with
                // the files. Contents must be strings, as get throws on anything else.
                nlohmann::ordered_json manifest = nlohmann::ordered_json::object();
                for (const auto& [path, content] : files.items()) manifest[path] = sys::digest::sha256_hex(content.get<std::string>());
                session["file_package"]["files"] = files;
                session["file_package"]["manifest"] = manifest;
            } else {
                // With the package gone, the files reach the session through its saved state, and
                // submit has to take the route that saves them with a PATCH first.
                session.erase("file_package");
                session["state"]["workspace"] = {{"files", files}};
            }
            return Reply{200, session.dump(), "application/json", {}};
        });
    }
    // The digest of `files` (sorted) and the log as get_events answers it.
    std::string digest_of(const std::vector<std::pair<std::string, std::string>>& files) {
        // Each item ends in a zero byte so that neighbours cannot run together: "ab","c" and
        // "a","bc" give different streams. The byte is built with a length because appending the
        // literal "\0" would add nothing.
        std::string stream;
        const auto item = [&](const std::string& text) { stream += text + std::string(1, '\0'); };
        for (const auto& [path, content] : files) {
            item(path);
            item(content);
        }
        // The log is read at the time of the call. Call this before submit, because submit appends
        // an event of its own that its digest does not cover.
        for (const auto& e : ok("get_events")) {
            item(std::to_string(e["seq"].get<std::uint64_t>()));
            item(e["kind"].get<std::string>());
            item(e["payload"].dump());
        }
        return sys::digest::sha256_hex(stream);
    }
    // The disclosure flag ends up twice in the request: as externalAiDisclosed at the top level
    // and as __aiDisclosure.used inside the answers.
    const Json answers{{"handoff", {{"summary", "Fixed the N+1 query"}, {"risks", "none"}}}, {"externalAiDisclosed", true}};
};

}  // namespace

TEST_F(Submit, TheSnapshotRouteCarriesTheFilesAndKeepsAReceipt) {
    serve({{"a", "x"}}, true);
    begin();
    // Taken while the log holds just "session_started", which is why the receipt counts one event
    // although the log is longer afterwards.
    const auto expected = digest_of({{"a", "x"}});
    platform.clear_log();
    const auto receipt = ok("submit", answers);
    EXPECT_EQ(receipt["sha256"], expected);
    EXPECT_EQ(receipt["submission_id"], std::string{"sub-"} + sim::SESSION_ID);
    EXPECT_EQ(receipt["platform_receipt_id"], receipt["submission_id"]);
    EXPECT_EQ(receipt["file_count"], 1);
    EXPECT_EQ(receipt["event_count"], 1);  // "session_started"
    EXPECT_EQ(receipt["already_submitted"], false);
    EXPECT_EQ(receipt["title"], "Checkout latency regression");
    EXPECT_EQ(receipt["scenario_version"], nullptr);
    EXPECT_TRUE(receipt["server_receipt_hash"].is_string());
    // The package travels inside the POST itself, so no state save comes before it.
    EXPECT_TRUE(sent("PATCH", session_path("/state")).empty());
    const auto body = sent("POST", session_path("/submit")).at(0).body;
    // The body is compared as text, so key order counts: keys come out sorted, with "risks" ahead
    // of "summary" although answers lists them the other way round.
    EXPECT_EQ(body, R"({"answers":{"__aiDisclosure":{"used":true},"handoff":{"risks":"none","summary":"Fixed the N+1 query"}},)"
                    R"("externalAiDisclosed":true,"fileSnapshot":{"files":{"a":"x"},"manifest":{"a":")" +
                        sys::digest::sha256_hex("x") + R"("},"scenarioId":"checkout-latency","scenarioVersion":"3"}})");

    EXPECT_EQ(ok("session_status")["status"], "submitted");
    // The returned receipt, the one read back and the stored file must agree in full, so a new
    // receipt field has to survive being written and parsed.
    EXPECT_EQ(ok("get_receipt"), receipt);
    EXPECT_EQ(Json::parse(sys::fs::read_file(workspace() / ".quorin/receipt.json")), receipt);
    EXPECT_EQ(ok("get_events").back()["payload"], (Json{{"sha256", expected}, {"submission_id", receipt["submission_id"]}}));
    EXPECT_EQ(ok("sync_status")["phase"], "synced");
    EXPECT_FALSE(std::filesystem::exists(workspace() / ".quorin/lock"));
    // Chat stays open after the hand-in.
    EXPECT_EQ(ok("list_messages").size(), 3u);

    platform.clear_log();
    // The repeat is refused from the local status. No request leaves the machine, which the empty
    // request log below confirms.
    EXPECT_EQ(failed("submit", answers), (Json{{"code", "already_submitted"}, {"ref", "QUORIN-E1002"}, {"message", "session already submitted"}}));
    EXPECT_TRUE(platform.requests().empty());
}

TEST_F(Submit, TheStateRouteSavesTheFilesFirstAndStopsAtASecondConflict) {
    serve({{"b.txt", "bee"}, {"a.txt", "ay"}}, false);
    begin();
    platform.on("PATCH", session_path("/state"), [this](const fake::RecordedRequest&, const std::smatch&) {
        // The request being answered is already in the log, so n is 1 for the first save. That
        // save goes out on revision 1 and is told 9; the retry goes out on 9 and is told 11, and
        // submit then gives up.
        const auto n = sent("PATCH", session_path("/state")).size();
        return Reply::json(409, {{"conflict", {{"revision", n == 1 ? 9 : 11}}}});
    });
    // The handler counts logged saves, so the log has to start empty for the first one to be
    // number 1.
    platform.clear_log();
    EXPECT_EQ(failed("submit", answers), (Json{{"code", "revision_conflict"},
                                               {"ref", "QUORIN-E1006"},
                                               {"message", "revision conflict: expected rev 9, server rev 11"},
                                               {"expected_rev", 9},
                                               {"actual_rev", 11}}));
    const auto saves = sent("PATCH", session_path("/state"));
    ASSERT_EQ(saves.size(), 2u);
    // The notes are taken from the summary in the handoff answer.
    EXPECT_EQ(saves[0].body, R"({"baseRevision":1,"notes":"Fixed the N+1 query","workspace":{"files":{"a.txt":"ay","b.txt":"bee"}}})");
    EXPECT_EQ(Json::parse(saves[1].body)["baseRevision"], 9);
    EXPECT_TRUE(sent("POST", session_path("/submit")).empty());
    // A failed hand-in leaves the session active, so the same session can be submitted again
    // below.
    EXPECT_EQ(ok("session_status")["status"], "active");

    // A first conflict, then the save goes through on the platform's revision.
    platform.off("PATCH", session_path("/state"));
    platform.clear_log();
    // A handoff that is plain text has no summary to take notes from. The save then omits "notes",
    // while the answer itself is still sent unchanged.
    const auto receipt = ok("submit", {{"handoff", "not an object"}, {"externalAiDisclosed", false}});
    const auto saves_now = sent("PATCH", session_path("/state"));
    ASSERT_EQ(saves_now.size(), 2u);
    EXPECT_EQ(Json::parse(saves_now[1].body)["baseRevision"], 1);
    EXPECT_FALSE(Json::parse(saves_now[1].body).contains("notes"));
    // There is no fileSnapshot here because the files went with the PATCH. The receipt still
    // counts both of them.
    EXPECT_EQ(sent("POST", session_path("/submit")).at(0).body,
              R"({"answers":{"__aiDisclosure":{"used":false},"handoff":"not an object"},"externalAiDisclosed":false})");
    EXPECT_EQ(receipt["file_count"], 2);
}

// Two hand-ins at once used to both post and write the receipt at the same time.
TEST_F(Submit, TwoSubmitsRunOneAfterTheOther) {
    begin();
    platform.on("POST", session_path("/submit"), [](const fake::RecordedRequest&, const std::smatch&) {
        // Keeps the first POST open long enough for the other call to arrive while it is running.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return Reply::json(200, {{"submissionId", "sub-1"}, {"alreadySubmitted", false}});
    });
    // The async policy gives each call its own thread. A deferred call would run inside get, one
    // after the other, and prove nothing about overlap.
    auto first = std::async(std::launch::async, [&] { return bridge->call("submit", answers); });
    auto second = std::async(std::launch::async, [&] { return bridge->call("submit", answers); });
    const auto a = first.get();
    const auto b = second.get();
    // Either call may win, so the sum is checked: 200 + 400 is one success and one refusal, while
    // two successes give 400 and two refusals 800.
    ASSERT_EQ(a.status + b.status, 200 + 400) << a.body << b.body;
    EXPECT_EQ((a.status == 400 ? a : b).json()["code"], "already_submitted");
    EXPECT_EQ(sent("POST", session_path("/submit")).size(), 1u);
    // The reply above carries no receipt hash, and the receipt stores that as null.
    EXPECT_EQ(ok("get_receipt")["server_receipt_hash"], nullptr);
}
