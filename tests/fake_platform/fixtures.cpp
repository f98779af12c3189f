/*
 * Registers the default routes on a platform by running the subsystems' installers one after
 * another, following a health route of its own. The route added last wins, so the order of calls
 * decides which installer answers if two of them register patterns that match the same method and
 * path. A test's own routes, added after this returns, take over from these.
 */
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"
#include "fake_platform/fixtures_authored.hpp"
#include "fake_platform/fixtures_capture.hpp"
#include "fake_platform/fixtures_core.hpp"
#include "fake_platform/fixtures_eng.hpp"
#include "fake_platform/fixtures_handin.hpp"
#include "fake_platform/fixtures_passport.hpp"
#include "fake_platform/fixtures_projects.hpp"
#include "fake_platform/fixtures_reports.hpp"
#include "fake_platform/fixtures_sim.hpp"
#include "fake_platform/fixtures_update.hpp"
#include "fake_platform/fixtures_workspace.hpp"
#include "fake_platform/fixtures_tasks.hpp"

namespace quorin::fake {

void install_defaults(FakePlatform& platform) {
    // A fixed reply, so the health check needs no bearer token.
    platform.on("GET", "/api/health", Reply::json(200, {{"ok", true}}));
    core_fixtures::install(platform);
    auth_fixtures::install(platform);
    sim_fixtures::install(platform);
    passport_fixtures::install(platform);
    projects_fixtures::install(platform);
    reports_fixtures::install(platform);
    eng_fixtures::install(platform);
    task_fixtures::install(platform);
    handin_fixtures::install(platform);
    authored_fixtures::install(platform);
    workspace_fixtures::install(platform);
    capture_fixtures::install(platform);
    update_fixtures::install(platform);
}

}  // namespace quorin::fake
