#include "service/platform_records.hpp"

#include "core/error.hpp"
#include "fake_platform/fixtures_sim.hpp"

#include <gtest/gtest.h>

using namespace quorin;

namespace {

// The demo session as the platform sends it, compact.
std::string session_text() { return fake::sim_fixtures::full_session("sess-1", 7).dump(); }

// `text` with its one occurrence of `from` replaced by `to`.
std::string edited(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos || text.find(from, at + 1) != std::string::npos)
        throw std::logic_error{"fixture edit must match once: " + from};
    return text.replace(at, from.size(), to);
}

}  // namespace

TEST(FullSession, ReadsTheDemoSession) {
    const auto s = platform::FullSession::parse(session_text());
    EXPECT_EQ(s.session.id, "sess-1");
    EXPECT_EQ(s.session.status, "invited");
    EXPECT_EQ(s.session.duration_minutes, 90u);
    EXPECT_EQ(s.session.started_at, std::nullopt);
    EXPECT_EQ(s.content.at("title"), "Checkout latency regression");
    EXPECT_EQ(s.gate.consent_policy_version, "2024-05");
    EXPECT_TRUE(s.gate.desktop_required);
    EXPECT_TRUE(s.gate.preflight_limitations.empty());
    EXPECT_EQ(s.state.revision, 7u);
    EXPECT_EQ(s.state.notes, "");
    EXPECT_EQ(s.state.current_task_id, std::nullopt);
    ASSERT_EQ(s.messages.size(), 1u);
    EXPECT_EQ(s.messages[0].stakeholder_id, "sh-maya");
    ASSERT_TRUE(s.file_package);
    EXPECT_EQ(s.file_package->scenario_id, "checkout-latency");
    EXPECT_EQ(s.file_package->execution, "local");
    EXPECT_EQ(s.file_package->test_command.front(), "python3");
    EXPECT_EQ(s.file_package->files.size(), 3u);
    EXPECT_EQ(s.file_package->manifest.size(), 3u);
}

TEST(FullSession, AcceptsAndRefusesVariations) {
    const struct {
        const char* from;
        const char* to;
        bool accepted;
    } cases[] = {
        // file package: optional, but a present one is read whole
        {R"("file_package":{)", R"("filePackage":{)", true},
        {R"(,"file_package":{)", R"(,"file_package":null,"x":{)", true},
        {R"("testCommand":["python3","-m","unittest","discover","-s","tests"],)", "", true},
        {R"("testCommand":["python3","-m","unittest","discover","-s","tests"])", R"("testCommand":null)", false},
        {R"("execution":"local",)", "", true},
        {R"("execution":"local")", R"("execution":null)", true},
        {R"("label":"Checkout service",)", "", false},
        {R"("files":{"README.md")", R"("files":{"n":1,"README.md")", false},
        {R"("files":{"README.md")", R"("files":{"README.md":"first","README.md")", true},
        {R"("scenarioId":"checkout-latency",)", R"("scenarioId":"checkout-latency","scenarioId":"checkout-latency",)", false},
        // free values take any shape, but must be there
        {R"("workbench":{"layout":"split","panels":["brief","editor","chat"]})", R"("workbench":null)", true},
        {R"("workbench":{"layout":"split","panels":["brief","editor","chat"]},)", "", false},
        {R"("deliverable":{})", R"("deliverable":"text")", true},
        {R"("deliverable":{})", R"("deliverable":[1,{"a":1,"a":2}])", true},
        {R"("workspace":{"files":{}})", R"("workspace":3)", true},
        // gate
        {R"(,"desktopRequired":true)", "", false},
        {R"("preflightOk":false)", R"("preflightOk":null)", false},
        {R"("preflightLimitations":[])", R"("preflightLimitations":["no webcam"])", true},
        {R"("preflightLimitations":[])", R"("preflightLimitations":[1])", false},
        // integers
        {R"("durationMinutes":90)", R"("durationMinutes":0)", true},
        {R"("durationMinutes":90)", R"("durationMinutes":4294967295)", true},
        {R"("durationMinutes":90)", R"("durationMinutes":4294967296)", false},
        {R"("durationMinutes":90)", R"("durationMinutes":-1)", false},
        {R"("durationMinutes":90)", R"("durationMinutes":30.5)", false},
        {R"("durationMinutes":90)", R"("durationMinutes":5.0)", false},
        {R"("durationMinutes":90)", R"("durationMinutes":3e1)", false},
        {R"("durationMinutes":90)", R"("durationMinutes":"30")", false},
        {R"("revision":7)", R"("revision":0)", true},
        {R"("revision":7)", R"("revision":18446744073709551615)", true},
        {R"("revision":7)", R"("revision":18446744073709551616)", false},
        {R"("revision":7)", R"("revision":-1)", false},
        {R"("revision":7)", R"("revision":1.5)", false},
        // optional and required texts
        {R"("startedAt":null,)", "", true},
        {R"("startedAt":null,)", R"("startedAt":"2024-06-03T09:00:00+00:00",)", true},
        {R"("startedAt":null,)", R"("startedAt":null,"startedAt":null,)", false},
        {R"("startedAt":null,)", R"("startedAt":5,)", false},
        {R"("notes":"")", R"("notes":null)", false},
        {R"("currentTaskId":null)", R"("currentTaskId":"task-1")", true},
        {R"("status":"invited")", R"("status":null)", false},
        {R"("status":"invited")", R"("status":"")", true},
        // messages
        {R"("messages":[{)", R"("messages":[],"old":[{)", true},
        {R"("messages":[{)", R"("messages":null,"old":[{)", false},
        {R"("stakeholderId":"sh-maya",)", "", true},
        {R"("sender":"stakeholder",)", "", false},
        // keys
        {R"({"session":{)", R"({"Session":{)", false},
        {R"({"session":{)", R"({"unknown":{"deep":[{"x":null}],"deep":1},"session":{)", true},
        {R"({"session":{)", R"({"content":null,"session":{)", false},
        {R"("completedTaskIds":[])", R"("completedTaskIds":[],"extra":{"k":[1,2]})", true},
    };
    const auto base = session_text();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string{c.from} + " -> " + c.to);
        const auto body = edited(base, c.from, c.to);
        if (c.accepted)
            EXPECT_NO_THROW(platform::FullSession::parse(body));
        else
            EXPECT_THROW(platform::FullSession::parse(body), json::ReadError);
    }
}

TEST(FullSession, RefusesAnythingButOneObject) {
    const auto base = session_text();
    for (const std::string& body : {base + " x", base + "{}", std::string{""}, std::string{"null"}, std::string{"[]"},
                                   std::string{"\"s\""}, std::string{"7"}, std::string{"{}"}}) {
        SCOPED_TRACE(body.substr(0, 40));
        EXPECT_THROW(platform::FullSession::parse(body), json::ReadError);
    }
    EXPECT_NO_THROW(platform::FullSession::parse(" \t\r\n" + base + " \n"));
}

TEST(FullSession, KeepsFreeValuesAndMapsWhole) {
    auto text = edited(session_text(), R"("deliverable":{})", R"("deliverable":{"b":1,"a":{"k":1,"k":2}})");
    text = edited(text, R"("files":{"README.md")", R"("files":{"README.md":"first","README.md")");
    const auto s = platform::FullSession::parse(text);
    EXPECT_EQ(json::dump(s.state.deliverable), R"({"a":{"k":2},"b":1})");
    EXPECT_EQ(s.file_package->files.at("README.md").rfind("# Checkout service", 0), 0u);

    const auto empty_package = edited(session_text(), R"("file_package":{)", R"("file_package":{},"x":{)");
    EXPECT_THROW(platform::FullSession::parse(empty_package), json::ReadError);
    const auto absent_package = platform::FullSession::parse(edited(session_text(), R"(,"file_package":{)", R"(,"x":{)"));
    EXPECT_FALSE(absent_package.file_package);
}

TEST(LocalNames, SessionIdsAndPaths) {
    const struct {
        const char* id;
        bool safe;
    } ids[] = {
        {"sess-1", true}, {"A_b-9", true}, {"", false}, {".", false}, {"..", false}, {"a/b", false},
        {"a\\b", false},  {"a b", false},  {"~x", false}, {"é", false},
    };
    for (const auto& c : ids) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(platform::is_safe_session_id(c.id), c.safe);
    }
    EXPECT_TRUE(platform::is_safe_session_id(std::string(128, 'a')));
    EXPECT_FALSE(platform::is_safe_session_id(std::string(129, 'a')));

    const struct {
        const char* path;
        bool safe;
    } paths[] = {
        {"src/main.py", true}, {"README.md", true}, {"../x", false}, {"a/../b", false}, {"/etc/passwd", false},
        {"~/x", false},        {"a\\b", false},     {"a//b", false}, {"", false},       {"./a", false},
    };
    for (const auto& c : paths) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::is_safe_relative_path(c.path), c.safe);
    }
    EXPECT_FALSE(platform::is_safe_relative_path(std::string_view{"a\0b", 3}));
}

TEST(LocalNames, CheckRefusesASessionThatWouldWriteOutside) {
    const struct {
        const char* from;
        const char* to;
        bool accepted;
    } cases[] = {
        {R"("id":"sess-1")", R"("id":"sess-1")", true},
        {R"("id":"sess-1")", R"("id":"../sess")", false},
        {R"("files":{"README.md")", R"("files":{"../escape.py":"x","README.md")", false},
        {R"("manifest":{)", R"("manifest":{"/abs":"00",)", false},
        {R"("workspace":{"files":{}})", R"("workspace":{"files":{"~/x":"y"}})", false},
        // only string members become files
        {R"("workspace":{"files":{}})", R"("workspace":{"files":{"../x":5}})", true},
        {R"("workspace":{"files":{}})", R"("workspace":{"files":{"notes/a.md":"y"}})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        const auto s = platform::FullSession::parse(edited(session_text(), c.from, c.to));
        if (c.accepted) {
            EXPECT_NO_THROW(platform::check_local_names(s));
        } else {
            try {
                platform::check_local_names(s);
                ADD_FAILURE() << "accepted";
            } catch (const error::AppError& e) {
                EXPECT_EQ(e.kind(), error::Kind::PathEscape);
            }
        }
    }
}

TEST(FullSession, DescriptionNamesTheRecord) {
    try {
        platform::FullSession::parse(edited(session_text(), R"(,"desktopRequired":true)", ""));
        FAIL();
    } catch (const json::ReadError& e) {
        EXPECT_NE(std::string{e.what()}.find("desktopRequired` in struct SessionGate"), std::string::npos) << e.what();
    }
}
