/*
 * Drives the asset lookup, the page policy and the Brotli stream reader, first over small tables
 * made in the test and then over the tables compiled into the build. A request path is resolved to
 * an entry, its bytes are decompressed, and pages also get a policy extended with hashes and
 * nonces. Most tests go through serve, which gives the bytes whole; the stream tests read an entry
 * piece by piece and compare the joined pieces with the original text. Damage is made by editing a
 * table's blob or entries in place before reading, and must show as std::runtime_error.
 */
#include "core/assets.hpp"

#include "core/app_context.hpp"
#include "support/asset_table.hpp"

#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <regex>
#include <sstream>

using namespace quorin;

namespace {

const std::string INDEX = "<!doctype html><html lang=\"en\"><head><title>Quorin</title></head><body><div id=\"root\"></div></body></html>";
const std::string PNG = std::string{"\x89PNG\r\n\x1a\n", 8} + "rest of the image";
// The length is given because the text starts with a zero byte: built from the bare literal, the
// string would end there and be empty.
const std::string TTF = std::string{"\x00\x01\x00\x00\x00", 5} + "font tables";
const std::string HASH_A = "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='";
const std::string HASH_B = "'sha256-BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB='";

test::AssetTable sample() {
    // The second list holds the script hashes, which the tests expect in a page's script-src in
    // this order.
    return test::AssetTable{{{"/index.html", INDEX},
                             {"/assets/index-abc.js", "console.log(1)"},
                             {"/assets/index-def.css", "body{}"},
                             {"/assets/quorin-mark.png", PNG},
                             {"/assets/codicon.ttf", TTF},
                             {"/assets/icon.svg", "<svg/>"},
                             {"/assets/data.json", "{}"},
                             {"/settings.html", "<p>settings</p>"},
                             {"/help/index.html", "<p>help</p>"},
                             {"/assets/caf\xC3\xA9.txt", "accent"}},
                            {HASH_A, HASH_B}};
}

// Returns the words after the directive's name, or an empty list when the policy lacks it. In
// "default-src 'self'; img-src data:" the first part ends at 18, the next starts at 20, and asking
// for img-src gives "data:".
std::vector<std::string> sources_of(const std::string& policy, const std::string& directive) {
    for (std::size_t start = 0; start <= policy.size();) {
        auto end = policy.find("; ", start);
        // The last directive has no separator after it. Taking the policy's size as its end puts
        // the next start past the size, which ends the loop.
        if (end == std::string::npos) end = policy.size();
        std::istringstream words{policy.substr(start, end - start)};
        std::string name;
        words >> name;
        if (name == directive) {
            std::vector<std::string> out;
            for (std::string w; words >> w;) out.push_back(w);
            return out;
        }
        start = end + 2;
    }
    return {};
}

// Text that compresses well, then bytes that do not: several pieces of the decoder's
// work, and more than one buffer of the web view's reads.
std::string large_file() {
    std::string out;
    for (int i = 0; out.size() < 300'000; ++i) out += "export const value" + std::to_string(i) + " = " + std::to_string(i * 7) + ";\n";
    // The fixed seed gives the same bytes on each run, so a failure can be repeated. With the text
    // before it the file is just over 500,000 bytes.
    std::mt19937 random{7};
    for (int i = 0; i < 200'000; ++i) out.push_back(static_cast<char>(random()));
    return out;
}

// The whole file read in pieces of `piece` bytes; none when a read threw.
std::optional<std::string> drain(assets::Stream& stream, std::size_t piece) {
    std::string out;
    std::vector<char> buffer(piece);
    try {
        while (const auto got = stream.read(buffer.data(), buffer.size())) out.append(buffer.data(), got);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    return out;
}

}  // namespace

TEST(Assets, RootServesTheIndexPageWithItsPolicy) {
    const auto t = sample();
    const auto served = assets::serve(t.table(), "/", app_context::production_policy());
    ASSERT_TRUE(served);
    EXPECT_EQ(served->bytes, INDEX);
    EXPECT_EQ(served->content_type, "text/html");
    ASSERT_TRUE(served->policy);
    // The table's hashes follow the 'self' that the policy already had. style-src and object-src
    // get nothing from this table, so they stay as written.
    EXPECT_EQ(sources_of(*served->policy, "script-src"), (std::vector<std::string>{"'self'", HASH_A, HASH_B}));
    EXPECT_EQ(sources_of(*served->policy, "style-src"), (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
    EXPECT_EQ(sources_of(*served->policy, "object-src"), (std::vector<std::string>{"'none'"}));
}

TEST(Assets, FallsBackInOrder) {
    const auto t = sample();
    // A path may match a file by its own name, with .html added, or as a directory holding
    // index.html; when none fits, the root page is served. Percent escapes are decoded before the
    // lookup: %2D becomes a hyphen and %C3%A9 the two UTF-8 bytes in the stored name. The broken
    // escape %zz is no error and ends at the root page too.
    const struct { const char* request; const char* served; } cases[] = {
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/settings", "/settings.html"},
        {"/settings/", "/settings.html"},
        {"/help", "/help/index.html"},
        {"/workrooms/open", "/index.html"},
        {"/assets/missing.js", "/index.html"},
        {"/assets/caf%C3%A9.txt", "/assets/caf\xC3\xA9.txt"},
        {"/assets/index%2Dabc.js", "/assets/index-abc.js"},
        {"/assets/%zz", "/index.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const auto served = assets::serve(t.table(), c.request, app_context::production_policy());
        ASSERT_TRUE(served);
        EXPECT_EQ(served->path, c.served);
    }
}

TEST(Assets, EveryPageCarriesThePolicyAndNothingElseDoes) {
    const auto t = sample();
    // The file that is served decides the policy and the type, not the path asked for:
    // /screen/that/is/no/file falls back to the index page and so carries a policy, although its
    // name has no .html.
    const struct { const char* request; const char* type; bool policy; } cases[] = {
        {"/", "text/html", true},
        {"/screen/that/is/no/file", "text/html", true},
        {"/settings", "text/html", true},
        {"/assets/index-abc.js", "text/javascript", false},
        {"/assets/index-def.css", "text/css", false},
        {"/assets/quorin-mark.png", "image/png", false},
        {"/assets/codicon.ttf", "application/font-sfnt", false},
        {"/assets/icon.svg", "image/svg+xml", false},
        {"/assets/data.json", "application/json", false},
        {"/assets/caf%C3%A9.txt", "text/plain", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const auto served = assets::serve(t.table(), c.request, app_context::production_policy());
        ASSERT_TRUE(served);
        EXPECT_EQ(served->content_type, c.type);
        EXPECT_EQ(served->policy.has_value(), c.policy);
    }
}

TEST(Assets, NothingToServeWithoutAnIndexPage) {
    const test::AssetTable t{{{"/assets/a.js", "1"}}};
    // The fallback has nothing to end on here, so the result is empty rather than an exception. A
    // file asked for by its own name does not depend on the index page.
    EXPECT_FALSE(assets::serve(t.table(), "/", app_context::production_policy()));
    EXPECT_TRUE(assets::serve(t.table(), "/assets/a.js", app_context::production_policy()));
    // A table without entries has no slots, and the lookup must cope with that as well.
    const test::AssetTable empty{{}};
    EXPECT_FALSE(assets::serve(empty.table(), "/", app_context::production_policy()));
}

TEST(Assets, NoncesAreFreshPerPlaceholderAndListedInOrder) {
    const test::AssetTable t{{{"/index.html", "<script nonce=\"__QUORIN_SCRIPT_NONCE__\"></script>"
                                              "<script nonce=\"__QUORIN_SCRIPT_NONCE__\"></script>"
                                              "<style nonce=\"__QUORIN_STYLE_NONCE__\"></style>"}}};
    const auto served = assets::serve(t.table(), "/", "default-src 'self'");
    ASSERT_TRUE(served && served->policy);
    std::smatch m;
    std::vector<std::string> in_page;
    // Each round searches from the end of the last match, so the nonces are gathered in page
    // order. The pattern takes digits alone: a placeholder left in the page would not match and
    // the count of three would fail.
    for (auto it = served->bytes.cbegin();
         std::regex_search(it, served->bytes.cend(), m, std::regex{R"re(nonce="(\d+)")re"}); it = m.suffix().first)
        in_page.push_back(m[1]);
    ASSERT_EQ(in_page.size(), 3u);
    EXPECT_NE(in_page[0], in_page[1]);
    // The policy given has no script-src or style-src, so both are created, starting with 'self'
    // and followed by the nonces in the order of their placeholders. default-src stays as it was.
    EXPECT_EQ(sources_of(*served->policy, "script-src"),
              (std::vector<std::string>{"'self'", "'nonce-" + in_page[0] + "'", "'nonce-" + in_page[1] + "'"}));
    EXPECT_EQ(sources_of(*served->policy, "style-src"), (std::vector<std::string>{"'self'", "'nonce-" + in_page[2] + "'"}));
    EXPECT_EQ(sources_of(*served->policy, "default-src"), (std::vector<std::string>{"'self'"}));
}

TEST(Assets, PagePolicyAddsSelfOnlyWhereSomethingIsAdded) {
    const std::vector<std::string_view> hashes{"'sha256-x'"};
    // In order: a missing script-src is appended with 'self' and the hash; an existing one without
    // 'self' gains it after its own sources; one that has 'self' does not get it twice, and stray
    // spaces and the last semicolon go. With no hash to add, the policy comes back as given.
    const struct { const char* policy; bool with_hash; const char* expected; } cases[] = {
        {"default-src 'self'", true, "default-src 'self'; script-src 'self' 'sha256-x'"},
        {"script-src blob:", true, "script-src blob: 'self' 'sha256-x'"},
        {"script-src 'self'  ;  img-src data: ;", true, "script-src 'self' 'sha256-x'; img-src data:"},
        {"default-src 'self'", false, "default-src 'self'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.policy);
        // Typed as a span so that both arms of the conditional below have the same type.
        const auto none = std::span<const std::string_view>{};
        EXPECT_EQ(assets::page_policy(c.policy, {}, c.with_hash ? std::span{hashes} : none, {}, none), c.expected);
    }
}

TEST(Assets, DamagedOrMisSizedStreamsAreRefused) {
    test::AssetTable t{{{"/index.html", INDEX}, {"/assets/a.js", "console.log('a')"}}};
    EXPECT_EQ(assets::content(t.table(), *assets::find(t.table(), "/assets/a.js")), "console.log('a')");

    // The stored length is the claim that the decoded size is checked against. The script has 16
    // bytes: the entry first says 15, then 17 after the step of two, and both must be refused.
    t.entry("/assets/a.js").length -= 1;
    EXPECT_THROW(assets::content(t.table(), *assets::find(t.table(), "/assets/a.js")), std::runtime_error);
    t.entry("/assets/a.js").length += 2;
    EXPECT_THROW(assets::content(t.table(), *assets::find(t.table(), "/assets/a.js")), std::runtime_error);

    auto& index = t.entry("/index.html");
    // XOR with a nonzero value is sure to change the byte. It sits in the middle of the compressed
    // data, so the damage is met while decoding, and serve must pass the exception on instead of
    // falling back to another file.
    t.blob()[index.offset + index.size / 2] ^= 0x5A;
    EXPECT_THROW(assets::serve(t.table(), "/", "default-src 'self'"), std::runtime_error);
}

TEST(AssetsStream, ReadsEveryFileWholeInPiecesOfAnySize) {
    const auto large = large_file();
    const std::vector<std::pair<std::string, std::string>> files{
        {"/index.html", INDEX}, {"/assets/large.js", large}, {"/assets/empty.txt", ""}, {"/assets/one.txt", "1"}};
    const test::AssetTable t{files};
    for (const auto& [path, text] : files) {
        // One byte at a time makes the reader keep its place between calls, while the largest
        // piece, 1,048,576 bytes, has room for the whole large file at once.
        for (const std::size_t piece : {1, 7, 4096, 65536, 1 << 20}) {
            SCOPED_TRACE(path + " in pieces of " + std::to_string(piece));
            assets::Stream stream{t.table(), *assets::find(t.table(), path)};
            EXPECT_EQ(stream.length(), text.size());
            EXPECT_EQ(drain(stream, piece), text);
            // A finished stream must go on answering 0, even when asked again after its end was
            // reported.
            char more = 0;
            EXPECT_EQ(stream.read(&more, 1), 0u);
        }
        EXPECT_EQ(assets::content(t.table(), *assets::find(t.table(), path)), text);
    }
}

TEST(AssetsStream, TheHeadIsReadAgainWithTheRest) {
    const test::AssetTable t{{{"/assets/quorin-mark.png", PNG}, {"/assets/a.txt", "abc"}}};
    assets::Stream png{t.table(), *assets::find(t.table(), "/assets/quorin-mark.png")};
    // head looks ahead without using the bytes up: a second, shorter head starts from the front
    // again, and the reads that follow still give the whole file, here 25 bytes in pieces of 3.
    EXPECT_EQ(png.head(8), PNG.substr(0, 8));
    EXPECT_EQ(png.head(4), PNG.substr(0, 4));
    EXPECT_EQ(drain(png, 3), PNG);
    assets::Stream short_file{t.table(), *assets::find(t.table(), "/assets/a.txt")};
    // Asking for more than the file holds gives what there is, 3 bytes for 12, without an error.
    EXPECT_EQ(short_file.head(12), "abc");
    EXPECT_EQ(drain(short_file, 2), "abc");
}

// A damaged or mis-sized stream must fail a read: never end as a shorter or longer file.
TEST(AssetsStream, DamagedOrMisSizedStreamsFailARead) {
    const auto large = large_file();
    const struct {
        const char* what;
        // The entry passed in is the table's own, so a change to its size or length is what the
        // stream opened afterwards goes by. size counts compressed bytes and length the decoded
        // ones, and each is made wrong in both directions.
        std::function<void(test::AssetTable&, assets::Entry&)> damage;
    } cases[] = {
        // Brotli has no checksum: the change is where it breaks the stream's structure.
        {"a byte changed", [](test::AssetTable& t, assets::Entry& e) { t.blob()[e.offset + 16] ^= 0x5A; }},
        {"the stream cut short", [](test::AssetTable&, assets::Entry& e) { e.size -= 40; }},
        {"bytes after the stream", [](test::AssetTable&, assets::Entry& e) { e.size += 1; }},
        {"stored one byte shorter", [](test::AssetTable&, assets::Entry& e) { e.length -= 1; }},
        {"stored one byte longer", [](test::AssetTable&, assets::Entry& e) { e.length += 1; }},
        {"stored as empty", [](test::AssetTable&, assets::Entry& e) { e.length = 0; }},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {1, 4096, 1 << 20}) {
            SCOPED_TRACE(std::string{c.what} + " in pieces of " + std::to_string(piece));
            // Built anew in each round because the damage is done in place and would otherwise add
            // up over the piece sizes.
            test::AssetTable t{{{"/assets/large.js", large}, {"/assets/next.js", "the next entry"}}};
            auto& entry = t.entry("/assets/large.js");
            c.damage(t, entry);
            assets::Stream stream{t.table(), entry};
            // It does not matter how many pieces came out before the failure: one throwing read
            // makes drain give nothing.
            EXPECT_FALSE(drain(stream, piece));
            EXPECT_THROW(assets::content(t.table(), entry), std::runtime_error);
        }
    }
}

TEST(Assets, PagesComeWholeAndOtherFilesAsTheirStream) {
    const auto t = sample();
    const auto page = assets::respond(t.table(), "/settings", "default-src 'self'");
    ASSERT_TRUE(page);
    // A page must be complete before it is sent, since its nonces and policy are worked out
    // together. std::get throws when the body holds the other kind, so this line checks the kind
    // as well as the text.
    EXPECT_EQ(std::get<std::string>(page->body), "<p>settings</p>");
    // Not const, because reading moves the stream forward.
    auto image = assets::respond(t.table(), "/assets/quorin-mark.png", "default-src 'self'");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->content_type, "image/png");
    EXPECT_FALSE(image->policy);
    auto& stream = std::get<assets::Stream>(image->body);
    EXPECT_EQ(stream.length(), PNG.size());
    EXPECT_EQ(drain(stream, 5), PNG);
}

TEST(Assets, ContentTypeComesFromTheSignatureFirst) {
    // PNG bytes win over the .js ending, but an .svg name wins over PNG bytes. Without a known
    // signature the ending decides, as for .ico and .mjs, and an unknown or absent ending gives
    // text/html.
    const struct { const char* path; std::string bytes; const char* type; } cases[] = {
        {"/a.bin", PNG, "image/png"},
        {"/a.js", PNG, "image/png"},
        {"/a.svg", PNG, "image/svg+xml"},
        {"/a.woff2", "wOF2....", "application/font-woff"},
        {"/a.otf", "OTTO....", "application/font-sfnt"},
        {"/a.mjs", "export {}", "text/javascript"},
        {"/a.ico", "text", "image/vnd.microsoft.icon"},
        {"/a.weird", "plain words", "text/html"},
        {"/noextension", "", "text/html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(assets::content_type(c.path, c.bytes), c.type);
    }
}

// The table compiled into this build, when the interface was built before it.
TEST(Assets, EmbeddedTableServesTheInterface) {
    const auto& table = assets::embedded();
    if (!assets::find(table, "/index.html")) GTEST_SKIP() << "built without ui/dist";
    std::size_t scripts = 0;
    for (const auto& e : table.entries) {
        SCOPED_TRACE(std::string{e.path});
        // Brotli's own one-shot decoder as the measure of the streamed file.
        std::string whole(e.length, '\0');
        // Goes in as the room in whole and comes back as the number of bytes written. A file that
        // decodes to more than its stated length makes the call fail.
        std::size_t decoded = whole.size();
        ASSERT_EQ(BrotliDecoderDecompress(e.size, table.blob + e.offset, &decoded,
                                          reinterpret_cast<std::uint8_t*>(whole.data())),
                  BROTLI_DECODER_RESULT_SUCCESS);
        EXPECT_EQ(assets::content(table, e), whole);
        assets::Stream stream{table, e};
        // Pieces of 8191 bytes fall out of step with buffers sized in powers of two, so reads
        // cross their edges at changing places.
        EXPECT_EQ(drain(stream, 8191), whole);
        if (e.path.ends_with(".js")) ++scripts;
    }
    ASSERT_GT(scripts, 0u);
    // One hash for each .js file: a missing one would leave a script that the page's policy
    // blocks.
    EXPECT_EQ(table.script_hashes.size(), scripts);
    EXPECT_TRUE(std::is_sorted(table.script_hashes.begin(), table.script_hashes.end()));

    const auto page = assets::serve(table, "/", app_context::production_policy());
    ASSERT_TRUE(page && page->policy);
    EXPECT_NE(page->bytes.find("<div id=\"root\"></div>"), std::string::npos);
    const auto script_src = sources_of(*page->policy, "script-src");
    // One more than the scripts, for the 'self' at the front.
    ASSERT_EQ(script_src.size(), scripts + 1);
    EXPECT_EQ(script_src.front(), "'self'");
    for (std::size_t i = 1; i < script_src.size(); ++i) {
        EXPECT_TRUE(script_src[i].starts_with("'sha256-")) << script_src[i];
        // The opening quote and "sha256-" take 8 characters, the Base64 of a 32-byte digest 44 and
        // the closing quote 1, which makes 53.
        EXPECT_EQ(script_src[i].size(), 53u);
    }
    EXPECT_EQ(sources_of(*page->policy, "style-src"), (std::vector<std::string>{"'self'", "'unsafe-inline'"}));

    for (const auto& e : table.entries) {
        if (e.path.ends_with(".html")) continue;
        const auto served = assets::serve(table, e.path, app_context::production_policy());
        ASSERT_TRUE(served);
        EXPECT_FALSE(served->policy) << e.path;
    }
}

// The bridge probe and its scripts live in the test table only: the app ships one page,
// and its policy allows none of the probe's own scripts.
TEST(Assets, TheTestPagesStayOutOfTheEmbeddedTable) {
    const auto& app = assets::embedded();
    const auto& tests = assets::test_table();
    if (!assets::find(app, "/index.html") || !assets::find(tests, "/probe.html"))
        GTEST_SKIP() << "built without ui/dist or ui/dist-test";
    std::vector<std::string_view> pages;
    for (const auto& e : app.entries)
        if (e.path.ends_with(".html")) pages.push_back(e.path);
    EXPECT_EQ(pages, std::vector<std::string_view>{"/index.html"});
    EXPECT_FALSE(assets::find(tests, "/index.html"));

    // The policy is copied out here, since the served page is a temporary that ends with this
    // statement.
    const auto policy = *assets::serve(app, "/", app_context::production_policy())->policy;
    std::size_t own = 0;
    for (const auto& e : tests.entries) {
        if (!e.path.ends_with(".js")) continue;
        // A script of both builds (a shared library chunk) is the app's own as well.
        const auto* in_app = assets::find(app, e.path);
        if (in_app && assets::content(app, *in_app) == assets::content(tests, e)) continue;
        ++own;
        // Reached by scripts that are not shared with equal content, so an entry found here would
        // be the same path with different bytes.
        EXPECT_FALSE(in_app) << e.path;
    }
    // Without this the loop could pass having compared nothing.
    ASSERT_GT(own, 0u);
    // The probe's own scripts are allowed by no hash of the app's page.
    const auto app_sources = sources_of(policy, "script-src");
    std::size_t foreign = 0;
    for (const auto& hash : tests.script_hashes) {
        // A hash in both tables belongs to a shared script and is rightly in the app's policy, so
        // it is left out of the comparison.
        if (std::find(app.script_hashes.begin(), app.script_hashes.end(), hash) != app.script_hashes.end()) continue;
        ++foreign;
        EXPECT_EQ(std::find(app_sources.begin(), app_sources.end(), std::string{hash}), app_sources.end()) << hash;
    }
    EXPECT_GT(foreign, 0u);
}
