/*
 * Pins how EndpointURL::parse splits a typed address, in three tables of literal texts. The first
 * holds texts that yield no URL. The second compares scheme, host, port and path of texts that do
 * parse, and the third checks the flags for user, password, query and fragment. Parsing is looser
 * than connecting needs: a missing scheme, an empty host or port 65536 still parses, so a caller
 * has to judge the reported parts itself.
 */
#include "core/stream/EndpointURL.h"

#include <gtest/gtest.h>
#include <limits>

namespace skelda {
namespace {

// Escapes in the host are decoded before it is judged: %2F would become a slash and %40 an at
// sign, so the text is refused instead of being split differently after decoding.
TEST(EndpointURLTest, TextsThatAreNoUsableReferenceDoNotParse) {
    for (const char* text : {
             "",                                  // nothing entered
             "wss://exa mple.com/api",            // blank inside
             " wss://example.com/api/v1/nlos/ws", // the parser does not trim; the model does
             "wss://example.com/api/v1/nlos/ws\n",
             "wss://[::1/api/v1/nlos/ws",             // unclosed literal
             "wss://example.com:84x3/api",            // port with a letter
             "wss://%zz.example/api",                 // broken escape
             "wss://[v1.future]/api/v1/nlos/ws",      // no reachable address
             "wss://evil.example%2Fgood.example/api", // decodes to a byte a plain host cannot carry
             "wss://user%40evil.example/api",
             "wss://ex%00ample.com/api/v1/nlos/ws",
         }) {
        EXPECT_FALSE(EndpointURL::parse(text).has_value()) << '"' << text << '"';
    }
    EXPECT_FALSE(EndpointURL::parse(std::string_view("wss://a\0b/api", 13)).has_value());
}

struct Components {
    const char* text;
    const char* scheme;
    const char* host;
    // An absent port is nullopt and stays distinct from a written port 0.
    std::optional<std::uint64_t> port;
    const char* path;
};

TEST(EndpointURLTest, ReportsTheComponentsTheSocketWillUse) {
    // A port too large for 64 bits is clamped to this value instead of failing the parse.
    // 18446744073709551615 still fits and 18446744073709551616 does not, yet both rows expect the
    // same number.
    constexpr auto saturated = std::numeric_limits<std::uint64_t>::max();
    const Components cases[] = {
        {"wss://pipeline.example/api/v1/nlos/ws", "wss", "pipeline.example", std::nullopt, "/api/v1/nlos/ws"},
        {"WSS://Pipeline.EXAMPLE:8443/api/v1/nlos/ws", "WSS", "pipeline.example", 8443, "/api/v1/nlos/ws"},
        {"wss://[::1]:8443/api/v1/nlos/ws", "wss", "::1", 8443, "/api/v1/nlos/ws"},
        {"wss://[::FFFF:10.0.0.1]/x", "wss", "::ffff:10.0.0.1", std::nullopt, "/x"},
        {"wss://10.0.0.7:0443/", "wss", "10.0.0.7", 443, "/"},
        {"wss://h:0/", "wss", "h", 0, "/"},
        {"wss://h:65536/", "wss", "h", 65536, "/"},
        {"wss://h:18446744073709551615/", "wss", "h", saturated, "/"},
        {"wss://h:18446744073709551616/", "wss", "h", saturated, "/"},
        {"wss://h:99999999999999999999999999999999999999/", "wss", "h", saturated, "/"},
        {"wss://h:/api", "wss", "h", std::nullopt, "/api"}, // an empty port names none
        {"wss://Ex%61mple.com/a", "wss", "example.com", std::nullopt, "/a"},
        {"wss://h/api%2Fv1/nlos/%77s", "wss", "h", std::nullopt, "/api/v1/nlos/ws"},
        {"wss://h/api/v1/nlos/ws/", "wss", "h", std::nullopt, "/api/v1/nlos/ws/"},
        {"wss://h//api", "wss", "h", std::nullopt, "//api"},
        {"wss://h", "wss", "h", std::nullopt, ""},
        {"wss:///api", "wss", "", std::nullopt, "/api"},
        {"wss:api/v1", "wss", "", std::nullopt, "api/v1"},
        {"wss:/api", "wss", "", std::nullopt, "/api"},
        {"//h/api", "", "h", std::nullopt, "/api"},
        {"/api/v1/nlos/ws", "", "", std::nullopt, "/api/v1/nlos/ws"},
        {"/", "", "", std::nullopt, "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = EndpointURL::parse(c.text);
        ASSERT_TRUE(url.has_value());
        // text() gives back the input untouched, while host() is lower-cased and decoded:
        // "Ex%61mple.com" reports the host "example.com". The scheme keeps its case, so "WSS" has
        // to be compared without regard to case.
        EXPECT_EQ(url->text(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        // The path is reported decoded, so "/api%2Fv1" and "/api/v1" look the same here. Doubled
        // and trailing slashes are kept.
        EXPECT_EQ(url->path(), c.path);
        EXPECT_FALSE(url->hasUser() || url->hasPassword() || url->hasQuery() || url->hasFragment());
    }
}

struct Markers {
    const char* text;
    bool user;
    bool password;
    bool query;
    bool fragment;
};

TEST(EndpointURLTest, EveryCredentialQueryAndFragmentIsSeenEvenWhenEmpty) {
    const Markers cases[] = {
        {"wss://u@h/api", true, false, false, false}, {"wss://u:p@h/api", true, true, false, false},
        {"wss://:p@h/api", true, true, false, false}, {"wss://u:@h/api", true, true, false, false},
        {"wss://@h/api", true, false, false, false},  {"wss://:@h/api", true, true, false, false},
        {"wss://h/api?", false, false, true, false},  {"wss://h/api?a=1", false, false, true, false},
        {"wss://h/api#", false, false, false, true},  {"wss://h/api?#", false, false, true, true},
        {"wss://h#a?b", false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = EndpointURL::parse(c.text);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->hasUser(), c.user);
        EXPECT_EQ(url->hasPassword(), c.password);
        EXPECT_EQ(url->hasQuery(), c.query);
        EXPECT_EQ(url->hasFragment(), c.fragment);
        // User info must not leak into the host, whichever delimiters surround it.
        EXPECT_EQ(url->host(), "h");
    }
}

} // namespace
} // namespace skelda
