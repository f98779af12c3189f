#include "core/redact.hpp"

#include "support/quoted_secrets.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

using namespace quorin;

TEST(Redact, ReplacesSecretsInEachForm) {
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        // JSON members.
        {R"(platform error: {"password":"hunter2"})", R"(platform error: {"password":"[redacted]"})"},
        {R"({"apikey": 123})", R"({"apikey": "[redacted]"})"},
        {R"({"PASSWORD":"x","n":1})", R"({"PASSWORD":"[redacted]","n":1})"},
        {R"({"client_secret":"abc"})", R"({"client_secret":"[redacted]"})"},
        {R"({"secret":"abc"})", R"({"secret":"[redacted]"})"},
        {R"({"password":"a\"b","n":1})", R"({"password":"[redacted]","n":1})"},
        {R"({"password":"unterminated)", R"({"password":"[redacted]")"},
        {R"({"access_token":"a","refresh_token":"b"})", R"({"access_token":"[redacted]","refresh_token":"[redacted]"})"},
        {"{\"id_token\" :\n \"v\"}", "{\"id_token\" :\n \"[redacted]\"}"},
        {R"({"cookie":[1,2]})", R"({"cookie":"[redacted]"})"},
        {R"("password":)", R"("password":"[redacted]")"},
        {R"("password": )", R"("password": "[redacted]")"},
        {R"("password" is required, "password":"y")", R"("password" is required, "password":"[redacted]")"},
        {R"({"xid_token":"v"})", R"({"xid_token":"v"})"},
        // Keys with a separator.
        {"GET /cb?access_token=abc123&state=xyz", "GET /cb?access_token=[redacted]&state=xyz"},
        {"password=\"hunter2\" next", "password=[redacted] next"},
        {"password=\"\"", "password=[redacted]"},
        {"refresh_token=r1;access_token=a1", "refresh_token=[redacted];access_token=[redacted]"},
        {"password=&next=1", "password=[redacted]&next=1"},
        {"password=ab\fcd x", "password=[redacted] x"},
        {"Password=abc,rest", "Password=[redacted],rest"},
        {"password: hunter2 left", "password: [redacted] left"},
        {"password='hunter2' left", "password='[redacted]' left"},
        {"password: 'hunter2' left", "password: '[redacted]' left"},
        {"set-cookie: a=b; Path=/", "set-cookie: [redacted]"},
        // A value on the next line used to stay whole: only blanks and tabs were passed over.
        {"password:\nhunter2 left", "password:\n[redacted] left"},
        {"secret=\r\n  abc", "secret=\r\n  [redacted]"},
        {"pwd:\f'abc'", "pwd:\f'[redacted]'"},
        {"authorization:\nBearer tok", "authorization:\nBearer [redacted]"},
        {"password: \n", "password:[redacted] \n"},
        {"mypassword=abc", "mypassword=abc"},
        {"x_api_key=abc", "x_api_key=abc"},
        {"token.secret=abc", "token.secret=abc"},
        {"client_secret=abc", "client_secret=[redacted]"},
        // Bearer tokens.
        {"authorization: Bearer abc.def", "authorization: Bearer [redacted]"},
        {"Authorization:Bearer abc.def", "Authorization:Bearer [redacted]"},
        // Another scheme used to keep its credential: only the scheme word was replaced.
        {"Authorization: Basic dXNlcjpwYXNz", "Authorization: Basic [redacted]"},
        {"authorization=Token abc def", "authorization=Token [redacted] def"},
        {"authorization: abc", "authorization: [redacted]"},
        {"bearer tok123 rest", "bearer [redacted] rest"},
        {"Bearer tok", "Bearer [redacted]"},
        {"(BEARER tok)", "(BEARER [redacted]"},
        {"bearer\ttok", "bearer\t[redacted]"},
        {"xbearer tok", "xbearer tok"},
        // Nothing to redact.
        {"could not reach Quorin: the request timed out", "could not reach Quorin: the request timed out"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(redact::secrets(c.input), c.expected);
    }
}

// A secret inside JSON quoted as a string (\"refresh_token\":\"...\"), in single quotes or
// under a URL-encoded key used to stay whole.
TEST(Redact, ReplacesSecretsHoweverTheTextQuotesThem) {
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        // JSON escaped once or more: the marker stands in the key's own quotes.
        {R"(upstream answered {\"refresh_token\":\"r-1\",\"expires_in\":3600})",
         R"(upstream answered {\"refresh_token\":\"[redacted]\",\"expires_in\":3600})"},
        {R"({\"apikey\":123,\"n\":1})", R"({\"apikey\":\"[redacted]\",\"n\":1})"},
        {R"({\"password\": \"a\\\"b c\", \"n\": 1})", R"({\"password\": \"[redacted]\", \"n\": 1})"},
        {R"({\"password\":\"ends in \\\\\",\"n\":1})", R"({\"password\":\"[redacted]\",\"n\":1})"},
        {R"({\"password\":\"cut short)", R"({\"password\":\"[redacted]\")"},
        {R"("{\\\"id_token\\\":\\\"v\\\\\\\"w\\\"}")", R"("{\\\"id_token\\\":\\\"[redacted]\\\"}")"},
        {R"({\\\\\\\"secret\\\\\\\":\\\\\\\"v\\\\\\\"})", R"({\\\\\\\"secret\\\\\\\":\\\\\\\"[redacted]\\\\\\\"})"},
        {R"({\"Authorization\":\"Bearer tok\"})", R"({\"Authorization\":\"[redacted]\"})"},
        {R"(could not run \"deploy password=hunter2\" here)", R"(could not run \"deploy password=[redacted]\" here)"},
        {R"(password=\"hunter 2\" next)", R"(password=\"[redacted]\" next)"},
        {R"(password=\\"hunter2\\" next)", R"(password=\\"[redacted]\\" next)"},
        // Single quotes.
        {"{'password': 'hunter2', 'n': 1}", "{'password': '[redacted]', 'n': 1}"},
        {R"({'password': 'it\'s', 'n': 1})", R"({'password': '[redacted]', 'n': 1})"},
        {R"({\'password\': \'hunter2\'})", R"({\'password\': \'[redacted]\'})"},
        {R"({"password"="hunter2"})", R"({"password"="[redacted]"})"},
        // URL encoding: of the key, of the separator (the value then ends at "%26"), of JSON.
        {"GET /cb?access%5Ftoken=abc123&state=xyz", "GET /cb?access%5Ftoken=[redacted]&state=xyz"},
        {"GET /cb?access%5ftoken=abc123&state=xyz", "GET /cb?access%5ftoken=[redacted]&state=xyz"},
        {"set%2Dcookie: a=b; Path=/", "set%2Dcookie: [redacted]"},
        {"next=%2Fcb%3Faccess_token%3Dabc123%26state%3Dxyz", "next=%2Fcb%3Faccess_token%3D[redacted]%26state%3Dxyz"},
        {"next=%2Fcb%3Fpassword%3D%22hunter2%22%26x%3D1", "next=%2Fcb%3Fpassword%3D[redacted]%26x%3D1"},
        {"body=%7B%22refresh_token%22%3A%22r-1%22%7D", "body=%7B%22refresh_token%22%3A%22[redacted]%22%7D"},
        {"authorization%3ABasic%20dXNlcjpwYXNz%0A", "authorization%3ABasic%20[redacted]%0A"},
        // Still only whole names.
        {"x%5Fapi_key=abc", "x%5Fapi_key=abc"},
        {R"({\"xid_token\":\"v\"})", R"({\"xid_token\":\"v\"})"},
        {R"(\"password\" is required)", R"(\"password\" is required)"},
        {"it's 'password' time", "it's 'password' time"},
        {R"(a \\\ b \" c)", R"(a \\\ b \" c)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(redact::secrets(c.input), c.expected);
    }
}

// A quoted value holding a blank, an encoded escape or a separator, a value behind encoded
// blanks, an array, a cookie list and the next line's key each left the whole token, or the
// marker beside it.
TEST(Redact, ReadsQuotedValuesToTheirMatchingQuote) {
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        // URL-encoded JSON with blanks around the colon.
        {"q=%7B%22password%22%3A%20%22Tk4-secret%22%7D", "q=%7B%22password%22%3A%20%22[redacted]%22%7D"},
        {"q=%7B%22password%22%3A+%22Tk4-secret%22%7D", "q=%7B%22password%22%3A+%22[redacted]%22%7D"},
        {"%22password%22%20%3A%20%22Tk4-secret%22", "%22password%22%20%3A%20%22[redacted]%22"},
        {"%22password%22+%3A+%22Tk4-secret%22", "%22password%22+%3A+%22[redacted]%22"},
        // An encoded escaped quote inside the value.
        {"%22access_token%22%3A%22ab%5C%22Tk4-secret%22%7D", "%22access_token%22%3A%22[redacted]%22%7D"},
        // Blanks inside a quoted value outside JSON.
        {R"(password: "correct horse Tk4-secret" next)", "password: [redacted] next"},
        {"password='correct horse Tk4-secret' next", "password='[redacted]' next"},
        {"pwd=%22hunter Tk4-secret%22&n=1", "pwd=[redacted]&n=1"},
        {"pwd%3D%22hunter%20Tk4%26secret%22%26n%3D1", "pwd%3D[redacted]%26n%3D1"},
        {R"(password="a, b; c & d" next)", "password=[redacted] next"},
        // Arrays and objects under a key.
        {R"({"client_secret":["first","Tk4-secret"],"n":1})", R"({"client_secret":"[redacted]","n":1})"},
        {R"({"client_secret":{"a":"]","b":["Tk4-secret"]},"n":1})", R"({"client_secret":"[redacted]","n":1})"},
        {R"({"set-cookie":["a=1; Path=/","sid=Tk4-secret; Path=/"]})", R"({"set-cookie":"[redacted]"})"},
        {R"({\"secret\":[\"a\",\"Tk4-secret\"]})", R"({\"secret\":\"[redacted]\"})"},
        {"%7B%22secret%22%3A%5B%22a%22%2C%22Tk4-secret%22%5D%7D", "%7B%22secret%22%3A%22[redacted]%22%7D"},
        {"secret=[Tk4, secret] next", "secret=[redacted] next"},
        // A header takes the rest of its line.
        {"Cookie: theme=dark; session=Tk4-secret\nnext", "Cookie: [redacted]\nnext"},
        {"Set-Cookie: sid=Tk4-secret; Path=/; HttpOnly", "Set-Cookie: [redacted]"},
        {R"({"e":"cookie: a=1; sid=Tk4-secret","n":1})", R"({"e":"cookie: [redacted]","n":1})"},
        {R"(Cookie: theme="dark blue"; sid=Tk4-secret)", "Cookie: [redacted]"},
        {R"({"e":"Cookie: a=\"x y\"; sid=Tk4-secret"})", R"({"e":"Cookie: [redacted]"})"},
        {"cookie: a=%22x%20y%22%3B%20sid=Tk4-secret&next=1", "cookie: [redacted]"},
        {"Authorization: Bearer  Tk4-secret", "Authorization: Bearer  [redacted]"},
        {"Authorization: Basic dXNlcjpwYXNz extra", "Authorization: Basic [redacted]"},
        // Blanks around the separator, and after "Bearer".
        {"password = Tk4-secret next", "password = [redacted] next"},
        {"password : Tk4-secret next", "password : [redacted] next"},
        {"password\t=\tTk4-secret", "password\t=\t[redacted]"},
        {"password%20%3D%20Tk4-secret%26n%3D1", "password%20%3D%20[redacted]%26n%3D1"},
        {"Bearer\tTk4-secret next", "Bearer\t[redacted] next"},
        {"x Bearer   Tk4-secret next", "x Bearer   [redacted] next"},
        {"Bearer%20Tk4-secret%26n%3D1", "Bearer%20[redacted]%26n%3D1"},
        // An empty value leaves the next line's key alone.
        {"access_token:\nrefresh_token: Tk4-secret", "access_token:[redacted]\nrefresh_token: [redacted]"},
        {R"(access_token:\nrefresh_token: Tk4-secret)", R"(access_token:[redacted]\nrefresh_token: [redacted])"},
        {"password=\nuser=me", "password=[redacted]\nuser=me"},
        // More quotings.
        {R"({\n  \"access_token\":\n    \"Tk4-secret\"\n})", R"({\n  \"access_token\":\n    \"[redacted]\"\n})"},
        {"%5C%22access_token%5C%22%3A%5C%22Tk4-secret%5C%22", "%5C%22access_token%5C%22%3A%5C%22[redacted]%5C%22"},
        {R"({\u0022access_token\u0022:\u0022Tk4 \\\u0022secret\u0022})", R"({\u0022access_token\u0022:\u0022[redacted]\u0022})"},
        {"%2522access_token%2522%253A%2522Tk4%2520secret%2522", "%2522access_token%2522%253A%2522[redacted]%2522"},
        {"next%3Daccess_token%253DTk4-secret%2526n%253D1", "next%3Daccess_token%253D[redacted]%2526n%253D1"},
        {"{&quot;access_token&quot;:&quot;Tk4 secret&quot;}", "{&quot;access_token&quot;:&quot;[redacted]&quot;}"},
        {R"({'password': 'it\\'s Tk4-secret'})", R"({'password': '[redacted]'})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(redact::secrets(c.input), c.expected);
    }
}

// Over-redaction eats the message a person needs: texts without a secret stay as they were.
TEST(Redact, KeepsOrdinaryTextsAsTheyAre) {
    for (const char* text : {
             "TypeError: cannot read properties of undefined (reading 'id')\n"
             "    at renderPassport (/app/src/passport.ts:42:13)\n    at async main (/app/src/index.ts:7:5)",
             "GET http://127.0.0.1:8080/api/items?page=2&sort=name%20asc&filter=%7B%22state%22%3A%22open%22%7D failed",
             R"({"error":"bad_request","details":[{"field":"email","reason":"missing"}],"retry":false})",
             R"({\"error\":\"bad_request\",\"details\":[\"a\",\"b\"]})",
             R"(could not open C:\Users\dev\new\tokens\password-notes.txt)",
             R"(could not open "C:\\Users\\dev\\secret\\notes.txt")",
             "the password and the api_key are both required; set a new secret in the settings",
             "enter your 'password' and \"client_secret\", then press Sign in",
             "password-reset link sent; cookies are off",
             "x%5Fapi_key=abc&mypassword=def&token.secret=ghi",
             "a\\\\\\\\\\\\ b \\\" c %25%25 &amp; d",
         }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(redact::secrets(text), text);
    }
}

namespace {

// The encoders an error text may pass through on its way here.
std::string json_escaped(std::string_view s) {
    std::string out;
    for (const char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out;
}

// JSON escaping as encoders that keep text safe inside HTML write it.
std::string unicode_escaped(std::string_view s) {
    std::string out;
    for (const char c : s) {
        if (c == '"' || c == '\'' || c == '&' || c == '<' || c == '>') out += fmt::format("\\u{:04x}", c);
        else if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out;
}

std::string percent_encoded(std::string_view s, std::string_view kept, bool plus) {
    std::string out;
    for (const char c : s) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum || kept.find(c) != std::string_view::npos) out += c;
        else if (plus && c == ' ') out += '+';
        else out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
    return out;
}

// As a URI component, and as a form's field.
std::string uri_encoded(std::string_view s) { return percent_encoded(s, "-_.!~*'()", false); }
std::string form_encoded(std::string_view s) { return percent_encoded(s, "-_.*", true); }

std::string html_escaped(std::string_view s) {
    std::string out;
    for (const char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else if (c == '\'') out += "&#39;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

std::string encoded(std::string text, std::string_view chain) {
    for (const char step : chain) {
        switch (step) {
        case 'J': text = json_escaped(text); break;
        case 'Q': text = unicode_escaped(text); break;
        case 'U': text = uri_encoded(text); break;
        case 'F': text = form_encoded(text); break;
        case 'H': text = html_escaped(text); break;
        }
    }
    return text;
}

// Every chain of up to three of the JSON and URL encoders, and each of up to two of them
// with the HTML escaping last.
std::vector<std::string> chains() {
    std::vector<std::string> out{""};
    for (std::size_t from = 0, length = 0; length < 3; ++length) {
        const auto to = out.size();
        for (std::size_t i = from; i < to; ++i)
            for (const char step : std::string_view{"JQUF"}) out.push_back(out[i] + step);
        from = to;
    }
    for (std::size_t i = 0, n = out.size(); i < n; ++i)
        if (out[i].size() < 3) out.push_back(out[i] + 'H');
    return out;
}

// Where a secret stands in the text before it is encoded: "<k>" the key, "<q>" the phrase
// as a double-quoted string holds it, "<s>" as a single-quoted one does, "<b>" a bare
// token.
struct Structure {
    const char* form;
    bool headers_only = false;
};

const Structure STRUCTURES[] = {
    {R"({"<k>":"<q>","n":1})"},
    {R"({"<k>": "<q>", "n": 1})"},
    {R"({"<k>" : "<q>"})"},
    {"{\n  \"<k>\":\n    \"<q>\"\n}"},
    {R"({"<k>":["first","<q>"]})"},
    {R"({"<k>":{"a":"<q>","b":[1,"<q>"]}})"},
    {R"({"<k>":["a=1; Path=/","sid=<b>; Path=/"]})"},
    {"{'<k>': '<s>'}"},
    {R"(<k>="<q>" next)"},
    {"<k>='<s>' next"},
    {R"(<k>: "<q>")"},
    {"<k>=<b>&n=1"},
    {"<k>: <b> next"},
    {"<k> = <b>"},
    {"<k> : <b> next"},
    {"<k>:\n<k>: <b>"},
    {"<k>=\n<k>=<b>"},
    {"<k>: Bearer  <b>"},
    {"Bearer\t<b>"},
    {"<k>: theme=dark; session=<b>", true},
};

std::string escaped_for(std::string_view text, char quote) {
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == quote) out += '\\';
        out += c;
    }
    return out;
}

std::string structured(std::string_view form, std::string_view key, std::string_view phrase, std::string_view bare) {
    std::string out;
    while (!form.empty()) {
        if (form.starts_with("<k>")) out += key;
        else if (form.starts_with("<q>")) out += escaped_for(phrase, '"');
        else if (form.starts_with("<s>")) out += escaped_for(phrase, '\'');
        else if (form.starts_with("<b>")) out += bare;
        else {
            out += form.front();
            form.remove_prefix(1);
            continue;
        }
        form.remove_prefix(3);
    }
    return out;
}

}  // namespace

// Tokens of letters and digits alone, and encoded JSON without a blank, hid every leak of a
// value holding blanks or quotes and of text as real encoders write it.
TEST(Redact, KeepsNoPieceOfAPhraseUnderAnyChainOfEncodings) {
    const auto all = chains();
    int cases = 0;
    for (std::size_t k = 0; k < test::SECRET_KEYS.size(); ++k) {
        const auto key = test::SECRET_KEYS[k];
        const auto bare = test::token_for(k);
        // Each part is long enough to tell a leak, and the phrase holds all it must.
        const std::vector<std::string> parts = {bare.substr(0, 10), test::token_for(k + 20).substr(0, 10),
                                                test::token_for(k + 40).substr(0, 10),
                                                test::token_for(k + 60).substr(0, 10), bare.substr(10)};
        const auto phrase = fmt::format("{} \"{}\"; {}, '{}' & {}", parts[0], parts[1], parts[2], parts[3], parts[4]);
        const bool header = key == "authorization" || key == "cookie" || key == "set-cookie";
        for (const auto& structure : STRUCTURES) {
            if (structure.headers_only && !header) continue;
            const auto plain = structured(structure.form, key, phrase, bare);
            for (const auto& chain : all) {
                const auto message = "upstream refused " + encoded(plain, chain) + "\nthen retried";
                SCOPED_TRACE(chain + ": " + message);
                const auto kept = redact::secrets(message);
                for (const auto& part : parts)
                    ASSERT_EQ(kept.find(part), std::string::npos) << part << "\n" << kept;
                ASSERT_TRUE(kept.starts_with("upstream refused ")) << kept;
                ASSERT_TRUE(kept.ends_with("\nthen retried")) << kept;
                ++cases;
            }
        }
    }
    EXPECT_GT(cases, 15 * 19 * 100);
}
