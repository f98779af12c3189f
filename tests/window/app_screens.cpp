// The application's own screens in the real window under Xvfb, with the system asking
// for a light and for a dark appearance: signed out, then signed in on the app shell and
// its bug-report dialog. The screenshots are kept with the window-test artifacts.
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"
#include "support/desktop.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace quorin;

namespace {

struct Appearance {
    const char* name;
    const char* gtk_theme;
    bool dark;
};

void PrintTo(const Appearance& appearance, std::ostream* os) { *os << appearance.name; }

class AppScreens : public ::testing::TestWithParam<Appearance> {
protected:
    fake::FakePlatform platform;
    std::unique_ptr<test::Desktop> desktop;

    void SetUp() override {
        fake::install_defaults(platform);
        desktop = std::make_unique<test::Desktop>(
            QUORIN_DESKTOP_EXE, test::Env{{"QUORIN_PLATFORM_URL", platform.url()}, {"GTK_THEME", GetParam().gtk_theme}});
        desktop->open();
    }

    bool shows(const std::string& text) { return desktop->shows(text); }
    void fill(const std::string& label, const std::string& value) { ASSERT_TRUE(desktop->fill(label, value)) << label; }
    void press(const std::string& name) { ASSERT_TRUE(desktop->press(name)) << name; }

    void keep(const std::string& name) {
        // Entrance animations end before the picture is taken.
        ASSERT_TRUE(desktop->settles());
        const auto png = desktop->screenshot();
        ASSERT_GT(png.size(), 1000u);
        std::filesystem::create_directories(QUORIN_WINDOW_ARTIFACTS);
        std::ofstream{std::filesystem::path{QUORIN_WINDOW_ARTIFACTS} / (name + "-" + GetParam().name + ".png"),
                      std::ios::binary}
            << png;
    }
};

}  // namespace

TEST_P(AppScreens, SignsInAndShowsTheShell) {
    ASSERT_TRUE(shows("Log in to Quorin"));
    // The system's appearance reaches the page; the interface keeps its own dark look.
    EXPECT_EQ(desktop->execute("return matchMedia('(prefers-color-scheme: dark)').matches"), GetParam().dark);
    EXPECT_EQ(desktop->execute("return getComputedStyle(document.body).backgroundColor"), "rgb(19, 20, 28)");
    keep("signin");

    fill("Email", fake::auth_fixtures::CANDIDATE.email);
    fill("Password", fake::auth_fixtures::CANDIDATE.password);
    press("Log in");
    ASSERT_TRUE(shows("Welcome to Quorin"));
    keep("onboarding");
    press("Continue");
    fill("Display name", "Ada Lovelace");
    press("Continue");
    ASSERT_TRUE(shows("What do you work with"));
    press("Skip");

    ASSERT_TRUE(shows("Join simulation"));
    ASSERT_TRUE(shows("Ada Lovelace"));
    // WebKit keeps the code bar's blur and draws the avatar in the action colour.
    EXPECT_EQ(desktop->execute("const s = getComputedStyle(document.querySelector('.assignment-code-bar'));"
                               "return s.backdropFilter || s.webkitBackdropFilter"),
              "blur(10px)");
    EXPECT_EQ(desktop->execute("return getComputedStyle(document.querySelector('.sidebar-avatar')).backgroundColor"),
              "rgb(241, 242, 244)");
    EXPECT_EQ(desktop->execute("return getComputedStyle(document.querySelector('.app-shell')).color"),
              "rgb(241, 242, 248)");
    keep("shell");

    // The dialog is taller than the window: its body scrolls, its title and actions stay.
    press("Report a bug");
    ASSERT_TRUE(shows("How serious is it?"));
    ASSERT_TRUE(desktop->holds("const r = [...document.querySelectorAll('input[type=radio]')]"
                               ".find((i) => i.value === 'annoying'); if (r) r.click(); return !!r && r.checked;"));
    // The choice's colours change over a short transition.
    ASSERT_TRUE(desktop->settles());
    const auto look = desktop->execute(R"JS(
        const d = document.querySelector('.dialog');
        const of = (e) => { const s = getComputedStyle(e);
          return [s.webkitAppearance || s.appearance, s.backgroundColor, s.borderTopColor, s.boxShadow]; };
        const inView = (e) => { const b = e.getBoundingClientRect();
          return b.top >= 0 && b.bottom <= innerHeight && document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2) === e; };
        const button = (name) => [...d.querySelectorAll('button')].find((b) => b.textContent.trim() === name);
        const pick = d.querySelector('.file-pick .btn');
        return {
          unchecked: of(d.querySelector('input[type=radio]:not(:checked)')),
          checked: of(d.querySelector('input[type=radio]:checked')),
          chooser: [getComputedStyle(pick).backgroundColor, pick.textContent, getComputedStyle(d.querySelector('input[type=file]')).opacity],
          actions: [inView(button('Send report')), inView(button('Cancel'))],
          scrolls: d.querySelector('.dialog-body').scrollHeight > d.querySelector('.dialog-body').clientHeight,
        };)JS");
    // Drawn in the app's colours: a hollow ring unchecked, a dark dot on the action colour checked.
    EXPECT_EQ(look["unchecked"], nlohmann::json::array({"none", "rgb(19, 20, 28)", "rgb(69, 72, 92)", "none"})) << look;
    EXPECT_EQ(look["checked"],
              nlohmann::json::array({"none", "rgb(19, 20, 28)", "rgb(241, 242, 244)", "rgb(241, 242, 244) 0px 0px 0px 3px inset"}))
        << look;
    EXPECT_EQ(look["chooser"], nlohmann::json::array({"rgb(32, 34, 48)", "Choose a screenshot", "0"})) << look;
    EXPECT_EQ(look["actions"], nlohmann::json::array({true, true})) << look;
    EXPECT_EQ(look["scrolls"], true) << look;
    keep("bug-report");
}

INSTANTIATE_TEST_SUITE_P(Appearances, AppScreens,
                         ::testing::Values(Appearance{"light", "Adwaita", false}, Appearance{"dark", "Adwaita:dark", true}),
                         [](const auto& info) { return std::string{info.param.name}; });
