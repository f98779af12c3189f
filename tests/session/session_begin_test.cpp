// The session start with its six provisioning steps, through quorin-devbridge against
// the fake platform, with the interface's event stream.
#include "session_bridge.hpp"

#include "support/event_stream.hpp"
#include "sys/fs.hpp"

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

using namespace quorin;
namespace sim = quorin::fake::sim_fixtures;
using Json = nlohmann::json;
using fake::Reply;

namespace {

// Adds a session ready to start, a way to alter the session the platform serves, and builders for
// the expected progress events.
class BeginSession : public test::SessionBridge {
protected:
    // Joins and records consent; the start is the test's.
    void ready() {
        join();
        ok("accept_consent");
        // Joining and consenting also send requests; clearing them means sent() later reports
        // those of the start alone.
        platform.clear_log();
    }

    // The session as GET /api/sim/sessions/{id} answers it, with `edit` applied.
    void serve_session(const std::function<void(nlohmann::ordered_json&)>& edit) {
        // The edit is captured by copy because the handler runs during a later request, after this
        // call has returned.
        platform.on("GET", session_path(), [edit](const fake::RecordedRequest&, const std::smatch&) {
            auto session = sim::full_session(sim::SESSION_ID);
            // The start fetches the session again, so the reply has to agree with the consent
            // already given. The edit comes last and may change this as well.
            session["gate"]["consentAccepted"] = true;
            edit(session);
            return Reply{200, session.dump(), "application/json", {}};
        });
    }

    static Json progress(const char* step, const char* state) { return Json{{"step", step}, {"state", state}}; }
    // The other overload leaves the message key out altogether. Events are compared as whole
    // objects, so an empty message would not be equal to none.
    static Json progress(const char* step, const char* state, const std::string& message) {
        return Json{{"step", step}, {"state", state}, {"message", message}};
    }
};

}  // namespace

TEST_F(BeginSession, ACompleteStartSendsTwelveEventsAndActivatesTheWorkspace) {
    ready();
    // Opened before the start, so that the first events cannot be missed.
    test::EventStream events{bridge->port()};
    const auto info = ok("begin_session");
    EXPECT_EQ(info["status"], "active");
    EXPECT_TRUE(info["started_at"].is_string());
    EXPECT_TRUE(info["ends_at"].is_string());
    // The answer to the start and a later status query must agree, times included.
    EXPECT_EQ(ok("session_status"), info);

    // Six steps with a "started" and an "ok" each make twelve events, and the comparison fixes
    // their order too.
    const auto progress_events = events.wait_for("provision-progress", 12);
    std::vector<Json> expected;
    for (const char* step : {"version", "preflight", "fetch", "runtime", "start", "materialize"}) {
        expected.push_back(progress(step, "started"));
        expected.push_back(progress(step, "ok"));
    }
    EXPECT_EQ(progress_events, expected);

    const auto preflight = sent("POST", session_path("/preflight"));
    ASSERT_EQ(preflight.size(), 1u);
    // Compared as text, which fixes the key order and the numeric form of the sizes.
    EXPECT_EQ(preflight[0].body,
              R"({"localStorageOk":true,"userAgent":"quorin-desktop/0.2.3","viewportHeight":900,"viewportWidth":1440})");
    EXPECT_EQ(sent("POST", session_path("/start")).at(0).body, "");

    // The counters materialisation wrote are the ones the editor sees at once.
    const auto files = ok("list_files");
    // BRIEF.md stands at revision 0 while the package's files begin at 1. The sizes are taken from
    // disk, so the test does not depend on the length of the sample texts.
    EXPECT_EQ(files, (Json{{{"path", "BRIEF.md"}, {"rev", 0}, {"bytes", std::filesystem::file_size(workspace() / "BRIEF.md")}},
                           {{"path", "README.md"}, {"rev", 1}, {"bytes", std::filesystem::file_size(workspace() / "README.md")}},
                           {{"path", "src/checkout.py"}, {"rev", 1}, {"bytes", std::filesystem::file_size(workspace() / "src/checkout.py")}},
                           {{"path", "tests/test_checkout.py"}, {"rev", 1}, {"bytes", std::filesystem::file_size(workspace() / "tests/test_checkout.py")}}}));
    EXPECT_EQ(ok("read_file", {{"path", "README.md"}})["rev"], 1);
    EXPECT_EQ(ok("sync_status")["phase"], "synced");
    const auto log = ok("get_events");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["kind"], "session_started");
    EXPECT_EQ(log[0]["payload"], Json::object());
    EXPECT_EQ(Json::parse(sys::fs::read_file(workspace() / ".quorin/session.json"))["status"], "active");
    // Once the session is active, a further start is refused instead of running the steps again.
    EXPECT_EQ(message("begin_session"), "execution error: session already started");
}

TEST_F(BeginSession, ABlockedVersionStopsAtTheFirstStep) {
    ready();
    // 9.0.0 is above the app's 0.2.3, so the very first step has to refuse.
    platform.on("GET", "/api/desktop/version", Reply::json(200, {{"minSupportedVersion", "9.0.0"}}));
    test::EventStream events{bridge->port()};
    const std::string blocked =
        "this app version (0.2.3) is below the minimum supported by the platform (9.0.0); update Quorin to continue";
    EXPECT_EQ(failed("begin_session"), (Json{{"code", "version_blocked"}, {"ref", "QUORIN-E1012"}, {"message", blocked}}));
    // The failed event carries the same text as the error answer, so both places in the interface
    // tell the user the same thing.
    EXPECT_EQ(events.wait_for("provision-progress", 2),
              (std::vector<Json>{progress("version", "started"), progress("version", "failed", blocked)}));
    // Nothing was sent for the later steps, and the session remains joined, so a start can be
    // tried again after an update.
    EXPECT_TRUE(sent("POST", session_path("/preflight")).empty());
    EXPECT_EQ(ok("session_status")["status"], "joined");
}

TEST_F(BeginSession, AnUnreachableVersionDeclarationDoesNotStopTheStart) {
    ready();
    // A 503 says nothing about a minimum version, so it is not taken as a block. Failing here
    // would let a short outage of this one address stop a start.
    platform.on("GET", "/api/desktop/version", Reply::json(503, {{"error", "down"}}));
    EXPECT_EQ(ok("begin_session")["status"], "active");
}

TEST_F(BeginSession, WithoutConsentNothingStarts) {
    join();
    test::EventStream events{bridge->port()};
    EXPECT_EQ(message("begin_session"), "execution error: consent must be accepted before starting");
    // A link's event, sent after the refusal, comes after any event the refusal sent.
    ASSERT_EQ(bridge->post("/__dev/deep-link", Json{{"urls", {"quorin://workroom/open?code=after"}}}.dump()).status, 200);
    ASSERT_EQ(events.wait_for("workroom-open-link"), std::vector<Json>{"after"});
    // The link's own event is the only one, so the consent check comes before the first progress
    // event.
    EXPECT_EQ(events.all().size(), 1u);
}

TEST_F(BeginSession, EachFailingStepIsAnnouncedAndTheSessionStaysJoined) {
    const std::string runner_text =
        "execution error: the scenario's test runner 'qrn-no-such-runner' was not found on this computer (looked in "
        "/usr/local/bin, /usr/bin, /bin). Install it to run tests locally, or contact support — your timer has not "
        "started.";
    const std::string tampered_text =
        "assignment integrity check failed: file 'src/checkout.py' failed integrity verification (hash mismatch): the "
        "assignment package may be corrupted or tampered with. Please re-join the session to download a fresh copy.";
    const std::string not_passed = "preflight did not pass; check your connection and try again";
    const std::string unreadable = "platform error: bad preflight response: error decoding response body";
    // The two later cases fail after this common beginning, so it is written once.
    const std::vector<Json> through_fetch = {progress("version", "started"), progress("version", "ok"),
                                             progress("preflight", "started"), progress("preflight", "ok"),
                                             progress("fetch", "started"),     progress("fetch", "ok")};
    // Takes the list by value, so adding a case's own events leaves the common beginning unchanged
    // for the next case.
    const auto then = [](std::vector<Json> events, std::initializer_list<Json> more) {
        events.insert(events.end(), more);
        return events;
    };
    // The method and route name the override that a case installs, so the loop can remove it
    // afterwards.
    const struct {
        const char* name;
        std::function<void()> arrange;
        const char* method;
        std::string route;
        std::string message;
        std::vector<Json> events;
    } cases[] = {
        {"preflight not passed",
         [this] {
             // Being "ok" is not enough when canStart is false. The reply itself was readable, so
             // the step first reports "ok" and then "failed" with the reason.
             platform.on("POST", session_path("/preflight"),
                           Reply::json(200, {{"preflightId", "p"}, {"ok", true}, {"canStart", false}}));
         },
         "POST", session_path("/preflight"), "execution error: " + not_passed,
         {progress("version", "started"), progress("version", "ok"), progress("preflight", "started"),
          progress("preflight", "ok"), progress("preflight", "failed", not_passed)}},
        {"preflight unreadable",
         [this] {
             // Without canStart the reply cannot be decoded, so "failed" follows "started"
             // directly, with no "ok" in between.
             platform.on("POST", session_path("/preflight"), Reply::json(200, {{"preflightId", "p"}, {"ok", true}}));
         },
         "POST", session_path("/preflight"), unreadable,
         {progress("version", "started"), progress("version", "ok"), progress("preflight", "started"),
          progress("preflight", "failed", unreadable)}},
        {"missing runner",
         [this] {
             // The first element is the program looked for. This is checked in the runtime step,
             // before the platform's start is requested, so the text can promise that the timer
             // has not started.
             serve_session([](auto& s) { s["file_package"]["testCommand"] = {"qrn-no-such-runner", "-q"}; });
         },
         "GET", session_path(), runner_text,
         then(through_fetch, {progress("runtime", "started"), progress("runtime", "failed", runner_text)})},
        {"tampered package",
         [this] {
             // The content changes but its recorded hash does not, so verification fails. This
             // happens in the last step, after the platform has accepted the start.
             serve_session([](auto& s) { s["file_package"]["files"]["src/checkout.py"] = "print('changed')\n"; });
         },
         "GET", session_path(), tampered_text,
         then(through_fetch, {progress("runtime", "started"), progress("runtime", "ok"), progress("start", "started"),
                              progress("start", "ok"), progress("materialize", "started"),
                              progress("materialize", "failed", tampered_text)})},
    };
    ready();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // A new stream for each case, so the expected number of events counts from zero and
        // earlier cases do not mix in.
        test::EventStream events{bridge->port()};
        EXPECT_EQ(message("begin_session"), c.message);
        EXPECT_EQ(events.wait_for("provision-progress", c.events.size()), c.events);
        EXPECT_EQ(ok("session_status")["status"], "joined");
        // Without this the override would still answer in the next case and in the final full
        // start.
        platform.off(c.method, c.route);
    }
    // The tampered package stopped before any of its files was written.
    EXPECT_FALSE(std::filesystem::exists(workspace() / "src/checkout.py"));
    // The lock outlives a failed start. The retry below comes from the same process, which its own
    // lock does not block.
    EXPECT_TRUE(std::filesystem::exists(workspace() / ".quorin/lock"));
    // Every failed attempt can be followed by a whole one.
    EXPECT_EQ(ok("begin_session")["status"], "active");
}

TEST_F(BeginSession, ARemotePackageNeedsNoLocalRunner) {
    ready();
    serve_session([](auto& s) {
        // The same missing program that stops a local package; marking the execution as remote is
        // what lets the start through.
        s["file_package"]["testCommand"] = {"qrn-no-such-runner"};
        s["file_package"]["execution"] = "remote";
    });
    EXPECT_EQ(ok("begin_session")["status"], "active");
    EXPECT_EQ(Json::parse(sys::fs::read_file(workspace() / ".quorin/package.json"))["execution"], "remote");
}

// Two starts at once used to run every step twice, the platform's start included.
TEST_F(BeginSession, OfTwoStartsAtOnceTheSecondMeetsTheGate) {
    ready();
    platform.on("POST", session_path("/preflight"), [](const fake::RecordedRequest&, const std::smatch&) {
        // Holds the first start inside a step long enough for the second to arrive while it is
        // still running.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return Reply::json(200, {{"preflightId", "p"}, {"ok", true}, {"canStart", true}});
    });
    auto first = std::async(std::launch::async, [&] { return bridge->call("begin_session"); });
    auto second = std::async(std::launch::async, [&] { return bridge->call("begin_session"); });
    const auto a = first.get();
    const auto b = second.get();
    // The sum fits one success and one refusal without saying which call wins, as the order of the
    // two threads is not fixed.
    ASSERT_EQ(a.status + b.status, 200 + 400) << a.body << b.body;
    EXPECT_EQ((a.status == 400 ? a : b).json()["message"], "execution error: session already started");
    // A single request proves that the second start was turned away before its steps, not after
    // repeating them.
    EXPECT_EQ(sent("POST", session_path("/start")).size(), 1u);
    EXPECT_EQ(sent("POST", session_path("/preflight")).size(), 1u);
}

TEST_F(BeginSession, AReusedWorkspaceGoesOnFromTheNumbersInItsLog) {
    ready();
    std::filesystem::create_directories(workspace() / ".quorin");
    // The line ends with a newline, as a finished log entry does, so the next entry begins on a
    // line of its own.
    std::ofstream{workspace() / ".quorin/events.jsonl"} << R"({"seq":41,"ts":"t","kind":"earlier","payload":null})" << "\n";
    ok("begin_session");
    // The numbering goes on from the last entry on disk: 41 is followed by 42 and does not
    // restart.
    EXPECT_EQ(ok("get_events").back()["seq"], 42);
}

// A failed "session_started" line used to leave an active session without its record.
TEST_F(BeginSession, AnUnwritableActivityLogDoesNotUndoTheStart) {
    ready();
    // A folder where the log file belongs makes the append fail while the rest of the workspace
    // can still be written.
    std::filesystem::create_directories(workspace() / ".quorin/events.jsonl");
    const auto info = ok("begin_session");
    EXPECT_EQ(info["status"], "active");
    EXPECT_EQ(Json::parse(sys::fs::read_file(workspace() / ".quorin/session.json"))["status"], "active");
    // The failed append is not lost: it shows up in the diagnostics instead of in the answer to
    // the start.
    const auto notes = ok("diagnostics")["recent_errors"];
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back()["code"], "io_error");
}
