#include "core/wire/NLOSValidationError.h"

#include <gtest/gtest.h>

namespace skelda {
namespace {

using E = NLOSValidationError;

TEST(NLOSValidationErrorTest, EveryCaseHasItsFixedSentenceAndName) {
    struct Row {
        E error;
        const char* name;
        const char* text;
    };
    const Row rows[] = {
        {E::frameTooLarge(300000, 262144), "frameTooLarge",
         "Frame is 300000 bytes; the limit is 262144 bytes."},
        {E::invalidField("tracks.positionM"), "invalidField",
         "Frame failed validation for tracks.positionM."},
        {E::malformedEnvelope(), "malformedEnvelope", "Frame is not a valid skelda.nlos.track.v1 envelope."},
        {E::staleFrame(), "staleFrame", "Frame is stale and was hidden."},
        {E::futureDatedFrame(), "futureDatedFrame", "Frame timestamp is outside the allowed clock skew."},
        {E::excessiveLifetime(), "excessiveLifetime", "Frame lifetime exceeds the 5 second safety window."},
        {E::replayedSequence(), "replayedSequence", "Frame sequence was repeated or moved backwards."},
        {E::sessionChanged(), "sessionChanged", "Stream session changed without reconnecting."},
        {E::insecureEndpoint(EndpointRule::schemeNotWss), "insecureEndpoint",
         "Only a bounded wss endpoint without embedded credentials is allowed."},
        {E::invalidPairingToken(TokenRule::notVisibleAscii), "invalidPairingToken",
         "Pairing token must be 32 to 512 visible ASCII characters."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.error.errorDescription(), row.text) << row.name;
        EXPECT_EQ(row.error.caseName(), row.name);
    }
}

TEST(NLOSValidationErrorTest, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(E::invalidField("sessionId"), E::invalidField("sessionId"));
    EXPECT_NE(E::invalidField("sessionId"), E::invalidField("sequence"));
    EXPECT_NE(E::staleFrame(), E::futureDatedFrame());
    EXPECT_EQ(E::frameTooLarge(300000, 262144), E::frameTooLarge(300000, 262144));
    EXPECT_NE(E::frameTooLarge(300000, 262144), E::frameTooLarge(300001, 262144));
    // The broken rule is part of the value, the sentence is not.
    EXPECT_NE(E::insecureEndpoint(EndpointRule::wrongPath), E::insecureEndpoint(EndpointRule::query));
    EXPECT_EQ(E::insecureEndpoint(EndpointRule::wrongPath).errorDescription(),
              E::insecureEndpoint(EndpointRule::query).errorDescription());
    EXPECT_NE(E::invalidPairingToken(TokenRule::tooShort), E::invalidPairingToken(TokenRule::tooLong));
}

TEST(NLOSValidationErrorTest, RulesHaveTheNamesTheToolsReport) {
    const std::pair<EndpointRule, const char*> endpointRules[] = {
        {EndpointRule::tooLong, "tooLong"},
        {EndpointRule::missingScheme, "missingScheme"},
        {EndpointRule::schemeNotWss, "schemeNotWss"},
        {EndpointRule::missingHost, "missingHost"},
        {EndpointRule::credentials, "credentials"},
        {EndpointRule::fragment, "fragment"},
        {EndpointRule::wrongPath, "wrongPath"},
        {EndpointRule::query, "query"},
        {EndpointRule::portOutOfRange, "portOutOfRange"},
    };
    for (const auto& [rule, name] : endpointRules) {
        EXPECT_EQ(ruleName(rule), name);
        EXPECT_EQ(E::insecureEndpoint(rule).endpointRule(), rule);
    }
    const std::pair<TokenRule, const char*> tokenRules[] = {
        {TokenRule::tooShort, "tooShort"},
        {TokenRule::tooLong, "tooLong"},
        {TokenRule::notVisibleAscii, "notVisibleAscii"},
    };
    for (const auto& [rule, name] : tokenRules) {
        EXPECT_EQ(ruleName(rule), name);
        EXPECT_EQ(E::invalidPairingToken(rule).tokenRule(), rule);
    }
}

} // namespace
} // namespace skelda
