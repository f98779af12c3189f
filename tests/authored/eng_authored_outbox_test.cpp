// The outbox file: its reading rules, its writers that keep each other's members, and a
// damaged file kept aside before a save replaces it.
#include "authored/eng_authored.hpp"

#include "core/error.hpp"
#include "eng/eng.hpp"
#include "support/eng_home.hpp"
#include "support/errors.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>

using namespace quorin;
using test::error_of;
namespace stdfs = std::filesystem;

namespace {

// Drives the outbox file of one attempt, which load_outbox reads and update_outbox and
// eng_authored_save_handoff change. The fixture holds a test home and the path of outbox.json. The
// tests put raw text at that path, then compare what a load makes of it or what a save leaves on
// disk. A missing file, or JSON that breaks the reading rules, reads as the default outbox, and a
// save over damaged text first moves that text to a neighbouring file.
constexpr const char* ID = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* DEFAULT = R"({"handoff":{},"aiUse":"","handoffSavedAt":null,"accepted":null,"conflict":null})";
// A member without outer braces, so that it can be set into a larger object with fmt::format.
constexpr const char* ACCEPTED = R"("accepted": {"revision": 4, "filesSha256": "s", "localFingerprint": "f", "acceptedAt": "t"})";

class Outbox : public ::testing::Test {
protected:
    // Goes past the outbox functions, so a test can store text that they would not write
    // themselves.
    void write(const std::string& text) const { sys::fs::write_durable(path, text, sys::fs::Flush::No); }
    // Comparing the dumped JSON covers all five members and their order at once.
    std::string read() const { return json::dump(eng_authored::to_json(eng_authored::load_outbox(ID))); }

    // Declared before path, because members are initialised in this order and the test home has to
    // be in place when state_file works out the path.
    test::EngHome home;
    stdfs::path path = eng::state_file(ID, "outbox.json");
};

}  // namespace

TEST_F(Outbox, ReadsWhatItCanAndTheDefaultForTheRest) {
    // A file is taken or refused as a whole. Absent members get their defaults and unknown ones
    // are ignored, but one bad member discards the good ones too: "kept?" is lost because accepted
    // lacks its localFingerprint.
    const struct { const char* name; std::string file; std::string read; } cases[] = {
        {"only aiUse", R"({"aiUse": "none"})",
         R"({"handoff":{},"aiUse":"none","handoffSavedAt":null,"accepted":null,"conflict":null})"},
        {"accepted without filesSha256, an unknown member",
         R"({"handoff": {"b": "2", "a": "1"}, "accepted": {"revision": 4, "localFingerprint": "f", "acceptedAt": "t"}, "x": 1})",
         R"({"handoff":{"a":"1","b":"2"},"aiUse":"","handoffSavedAt":null,)"
         R"("accepted":{"revision":4,"filesSha256":null,"localFingerprint":"f","acceptedAt":"t"},"conflict":null})"},
        {"a conflict", R"({"conflict": {"serverRevision": 9, "detectedAt": "t"}, "handoffSavedAt": null})",
         R"({"handoff":{},"aiUse":"","handoffSavedAt":null,"accepted":null,"conflict":{"serverRevision":9,"detectedAt":"t"}})"},
        {"accepted without localFingerprint",
         R"({"aiUse": "kept?", "accepted": {"revision": 4, "acceptedAt": "t"}})", DEFAULT},
        {"a repeated member", std::string{R"({"aiUse": "a", "aiUse": "b"})"}, DEFAULT},
        {"a repeated member inside accepted",
         R"({"accepted": {"revision": 4, "revision": 5, "localFingerprint": "f", "acceptedAt": "t"}})", DEFAULT},
        {"a negative revision", R"({"conflict": {"serverRevision": -1, "detectedAt": "t"}})", DEFAULT},
        {"handoff null", R"({"handoff": null})", DEFAULT},
        {"an answer not text", R"({"handoff": {"a": 1}})", DEFAULT},
        {"text after the object", std::string{"{}\n\n"}, DEFAULT},
        {"more after the object", std::string{"{} {}"}, DEFAULT},
        {"not JSON", "{", DEFAULT},
    };
    // No file exists at this point, and that reads as the default without an error.
    EXPECT_EQ(read(), DEFAULT);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.file);
        EXPECT_EQ(read(), c.read);
        // Reading never writes.
        EXPECT_EQ(sys::fs::read_file(path), c.file);
    }
    // The byte 0xff cannot occur in UTF-8. This surfaces as a read error and does not fall back to
    // the default.
    write("{\"aiUse\": \"\xff\"}");
    EXPECT_EQ(error_of([this] { read(); }), "io error: stream did not contain valid UTF-8");
}

TEST_F(Outbox, WritesEveryMemberInOrder) {
    // The callback changes one member of the loaded outbox, yet the file gets all five, indented
    // by two spaces and with no newline at the end.
    eng_authored::update_outbox(ID, [](eng_authored::AuthoredOutbox& o) { o.ai_use = "none"; });
    EXPECT_EQ(sys::fs::read_file(path), "{\n  \"handoff\": {},\n  \"aiUse\": \"none\",\n  \"handoffSavedAt\": null,\n"
                                        "  \"accepted\": null,\n  \"conflict\": null\n}");
    // The id is in upper case with spaces around it and still leads to the same outbox.
    EXPECT_EQ(json::dump(eng_authored::to_json(eng_authored::eng_authored_outbox(" 0F8FAD5B-D9CB-469F-A165-70867728950E "))),
              R"({"handoff":{},"aiUse":"none","handoffSavedAt":null,"accepted":null,"conflict":null})");
}

// A damaged outbox used to be replaced by the next save, its answers lost for good.
TEST_F(Outbox, SetsADamagedOutboxAsideBeforeASaveReplacesIt) {
    // The closing brace is missing, so the text does not parse.
    write("{\"aiUse\": \"first\"");
    eng_authored::update_outbox(ID, [](eng_authored::AuthoredOutbox& o) { o.ai_use = "new"; });
    EXPECT_EQ(sys::fs::read_file(path.string() + ".damaged"), "{\"aiUse\": \"first\"");
    write("second damage");
    // A callback that changes nothing still causes a write, so this damage is set aside too. The
    // name .damaged is taken, so the copy goes to .damaged.2 and the first one stays as it was.
    eng_authored::update_outbox(ID, [](eng_authored::AuthoredOutbox&) {});
    EXPECT_EQ(sys::fs::read_file(path.string() + ".damaged"), "{\"aiUse\": \"first\"");
    EXPECT_EQ(sys::fs::read_file(path.string() + ".damaged.2"), "second damage");
    EXPECT_EQ(read(), DEFAULT);
}

TEST_F(Outbox, TheHandoffSaveKeepsWhatTheSyncWrote) {
    // Doubled braces are literal braces to fmt; the single pair in the middle takes ACCEPTED.
    write(fmt::format(R"({{"handoff": {{"old": "gone"}}, {}, "conflict": {{"serverRevision": 9, "detectedAt": "t"}}}})",
                      ACCEPTED));
    const auto first = eng_authored::eng_authored_save_handoff(ID, {{"a", "1"}, {"", ""}}, "");
    // At 8,000 characters this answer is just short enough; 8,001 is refused below. The save
    // replaces the whole map, so neither "old" nor "a" remains afterwards.
    const auto second = eng_authored::eng_authored_save_handoff(ID, {{"b", std::string(8'000, 'x')}}, "some");
    const auto outbox = eng_authored::load_outbox(ID);
    EXPECT_EQ(outbox.handoff, (std::map<std::string, std::string>{{"b", std::string(8'000, 'x')}}));
    EXPECT_EQ(outbox.ai_use, "some");
    EXPECT_EQ(outbox.handoff_saved_at, second);
    // Equal times are allowed, since two saves can fall on the same time stamp.
    EXPECT_LE(first, second);
    EXPECT_EQ(outbox.accepted->revision, 4u);
    EXPECT_EQ(outbox.conflict->server_revision, 9u);

    // Taken so that the two refused saves can be shown to leave the file exactly as it was.
    const auto before = sys::fs::read_file(path);
    EXPECT_EQ(error_of([] { eng_authored::eng_authored_save_handoff(ID, {{"b", std::string(8'001, 'x')}}, ""); }),
              "execution error: the handoff answers are longer than the task allows");
    EXPECT_EQ(error_of([] { eng_authored::eng_authored_save_handoff("nope", {}, ""); }), "file not found: engineering task");
    EXPECT_EQ(sys::fs::read_file(path), before);
}
