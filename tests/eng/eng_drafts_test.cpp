#include "eng/eng_drafts.hpp"

#include "core/error.hpp"
#include "eng/eng.hpp"
#include "support/eng_home.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace quorin;
namespace stdfs = std::filesystem;
using error::AppError;
using error::Kind;

namespace {

constexpr const char* ID = "0a1b2c3d-8b86-d011-b42d-00c04fc964ff";

struct DraftsHome : test::EngHome {
    stdfs::path journal() const { return eng::state_file(ID, "drafts.json"); }
    void write_journal(const std::string& text) const {
        stdfs::create_directories(journal().parent_path());
        std::ofstream{journal(), std::ios::binary} << text;
    }
};

std::string journal_text(const std::string& id = ID) {
    return json::dump(eng_drafts::to_json(eng_drafts::eng_drafts_local(id)));
}

std::string draft_error(const std::string& field, const std::string& body) {
    try {
        eng_drafts::eng_draft_store(ID, field, body, 0, false);
    } catch (const AppError& e) {
        return e.to_string();
    }
    return "stored";
}

std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(EngDrafts, StoresEachFieldInTheJournal) {
    DraftsHome h;
    EXPECT_EQ(journal_text(), R"({"fields":{}})");
    const auto stored = eng_drafts::eng_draft_store(ID, "risks", "", 3, true);
    EXPECT_EQ(stored.body, "");
    EXPECT_TRUE(stored.accepted);
    eng_drafts::eng_draft_store("  0A1B2C3D-8B86-D011-B42D-00C04FC964FF", "ai_use", "none", 0, false);
    const auto journal = eng_drafts::eng_drafts_local(ID);
    ASSERT_EQ(journal.fields.size(), 2u);
    EXPECT_EQ(journal.fields.at("ai_use").body, "none");
    EXPECT_EQ(journal.fields.at("risks").base_revision, 3u);

    const auto text = sys::fs::read_file(h.journal());
    EXPECT_EQ(text.back(), '}');
    EXPECT_EQ(text.substr(0, 44), "{\n  \"fields\": {\n    \"ai_use\": {\n      \"body\"");
    EXPECT_NE(text.find("\"baseRevision\": 0,\n      \"savedAt\": \""), std::string::npos);
}

TEST(EngDrafts, ChecksFieldsAndLengths) {
    DraftsHome h;
    const struct { std::string field; std::string body; std::string error; } cases[] = {
        {"what_changed", repeat("\xc3\xa9", 8'000), "stored"},
        {"next_steps", repeat("a", 8'001), "execution error: keep each answer under 8,000 characters"},
        {"Risks", "x", "execution error: unknown draft field"},
        {"risks ", "x", "execution error: unknown draft field"},
        {"answers", repeat("a", 9'000), "execution error: unknown draft field"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(draft_error(c.field, c.body), c.error);
    }
    try {
        eng_drafts::eng_draft_store("nope", "risks", "x", 0, false);
        FAIL();
    } catch (const AppError& e) {
        EXPECT_EQ(e.kind(), Kind::NotFound);
    }
}

TEST(EngDrafts, MarksAnEntryAcceptedOnlyWhenItsBodyWasSaved) {
    DraftsHome h;
    eng_drafts::eng_draft_store(ID, "risks", "typed on", 1, false);
    eng_drafts::mark_accepted(ID, "risks", "what was sent", 5);
    auto entry = eng_drafts::eng_drafts_local(ID).fields.at("risks");
    EXPECT_EQ(entry.base_revision, 5u);
    EXPECT_FALSE(entry.accepted);
    EXPECT_EQ(entry.body, "typed on");

    eng_drafts::mark_accepted(ID, "risks", "typed on", 6);
    entry = eng_drafts::eng_drafts_local(ID).fields.at("risks");
    EXPECT_EQ(entry.base_revision, 6u);
    EXPECT_TRUE(entry.accepted);

    // An accepted save never creates an entry.
    eng_drafts::mark_accepted(ID, "testing", "x", 2);
    EXPECT_EQ(eng_drafts::eng_drafts_local(ID).fields.count("testing"), 0u);
}

TEST(EngDrafts, ReadsJournalsByTheirRules) {
    const struct { const char* label; const char* text; const char* read; } cases[] = {
        {"no accepted", R"({"fields":{"risks":{"body":"b","baseRevision":2,"savedAt":"t"}}})",
         R"({"fields":{"risks":{"body":"b","baseRevision":2,"savedAt":"t","accepted":false}}})"},
        {"later entry wins",
         R"({"fields":{"risks":{"body":"a","baseRevision":1,"savedAt":"t"},"risks":{"body":"b","baseRevision":2,"savedAt":"t"}}})",
         R"({"fields":{"risks":{"body":"b","baseRevision":2,"savedAt":"t","accepted":false}}})"},
        {"any key", R"({"fields":{"old_field":{"body":"b","baseRevision":2,"savedAt":"t","accepted":true}},"v":2})",
         R"({"fields":{"old_field":{"body":"b","baseRevision":2,"savedAt":"t","accepted":true}}})"},
        {"no fields", R"({})", R"({"fields":{}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DraftsHome h;
        h.write_journal(c.text);
        EXPECT_EQ(journal_text(), c.read);
    }
}

TEST(EngDrafts, MovesAnUnreadableJournalAsideBeforeWritingANewOne) {
    // An unreadable journal used to be overwritten by the next store, losing what it held.
    const char* damaged[] = {
        R"({"fields":{"risks":{"body":"b","baseRevision":2}}})",
        R"({"fields":{},"fields":{}})",
        R"({"fields":{"risks":{"body":"b","baseRevision":-2,"savedAt":"t"}}})",
        R"({"fields":{"risks":{"body":"b","baseRevision":1,"savedAt":"t"}}} trailing)",
        R"({"fields":)",
    };
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        DraftsHome h;
        // The roots stay those of the first case: start each case from an empty state folder.
        stdfs::remove_all(h.journal().parent_path());
        h.write_journal(text);
        eng_drafts::eng_draft_store(ID, "testing", "new", 0, false);
        auto aside = h.journal();
        aside += ".damaged";
        EXPECT_EQ(sys::fs::read_file(aside), text);
        const auto journal = eng_drafts::eng_drafts_local(ID);
        ASSERT_EQ(journal.fields.size(), 1u);
        EXPECT_EQ(journal.fields.at("testing").body, "new");
    }
}

TEST(EngDrafts, KeepsEveryJournalItMovedAside) {
    // A journal damaged a second time was moved over the first one set aside, losing it.
    DraftsHome h;
    auto aside = h.journal();
    aside += ".damaged";
    h.write_journal("first damage");
    eng_drafts::eng_draft_store(ID, "risks", "after the first", 0, false);
    h.write_journal("second damage");
    eng_drafts::eng_draft_store(ID, "risks", "after the second", 0, false);
    EXPECT_EQ(sys::fs::read_file(aside), "first damage");
    auto second = aside;
    second += ".2";
    EXPECT_EQ(sys::fs::read_file(second), "second damage");
    EXPECT_EQ(eng_drafts::eng_drafts_local(ID).fields.at("risks").body, "after the second");
}

TEST(EngDrafts, FailsOnAJournalItCannotRead) {
    DraftsHome h;
    h.write_journal("{\"fields\":{\"risks\":{\"body\":\"\xff\"}}}");
    EXPECT_THROW(eng_drafts::eng_drafts_local(ID), AppError);
    EXPECT_THROW(eng_drafts::eng_draft_store(ID, "risks", "x", 0, false), AppError);
    EXPECT_EQ(sys::fs::read_file(h.journal()), "{\"fields\":{\"risks\":{\"body\":\"\xff\"}}}");
}
