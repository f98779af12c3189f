/*
 * Starts a bridge process on an empty temporary home and pins what it answers before anyone has
 * signed in or joined: an idle session, nothing to recover, a synced state at revision 0 and a
 * refused receipt.
 */
#include "support/bridge_process.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

using namespace quorin;

TEST(SessionCommands, AFreshInstallHasNoSessionThroughTheBridge) {
    test::TempHome home;
    // Declared after the home, so the process starts with it in place and is destroyed before it.
    test::BridgeProcess bridge;

    const auto status = bridge.call("session_status");
    EXPECT_EQ(status.status, 200);
    EXPECT_EQ(status.json(), nlohmann::json::parse(R"({"status":"idle","platform_session_id":null,"title":null,)"
                                                    R"("organization":null,"duration_minutes":null,"ends_at":null,)"
                                                    R"("started_at":null,"consent_accepted":false,"scenario_id":null,)"
                                                    R"("scenario_version":null})"));
    // nlohmann::json sorts its keys, so the comparison above cannot see their order. Offset 1 is
    // the place right after the opening brace.
    EXPECT_EQ(status.body.find("\"status\""), 1u);  // keys in their own order

    const auto recovery = bridge.call("recovery_status");
    EXPECT_EQ(recovery.status, 200);
    EXPECT_EQ(recovery.body, R"({"kind":"none"})");

    const auto sync = bridge.call("sync_status");
    EXPECT_EQ(sync.status, 200);
    EXPECT_EQ(sync.body, R"({"phase":"synced","dirty_paths":[],"last_error":null,"server_revision":0,)"
                         R"("conflict_server_rev":null,"last_synced_at":null})");

    const auto receipt = bridge.call("get_receipt");
    EXPECT_EQ(receipt.status, 400);
    EXPECT_EQ(receipt.json()["code"], "auth_required");
    EXPECT_EQ(receipt.json()["message"], "authentication required: Sign in to view your receipt");
}
