/*
 * Drives a command dispatcher with small hand-made tables and checks the kind and body of the
 * replies: refused arguments, errors, raw bytes and JSON. Many tests build a Dispatcher from
 * sample_table and go through call, which turns the callback into a blocking result. The two
 * concurrency tests bring their own tables with a Gate that holds handlers inside, so that overlap
 * and order can be observed. The DevBridge tests go over HTTP to a bridge process instead, where
 * an unknown name becomes a 400 and a foreign origin a 403.
 */
#include "core/commands.hpp"

#include "core/diagnostics_ring.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "support/bridge_process.hpp"
#include "support/gate.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <future>

using namespace quorin;
using commands::Mode;
using commands::Reply;

namespace {

// Covers the forms an answer can take in these tests: an object, a thrown AppError, raw bytes,
// finished JSON text and a bare number. The handlers capture nothing, so a fresh table can be
// moved into each Dispatcher without anything having to outlive it.
commands::Table sample_table() {
    commands::Table t;
    t.add("eng_start", Mode::Async, [](const commands::Args& a) -> commands::Answer {
        // Reading the argument is what refuses it: a missing, null or non-string attemptId leaves
        // the handler here and becomes a Rejected reply.
        return json::Ordered{{"attemptId", a.string("attemptId")}};
    });
    t.add("sync_state", Mode::Async, [](const commands::Args& a) -> commands::Answer {
        json::Ordered out;
        // Both branches are wrapped in json::Ordered so that the conditional has one type. Absent
        // notes and null notes both come out as null.
        out["notes"] = a.opt_string("notes") ? json::Ordered(*a.opt_string("notes")) : json::Ordered(nullptr);
        // Reports presence, not content; a JSON null counts as absent.
        out["snapshot"] = a.opt_value("workspaceSnapshot").has_value();
        return out;
    });
    t.add("submit", Mode::Sync, [](const commands::Args&) -> commands::Answer {
        throw error::AppError{error::Kind::AlreadySubmitted};
    });
    t.add("collect_read", Mode::Async, [](const commands::Args&) -> commands::Answer {
        // The length is passed explicitly because the first byte is zero: measured as a C string,
        // the literal would be empty.
        return commands::Raw{std::string{"\x00\x01raw", 5}};
    });
    t.add("collect_list", Mode::Async, [](const commands::Args&) -> commands::Answer {
        return commands::JsonText{R"({"files":[]})"};
    });
    t.add("eng_save_draft", Mode::Async, [](const commands::Args& a) -> commands::Answer {
        // Negative numbers, fractions and strings are refused by u64 before an answer is built.
        return json::Ordered(a.u64("baseRevision"));
    });
    return t;
}

// Blocks until the reply has arrived: the callback fills a promise and this thread waits on its
// future. When dispatch returns false the name is not in the table, so the reply is made here from
// not_found_text rather than waited for. Do not use it for a handler held at a gate that the same
// thread still has to open; those tests dispatch directly and collect futures.
Reply call(commands::Dispatcher& d, const std::string& name, json::Value args) {
    std::promise<Reply> p;
    auto f = p.get_future();
    if (!d.dispatch(name, std::move(args), [&p](Reply r) { p.set_value(std::move(r)); }))
        return Reply{Reply::Kind::Rejected, commands::not_found_text(name)};
    return f.get();
}

}  // namespace

TEST(Commands, NamesMatchExactly) {
    commands::Dispatcher d{sample_table()};
    // The first three differ from the registered `submit` by a capital, a trailing blank and a
    // missing end; the last resembles nothing in the table.
    for (const char* name : {"Submit", "submit ", "subm", "a_name_that_is_28_bytes_long"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(d.dispatch(name, json::Value::object(), [](Reply) {}));
    }
    // The handler for this name throws, so Error rather than Rejected shows that the exact name
    // was found and run.
    EXPECT_EQ(call(d, "submit", json::Value::object()).kind, Reply::Kind::Error);
    EXPECT_EQ(commands::not_found_text("Submit"), "Command Submit not found");
}

TEST(Commands, ArgumentRejectionsUseTheShellTexts) {
    commands::Dispatcher d{sample_table()};
    const auto missing = call(d, "eng_start", json::Value::object());
    EXPECT_EQ(missing.kind, Reply::Kind::Rejected);
    EXPECT_EQ(missing.body,
              "invalid args `attemptId` for command `eng_start`: command eng_start missing required key attemptId");

    const auto wrong = call(d, "eng_start", json::parse(R"({"attemptId":5})"));
    EXPECT_EQ(wrong.kind, Reply::Kind::Rejected);
    // With a start position of 0, rfind gives 0 for a matching prefix and npos otherwise. The
    // wording after the prefix is left open.
    EXPECT_EQ(wrong.body.rfind("invalid args `attemptId` for command `eng_start`: ", 0), 0u) << wrong.body;

    const auto null_required = call(d, "eng_start", json::parse(R"({"attemptId":null})"));
    EXPECT_EQ(null_required.kind, Reply::Kind::Rejected);

    const auto negative = call(d, "eng_save_draft", json::parse(R"({"baseRevision":-1})"));
    EXPECT_EQ(negative.kind, Reply::Kind::Rejected);
    const auto fractional = call(d, "eng_save_draft", json::parse(R"({"baseRevision":1.5})"));
    EXPECT_EQ(fractional.kind, Reply::Kind::Rejected);

    // Rejections are not failures of the operation: the ring does not see them.
    for (const auto& note : diagnostics::errors()) EXPECT_EQ(note.message.find("invalid args"), std::string::npos);
}

// A 1 MB argument came back whole in the refusal that named it.
TEST(Commands, RejectionsQuoteLittleOfTheArguments) {
    commands::Dispatcher d{sample_table()};
    const std::string big(1u << 20, 'x');
    const auto r = call(d, "eng_save_draft", json::Value{{"baseRevision", big}});
    EXPECT_EQ(r.kind, Reply::Kind::Rejected);
    // The opening quote takes up one of the QUOTE_CHARS characters, so QUOTE_CHARS - 1 letters
    // follow it before the ellipsis, and the closing quote is cut away.
    EXPECT_EQ(r.body, "invalid args `baseRevision` for command `eng_save_draft`: invalid type: string \"" +
                          std::string(text::QUOTE_CHARS - 1, 'x') + "\xe2\x80\xa6, expected u64");
    // Whatever a refusal is made of, it stays short.
    EXPECT_EQ(std::string{commands::ArgError{big}.what()}, std::string(text::MESSAGE_CHARS, 'x') + "\xe2\x80\xa6");
    // The command name comes from the caller too, and has its own limit, NAME_QUOTE_CHARS.
    EXPECT_EQ(commands::not_found_text(big), "Command " + std::string(text::NAME_QUOTE_CHARS, 'x') + "\xe2\x80\xa6 not found");
}

TEST(Commands, OptionalArgumentsAndExtraKeys) {
    commands::Dispatcher d{sample_table()};
    EXPECT_EQ(call(d, "sync_state", json::Value::object()).body, R"({"notes":null,"snapshot":false})");
    EXPECT_EQ(call(d, "sync_state", json::parse(R"({"notes":null,"workspaceSnapshot":null})")).body,
              R"({"notes":null,"snapshot":false})");
    // A key the handler does not ask for is ignored, not refused.
    EXPECT_EQ(call(d, "eng_start", json::parse(R"({"attemptId":"a","other":1})")).body, R"({"attemptId":"a"})");
}

TEST(Commands, FailuresBecomeErrorBodiesAndAreNoted) {
    commands::Dispatcher d{sample_table()};
    const auto r = call(d, "submit", json::Value::object());
    EXPECT_EQ(r.kind, Reply::Kind::Error);
    EXPECT_EQ(r.body, R"({"code":"already_submitted","ref":"QUORIN-E1002","message":"session already submitted"})");
    // Must stop the test when it fails, since back() on an empty container is undefined.
    ASSERT_FALSE(diagnostics::errors().empty());
    EXPECT_EQ(diagnostics::errors().back().code, "already_submitted");
}

TEST(Commands, RawAnswersStayRaw) {
    commands::Dispatcher d{sample_table()};
    const auto r = call(d, "collect_read", json::Value::object());
    EXPECT_EQ(r.kind, Reply::Kind::Raw);
    // Compared as a string of known length; against the bare literal the comparison would end at
    // the leading zero byte.
    EXPECT_EQ(r.body, std::string("\x00\x01raw", 5));
}

TEST(Commands, JsonTextAnswersGoOutAsWritten) {
    commands::Dispatcher d{sample_table()};
    const auto r = call(d, "collect_list", json::Value::object());
    EXPECT_EQ(r.kind, Reply::Kind::Ok);
    EXPECT_EQ(r.body, R"({"files":[]})");
}

TEST(Commands, AsyncCallsOverlapAndSyncCallsRunInOrder) {
    // The handlers hold references to the gate, the vector and the mutex, so these are declared
    // outside the block that owns the Dispatcher and outlive it.
    test::Gate gate;
    std::vector<int> order;
    std::mutex order_mutex;
    commands::Table t;
    t.add("slow_async", Mode::Async, [&](const commands::Args&) -> commands::Answer {
        gate.pass();
        return json::Ordered(nullptr);
    });
    t.add("ordered_sync", Mode::Sync, [&](const commands::Args& a) -> commands::Answer {
        std::lock_guard lock{order_mutex};
        order.push_back(static_cast<int>(a.u64("n")));
        return json::Ordered(nullptr);
    });
    {
        // Nothing waits for the twenty ordered calls directly. The size check after this block
        // counts on them having run by the time the Dispatcher is destroyed.
        commands::Dispatcher d{std::move(t)};
        std::vector<std::future<Reply>> pending;
        std::vector<std::shared_ptr<std::promise<Reply>>> promises;
        for (int i = 0; i < 4; ++i) {
            // Shared between this loop and the callback, so the promise is still there when the
            // reply comes after the iteration has ended.
            auto p = std::make_shared<std::promise<Reply>>();
            pending.push_back(p->get_future());
            d.dispatch("slow_async", json::Value::object(), [p](Reply r) { p->set_value(std::move(r)); });
        }
        for (int i = 0; i < 20; ++i)
            d.dispatch("ordered_sync", json::Value{{"n", i}}, [](Reply) {});
        // All four are inside at once, or the wait ends at its limit.
        EXPECT_TRUE(gate.wait_arrived(4));
        // Has to come before the waits on the futures, or the four handlers would stay at the gate
        // while this thread waits for them.
        gate.open();
        for (auto& f : pending) f.get();
    }
    // An ASSERT, because the loop below indexes twenty elements.
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
}

// With 16 fixed workers, 16 commands waiting on the network held up every later one.
TEST(Commands, WaitingAsyncCommandsHoldUpNoOther) {
    test::Gate gate;
    commands::Table t;
    t.add("hanging_async", Mode::Async, [&](const commands::Args&) -> commands::Answer {
        gate.pass();
        return json::Ordered("late");
    });
    t.add("quick_async", Mode::Async, [](const commands::Args&) -> commands::Answer { return json::Ordered(1); });
    t.add("quick_sync", Mode::Sync, [](const commands::Args&) -> commands::Answer { return json::Ordered(2); });
    commands::Dispatcher d{std::move(t)};
    std::vector<std::future<Reply>> held;
    for (int i = 0; i < 64; ++i) {
        auto p = std::make_shared<std::promise<Reply>>();
        held.push_back(p->get_future());
        d.dispatch("hanging_async", json::Value::object(), [p](Reply r) { p->set_value(std::move(r)); });
    }
    // The quick commands are sent once the 64 are known to be inside their handlers; sent earlier,
    // they might simply have run first and proved nothing.
    ASSERT_TRUE(gate.wait_arrived(64));
    for (const char* name : {"quick_async", "quick_sync"}) {
        SCOPED_TRACE(name);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(call(d, name, json::Value::object()).kind, Reply::Kind::Ok);
        // A command held behind the others would wait out the gate's 30 s; a busy machine
        // may take a moment.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    }
    gate.open();
    // The body is JSON text, so the string answer keeps its quotes.
    for (auto& f : held) EXPECT_EQ(f.get().body, "\"late\"");
}

TEST(DevBridge, AnswersUnknownCommandsWithTheShellText) {
    // Made before the bridge, so the process starts with the temporary home in place; destruction
    // runs the other way round and ends the bridge first.
    test::TempHome home;
    test::BridgeProcess bridge;
    const auto r = bridge.call("no_such_command");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "Command no_such_command not found");
    EXPECT_NE(r.content_type.find("text/plain"), std::string::npos);

    // A name with a blank or in other letters used to miss the route and get an empty 404.
    for (const char* name : {"submit ", "Submit", "diagnostics!", "a/b"}) {
        SCOPED_TRACE(name);
        // The name has to come back exactly as sent, so `a/b` must arrive as one name in spite of
        // its slash.
        const auto wrong = bridge.call(name);
        EXPECT_EQ(wrong.status, 400);
        EXPECT_EQ(wrong.body, std::string{"Command "} + name + " not found");
    }
}

TEST(DevBridge, RefusesOtherOrigins) {
    test::TempHome home;
    test::BridgeProcess bridge;
    // A client of its own, because the request needs an Origin header set by hand.
    httplib::Client client{"127.0.0.1", bridge.port()};
    auto res = client.Post("/ipc/diagnostics", httplib::Headers{{"Origin", "http://evil.example"}}, "{}",
                           "application/json");
    // The result is empty when no response came, and must not be dereferenced then.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
}
