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

TEST(WSSConnectionValidatorTest, EveryOtherEndpointIsInsecure) {
    const std::string cases[] = {
        textOfBytes(2049),
        "ws://pipeline.example/api/v1/nlos/ws",
        "https://pipeline.example/api/v1/nlos/ws",
        "//pipeline.example/api/v1/nlos/ws",
        "/api/v1/nlos/ws",
        "wss:/api/v1/nlos/ws",
        "wss:///api/v1/nlos/ws",
        "wss://user@pipeline.example/api/v1/nlos/ws",
        "wss://user:secret@pipeline.example/api/v1/nlos/ws",
        "wss://:secret@pipeline.example/api/v1/nlos/ws",
        "wss://@pipeline.example/api/v1/nlos/ws",
        "wss://pipeline.example/api/v1/nlos/ws#",
        "wss://pipeline.example/api/v1/nlos/ws#top",
        "wss://pipeline.example/api/v1/nlos/ws/",
        "wss://pipeline.example/api/v1/nlos/ws/extra",
        "wss://pipeline.example/API/v1/nlos/ws",
        "wss://pipeline.example//api/v1/nlos/ws",
        "wss://pipeline.example/api/v1/x/../nlos/ws",
        "wss://pipeline.example",
        "wss://pipeline.example/api/v1/nlos/ws?",
        "wss://pipeline.example/api/v1/nlos/ws?token=abc",
        "wss://pipeline.example:0/api/v1/nlos/ws",
        "wss://pipeline.example:65536/api/v1/nlos/ws",
        "wss://pipeline.example:99999999999999999999999/api/v1/nlos/ws",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(validator::credentialAccount(endpoint(text)),
                  unexpected(NLOSValidationError::insecureEndpoint()));
    }
}

TEST(WSSConnectionValidatorTest, TokenMustBeVisibleAsciiOfBoundedLength) {
    const std::string visible = std::string(30, 'x') + "!~";
    for (const std::string& token : {std::string(32, 'a'), std::string(512, 'Z'), visible}) {
        EXPECT_TRUE(validator::validatePairingToken(token).has_value()) << token.size();
    }
    const std::string base(40, 'a');
    const std::string cases[] = {
        std::string(31, 'a'), std::string(513, 'a'), std::string(),
        base + " ",           base + "\t",           base + "\n",
        base + "\x7f",        base + "\xc3\xa9",     base + std::string(1, '\0'),
        " " + base, // not trimmed
    };
    for (const auto& token : cases) {
        SCOPED_TRACE(token.size());
        EXPECT_EQ(validator::validatePairingToken(token),
                  unexpected(NLOSValidationError::invalidPairingToken()));
    }
}

TEST(WSSConnectionValidatorTest, ValidateJudgesTheEndpointFirst) {
    const auto good = endpoint("wss://pipeline.example/api/v1/nlos/ws");
    const auto bad = endpoint("ws://pipeline.example/api/v1/nlos/ws");
    const std::string goodToken(32, 't');
    const std::string badToken = "short";
    EXPECT_TRUE(validator::validate(good, goodToken).has_value());
    EXPECT_EQ(validator::validate(bad, badToken), unexpected(NLOSValidationError::insecureEndpoint()));
    EXPECT_EQ(validator::validate(bad, goodToken), unexpected(NLOSValidationError::insecureEndpoint()));
    EXPECT_EQ(validator::validate(good, badToken), unexpected(NLOSValidationError::invalidPairingToken()));
}

} // namespace
} // namespace skelda
