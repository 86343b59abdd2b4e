#include "core/stream/WSSConnectionValidator.h"

#include <gtest/gtest.h>
#include <string>

namespace skelda {
namespace {

namespace validator = WSSConnectionValidator;

EndpointURL endpoint(std::string_view text) {
    auto url = EndpointURL::parse(text);
    EXPECT_TRUE(url.has_value()) << text;
    return url.value_or(*EndpointURL::parse("/"));
}

std::string textOfBytes(std::size_t bytes) {
    const std::string prefix = "wss://";
    const std::string suffix = "/api/v1/nlos/ws";
    return prefix + std::string(bytes - prefix.size() - suffix.size(), 'a') + suffix;
}

TEST(WSSConnectionValidatorTest, AcceptedEndpointsYieldTheirCredentialAccount) {
    const std::pair<std::string, std::string> cases[] = {
        {"wss://pipeline.example/api/v1/nlos/ws", "pipeline.example:443"},
        {"wss://Pipeline.Example:8443/api/v1/nlos/ws", "pipeline.example:8443"},
        {"wss://pipeline.example:443/api/v1/nlos/ws", "pipeline.example:443"},
        {"WSS://pipeline.example/api/v1/nlos/ws", "pipeline.example:443"},
        {"wss://pipeline.example:1/api/v1/nlos/ws", "pipeline.example:1"},
        {"wss://pipeline.example:65535/api/v1/nlos/ws", "pipeline.example:65535"},
        {"wss://pipeline.example:/api/v1/nlos/ws", "pipeline.example:443"},
        {"wss://pipeline.example:008443/api/v1/nlos/ws", "pipeline.example:8443"},
        {"wss://[::1]:8443/api/v1/nlos/ws", "::1:8443"},
        {"wss://127.0.0.1:9443/api/v1/nlos/ws", "127.0.0.1:9443"},
        {"wss://h/api/v1/nlos/%77s", "h:443"}, // compared in decoded form
        {textOfBytes(2048), std::string(2048 - 21, 'a') + ":443"},
    };
    for (const auto& [text, account] : cases) {
        SCOPED_TRACE(text);
        const auto result = validator::credentialAccount(endpoint(text));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, account);
    }
}

// Each refusal names the first rule the endpoint broke, in the validator's order.
TEST(WSSConnectionValidatorTest, EveryOtherEndpointIsInsecureAndNamesTheBrokenRule) {
    using enum EndpointRule;
    const std::pair<std::string, EndpointRule> cases[] = {
        {textOfBytes(2049), tooLong},
        {"ws://user@pipeline.example/api/v1/nlos/ws" + std::string(2048, 'x'), tooLong},
        {"//pipeline.example/api/v1/nlos/ws", missingScheme},
        {"/api/v1/nlos/ws", missingScheme},
        {"pipeline.example/api/v1/nlos/ws", missingScheme},
        {"ws://pipeline.example/api/v1/nlos/ws", schemeNotWss},
        {"https://pipeline.example/api/v1/nlos/ws", schemeNotWss},
        {"localhost:8443/api/v1/nlos/ws", schemeNotWss}, // the host read as a scheme
        {"ws://user:secret@pipeline.example/other", schemeNotWss},
        {"wss:/api/v1/nlos/ws", missingHost},
        {"wss:///api/v1/nlos/ws", missingHost},
        {"wss://user@pipeline.example/api/v1/nlos/ws", credentials},
        {"wss://user:secret@pipeline.example/api/v1/nlos/ws", credentials},
        {"wss://:secret@pipeline.example/api/v1/nlos/ws", credentials},
        {"wss://@pipeline.example/api/v1/nlos/ws", credentials},
        {"wss://user@pipeline.example/wrong?q#f", credentials},
        {"wss://pipeline.example/api/v1/nlos/ws#", fragment},
        {"wss://pipeline.example/api/v1/nlos/ws#top", fragment},
        {"wss://pipeline.example/wrong#top", fragment},
        {"wss://pipeline.example/api/v1/nlos/ws/", wrongPath},
        {"wss://pipeline.example/api/v1/nlos/ws/extra", wrongPath},
        {"wss://pipeline.example/API/v1/nlos/ws", wrongPath},
        {"wss://pipeline.example//api/v1/nlos/ws", wrongPath},
        {"wss://pipeline.example/api/v1/x/../nlos/ws", wrongPath},
        {"wss://pipeline.example", wrongPath},
        {"wss://pipeline.example:0/wrong?q", wrongPath},
        {"wss://pipeline.example/api/v1/nlos/ws?", query},
        {"wss://pipeline.example/api/v1/nlos/ws?token=abc", query},
        {"wss://pipeline.example:0/api/v1/nlos/ws?q", query},
        {"wss://pipeline.example:0/api/v1/nlos/ws", portOutOfRange},
        {"wss://pipeline.example:65536/api/v1/nlos/ws", portOutOfRange},
        {"wss://pipeline.example:99999999999999999999999/api/v1/nlos/ws", portOutOfRange},
    };
    for (const auto& [text, rule] : cases) {
        SCOPED_TRACE(text.substr(0, 80));
        const auto result = validator::credentialAccount(endpoint(text));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().errorCase(), NLOSValidationError::Case::insecureEndpoint);
        EXPECT_EQ(ruleName(result.error().endpointRule()), ruleName(rule));
        EXPECT_EQ(result.error(), NLOSValidationError::insecureEndpoint(rule));
    }
}

TEST(WSSConnectionValidatorTest, TokenMustBeVisibleAsciiOfBoundedLength) {
    const std::string visible = std::string(30, 'x') + "!~";
    for (const std::string& token : {std::string(32, 'a'), std::string(512, 'Z'), visible}) {
        EXPECT_TRUE(validator::validatePairingToken(token).has_value()) << token.size();
    }
    using enum TokenRule;
    const std::string base(40, 'a');
    const std::pair<std::string, TokenRule> cases[] = {
        {std::string(31, 'a'), tooShort},     {std::string(), tooShort},
        {std::string(20, ' '), tooShort}, // the length is judged first
        {std::string(513, 'a'), tooLong},     {std::string(600, ' '), tooLong},
        {base + " ", notVisibleAscii},        {base + "\t", notVisibleAscii},
        {base + "\n", notVisibleAscii},       {base + "\x7f", notVisibleAscii},
        {base + "\xc3\xa9", notVisibleAscii}, {base + std::string(1, '\0'), notVisibleAscii},
        {" " + base, notVisibleAscii}, // not trimmed
    };
    for (const auto& [token, rule] : cases) {
        SCOPED_TRACE(token.size());
        EXPECT_EQ(validator::validatePairingToken(token),
                  unexpected(NLOSValidationError::invalidPairingToken(rule)))
            << ruleName(rule);
    }
}

TEST(WSSConnectionValidatorTest, ValidateJudgesTheEndpointFirst) {
    const auto good = endpoint("wss://pipeline.example/api/v1/nlos/ws");
    const auto bad = endpoint("ws://pipeline.example/api/v1/nlos/ws");
    const std::string goodToken(32, 't');
    const std::string badToken = "short";
    EXPECT_TRUE(validator::validate(good, goodToken).has_value());
    const auto insecure = unexpected(NLOSValidationError::insecureEndpoint(EndpointRule::schemeNotWss));
    EXPECT_EQ(validator::validate(bad, badToken), insecure);
    EXPECT_EQ(validator::validate(bad, goodToken), insecure);
    EXPECT_EQ(validator::validate(good, badToken),
              unexpected(NLOSValidationError::invalidPairingToken(TokenRule::tooShort)));
}

} // namespace
} // namespace skelda
