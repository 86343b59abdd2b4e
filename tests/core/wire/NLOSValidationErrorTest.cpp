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
        {E::insecureEndpoint(), "insecureEndpoint",
         "Only a bounded wss endpoint without embedded credentials is allowed."},
        {E::invalidPairingToken(), "invalidPairingToken",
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
}

} // namespace
} // namespace skelda
