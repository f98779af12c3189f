#include "app/command_table.hpp"

#include "app/startup.hpp"
#include "support/gate.hpp"
#include "support/signed_in_test.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

using namespace quorin;
using commands::Reply;

namespace {

constexpr int HELD = 64;
constexpr const char* HELD_ROUTE = "/api/desktop/workrooms";

class StalledPlatform : public test::SignedInTest {
protected:
    StalledPlatform() {
        startup::setup(startup::resolve_folders(), {});
        platform.on("GET", HELD_ROUTE, [this](const fake::RecordedRequest&, const std::smatch&) {
            gate.pass();
            return fake::Reply::json(200, {{"workrooms", nlohmann::json::array()}});
        });
    }
    ~StalledPlatform() override { gate.open(); }

    test::Gate gate;
};

std::shared_future<Reply> dispatch(commands::Dispatcher& d, const std::string& name) {
    auto promise = std::make_shared<std::promise<Reply>>();
    std::shared_future<Reply> answer = promise->get_future().share();
    EXPECT_TRUE(d.dispatch(name, json::Value::object(), [promise](Reply r) { promise->set_value(std::move(r)); }));
    return answer;
}

}  // namespace

// Once 16 platform requests hung, every other asynchronous command waited behind them.
TEST_F(StalledPlatform, HangingRequestsHoldUpNoOtherCommand) {
    commands::Dispatcher d{commands::build_table()};
    std::vector<std::shared_future<Reply>> held;
    for (int i = 0; i < HELD; ++i) {
        held.push_back(dispatch(d, "workroom_list"));
        ASSERT_TRUE(gate.wait_arrived(i + 1));
    }

    for (const char* name : {"check_client_version", "settings_info", "session_status"}) {
        SCOPED_TRACE(name);
        const auto answer = dispatch(d, name);
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(1)), std::future_status::ready);
        EXPECT_EQ(answer.get().kind, Reply::Kind::Ok) << answer.get().body;
    }
    for (const auto& h : held) EXPECT_EQ(h.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    gate.open();
    for (const auto& h : held) {
        ASSERT_EQ(h.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(h.get().body, R"({"workrooms":[]})");
    }
}
