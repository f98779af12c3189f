// The real window under Xvfb, driven by WebKitWebDriver. Slow: labelled "window" and
// kept out of the unit run (ctest -LE window); scripts/test runs them.
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"
#include "fake_platform/fixtures_eng.hpp"
#include "support/desktop.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace quorin;

namespace {

const std::string ASSIGNMENT_ID = "3f2a9c1e-7b4d-4e8a-9c3b-1d2e3f4a5b6c";

// The display, bus and driver, with the app not started yet.
struct Launch : ::testing::Test {
    Launch() { fake::install_defaults(platform); }

    fake::FakePlatform platform;
    test::Desktop desktop{QUORIN_DESKTOP_EXE, {{"QUORIN_PLATFORM_URL", platform.url()},
                                               {"QUORIN_SUPABASE_URL", platform.url()},
                                               {"QUORIN_SUPABASE_ANON_KEY", fake::auth_fixtures::ANON_KEY}}};
};

// The app running with its interface on screen.
struct Window : Launch {
    void SetUp() override { desktop.open(); }

    // Signs in on the sign-in screen, as the candidate would, onboarding already done,
    // and waits for the app shell.
    void sign_in() {
        const auto& user = fake::auth_fixtures::CANDIDATE;
        desktop.execute("localStorage.setItem(arguments[0], JSON.stringify({skipped: true})); return 1",
                        nlohmann::json::array({std::string{"quorin-onboarding-"} + user.email}));
        ASSERT_TRUE(desktop.shows("Log in to Quorin"));
        ASSERT_TRUE(desktop.fill("Email", user.email));
        ASSERT_TRUE(desktop.fill("Password", user.password));
        ASSERT_TRUE(desktop.press("Log in"));
        ASSERT_TRUE(desktop.shows("Join simulation")) << desktop.execute("return document.body.innerText");
    }

    // Records in the page every app event the bridge delivers to it.
    void record_events() {
        desktop.execute("window.heard = [];"
                        "window.addEventListener('message', (e) => {"
                        "  if (e.data && e.data['quorin-bridge'] === 'event') window.heard.push(e.data); });"
                        "return 1;");
    }

    // Waits until the page has been delivered the app event `name`.
    bool heard(const std::string& name) {
        return desktop.holds("return window.heard.some((m) => JSON.parse(m.event).event === arguments[0])",
                             nlohmann::json::array({name}));
    }

    // Asks the page to close the window and waits for the app to end.
    bool close_ends(pid_t app) {
        // Asked a moment later, so the window is not gone while this script answers.
        desktop.execute(std::string{"setTimeout(() => ("} + test::BRIDGE_SEND +
                        ")({id: 1, cmd: 'plugin:window|close', args: '{}'}), 100); return 1");
        return ends(app);
    }

    // Waits a while for the app to end.
    static bool ends(pid_t app) {
        return test::eventually([app] { return test::has_ended(app); });
    }

    // Makes "recorder" the system's handler of web links: it writes each URL it is
    // handed to a file in HOME instead of opening a browser.
    std::filesystem::path record_web_links() {
        const auto home = desktop.home();
        const auto log = home / "opened.txt";
        std::filesystem::create_directories(home / ".local/share/applications");
        std::ofstream{home / ".local/share/applications/recorder.desktop"}
            << "[Desktop Entry]\nType=Application\nName=Recorder\n"
            << "Exec=/bin/sh -c 'echo \"$1\" >> " << log.string() << "' recorder %u\n"
            << "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
        std::filesystem::create_directories(home / ".config");
        std::ofstream{home / ".config/mimeapps.list"}
            << "[Default Applications]\nx-scheme-handler/http=recorder.desktop\n"
            << "x-scheme-handler/https=recorder.desktop\n";
        return log;
    }
};

std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& png) {
    const auto be = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(png[at])) << 24) | (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint32_t(std::uint8_t(png[at + 3]));
    };
    return {be(16), be(20)};
}

}  // namespace

TEST_F(Window, ShowsTheInterfaceAndAnswersThroughTheBridge) {
    const auto rect = desktop.command("GET", "/window/rect", nullptr);
    EXPECT_EQ(rect["width"], 1440);
    EXPECT_EQ(rect["height"], 900);
    EXPECT_EQ(desktop.command("GET", "/title", nullptr), "Quorin");
    EXPECT_EQ(desktop.command("GET", "/url", nullptr), "quorin-app://localhost/");

    // The page's own call, shown on the settings screen, is the one the bridge answers.
    sign_in();
    ASSERT_TRUE(desktop.press("Privacy & settings"));
    const auto answer = desktop.post("settings_info");
    ASSERT_TRUE(answer.contains("ok")) << answer;
    EXPECT_TRUE(desktop.shows(answer["ok"]["appVersion"].get<std::string>()));
    EXPECT_TRUE(desktop.shows(answer["ok"]["dataFolder"].get<std::string>()));

    EXPECT_EQ(desktop.post("plugin:window|set_size", {{"width", 10}, {"height", 10}}),
              nlohmann::json({{"err", "Command plugin:window|set_size not allowed by ACL"}}));
    EXPECT_EQ(desktop.post("plugin:event|emit", {{"event", "auth-changed"}}),
              nlohmann::json({{"err", "Command plugin:event|emit not allowed by ACL"}}));
    EXPECT_EQ(desktop.post("no_such_command"), nlohmann::json({{"err", "Command no_such_command not found"}}));
    // The three kinds of rejection: the shell's own text above, an argument refusal,
    // and a failed command's error body, each as the native side gave it.
    EXPECT_EQ(desktop.post("eng_open_attempt"),
              nlohmann::json({{"err", "invalid args `attemptId` for command `eng_open_attempt`: "
                                      "command eng_open_attempt missing required key attemptId"}}));
    const auto failed = desktop.post("eng_open_attempt", {{"attemptId", "not-an-attempt"}})["err"];
    EXPECT_EQ(failed["code"], "not_found");
    EXPECT_EQ(failed["ref"], "QUORIN-E1005");
    EXPECT_TRUE(failed["message"].is_string());
    const auto listened = desktop.post("plugin:event|listen", {{"event", "auth-changed"}});
    EXPECT_TRUE(listened["ok"].is_number_unsigned()) << listened;

    const auto png = desktop.screenshot();
    ASSERT_GT(png.size(), 1000u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png_size(png), std::make_pair(1440u, 900u));
    std::filesystem::create_directories(QUORIN_WINDOW_ARTIFACTS);
    std::ofstream{std::filesystem::path{QUORIN_WINDOW_ARTIFACTS} / "main-window.png", std::ios::binary} << png;
}

// A frame of the app's own origin used to act as the page: through the top window's
// timers and microtasks its calls came from the page, and it heard every app event. No
// frame may live in the window now, nor load anything.
TEST_F(Window, NoFrameLivesInTheWindowNorLoadsAnything) {
    // The page's own listener hears the deep-link event at the end.
    ASSERT_TRUE(desktop.post("plugin:event|listen", {{"event", "assignment-link"}})["ok"].is_number_unsigned());
    record_events();
    const std::string main_script = "document.querySelector('script[type=module]').src";
    const struct {
        const char* name;
        std::string make;  // sets up the frame `f`
        const char* tree;  // where it goes
        bool at_birth;     // gone as soon as it is inserted, not a moment later
    } frames[] = {
        {"a frame without a document of its own", "", "document.body", true},
        {"an about:blank frame", "f.src = 'about:blank';", "document.body", true},
        {"a srcdoc frame with the app's script", "f.srcdoc = `<script type=module src=${" + main_script + "}></script>`;",
         "document.body", false},
        {"a sandboxed srcdoc frame", "f.sandbox = 'allow-scripts'; f.srcdoc = '<p>inside</p>';", "document.body", false},
        {"a frame of the index page", "f.src = '/index.html';", "document.body", false},
        {"a frame of the app's style sheet", "f.src = document.querySelector('link[rel=stylesheet]').href;",
         "document.body", false},
        {"an about:blank frame in a shadow tree", "f.src = 'about:blank';",
         "document.body.appendChild(document.createElement('div')).attachShadow({mode: 'closed'})", true},
    };
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.name);
        const auto seen = desktop.execute_async(
            std::string{"const done = arguments[arguments.length - 1];"
                        "const f = document.createElement('iframe');"} +
            frame.make + "let loads = 0; f.addEventListener('load', () => ++loads);" + "(" + frame.tree +
            ").appendChild(f);"
            "const birth = {connected: f.isConnected, window: f.contentWindow !== null};"
            "const seen = () => ({birth, connected: f.isConnected, window: f.contentWindow !== null,"
            "                     frames: window.length});"
            "const until = Date.now() + 20000;"
            "const look = () => { const s = seen();"
            "  if ((!s.connected && !s.window && s.frames === 0) || Date.now() > until) done(s); else setTimeout(look, 20); };"
            "look();");
        EXPECT_EQ(seen["birth"]["connected"], !frame.at_birth) << seen;
        EXPECT_EQ(seen["connected"], false) << seen;
        EXPECT_EQ(seen["window"], false) << seen;
        EXPECT_EQ(seen["frames"], 0) << seen;
    }

    // The page itself is untouched: it calls, and it hears its events.
    EXPECT_TRUE(desktop.post("settings_info").contains("ok"));
    EXPECT_EQ(desktop.launch_again({"quorin://assignment/" + ASSIGNMENT_ID}), 0);
    ASSERT_TRUE(heard("assignment-link"));
    ASSERT_EQ(desktop.execute("return window.heard.length"), 1);
    EXPECT_EQ(nlohmann::json::parse(desktop.execute("return window.heard[0].event").get<std::string>())["event"],
              "assignment-link");
    const auto app = desktop.app_pid();
    ASSERT_GT(app, 0);
    EXPECT_TRUE(close_ends(app));
}

// The index page framed by itself used to run a second interface inside the first.
TEST_F(Window, TheIndexPageInsideAFrameOfItselfDoesNotRun) {
    // Only a frame the page's own script hides in a shadow tree outlives the removal, and
    // nothing loads in it: neither the index page nor the app's script.
    const std::string main_script = "document.querySelector('script[type=module]').src";
    for (const std::string& make : {std::string{"f.src = '/index.html';"}, std::string{"f.src = '/';"},
                                   "f.srcdoc = `<div id=root></div><script type=module src=${" + main_script +
                                       "}></script>`;"}) {
        SCOPED_TRACE(make);
        // The frame's outcome is waited for, not a while: a document the frame is let load
        // first unloads the frame's blank one (before it runs) and ends in its own load or
        // in the frame's removal. The window decides on each load a frame asks for before
        // it answers a call made after it, so once the call below is answered a frame
        // that has not begun to unload was refused.
        const auto element = desktop.execute_async(
            std::string{"const done = arguments[arguments.length - 1];"
                        "const f = document.createElement('iframe');"} +
            make +
            "document.body.appendChild(document.createElement('div')).attachShadow({mode: 'open'}).appendChild(f);"
            "let unloading = false, loaded = false;"
            "f.contentWindow.addEventListener('beforeunload', () => { unloading = true; });"
            "f.addEventListener('load', () => { loaded = true; });"
            "(" + test::BRIDGE_SEND + ")({id: 1, cmd: 'settings_info', args: '{}'}).then(() => {"
            "  const look = () => (!unloading || loaded || !f.isConnected ? done(f) : setTimeout(look, 20));"
            "  look();"
            "});");
        desktop.command("POST", "/frame", {{"id", element}});
        EXPECT_EQ(desktop.execute("return [location.href, document.scripts.length, !!document.querySelector('#root'),"
                                  "        document.body ? document.body.innerHTML : null]"),
                  nlohmann::json::array({"about:blank", 0, false, ""}));
        desktop.command("POST", "/frame", {{"id", nullptr}});
    }
    EXPECT_TRUE(desktop.post("settings_info").contains("ok"));
}

// A message event made up by a script, naming the page as its source, was taken as the
// page's own call.
TEST_F(Window, AMadeUpMessageIsNoCallOfThePage) {
    for (const auto* command : {"settings_info", "plugin:window|close"}) {
        SCOPED_TRACE(command);
        const auto answer = desktop.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.addEventListener('message', (e) => {"
            "  if (e.data && e.data['quorin-bridge'] === 'answer' && e.data.id === 77) done(JSON.parse(e.data.err ?? 'null'));"
            "});"
            "window.dispatchEvent(new MessageEvent('message', {"
            "  data: {'quorin-bridge': 'call', id: 77, cmd: arguments[0], args: '{}'}, source: window, origin: window.origin}));",
            nlohmann::json::array({command}));
        EXPECT_EQ(answer, fmt::format("Command {} not allowed by ACL", command));
    }
    EXPECT_TRUE(desktop.post("settings_info").contains("ok"));
}

// Malformed calls used to leave the page's promise waiting for good, and a name with a
// NUL ran the command named by the part before it.
TEST_F(Window, AMalformedCallIsRefusedWithAnAnswer) {
    const struct {
        const char* name;
        const char* make;  // the body of a function answering the message
        nlohmann::json answer;
    } cases[] = {
        {"a name with a NUL", "return {id: 1, cmd: 'settings_info\\u0000x', args: '{}'};", {{"err", "invalid message"}}},
        {"a name that is an object", "return {id: 1, cmd: {name: 'settings_info'}, args: '{}'};",
         {{"err", "invalid message"}}},
        {"a name with a method", "return {id: 1, cmd: {toString() { return 'settings_info'; }}, args: '{}'};",
         {{"thrown", "DataCloneError"}}},
        {"an empty name", "return {id: 1, cmd: '', args: '{}'};", {{"err", "invalid message"}}},
        {"arguments that are no JSON text", "return {id: 1, cmd: 'settings_info', args: {}};",
         {{"err", "invalid message"}}},
        {"arguments that do not parse", "return {id: 1, cmd: 'settings_info', args: '{'};", nullptr},
        {"arguments nested 100,000 deep", "return {id: 1, cmd: 'settings_info', args: '['.repeat(100000) + ']'.repeat(100000)};",
         nullptr},
        {"a call without its fields", "return {};", {{"err", "invalid message"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = desktop.send(nullptr, c.make);
        if (c.answer.is_null()) {
            ASSERT_TRUE(answer["err"].is_string()) << answer;
            EXPECT_EQ(answer["err"].get<std::string>().rfind("invalid arguments: ", 0), 0u) << answer;
        } else {
            EXPECT_EQ(answer, c.answer);
        }
    }
    // An object nested that deep may not even leave the page; either way an answer comes.
    const auto nested = desktop.send(nullptr, "let v = {}; for (let i = 0; i < 100000; i++) v = {v};"
                                              "return {id: 1, cmd: 'settings_info', args: v};");
    EXPECT_TRUE(nested == nlohmann::json({{"err", "invalid message"}}) || nested.contains("thrown")) << nested;
    EXPECT_TRUE(desktop.post("settings_info").contains("ok"));
}

// A name or an argument text with a lone surrogate was cut there and the part before it
// ran ("settings_info\ud800xyz" answered as settings_info); one with a NUL after the value
// read as the value alone; a refusal quoted a 50 MB name whole.
TEST_F(Window, TakesOnlyWholeNamesAndWholeArgumentTexts) {
    const std::string nul_refusal = "invalid arguments: parse error at line 1, column {}: syntax error while parsing {} - "
                                    "unexpected NUL byte; expected {}";
    const struct {
        const char* name;
        const char* make;  // the body of a function answering the message
        std::string answer;
    } cases[] = {
        {"a name with a lone surrogate", "return {id: 1, cmd: 'settings_info\\ud800xyz', args: '{}'};", "invalid message"},
        {"a name ending in a lone surrogate", "return {id: 1, cmd: 'plugin:event|listen\\udc00', args: '{\"event\":\"assignment-link\"}'};",
         "invalid message"},
        {"arguments with a lone surrogate after the value",
         "return {id: 1, cmd: 'eng_open_attempt', args: '{\"attemptId\":\"x\"}\\ud800 junk'};", "invalid message"},
        {"arguments with a NUL after the value", "return {id: 1, cmd: 'settings_info', args: '{}\\u0000{\"x\":1}'};",
         fmt::format(fmt::runtime(nul_refusal), 3, "value", "end of input")},
        {"arguments with a NUL between members",
         "return {id: 1, cmd: 'eng_open_attempt', args: '{\"attemptId\":\"x\"\\u0000,\"b\":1}'};",
         fmt::format(fmt::runtime(nul_refusal), 17, "object", "'}'")},
        {"arguments with a NUL inside a string", "return {id: 1, cmd: 'eng_open_attempt', args: '{\"attemptId\":\"x\\u0000y\"}'};",
         "invalid arguments: parse error at line 1, column 16: syntax error while parsing value - invalid string: "
         "control character U+0000 (NUL) must be escaped to \\u0000; last read: '\"x<U+0000>'"},
        {"a name of 300 characters", "return {id: 1, cmd: 'n'.repeat(300), args: '{}'};",
         "Command " + std::string(200, 'n') + "\xe2\x80\xa6 not found"},
        {"a name of 50 MB", "return {id: 1, cmd: 'n'.repeat(50e6), args: '{}'};",
         "Command " + std::string(200, 'n') + "\xe2\x80\xa6 not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(desktop.send(nullptr, c.make), nlohmann::json({{"err", c.answer}}));
    }
    // A 1 MB argument is quoted in part only.
    const auto big = desktop.post("projects_set_exclusions", {{"linkId", "x"}, {"exclusions", std::string(1u << 20, 'e')}});
    EXPECT_EQ(big, nlohmann::json({{"err", "invalid args `exclusions` for command `projects_set_exclusions`: invalid type: "
                                           "string \"" +
                                               std::string(499, 'e') + "\xe2\x80\xa6, expected a sequence"}}));
    EXPECT_TRUE(desktop.post("settings_info").contains("ok"));
}

// A large message left the program hundreds of megabytes larger for good: 50 MB of
// object members kept 270 MB in glibc's heap after the call. The test reads that heap
// alone, the [heap] mapping the main thread reads a message into: the script engine
// that hands the message over keeps its strings in mappings of its own until it
// collects, whenever it chooses, so the size of the whole program moved with its
// collections and not with the trim. The heap is given back while the answer is on its
// way, so the test waits for it to come back rather than reading it as the answer
// arrives: without the trim it never comes back at all.
TEST_F(Window, GivesTheMemoryOfALargeMessageBack) {
    const auto app = desktop.app_pid();
    ASSERT_GT(app, 0);
    // Resident MB of the app's heap mapping and of the whole app, from /proc/<app>/smaps.
    const auto resident_mb = [app] {
        std::ifstream smaps{"/proc/" + std::to_string(app) + "/smaps"};
        long heap = 0, all = 0;
        bool in_heap = false;
        for (std::string line; std::getline(smaps, line);) {
            if (line.rfind("Rss:", 0) == 0) {
                const long kib = std::stol(line.substr(4));
                all += kib;
                if (in_heap) heap += kib;
            } else if (line.find('-') < line.find(' ')) {
                in_heap = line.ends_with(" [heap]");
            }
        }
        return std::pair{heap / 1024, all / 1024};
    };
    desktop.command("POST", "/timeouts", {{"script", 120'000}});
    const auto before = resident_mb();
    for (int i = 0; i < 2; ++i) {
        const auto answer = desktop.send(nullptr, "const members = Array.from({length: 2e6}, (_, i) => `\"k${i}\":\"vvvvvvvvvvvv\"`);"
                                                  "return {id: 1, cmd: 'settings_info', args: `{${members.join(',')}}`};");
        ASSERT_TRUE(answer.contains("ok")) << answer.dump().substr(0, 200);
    }
    const auto answered = resident_mb();
    const auto start = std::chrono::steady_clock::now();
    auto now = answered;
    const bool given_back = test::eventually([&] { return (now = resident_mb()).first - before.first < 50; });
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
    const auto figures = fmt::format("heap {} MB before, {} MB as the answer arrived, {} MB after {:.2f} s "
                                     "(the whole program {} MB, {} MB, {} MB)",
                                     before.first, answered.first, now.first, waited.count(), before.second,
                                     answered.second, now.second);
    EXPECT_TRUE(given_back) << figures;
    fmt::print("{}\n", figures);
}

// Raw answers used to reach the bridge script as plain objects, not byte arrays, and
// their calls were never answered.
TEST_F(Window, ARawAnswerArrivesAsItsBytes) {
    const auto folder = desktop.home() / "project";
    std::filesystem::create_directories(folder);
    std::string bytes;
    for (int i = 0; i < 3 * 256; ++i) bytes.push_back(static_cast<char>(i % 256));
    std::ofstream{folder / "data.bin", std::ios::binary} << bytes;
    const auto linked = desktop.post("projects_connect", {{"folder", folder.string()}, {"name", "Demo"}});
    ASSERT_TRUE(linked.contains("ok")) << linked;
    const auto link_id = linked["ok"]["id"].get<std::string>();
    const auto read = desktop.post("collect_read", {{"linkId", link_id}, {"path", "data.bin"}});
    ASSERT_TRUE(read.contains("raw")) << read;
    std::string got;
    for (const auto& b : read["raw"]) got.push_back(static_cast<char>(b.get<int>()));
    EXPECT_EQ(got, bytes);
    EXPECT_TRUE(desktop.post("collect_read", {{"linkId", link_id}, {"path", "missing.bin"}}).contains("err"));
}

TEST_F(Window, KeepsItsLeastSizeAndGrowsFreely) {
    const struct {
        int width, height;
        int expect_width, expect_height;
    } cases[] = {
        {600, 400, 1100, 700},
        {1000, 800, 1100, 800},
        {1580, 980, 1580, 980},
        {1100, 700, 1100, 700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        desktop.command("POST", "/window/rect", {{"width", c.width}, {"height", c.height}});
        const auto rect = desktop.command("GET", "/window/rect", nullptr);
        EXPECT_EQ(rect["width"], c.expect_width);
        EXPECT_EQ(rect["height"], c.expect_height);
    }
}

TEST_F(Window, ThePageReachesNoOtherAddress) {
    ASSERT_TRUE(desktop.shows("Log in to Quorin"));
    const auto result = desktop.execute_async(
        "const done = arguments[arguments.length - 1];"
        "fetch(arguments[0]).then(() => done('fetched'), (e) => done('refused: ' + e));",
        nlohmann::json::array({platform.url() + "/api/health"}));
    EXPECT_EQ(result.get<std::string>().rfind("refused", 0), 0u) << result;
    EXPECT_EQ(platform.count("GET", "/api/health"), 0u);
}

TEST_F(Window, CloseIsHeldWhileThePageListensForIt) {
    const auto id = desktop.post("plugin:event|listen", {{"event", "window://close-requested"}})["ok"];
    ASSERT_TRUE(id.is_number_unsigned());
    record_events();
    const auto app = desktop.app_pid();
    ASSERT_GT(app, 0);
    EXPECT_EQ(desktop.post("plugin:window|close"), nlohmann::json({{"ok", nullptr}}));
    // The request was handed to the page instead of closing, and the window still answers.
    ASSERT_TRUE(heard("window://close-requested"));
    EXPECT_TRUE(desktop.post("settings_info").contains("ok"));
    EXPECT_EQ(desktop.execute("return document.title"), "Quorin");
    EXPECT_EQ(desktop.app_pid(), app);

    desktop.post("plugin:event|unlisten", {{"event", "window://close-requested"}, {"eventId", id}});
    EXPECT_TRUE(close_ends(app));
}

TEST_F(Window, TheCloseButtonIsHeldWhileThePageListensForIt) {
    const auto id = desktop.post("plugin:event|listen", {{"event", "window://close-requested"}})["ok"];
    ASSERT_TRUE(id.is_number_unsigned());
    const auto app = desktop.app_pid();
    ASSERT_GT(app, 0);
    record_events();
    ASSERT_TRUE(test::x_screen::ask_to_close(desktop.display(), "Quorin"));
    ASSERT_TRUE(heard("window://close-requested"));
    EXPECT_TRUE(desktop.post("settings_info").contains("ok"));
    EXPECT_EQ(desktop.execute("return document.title"), "Quorin");
    EXPECT_EQ(desktop.app_pid(), app);

    desktop.post("plugin:event|unlisten", {{"event", "window://close-requested"}, {"eventId", id}});
    ASSERT_TRUE(test::x_screen::ask_to_close(desktop.display(), "Quorin"));
    EXPECT_TRUE(ends(app));
}

TEST_F(Window, AReloadedPageNoLongerHoldsTheClose) {
    // The listener of the page before the reload used to outlive it, so the close was
    // held for a page that could not answer.
    ASSERT_TRUE(desktop.post("plugin:event|listen", {{"event", "window://close-requested"}})["ok"].is_number_unsigned());
    desktop.command("POST", "/refresh", nlohmann::json::object());
    const auto app = desktop.app_pid();
    ASSERT_GT(app, 0);
    EXPECT_TRUE(close_ends(app));
}

TEST_F(Window, ASecondLaunchHandsItsDeepLinkToTheRunningCopy) {
    sign_in();
    const auto app = desktop.app_pid();
    const std::string invitation = fake::eng_fixtures::INVITATION_ID;
    EXPECT_EQ(desktop.launch_again({"quorin://assignment/" + invitation}), 0);
    // The page heard "assignment-link", took the id with assignment_link_take and asks
    // before accepting; accepted, the id is the one the platform is sent.
    ASSERT_TRUE(desktop.shows("Open this assignment?"));
    EXPECT_EQ(desktop.post("assignment_link_take"), nlohmann::json({{"ok", nullptr}}));
    ASSERT_TRUE(desktop.press("Accept and open"));
    ASSERT_TRUE(test::eventually([&] { return platform.count("POST", "/api/eng/invitations/accept") > 0; }));
    for (const auto& r : platform.requests()) {
        if (r.path != "/api/eng/invitations/accept") continue;
        EXPECT_EQ(nlohmann::json::parse(r.body)["invitationId"], invitation);
    }
    EXPECT_EQ(desktop.app_pid(), app);
}

TEST_F(Window, ASecondLaunchWithoutALinkOnlyBringsTheWindowBack) {
    const auto app = desktop.app_pid();
    const auto windows = desktop.command("GET", "/window/handles", nullptr);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(desktop.launch_again({}), 0);
    // Neither a look-alike scheme nor the test switch does anything in the running copy.
    EXPECT_EQ(desktop.launch_again({"--automation", "quorinx://assignment/" + ASSIGNMENT_ID,
                                    "assignment/" + ASSIGNMENT_ID}),
              0);
    EXPECT_EQ(desktop.app_pid(), app);
    EXPECT_EQ(desktop.command("GET", "/window/handles", nullptr), windows);
    EXPECT_EQ(desktop.command("GET", "/url", nullptr), "quorin-app://localhost/");
    EXPECT_EQ(desktop.post("assignment_link_take"), nlohmann::json({{"ok", nullptr}}));
}

TEST_F(Window, ARestartRunsTheProgramAgainAsTheRunningCopy) {
    const auto app = desktop.app_pid();
    ASSERT_GT(app, 0);
    desktop.execute(std::string{"setTimeout(() => ("} + test::BRIDGE_SEND +
                    ")({id: 1, cmd: 'plugin:process|restart', args: '{}'}), 100); return 1");
    // The old page, and the driver's session with it, end with the old program image.
    ASSERT_TRUE(test::eventually([&] {
        try {
            desktop.execute("return 1");
            return false;
        } catch (const std::exception&) {
            return true;
        }
    }));
    // The same process runs the program afresh and takes the application's name on the
    // bus again; a second launch then hands over to it, and its new window closes as
    // any window does.
    EXPECT_EQ(desktop.app_pid(), app);
    ASSERT_TRUE(test::eventually([&] { return desktop.bus_owner() == app; }));
    EXPECT_EQ(desktop.launch_again({}), 0);
    EXPECT_EQ(desktop.app_pid(), app);
    ASSERT_TRUE(test::eventually([&] { return test::x_screen::ask_to_close(desktop.display(), "Quorin"); }));
    EXPECT_TRUE(ends(app));
}

TEST_F(Launch, ByAnAssignmentLinkTheIdWaitsUntilTaken) {
    desktop.open({"quorin://assignment/" + ASSIGNMENT_ID});
    EXPECT_EQ(desktop.post("assignment_link_take"), nlohmann::json({{"ok", ASSIGNMENT_ID}}));
    EXPECT_EQ(desktop.post("assignment_link_take"), nlohmann::json({{"ok", nullptr}}));
}

TEST_F(Window, WebLinksGoToTheSystemBrowserAndTheWindowStays) {
    const auto opened = record_web_links();
    ASSERT_TRUE(desktop.shows("Log in to Quorin"));
    const auto link = platform.url() + "/app/candidate/projects";
    desktop.execute("setTimeout(() => { location.href = arguments[0]; }, 0); return 1", nlohmann::json::array({link}));
    std::string recorded;
    EXPECT_TRUE(test::eventually([&] {
        std::ifstream in{opened};
        return std::getline(in, recorded) && !recorded.empty();
    }));
    EXPECT_EQ(recorded, link);
    EXPECT_EQ(desktop.command("GET", "/url", nullptr), "quorin-app://localhost/");
    EXPECT_EQ(platform.count("GET", "/app/candidate/projects"), 0u);
}

TEST_F(Window, LocalStorageOutlivesTheWindowInTheAppDataFolder) {
    desktop.execute("localStorage.setItem('quorin-onboarding-anon', 'done'); return 1");
    desktop.close();
    desktop.open();
    EXPECT_EQ(desktop.execute("return localStorage.getItem('quorin-onboarding-anon')"), "done");
    EXPECT_TRUE(std::filesystem::exists(desktop.home() / ".local/share/dev.quorin.desktop/webview"));
}
