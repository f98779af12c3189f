/*
 * Sends calls through a bridge host as the page would and checks the answer, the events delivered
 * and what was asked of the window. A call passes the permission check before it reaches an
 * application command or a built-in plugin facility, and its outcome is a reply of kind Ok, Error
 * or Rejected. Events go the other way and depend on the subscriptions the page made earlier
 * through the same calls. A recording window stands in for the real one, and the update test adds
 * a fake feed and a recording installer.
 */
#include "core/bridge.hpp"

#include "core/app_context.hpp"
#include "core/error.hpp"
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_update.hpp"
#include "support/recording.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace quorin;
using commands::Reply;
using permissions::Origin;

namespace {

// Messages are parsed as they arrive, so tests compare JSON values and not their spelling. destroy
// and restart just count, which leaves the host usable afterwards and shows a second request.
class RecordingWindow : public bridge::Window {
public:
    void deliver(const std::string& message) override { delivered.push_back(json::parse(message)); }
    void destroy() override { ++destroyed; }
    void restart() override { ++restarted; }
    std::vector<json::Value> delivered;
    int destroyed = 0;
    int restarted = 0;
};

// Shared by the tests in this process, so a test compares it with the value it had at its own
// start, not with zero.
std::atomic<int> g_settings_runs{0};

commands::Table table() {
    // One synchronous command that succeeds and one asynchronous command that throws an AppError,
    // so both modes and both outcomes pass through the host.
    commands::Table t;
    t.add("settings_info", commands::Mode::Sync, [](const commands::Args&) -> commands::Answer {
        ++g_settings_runs;
        return json::Ordered{{"name", "Quorin"}};
    });
    t.add("eng_submit", commands::Mode::Async,
          [](const commands::Args&) -> commands::Answer { throw error::AppError{error::Kind::AlreadySubmitted}; });
    return t;
}

// The host is built from the dispatcher and the window, so they must stay declared before it:
// members are made in this order and destroyed in reverse, which ends the host first.
struct Fixture {
    commands::Dispatcher dispatcher{table()};
    RecordingWindow window;
    bridge::Host host{dispatcher, permissions::resolve(), window};

    Reply call(const std::string& name, json::Value args = json::Value::object(), Origin origin = Origin::Local) {
        std::promise<Reply> p;
        auto f = p.get_future();
        // The reply may come later or from another thread. The callback holds p by reference, and
        // waiting on the future keeps this frame in place until the answer is there.
        host.call({"main", origin}, name, std::move(args), [&p](Reply r) { p.set_value(std::move(r)); });
        return f.get();
    }
};

}  // namespace

TEST(Bridge, RunsApplicationCommandsAndAnswersTheirOutcome) {
    Fixture f;
    const auto ok = f.call("settings_info");
    EXPECT_EQ(ok.kind, Reply::Kind::Ok);
    EXPECT_EQ(json::parse(ok.body)["name"], "Quorin");
    const auto failed = f.call("eng_submit");
    EXPECT_EQ(failed.kind, Reply::Kind::Error);
    EXPECT_EQ(json::parse(failed.body)["code"], "already_submitted");
    // One letter more than a real command, so a match on the beginning of the name would wrongly
    // run it.
    const auto missing = f.call("settings_infos");
    EXPECT_EQ(missing.kind, Reply::Kind::Rejected);
    EXPECT_EQ(missing.body, "Command settings_infos not found");
}

// A refusal quoted an unknown name whole: a 50 MB name came back as a 50 MB error.
TEST(Bridge, TakesANameOnlyAsItArrivedAndQuotesLittleOfIt) {
    using namespace std::string_literals;
    Fixture f;
    // Several names below start with a real command, and a name cut at its odd byte would run it;
    // the count must be the same at the end.
    const int runs = g_settings_runs;
    const auto long_name = std::string(300, 'x');
    const auto quoted = std::string(200, 'x') + "\xe2\x80\xa6";
    // The s suffix keeps the zero byte and what follows it. In the other odd names each byte that
    // is not valid UTF-8 is quoted as one replacement character, so \xed\xa0\x80 gives three. A
    // quote stops after 200 characters with an ellipsis: "plugin:" takes 7 of them and leaves 193.
    // The last name has 52,428,800.
    const struct { std::string name; std::string text; } cases[] = {
        {"settings_info\0xyz"s, "Command settings_info\0xyz not found"s},
        {"settings_info\xed\xa0\x80xyz", "Command settings_info\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdxyz not found"},
        {"settings_info\xed", "Command settings_info\xef\xbf\xbd not found"},
        {"plugin:event|listen\0x"s, "Command plugin:event|listen\0x not allowed by ACL"s},
        {"plugin:event|listen\xed\xb0\x80", "Command plugin:event|listen\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd not allowed by ACL"},
        {long_name, "Command " + quoted + " not found"},
        {"plugin:" + long_name, "Command plugin:" + std::string(193, 'x') + "\xe2\x80\xa6 not allowed by ACL"},
        {std::string(50u << 20, 'n'), "Command " + std::string(200, 'n') + "\xe2\x80\xa6 not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name.substr(0, 40)));
        // The arguments would be valid for listen, so a shortened plugin name would subscribe the
        // page. The emit after the loop would then be delivered.
        const auto r = f.call(c.name, {{"event", "auth-changed"}});
        EXPECT_EQ(r.kind, Reply::Kind::Rejected);
        EXPECT_EQ(r.body, c.text);
    }
    EXPECT_EQ(g_settings_runs, runs);
    f.host.emit("auth-changed", nullptr);
    EXPECT_TRUE(f.window.delivered.empty());
}

TEST(Bridge, RefusesWhatTheTablesDoNotGrant) {
    Fixture f;
    // The plugin calls from the local page are refused for their names, the last two for where
    // they come from: destroy is granted to the local page, and settings_info exists.
    const struct { const char* name; Origin origin; const char* text; } cases[] = {
        {"plugin:window|set_size", Origin::Local, "Command plugin:window|set_size not allowed by ACL"},
        {"plugin:event|emit", Origin::Local, "Command plugin:event|emit not allowed by ACL"},
        {"plugin:updater|download", Origin::Local, "Command plugin:updater|download not allowed by ACL"},
        {"plugin:window|destroy", Origin::Remote, "Command plugin:window|destroy not allowed by ACL"},
        // A page that is not the app's own reaches no application command either.
        {"settings_info", Origin::Remote, "Command settings_info not allowed by ACL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = f.call(c.name, json::Value::object(), c.origin);
        EXPECT_EQ(r.kind, Reply::Kind::Rejected);
        EXPECT_EQ(r.body, c.text);
    }
    // A refusal must come before the action, not just replace its answer.
    EXPECT_EQ(f.window.destroyed, 0);
}

TEST(Bridge, EventsReachThePageOnlyWhileItListens) {
    Fixture f;
    // An event without a listener is dropped, not kept: the first delivery further down carries
    // the later payload.
    f.host.emit("auth-changed", json::Ordered{{"signed_in", false}});
    EXPECT_TRUE(f.window.delivered.empty());

    const auto first = f.call("plugin:event|listen", {{"event", "auth-changed"}});
    const auto second = f.call("plugin:event|listen", {{"event", "auth-changed"}});
    ASSERT_EQ(first.kind, Reply::Kind::Ok);
    // Each listen gets its own id, even for the same event, so that one can be ended without the
    // other.
    EXPECT_NE(first.body, second.body);
    f.host.emit("auth-changed", json::Ordered{{"signed_in", true}});
    f.host.emit("sync-changed", json::Ordered{{"phase", "idle"}});
    // Two listeners still make one message per event, and sync-changed, which nobody asked for,
    // adds none.
    ASSERT_EQ(f.window.delivered.size(), 1u);
    EXPECT_EQ(f.window.delivered[0], (json::Value{{"event", "auth-changed"}, {"payload", {{"signed_in", true}}}}));

    f.call("plugin:event|unlisten", {{"event", "auth-changed"}, {"eventId", json::parse(first.body)}});
    f.host.emit("auth-changed", nullptr);
    // One subscription is left, so this event goes out and makes the count 2. After the second
    // unlisten it stays there.
    EXPECT_EQ(f.window.delivered.size(), 2u);
    f.call("plugin:event|unlisten", {{"event", "auth-changed"}, {"eventId", json::parse(second.body)}});
    f.host.emit("auth-changed", nullptr);
    EXPECT_EQ(f.window.delivered.size(), 2u);
}

TEST(Bridge, ListenArgumentsAreChecked) {
    Fixture f;
    const struct { json::Value args; const char* starts; } cases[] = {
        {json::Value::object(), "invalid args `event` for command `plugin:event|listen`: command plugin:event|listen missing required key event"},
        {{{"event", 3}}, "invalid args `event` for command `plugin:event|listen`: invalid type"},
        {{{"event", "has space"}}, "invalid args `event` for command `plugin:event|listen`: event names"},
        {{{"event", ""}}, "invalid args `event` for command `plugin:event|listen`: event names"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(json::dump(c.args));
        const auto r = f.call("plugin:event|listen", c.args);
        EXPECT_EQ(r.kind, Reply::Kind::Rejected);
        // Searching backwards from position 0 can match only at the front, so this checks the
        // beginning and leaves the rest of the text open.
        EXPECT_EQ(r.body.rfind(c.starts, 0), 0u) << r.body;
    }
    // The eventId is missing, and that is refused instead of ending the subscriptions to that
    // event.
    const auto r = f.call("plugin:event|unlisten", {{"event", "auth-changed"}});
    EXPECT_EQ(r.kind, Reply::Kind::Rejected);
}

TEST(Bridge, CloseRequestsAreHeldWhileThePageListensForThem) {
    Fixture f;
    // False means nobody holds the close and the caller may go on with it; true means the page has
    // been told and decides.
    EXPECT_FALSE(f.host.request_close());
    EXPECT_TRUE(f.window.delivered.empty());

    const auto id = json::parse(f.call("plugin:event|listen", {{"event", "window://close-requested"}}).body);
    EXPECT_TRUE(f.host.request_close());
    // A close asked for by the page takes the same way as one from outside: it answers Ok but
    // becomes a second event, and the window stays.
    EXPECT_EQ(f.call("plugin:window|close").kind, Reply::Kind::Ok);
    EXPECT_EQ(f.window.destroyed, 0);
    ASSERT_EQ(f.window.delivered.size(), 2u);
    EXPECT_EQ(f.window.delivered[1], (json::Value{{"event", "window://close-requested"}, {"payload", nullptr}}));

    // The page lets the close through.
    EXPECT_EQ(f.call("plugin:window|destroy").kind, Reply::Kind::Ok);
    EXPECT_EQ(f.window.destroyed, 1);

    f.call("plugin:event|unlisten", {{"event", "window://close-requested"}, {"eventId", id}});
    EXPECT_EQ(f.call("plugin:window|close").kind, Reply::Kind::Ok);
    // With the listener gone, close destroys the window directly, which makes the count 2.
    EXPECT_EQ(f.window.destroyed, 2);
}

TEST(Bridge, WithoutAnUpdaterTheUpdateFacilitiesAnswerNotFound) {
    Fixture f;
    // The name is granted, so the answer is "not found" and not the "not allowed by ACL" of a
    // refused one.
    const auto r = f.call("plugin:updater|check");
    EXPECT_EQ(r.kind, Reply::Kind::Rejected);
    EXPECT_EQ(r.body, "Command plugin:updater|check not found");
}

TEST(Bridge, RestartsTheProgramWhenThePageAsks) {
    Fixture f;
    EXPECT_EQ(f.call("plugin:process|restart").kind, Reply::Kind::Ok);
    EXPECT_EQ(f.window.restarted, 1);
    EXPECT_EQ(f.window.destroyed, 0);
}

namespace {

// Notes the version and leaves the file alone, so the test can tell which updates got as far as
// being installed.
class KeepingInstaller : public updater::Installer {
public:
    void install(const std::filesystem::path& file, const updater::Update& update) override {
        installed.push_back(update.version);
    }
    std::vector<std::string> installed;
};

}  // namespace

TEST(Bridge, ChecksAndInstallsUpdatesOffTheCallingThreadWithProgressEvents) {
    test::TempHome home;
    test::RecordingEmitter emitter;
    fake::FakePlatform feed;
    fake::update_fixtures::install(feed);
    {
        // The feed's state is changed under its mutex. The version put there must be above the
        // running 0.2.3 to count as an update.
        std::lock_guard lock{feed.state_mutex()};
        feed.state()["update"] = {{"version", "0.2.4"}};
    }
    KeepingInstaller installer;
    // The endpoint points at the fake feed and the key is the fixtures' own, so the check and the
    // download stay within the test.
    updater::Updater updates{
        updater::built_in(app_context::update_endpoint(feed.url()), fake::update_fixtures::public_key()), installer};
    commands::Dispatcher dispatcher{table()};
    RecordingWindow window;
    // The optional last argument turns the update facilities on; without it they answer "not
    // found".
    bridge::Host host{dispatcher, permissions::resolve(), window, &updates};
    bool off_thread = false;
    const auto call = [&](const std::string& name, json::Value args) {
        std::promise<Reply> p;
        auto answer = p.get_future();
        const auto caller = std::this_thread::get_id();
        std::thread::id answered_on;
        host.call({"main", Origin::Local}, name, std::move(args), [&](Reply r) {
            // Written before set_value, so the waiting thread is sure to see it once get returns.
            answered_on = std::this_thread::get_id();
            p.set_value(std::move(r));
        });
        auto r = answer.get();
        // Overwritten by each call, so it has to be checked before the next one.
        off_thread = answered_on != caller;
        return r;
    };

    const auto found = call("plugin:updater|check", json::Value::object());
    ASSERT_EQ(found.kind, Reply::Kind::Ok) << found.body;
    EXPECT_TRUE(off_thread);
    const auto offer = json::parse(found.body);
    EXPECT_EQ(offer["version"], "0.2.4");
    EXPECT_EQ(offer["currentVersion"], "0.2.3");

    // An install is accepted for the version the last check found, 0.2.4. Any other is refused
    // before the installer is reached, so a page cannot choose a version by itself.
    const auto refused = call("plugin:updater|download_and_install", {{"version", "0.3.0"}});
    EXPECT_EQ(refused.kind, Reply::Kind::Rejected);
    EXPECT_EQ(refused.body, "no update 0.3.0 was found by the last check");
    EXPECT_TRUE(installer.installed.empty());

    const auto done = call("plugin:updater|download_and_install", {{"version", "0.2.4"}});
    EXPECT_EQ(done.kind, Reply::Kind::Ok) << done.body;
    EXPECT_TRUE(off_thread);
    EXPECT_EQ(installer.installed, std::vector<std::string>{"0.2.4"});
    const auto progress = emitter.payloads("updater://progress");
    // At least one progress report must lie between Started and Finished. These events are read
    // from the emitter, not from the window's messages.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front()["event"], "Started");
    EXPECT_EQ(progress.back()["event"], "Finished");

    const auto missing = call("plugin:updater|download_and_install", json::Value::object());
    EXPECT_EQ(missing.kind, Reply::Kind::Rejected);
}

TEST(Bridge, ANewPageStartsWithoutTheOldOnesSubscriptions) {
    // A reloaded page used to leave its close-request listener behind, so every later
    // close was held for a page that no longer answered it.
    Fixture f;
    f.call("plugin:event|listen", {{"event", "window://close-requested"}});
    f.call("plugin:event|listen", {{"event", "auth-changed"}});
    // Drops the subscriptions of both events at once: the close is no longer held, and
    // auth-changed is not delivered.
    f.host.page_replaced();
    EXPECT_FALSE(f.host.request_close());
    f.host.emit("auth-changed", nullptr);
    EXPECT_TRUE(f.window.delivered.empty());

    // The host stays usable: a new listen gets an id, and the next event arrives once.
    const auto id = f.call("plugin:event|listen", {{"event", "auth-changed"}});
    ASSERT_EQ(id.kind, Reply::Kind::Ok);
    f.host.emit("auth-changed", nullptr);
    EXPECT_EQ(f.window.delivered.size(), 1u);
}
