/*
 * Checks the activity log of a session and how its events are passed on to the platform. The first
 * tests write the log file by hand, then read it through `get_events` or append with
 * `log_system_event`, to pin down what happens to lines that are torn, malformed or half written.
 * The next ones cover the numbering across a restart and `map_to_platform`, which decides whether
 * an event is forwarded and in what shape. The last go through the bridge, where one
 * `append_event` both logs and forwards. Tests that need a process of their own use `ChildRun`.
 */
#include "session/events.hpp"

#include "child_process.hpp"
#include "core/error.hpp"
#include "session/session.hpp"
#include "session_bridge.hpp"
#include "session_support.hpp"
#include "support/signed_in_test.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include <sys/resource.h>

using namespace quorin;
namespace fs = std::filesystem;
namespace sim = quorin::fake::sim_fixtures;
using Json = nlohmann::json;

namespace {

class ActivityLog : public ::testing::Test {
protected:
    // Signs in first, then sets up the session module, then begins a session, whose root folder
    // holds the log.
    void SetUp() override {
        test::sign_in_as("user-1");
        session::init(test::app_data());
        root = test::begin(test::fetched());
    }
    fs::path log() const { return root / ".quorin/events.jsonl"; }
    // Replaces the whole log. Binary mode keeps the bytes as given, which the cases about line
    // ends depend on, and the stream is closed on return, before a test reads the file.
    void put(const std::string& text) const {
        std::ofstream out{log(), std::ios::binary | std::ios::trunc};
        out << text;
    }
    std::vector<std::uint64_t> seqs() const {
        std::vector<std::uint64_t> out;
        for (const auto& e : events::get_events()) out.push_back(e.seq);
        return out;
    }

    test::TempHome home;
    fs::path root;
};

// The three lines differ in what may be missing: no platform id, a platform id, and one that is
// present but null.
const char* const LINE_1 = R"({"seq":1,"ts":"t","kind":"a","payload":null})";
const char* const LINE_2 = R"({"seq":2,"ts":"t","kind":"b","payload":{"x":1},"platform_event_id":"p"})";
const char* const LINE_3 = R"({"seq":3,"ts":"t","kind":"c","payload":[],"platform_event_id":null})";

}  // namespace

TEST_F(ActivityLog, ReadsWholeLinesAndLeavesOutOneCutShort) {
    // What counts is the line feed. A last line without one is left out even if it is complete
    // JSON, so LINE_1, a line feed and LINE_2 give only 1. A line that does end in one must be a
    // valid event, or the whole read fails: a negative seq or a missing payload is enough. Blank
    // lines and carriage returns are skipped.
    const struct {
        const char* name;
        std::string text;
        std::vector<std::uint64_t> seqs;  // empty with `fails` set: an Io error
        bool fails;
    } cases[] = {
        {"empty", "", {}, false},
        {"blank lines and spaces", std::string{"\n  \n"} + LINE_1 + "\n\t\n" + LINE_2 + "\n\n", {1, 2}, false},
        {"carriage returns", std::string{LINE_1} + "\r\n" + LINE_2 + "\r\n", {1, 2}, false},
        {"spaces around a line", std::string{"  "} + LINE_3 + "  \n", {3}, false},
        {"torn last line", std::string{LINE_1} + "\n" + LINE_2 + "\n" + R"({"seq":3,"ts":"t","ki)", {1, 2}, false},
        {"last line without its line feed", std::string{LINE_1} + "\n" + LINE_2, {1}, false},
        {"malformed middle line", std::string{LINE_1} + "\n{\"seq\":\n" + LINE_2 + "\n", {}, true},
        {"middle line not an event", std::string{LINE_1} + "\n" + R"({"seq":-1,"ts":"t","kind":"a","payload":1})" + "\n" +
                                         LINE_2 + "\n",
         {}, true},
        {"middle line without payload", std::string{LINE_1} + "\n" + R"({"seq":5,"ts":"t","kind":"a"})" + "\n" + LINE_2 + "\n",
         {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.text);
        if (c.fails) {
            EXPECT_EQ(test::thrown([] { events::get_events(); }).kind(), error::Kind::Io);
        } else {
            EXPECT_EQ(seqs(), c.seqs);
        }
    }
    // Now the round trip. LINE_2 comes back byte for byte, while LINE_3 loses its null platform
    // id, which is treated as absent when written.
    put(std::string{LINE_2} + "\n" + LINE_3 + "\n");
    const auto read = events::get_events();
    EXPECT_EQ(json::dump(events::to_json(read[0])), LINE_2);
    EXPECT_EQ(json::dump(events::to_json(read[1])), R"({"seq":3,"ts":"t","kind":"c","payload":[]})");
    fs::remove(log());
    // A log that does not exist reads as empty and is no error.
    EXPECT_TRUE(events::get_events().empty());
}

// A line cut short used to glue itself to the next event, spoiling the whole log.
TEST_F(ActivityLog, AnAppendCutsOffALineLeftUnfinished) {
    put(std::string{LINE_1} + "\n" + R"({"seq":2,"ts":"t","ki)");
    // The torn line has no line feed, so the append has to remove it first and then write its own
    // line.
    events::log_system_event("after", Json::object());
    const auto text = sys::fs::read_file(log());
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), std::string{LINE_1} + "\n");
    // Two line feeds mean two whole lines: LINE_1 as it was and the new event, with nothing left
    // of the fragment.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    const auto read = events::get_events();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].kind, "after");
}

TEST_F(ActivityLog, AFailedAppendIsCutBackToTheLastWholeLine) {
    put(std::string{LINE_1} + "\n");
    // The size of the good part, which the file must have again after the failure.
    const auto before = fs::file_size(log());
    const std::string big(4096, 'x');
    // A file size limit makes the write stop part way, as a full disk would.
    test::ChildRun run{[&] {
                           ::signal(SIGXFSZ, SIG_IGN);
                           // The event is over 4096 bytes but only 100 more fit, so the write
                           // starts and then stops short. With SIGXFSZ ignored it fails with an
                           // error instead of ending the process. The limit holds for the whole
                           // process and cannot be raised again without privileges, hence the
                           // child.
                           const rlimit limit{before + 100, before + 100};
                           ::setrlimit(RLIMIT_FSIZE, &limit);
                           // The exception cannot leave the child, so its kind is sent back as
                           // JSON.
                           const auto e = test::thrown([&] { events::log_system_event("big", Json{{"x", big}}); });
                           return Json{{"kind", error::kind_text(e.kind())}};
                       },
                       test::ChildRun::After::Exit};
    EXPECT_EQ(run.answer()["kind"], "io_error");
    // Read by the parent after the child has ended: the part that was written is gone again.
    EXPECT_EQ(sys::fs::read_file(log()), std::string{LINE_1} + "\n");
}

// Numbers used to start again at 1 after a restart, so two events shared one.
TEST(ActivityLogNumbers, ContinuePastTheLogAfterARestart) {
    // Made before the fork, so that the child and this process work in the same home.
    test::TempHome home;
    test::sign_in_as("user-1");
    // The run that began the session.
    test::ChildRun first{[] {
                             session::init(test::app_data());
                             const auto root = test::begin(test::fetched());
                             // Writes over the log with numbers 1 and 41. The stream is a
                             // temporary that closes at the end of the statement; this is needed
                             // because the child ends through `_exit`, which flushes no open
                             // streams.
                             std::ofstream{root / ".quorin/events.jsonl", std::ios::binary}
                                 << LINE_1 << "\n" << R"({"seq":41,"ts":"t","kind":"x","payload":null})" << "\n";
                             return Json{{"root", root.string()}};
                         },
                         test::ChildRun::After::Exit};
    const fs::path root = first.answer()["root"].get<std::string>();
    // This process starts as the program does and takes the session up again.
    session::init(test::app_data());
    // Being active right after `init`, without a new `begin`, shows that the session was taken up
    // from disk.
    ASSERT_EQ(session::session_status().status, session::SessionStatus::Active);
    events::log_system_event("next", nullptr);
    const auto text = sys::fs::read_file(root / ".quorin/events.jsonl");
    // The next number is the last one plus one, 41 + 1 = 42, and not the count of lines plus one,
    // which would be 3.
    EXPECT_NE(text.find(R"({"seq":42,"ts")"), std::string::npos) << text;
}

TEST(EventTranslation, KindsAndPayloadsForThePlatform) {
    // Four kinds become the general workspace_action, three keep their own name, and brief_opened
    // also names a resource. Other kinds are not forwarded, and the match is exact: "Tests_run"
    // with a capital gives nothing.
    const struct {
        const char* kind;
        const char* type;  // nullptr: not forwarded
        const char* resource;
    } cases[] = {
        {"tests_run", "workspace_action", nullptr},
        {"file_saved", "workspace_action", nullptr},
        {"message_sent", "workspace_action", nullptr},
        {"milestone_acknowledged", "workspace_action", nullptr},
        {"brief_opened", "resource_opened", "brief"},
        {"task_reopened", "task_reopened", nullptr},
        {"task_completed", "task_completed", nullptr},
        {"curveball_acknowledged", "curveball_acknowledged", nullptr},
        {"notes_edited", nullptr, nullptr},
        {"Tests_run", nullptr, nullptr},
        {"session_started", nullptr, nullptr},
        {"sync_completed", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto event = events::map_to_platform(c.kind, Json{{"n", 1}});
        ASSERT_EQ(event.has_value(), c.type != nullptr);
        if (!event) continue;
        EXPECT_EQ(event->event_type, c.type);
        EXPECT_EQ(event->resource_id.has_value(), c.resource != nullptr);
        if (c.resource) {
            EXPECT_EQ(*event->resource_id, c.resource);
        }
        EXPECT_FALSE(event->task_id);
        // The original kind is kept in the payload, so events that share workspace_action can
        // still be told apart. The keys come out in alphabetical order.
        EXPECT_EQ(event->payload->dump(), std::string{R"({"local_kind":")"} + c.kind + R"(","n":1})");
        ASSERT_TRUE(event->client_event_id);
        EXPECT_EQ(event->client_event_id->rfind("quorin-desktop-", 0), 0u);
        // The prefix "quorin-desktop-" has 15 characters, followed by an id of 36.
        EXPECT_EQ(event->client_event_id->size(), 15u + 36u);
    }
    // Only an object can take the extra key. Null is treated as an empty object, and a
    // `local_kind` already there is kept and not overwritten. An array, text, number or boolean
    // has no room for it, so the event is not forwarded.
    const struct {
        Json payload;
        const char* forwarded;  // nullptr: not forwarded
    } payloads[] = {
        {nullptr, R"({"local_kind":"tests_run"})"},
        {Json::object(), R"({"local_kind":"tests_run"})"},
        {{{"local_kind", "mine"}, {"b", 2}}, R"({"b":2,"local_kind":"mine"})"},
        {Json::array({1, 2}), nullptr},
        {"text", nullptr},
        {7, nullptr},
        {true, nullptr},
    };
    for (const auto& p : payloads) {
        SCOPED_TRACE(p.payload.dump());
        const auto event = events::map_to_platform("tests_run", p.payload);
        ASSERT_EQ(event.has_value(), p.forwarded != nullptr);
        if (event) {
            EXPECT_EQ(event->payload->dump(), p.forwarded);
        }
    }
    // The same input gives a new id on every call, so two equal events stay distinct.
    EXPECT_NE(*events::map_to_platform("tests_run", nullptr)->client_event_id,
              *events::map_to_platform("tests_run", nullptr)->client_event_id);
}

namespace {

class ForwardedEvents : public test::SessionBridge {};

}  // namespace

TEST_F(ForwardedEvents, TheInterfacesEventsAreLoggedAndForwardedWhileActive) {
    begin();
    platform.clear_log();
    // `map_to_platform` knows file_saved, but the command has its own, narrower list of kinds that
    // the interface may append.
    EXPECT_EQ(message("append_event", {{"event", {{"kind", "file_saved"}, {"payload", Json::object()}}}}),
              "execution error: event kind not allowed: file_saved");
    const auto first = ok("append_event", {{"event", {{"kind", "brief_opened"}, {"payload", Json::object()}}}});
    const auto posts = sent("POST", session_path("/events"));
    ASSERT_EQ(posts.size(), 1u);
    const auto body = Json::parse(posts[0].body);
    // Only the beginning is compared, because the end of the client id changes from run to run;
    // its length is checked next.
    EXPECT_EQ(posts[0].body.rfind(R"({"eventType":"resource_opened","resourceId":"brief","payload":{"local_kind":"brief_opened"},"clientEventId":"quorin-desktop-)", 0), 0u)
        << posts[0].body;
    EXPECT_EQ(body["clientEventId"].get<std::string>().size(), 15u + 36u);

    // The list form; a refusal of the platform only leaves the platform's id out.
    platform.on("POST", session_path("/events"), fake::Reply::json(409, {{"error", "not active"}}));
    // An event may also be given as a list of kind and payload. The call succeeds although the
    // platform answers 409: logging does not depend on forwarding.
    const auto second = ok("append_event", {{"event", {"tests_run", nullptr}}});
    EXPECT_EQ(second, first.get<std::uint64_t>() + 1);  // the refused kind took no number
    EXPECT_EQ(Json::parse(sent("POST", session_path("/events")).back().body)["payload"], (Json{{"local_kind", "tests_run"}}));

    const auto log = ok("get_events");
    ASSERT_GE(log.size(), 3u);
    // The event before the last is the brief. It is logged with its payload as given, without the
    // `local_kind` added for the platform, and with the id from the fake's answer.
    const auto& opened = log[log.size() - 2];
    EXPECT_EQ(opened["kind"], "brief_opened");
    EXPECT_EQ(opened["payload"], Json::object());
    EXPECT_EQ(opened["platform_event_id"], "evt-1");
    // The time is copied from the entry itself because it cannot be known beforehand. There is no
    // `platform_event_id` key at all, as the platform refused this event.
    EXPECT_EQ(log.back(), (Json{{"seq", second}, {"ts", log.back()["ts"]}, {"kind", "tests_run"}, {"payload", nullptr}}));

    // A payload that cannot carry "local_kind" is logged and not forwarded.
    platform.clear_log();
    // message_sent is a kind that is forwarded, so it is the array payload alone that keeps this
    // event from being sent.
    ok("append_event", {{"event", {{"kind", "message_sent"}, {"payload", Json::array({1})}}}});
    EXPECT_TRUE(sent("POST", session_path("/events")).empty());
    EXPECT_EQ(ok("get_events").back()["payload"], Json::array({1}));
}

TEST_F(ForwardedEvents, WithoutAWorkspaceNothingIsLoggedOrSent) {
    // Joins but does not begin, so there is a session on the platform and no workspace to hold a
    // log.
    join();
    platform.clear_log();
    EXPECT_EQ(failed("append_event", {{"event", {{"kind", "tests_run"}, {"payload", nullptr}}}})["code"], "no_session");
    EXPECT_EQ(failed("get_events")["code"], "no_session");
    // An event that could not be logged is not forwarded either.
    EXPECT_TRUE(sent("POST", session_path("/events")).empty());
    EXPECT_EQ(bridge->call("append_event", {{"event", {{"kind", "tests_run"}}}}).status, 400);
}
