/*
 * Holds the app's built-in settings to exact values and checks the parsers that turn fixed texts
 * into typed ones. The first two tests read the context and its two content policies; the last
 * gives the version and development address parsers good and bad text, where bad text must throw
 * std::invalid_argument.
 */
#include "core/app_context.hpp"

#include <gtest/gtest.h>

using namespace quorin;

TEST(AppContext, HoldsTheWindowAndPackage) {
    const auto c = app_context::inner();
    EXPECT_EQ(c.product_name, "Quorin");
    EXPECT_EQ(c.version, "0.2.3");
    EXPECT_EQ(c.window.label, "main");
    EXPECT_EQ(c.window.title, "Quorin");
    EXPECT_EQ(c.window.url, "index.html");
    EXPECT_EQ(std::pair(c.window.width, c.window.height), std::pair(1440, 900));
    EXPECT_EQ(std::pair(c.window.min_width, c.window.min_height), std::pair(1100, 700));
    EXPECT_EQ(c.package.package_name, "quorin-desktop");
    EXPECT_EQ(c.package.version.minor, 2u);
    EXPECT_EQ(c.package.description.size(), 76u);
    EXPECT_EQ(c.deep_link_schemes, std::vector<std::string>{"quorin"});
    ASSERT_EQ(c.update_endpoints.size(), 1u);
    // The host in front of this path is left open. The double braces are literal text, so the
    // placeholders must still be unfilled here.
    EXPECT_TRUE(c.update_endpoints[0].ends_with(
        "/api/desktop/update/{{target}}/{{arch}}/{{current_version}}?bundle={{bundle_type}}"));
    EXPECT_EQ(c.permissions.allowed.size(), 7u);
}

TEST(AppContext, ProductionPolicyIsStrictAndTheDevelopmentOneLooser) {
    // Compared as one string, so the order and spacing of the directives count too.
    EXPECT_EQ(app_context::production_policy(),
              "default-src 'self'; connect-src ipc: http://ipc.localhost; script-src 'self'; "
              "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
              "worker-src 'self' blob:; child-src 'none'; frame-src 'none'; object-src 'none'; base-uri 'self'; "
              "form-action 'none'; frame-ancestors 'none'");
    const auto dev = app_context::development_policy();
    EXPECT_NE(dev.find("script-src 'self' 'unsafe-inline'"), std::string::npos);
    EXPECT_NE(dev.find("http://127.0.0.1:*"), std::string::npos);
    EXPECT_EQ(dev.find("object-src"), std::string::npos);
    EXPECT_EQ(dev.find("frame-ancestors"), std::string::npos);
}

TEST(AppContext, FixedTextsParseOrStopStartUp) {
    EXPECT_EQ(app_context::parse_version("10.0.31").patch, 31u);
    // A missing or fourth part, a leading zero, letters, a sign and an empty text are each
    // refused.
    for (const char* bad : {"0.2", "0.2.3.4", "01.2.3", "a.b.c", "0.2.-3", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(app_context::parse_version(bad), std::invalid_argument);
    }
    const auto dev = app_context::parse_dev_address("http://127.0.0.1:1420/");
    EXPECT_EQ(dev.host, "127.0.0.1");
    EXPECT_EQ(dev.port, 1420);
    // Each address breaks one rule the good one keeps: the http scheme, the loopback host, a port
    // given, a port above 0, a port no higher than 65535.
    for (const char* bad : {"https://127.0.0.1:1420/", "http://example.org:1420/", "http://127.0.0.1/",
                            "http://127.0.0.1:0/", "http://127.0.0.1:99999/"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(app_context::parse_dev_address(bad), std::invalid_argument);
    }
}
