// The session workbench in the real window under Xvfb: provisioned from the demo
// session, with the bundled code editor showing a workspace file, every file of it
// from the app's own scheme, its frame as WebKit lays it out, and no rejection the page
// leaves unhandled. The screenshot is kept with the window-test artifacts.
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"
#include "fake_platform/fixtures_sim.hpp"
#include "support/desktop.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace quorin;

namespace {

class WorkbenchScreen : public ::testing::Test {
protected:
    fake::FakePlatform platform;
    std::unique_ptr<test::Desktop> desktop;

    void SetUp() override {
        fake::install_defaults(platform);
        desktop = std::make_unique<test::Desktop>(QUORIN_DESKTOP_EXE, test::Env{{"QUORIN_PLATFORM_URL", platform.url()}});
        desktop->open();
    }

    bool holds(const std::string& script, const nlohmann::json& args = nlohmann::json::array()) {
        return desktop->holds(script, args);
    }

    bool shows(const std::string& text) { return holds("return document.body.innerText.includes(arguments[0])", {text}); }

    void keep(const std::string& name) {
        // Entrance animations end before the picture is taken.
        ASSERT_TRUE(desktop->settles());
        const auto png = desktop->screenshot();
        ASSERT_GT(png.size(), 1000u);
        std::filesystem::create_directories(QUORIN_WINDOW_ARTIFACTS);
        std::ofstream{std::filesystem::path{QUORIN_WINDOW_ARTIFACTS} / (name + ".png"), std::ios::binary} << png;
    }

    void press(const std::string& name) {
        ASSERT_TRUE(holds("const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === "
                          "arguments[0] && !b.disabled); if (b) b.click(); return !!b;",
                          {name}))
            << name;
    }
};

}  // namespace

TEST_F(WorkbenchScreen, ShowsTheWorkbenchWithTheEditorAndAFilesText) {
    ASSERT_TRUE(shows("Log in to Quorin"));
    // Signed in and joined through the page's own bridge, as the sign-in and the inbox do.
    const auto signed_in = desktop->post("auth_sign_in_password", {{"email", fake::auth_fixtures::CANDIDATE.email},
                                                                   {"password", fake::auth_fixtures::CANDIDATE.password}});
    ASSERT_TRUE(signed_in.contains("ok")) << signed_in;
    const auto joined = desktop->post("accept_invitation_by_id", {{"invitationId", fake::sim_fixtures::INVITATION_ID},
                                                                  {"organizationName", "Acme Retail"},
                                                                  {"simulationTitle", "Checkout latency regression"}});
    ASSERT_TRUE(joined.contains("ok")) << joined;
    // The driver answers once the new page has loaded: a reload asked for by a script
    // left the old page in place for a moment, and what follows ran in it.
    desktop->command("POST", "/refresh", nlohmann::json::object());
    ASSERT_TRUE(shows("Before you start"));
    // Rejections that no handler of the page took, once every listener has seen them.
    desktop->execute("window.__unhandled = [];"
                     "addEventListener('unhandledrejection', (e) => setTimeout(() => {"
                     "  if (!e.defaultPrevented) window.__unhandled.push(String(e.reason)); }));");
    press("Accept and start");
    ASSERT_TRUE(holds("return !!document.querySelector('[aria-label=\"Session status\"]')"));

    ASSERT_TRUE(holds("const f = [...document.querySelectorAll('.wb-tree-file')].find((b) => b.title === 'src/checkout.py');"
                      "if (f) f.click(); return !!f;"));
    // The editor draws the file's first line (its spaces as no-break spaces) once it
    // and its workers have loaded.
    ASSERT_TRUE(holds("const v = document.querySelector('.monaco-editor .view-lines');"
                      "return !!v && v.textContent.replace(/\\u00a0/g, ' ').includes('def total_cents(items):');"));
    EXPECT_EQ(desktop->execute("return document.querySelector('.wb-file-tab.active').textContent.includes('checkout.py')"),
              true);
    // Everything the page loaded came from the app's own scheme.
    const auto others = desktop->execute(
        "return performance.getEntriesByType('resource').map((e) => e.name)"
        ".filter((n) => !n.startsWith('quorin-app://localhost/'))");
    EXPECT_EQ(others, nlohmann::json::array());

    // In WebKit the editor's clipboard service cancelled a promise of its own on every
    // click, and each reached the page as an unhandled "Canceled: Canceled".
    for (const char* path : {"tests/test_checkout.py", "BRIEF.md", "src/checkout.py"}) {
        ASSERT_TRUE(holds("const f = [...document.querySelectorAll('.wb-tree-file')].find((b) => b.title === arguments[0]);"
                          "if (f) f.click(); return !!f;",
                          {path}));
        ASSERT_TRUE(holds("const t = document.querySelector('.wb-file-tab.active'); return !!t && t.title === arguments[0];",
                          {path}));
    }
    ASSERT_TRUE(holds("const b = document.querySelector('.wb-tab-close[title=\"Close BRIEF.md (Delete)\"]'); if (b) b.click(); return !!b;"));
    ASSERT_TRUE(holds("return ![...document.querySelectorAll('.wb-file-tab')].some((t) => t.title === 'BRIEF.md')"));
    // Rejections are reported in the order they happened: once one made after the clicks
    // is recorded, so is every one the clicks left unhandled.
    desktop->execute("Promise.reject(new Error('after the clicks')); return 1");
    ASSERT_TRUE(holds("return window.__unhandled.includes('Error: after the clicks')"));
    EXPECT_EQ(desktop->execute("return window.__unhandled"), nlohmann::json::array({"Error: after the clicks"}));

    // The workbench's frame as WebKit lays it out: a 44 px top bar, a 28 px status bar in
    // the meta size, and the light scheme for its native controls.
    const auto frame = desktop->execute(R"JS(
        const of = (q) => getComputedStyle(document.querySelector(q));
        return {
          top: document.querySelector('.wb-top').getBoundingClientRect().height,
          status: document.querySelector('.wb-status').getBoundingClientRect().height,
          statusFont: of('.wb-status').fontSize,
          scheme: of('.workbench').colorScheme,
          rail: document.querySelector('.wb-rail').getBoundingClientRect().width,
        };)JS");
    EXPECT_EQ(frame, (nlohmann::json{{"top", 44}, {"status", 28}, {"statusFont", "12.5px"}, {"scheme", "light"}, {"rail", 210}}));

    keep("workbench");

    // The submit panel's fields and checkbox, under the light scheme on the dark tokens.
    press("Review submission");
    ASSERT_TRUE(shows("I used external AI assistance during this simulation"));
    EXPECT_EQ(desktop->execute("const c = document.querySelector('.workbench input[type=checkbox]');"
                               "return [getComputedStyle(c).backgroundColor, getComputedStyle(c).borderTopColor];"),
              nlohmann::json::array({"rgb(19, 20, 28)", "rgb(69, 72, 92)"}));
    keep("workbench-submit");
}
