/*
 * Pins the JSON layer that records are read and written with. Text comes in by parse, which
 * refuses repeated keys, by parse_free, which keeps the last one, or by Document, which remembers
 * repeats and lets an Object refuse them when that key is read. An Object then reads typed fields
 * and names the path of a bad one. On the way out, dump and the append functions are held against
 * nlohmann's own output. Failures to read are reported as ReadError with a text of limited length.
 */
#include "core/json.hpp"

#include "core/text.hpp"

#include <gtest/gtest.h>

#include <functional>

#include <limits>
#include <random>

using namespace quorin;

TEST(Json, StrictParseRefusesWhatRecordsMustNotHold) {
    // A repeated key is refused at depth too, but the same key in two separate objects of a list
    // is fine. Blanks around the value are accepted, while a second value, a trailing comma, a
    // comment, bad UTF-8 or an empty text is not.
    const struct {
        const char* input;
        bool accepted;
    } cases[] = {
        {R"({"a":1})", true},
        {R"(  {"a":1}  )", true},
        {R"({"a":1,"a":2})", false},
        {R"({"o":{"k":1,"k":1}})", false},
        {R"([{"k":1},{"k":2}])", true},
        {R"({"a":1} x)", false},
        {R"({"a":1}{})", false},
        {R"({"a":1,})", false},
        {"{\"a\":\"\xff\"}", false},
        {"", false},
        {"// c\n{}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        if (c.accepted)
            EXPECT_NO_THROW(json::parse(c.input));
        else
            EXPECT_THROW(json::parse(c.input), json::ReadError);
    }
}

// The reader took a NUL byte for the end of the text, so whatever followed the value
// after one was accepted unread.
TEST(Json, ReadsTheWholeTextPastANulByte) {
    using namespace std::string_literals;
    const struct { std::string input; const char* refusal; } cases[] = {
        {"{}\0{\"x\":1}"s, "parse error at line 1, column 3: syntax error while parsing value - unexpected NUL byte; "
                             "expected end of input"},
        {"{\"a\":1}\0"s, "parse error at line 1, column 8: syntax error while parsing value - unexpected NUL byte; "
                         "expected end of input"},
        {"[1]\n \0 "s, "parse error at line 2, column 2: syntax error while parsing value - unexpected NUL byte; "
                      "expected end of input"},
        {"{\"a\":1\0,\"b\":2}"s, "parse error at line 1, column 7: syntax error while parsing object - unexpected NUL "
                               "byte; expected '}'"},
        {"\0{}"s, "parse error at line 1, column 1: syntax error while parsing value - unexpected NUL byte; expected "
                 "'[', '{', or a literal"},
        {"{\"a\":\"x\0y\"}"s, "parse error at line 1, column 8: syntax error while parsing value - invalid string: "
                            "control character U+0000 (NUL) must be escaped to \\u0000; last read: '\"x<U+0000>'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        // All three ways of reading have to refuse with the same words, so each row is run through
        // each of them.
        for (const auto& read : std::vector<std::function<void()>>{[&] { json::parse(c.input); },
                                                                    [&] { json::parse_free(c.input); },
                                                                    [&] { json::Document{c.input}; }}) {
            try {
                read();
                ADD_FAILURE() << "read";
            } catch (const json::ReadError& e) {
                EXPECT_STREQ(e.what(), c.refusal);
            }
        }
    }
    // An escaped NUL is a character like any other.
    EXPECT_EQ(json::parse(R"({"a":"x\u0000y"})")["a"], "x\0y"s);
}

// A refusal quoted the token it stopped at whole: a 50 MB string came back in the error.
TEST(Json, RefusalsQuoteLittleOfWhatWasRead) {
    const std::string big(8u << 20, 'x');
    // A character takes at most four bytes in UTF-8, and the ellipsis after the cut takes three.
    const std::size_t longest = 4 * text::MESSAGE_CHARS + 3;
    // The long string meets three different refusals: it is never closed, it is a repeated key, or
    // it is fine and stray text follows it.
    for (const auto& input : {"\"" + big, "{\"" + big + "\":1,\"" + big + "\":2}", "[\"" + big + "\"] x"}) {
        try {
            json::parse(input);
            ADD_FAILURE() << "read";
        } catch (const json::ReadError& e) {
            EXPECT_LE(std::string_view{e.what()}.size(), longest);
        }
    }
    // A value named in a refusal keeps the refusal's own words after it.
    EXPECT_EQ(json::describe(json::Value(big)), "string \"" + std::string(text::QUOTE_CHARS - 1, 'x') + "\xe2\x80\xa6");
    // The limit sits in ReadError itself, so a message built by hand is cut as well.
    EXPECT_EQ(std::string{json::ReadError{big}.what()}, std::string(text::MESSAGE_CHARS, 'x') + "\xe2\x80\xa6");
}

// A body nested a hundred thousand levels deep used to crash the program when a record
// copied or wrote the value it had read.
TEST(Json, RefusesValuesNestedTooDeeply) {
    // Even levels are arrays and odd ones objects, so the limit has to count both kinds together.
    // The second loop runs backwards to close the innermost level first.
    const auto nested = [](std::size_t depth) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += i % 2 ? R"({"k":)" : "[";
        text += "0";
        for (std::size_t i = depth; i-- > 0;) text += i % 2 ? "}" : "]";
        return text;
    };
    const auto deepest = nested(json::MAX_DEPTH);
    EXPECT_NO_THROW(json::parse(deepest));
    // Copying and dumping walk down the full depth again, so a value at the limit has to survive
    // those as well as the parse.
    const json::Value copy = json::parse_free(deepest);
    EXPECT_EQ(json::dump(copy), deepest);
    // One level too many tests the exact limit; a hundred thousand tests that the reader gives up
    // early instead of following the nesting down.
    for (const std::size_t depth : {json::MAX_DEPTH + 1, std::size_t{100000}}) {
        SCOPED_TRACE(depth);
        const auto text = nested(depth);
        EXPECT_THROW(json::parse(text), json::ReadError);
        EXPECT_THROW(json::parse_free(text), json::ReadError);
        EXPECT_THROW(json::Document{text}, json::ReadError);
    }
}

TEST(Json, FreeValuesKeepTheLastOfARepeatedKey) {
    // The later b wins with 3. The dump starts with a because json::Value sorts its keys and does
    // not keep the order of the text.
    const auto v = json::parse_free(R"({"b":1,"a":2,"b":3})");
    EXPECT_EQ(v.at("b"), 3);
    EXPECT_EQ(json::dump(v), R"({"a":2,"b":3})");
}

TEST(Json, IntegerReadsRefuseOtherNumberKinds) {
    // The way a number is written decides, not its value: 5.0 and 1e2 are whole but count as
    // floating point. 18446744073709551615 is the largest unsigned 64-bit value, so u64 takes it
    // and i64 does not. One more no longer fits an integer, is read as floating point and is
    // refused by both.
    const struct {
        const char* document;
        bool u64_ok;
        bool i64_ok;
    } cases[] = {
        {R"({"n":5})", true, true},
        {R"({"n":0})", true, true},
        {R"({"n":5.0})", false, false},
        {R"({"n":1e2})", false, false},
        {R"({"n":-1})", false, true},
        {R"({"n":18446744073709551615})", true, false},
        {R"({"n":18446744073709551616})", false, false},
        {R"({"n":9223372036854775807})", true, true},
        {R"({"n":-9223372036854775809})", false, false},
        {R"({"n":"5"})", false, false},
        {R"({"n":null})", false, false},
        {R"({"n":true})", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        const auto v = json::parse(c.document);
        const json::Object o{v, "record"};
        if (c.u64_ok)
            EXPECT_NO_THROW(o.u64("n"));
        else
            EXPECT_THROW(o.u64("n"), json::ReadError);
        if (c.i64_ok)
            EXPECT_NO_THROW(o.i64("n"));
        else
            EXPECT_THROW(o.i64("n"), json::ReadError);
    }
}

TEST(Json, RequiredOptionalAndNull) {
    const auto v = json::parse(R"({"t":"x","n":null,"extra":{"deep":[1,2]}})");
    const json::Object o{v, "record"};
    EXPECT_EQ(o.text("t"), "x");
    EXPECT_THROW(o.text("n"), json::ReadError);
    EXPECT_THROW(o.text("missing"), json::ReadError);
    // The optional reads treat null and a missing key alike, but a value of the wrong kind still
    // throws, as opt_u64 does on a text.
    EXPECT_EQ(o.opt_text("n"), std::nullopt);
    EXPECT_EQ(o.opt_text("missing"), std::nullopt);
    EXPECT_EQ(o.opt_text("t"), "x");
    // contains asks whether the key is there, has whether it holds something other than null.
    EXPECT_TRUE(o.contains("n"));
    EXPECT_FALSE(o.has("n"));
    EXPECT_THROW(o.opt_u64("t"), json::ReadError);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // between the braces.
    EXPECT_THROW((json::Object{json::parse("[1]"), "record"}), json::ReadError);
}

TEST(Json, ErrorsNameTheField) {
    const auto v = json::parse(R"({"inner":{"count":"three"}})");
    try {
        // The path grows with each step: "answer" from the constructor, then "inner", then
        // "count".
        json::Object{v, "answer"}.object("inner").u64("count");
        FAIL();
    } catch (const json::ReadError& e) {
        EXPECT_NE(std::string{e.what()}.find("answer.inner.count"), std::string::npos) << e.what();
    }
}

TEST(Json, DumpReplacesInvalidUtf8) {
    // FF cannot occur in UTF-8. It becomes U+FFFD here, where nlohmann's default dump would throw.
    json::Value v = std::string{"a\xff"};
    EXPECT_EQ(json::dump(v), "\"a\xef\xbf\xbd\"");
}

// Answers are written by a writer of our own: its text must be nlohmann's compact dump,
// byte for byte, stored files and peers rely on it.
TEST(Json, DumpWritesNlohmannsCompactText) {
    // The reference output: -1 asks for compact text, false leaves characters beyond ASCII
    // unescaped, and replace swaps bad bytes for U+FFFD. It is generic because the sorted and the
    // ordered type each have an error handler type of their own.
    const auto nlohmann = [](const auto& v) { return v.dump(-1, ' ', false, std::decay_t<decltype(v)>::error_handler_t::replace); };
    std::string controls;
    for (int c = 0; c < 0x20; ++c) controls.push_back(static_cast<char>(c));
    // The bad byte strings fail in different ways: a sequence cut short (C3), an overlong form (C0
    // AF), a surrogate (ED A0 80) and a code point above U+10FFFF (F4 90 80 80). Among the
    // numbers, NaN has no JSON form and nlohmann writes it as null.
    const std::vector<json::Value> values{
        "", "plain", controls, "\"quoted\" \\ back\x7f", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
        "a\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "0123456\"89abcdef\n", std::string(100, '\\'),
        0, -1, 42u, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max(), 0.1, -0.0, 1e300,
        std::numeric_limits<double>::quiet_NaN(), true, false, nullptr, json::Value::array(), json::Value::object(),
        json::Value::parse(R"({"b":[1,{"c":null,"a":"x\ny"}],"a":{},"k\u0001":[[],[true]]})"),
        json::Value::binary({1, 2, 3}),
        {{"bad\xffkey", "v"}},
    };
    for (const auto& v : values) {
        SCOPED_TRACE(nlohmann(v));
        EXPECT_EQ(json::dump(v), nlohmann(v));
        const json::Ordered ordered = v;
        EXPECT_EQ(json::dump(ordered), nlohmann(ordered));
        // The pieces an answer written out directly is made of.
        std::string appended = "[";
        // The text already holds "[", so these checks also show that the functions add to it and
        // do not overwrite it.
        if (v.is_string()) json::append_string(appended, v.get_ref<const std::string&>());
        if (v.is_number_unsigned()) json::append_unsigned(appended, v.get<std::uint64_t>());
        if (v.is_string() || v.is_number_unsigned()) {
            EXPECT_EQ(appended, "[" + nlohmann(v));
        }
    }
    // z goes in before a, so a writer that sorted the keys of an ordered value would be caught
    // here.
    json::Ordered members;
    members["z"] = 1;
    members["a"] = {{"y", "2"}, {"b", 3}};
    EXPECT_EQ(json::dump(members), nlohmann(members));

    // Random strings mixing ASCII, what must be escaped, and bytes of UTF-8 and of none.
    std::mt19937 random{11};
    // Neighbouring pieces can join up: C3 followed by 80 is a valid character, while C3 followed
    // by a letter is not. The fixed seed gives the same strings on each run, so the index in a
    // failure can be found again.
    const std::string pieces[] = {"a", "bcdefgh", "\"", "\\", "\n", "\x01", "\x1f", "\xc3\xa9", "\xe2\x82\xac", "\xff", "\x80", "\xc3"};
    for (int i = 0; i < 2000; ++i) {
        std::string text;
        const auto n = random() % 40;
        for (std::size_t k = 0; k < n; ++k) text += pieces[random() % std::size(pieces)];
        const json::Value v = text;
        ASSERT_EQ(json::dump(v), nlohmann(v)) << i;
    }
}

TEST(Json, DocumentRefusesARepeatedRecordKeyOnly) {
    const json::Document doc{R"({"id":"a","free":{"k":1,"k":2},"skip":1,"skip":2,"id":"b","list":[{"n":1,"n":2}]})"};
    // Passing the document along is what lets the object know of repeats; the parsed value alone
    // holds just the last one.
    const json::Object o{doc.root(), "record", doc};
    EXPECT_THROW(o.text("id"), json::ReadError);
    EXPECT_THROW(o.opt_text("id"), json::ReadError);
    // any() hands over a free value without refusing the repeat inside it, so k keeps its last
    // value. The repeated skip does no harm either, since it is not read.
    EXPECT_EQ(json::dump(o.any("free")), R"({"k":2})");
    const auto& element = o.array("list").at(0);
    // nested() carries the document on to a list element, so its repeated n is refused.
    EXPECT_THROW(o.nested(element, "element").u64("n"), json::ReadError);
    EXPECT_EQ(json::Object(element, "element").u64("n"), 2u);  // read apart from the document
    EXPECT_THROW(json::Document{R"({"a":1} x)"}, json::ReadError);

    json::Document moved = json::Document{R"({"a":{"b":1,"b":2}})"};
    const json::Object outer{moved.root(), "record", moved};
    EXPECT_THROW(outer.object("a").u64("b"), json::ReadError);
}

// A record read after a discarded repeated value used to be refused for a key that the
// discarded value had repeated, when its object took the freed object's place.
TEST(Json, DocumentForgetsTheRepeatsOfADiscardedValue) {
    // The first x, with its two id keys, gives way to the second x, so no repeated id is left in
    // the value. The id in session occurs once and has to be readable. The second text hides the
    // repeat deeper, inside a list.
    for (const char* text : {R"({"x":{"id":1,"id":2},"x":0,"session":{"id":"s"}})",
                             R"({"x":[{"a":{"id":1,"id":2}}],"x":null,"session":{"id":"s"}})"}) {
        SCOPED_TRACE(text);
        const json::Document doc{text};
        const json::Object o{doc.root(), "record", doc};
        EXPECT_EQ(o.object("session").text("id"), "s");
    }
}
