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

    // Asks the page to close the window and waits for the app to end.
    bool close_ends(pid_t app) {
        // Asked a moment later, so the window is not gone while this script answers.
        desktop.execute(std::string{"setTimeout(() => ("} + test::BRIDGE_SEND +
                        ")({id: 1, cmd: 'plugin:window|close', args: '{}'}), 100); return 1");
        return ends(app);
    }

    // Waits a while for the app to end.
    static bool ends(pid_t app, std::chrono::milliseconds within = std::chrono::seconds(5)) {
        for (auto i = within / std::chrono::milliseconds(20); i > 0; --i) {
            if (!std::filesystem::exists("/proc/" + std::to_string(app)) || test::process_name(app).empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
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

// A script that found its way into a frame inside the page: it must reach nothing.
TEST_F(Window, NoFrameInsideThePageReachesTheShell) {
    const struct {
        const char* name;
        const char* make;    // sets up the frame `f`
        const char* origin;  // the frame's own, as its script sees it
        const char* top;     // what the frame's script finds of the top window's handlers
    } frames[] = {
        // The page's policy refuses the srcdoc, so the frame keeps its first, opaque document.
        {"a sandboxed srcdoc frame", "f.sandbox = 'allow-scripts'; f.srcdoc = '<p>inside</p>';", "null",
         "SecurityError"},
        {"an about:blank frame", "f.src = 'about:blank';", "quorin-app://localhost", "undefined"},
        {"a frame of the app's own origin", "f.src = document.querySelector('link[rel=stylesheet]').href;",
         "quorin-app://localhost", "undefined"},
    };
    // The top frame's own page hears the deep-link event; no frame may.
    ASSERT_TRUE(desktop.post("plugin:event|listen", {{"event", "assignment-link"}})["ok"].is_number_unsigned());
    // What each window hears of the shell: app events and answers not its own.
    const auto heard = [&] {
        desktop.execute("window.heard = [];"
                        "window.addEventListener('message', (e) => {"
                        "  if (e.data && e.data['quorin-bridge'] === 'event') window.heard.push(e.data); });"
                        "return 1;");
    };
    heard();
    std::vector<nlohmann::json> elements;
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.name);
        const auto element = desktop.execute_async(
            std::string{"const done = arguments[arguments.length - 1];"
                        "const f = document.createElement('iframe');"} +
            frame.make + "f.onload = () => done(f); setTimeout(() => done(f), 1000); document.body.appendChild(f);");
        elements.push_back(element);
        desktop.command("POST", "/frame", {{"id", element}});
        EXPECT_EQ(desktop.execute("return window.origin"), frame.origin);
        EXPECT_EQ(desktop.execute("return typeof window.webkit"), "undefined");
        EXPECT_EQ(desktop.execute("try { return typeof window.top.webkit; } catch (e) { return e.name; }"), frame.top);
        for (const auto* command : {"settings_info", "plugin:event|listen", "plugin:window|close"}) {
            SCOPED_TRACE(command);
            EXPECT_EQ(desktop.post(command, {{"event", "window://close-requested"}}),
                      nlohmann::json({{"err", fmt::format("Command {} not allowed by ACL", command)}}));
        }
        heard();
        desktop.command("POST", "/frame", {{"id", nullptr}});
    }

    EXPECT_EQ(desktop.launch_again({"quorin://assignment/" + ASSIGNMENT_ID}), 0);
    for (int i = 0; i < 250 && desktop.execute("return window.heard.length") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(desktop.execute("return window.heard.length"), 1);
    EXPECT_EQ(nlohmann::json::parse(desktop.execute("return window.heard[0].event").get<std::string>())["event"],
              "assignment-link");
    for (std::size_t i = 0; i < elements.size(); ++i) {
        SCOPED_TRACE(frames[i].name);
        desktop.command("POST", "/frame", {{"id", elements[i]}});
        EXPECT_EQ(desktop.execute("return window.heard.length"), 0);
        desktop.command("POST", "/frame", {{"id", nullptr}});
    }

    // The top frame works as before, and nothing the frames asked for holds the close.
    EXPECT_TRUE(desktop.post("settings_info").contains("ok"));
    const auto app = desktop.app_pid();
    ASSERT_GT(app, 0);
    EXPECT_TRUE(close_ends(app));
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
    EXPECT_EQ(desktop.post("plugin:window|close"), nlohmann::json({{"ok", nullptr}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(desktop.execute("return document.title"), "Quorin");
    const auto app = desktop.app_pid();
    ASSERT_GT(app, 0);

    desktop.post("plugin:event|unlisten", {{"event", "window://close-requested"}, {"eventId", id}});
    EXPECT_TRUE(close_ends(app));
}

TEST_F(Window, TheCloseButtonIsHeldWhileThePageListensForIt) {
    const auto id = desktop.post("plugin:event|listen", {{"event", "window://close-requested"}})["ok"];
    ASSERT_TRUE(id.is_number_unsigned());
    const auto app = desktop.app_pid();
    ASSERT_GT(app, 0);
    ASSERT_TRUE(test::x_screen::ask_to_close(desktop.display(), "Quorin"));
    EXPECT_FALSE(ends(app, std::chrono::milliseconds(600)));
    EXPECT_EQ(desktop.execute("return document.title"), "Quorin");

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
    bool sent = false;
    for (int i = 0; i < 250 && !sent; ++i) {
        sent = platform.count("POST", "/api/eng/invitations/accept") > 0;
        if (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(sent);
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
    bool page_gone = false;
    for (int i = 0; i < 250 && !page_gone; ++i) {
        try {
            desktop.execute("return 1");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } catch (const std::exception&) {
            page_gone = true;
        }
    }
    ASSERT_TRUE(page_gone);
    // The same process runs the program afresh and takes the application's name on the
    // bus again; a second launch then hands over to it, and its new window closes as
    // any window does.
    EXPECT_EQ(desktop.app_pid(), app);
    const auto ask = "DBUS_SESSION_BUS_ADDRESS='" + desktop.env().at("DBUS_SESSION_BUS_ADDRESS") +
                     "' dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                     "org.freedesktop.DBus.GetConnectionUnixProcessID string:" QUORIN_APP_ID " 2>/dev/null";
    bool owns = false;
    for (int i = 0; i < 250 && !owns; ++i) {
        std::string answer;
        if (FILE* out = ::popen(ask.c_str(), "r")) {
            char buffer[128];
            while (std::fgets(buffer, sizeof buffer, out)) answer += buffer;
            ::pclose(out);
        }
        owns = answer.find("uint32 " + std::to_string(app)) != std::string::npos;
        if (!owns) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(owns);
    EXPECT_EQ(desktop.launch_again({}), 0);
    EXPECT_EQ(desktop.app_pid(), app);
    bool asked = false;
    for (int i = 0; i < 250 && !asked; ++i) {
        asked = test::x_screen::ask_to_close(desktop.display(), "Quorin");
        if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(asked);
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
    for (int i = 0; i < 250 && recorded.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in{opened};
        std::getline(in, recorded);
    }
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
