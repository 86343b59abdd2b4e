// The pairing token replaced wherever a peer put it, in every text shown or printed.

#include "platform/secrets/PairingTokenRedactor.h"

#include <gtest/gtest.h>
#include <string>

namespace skelda {
namespace {

TEST(PairingTokenRedactorTest, TheTokenNeverSurvivesInAText) {
    const std::string token = "sim-test-token-0123456789-abcdefghijklmnopqrstuvwxyz";
    const PairingTokenRedactor redactor(token);
    const struct {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"no token", "Frame s1#3 expired; all tracks were hidden.",
         "Frame s1#3 expired; all tracks were hidden."},
        {"the whole text", token, "[token]"},
        {"inside a sentence", "Frame " + token + "#3 expired.", "Frame [token]#3 expired."},
        {"twice", token + "/" + token, "[token]/[token]"},
        {"a prefix is no token", token.substr(0, 20), token.substr(0, 20)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(redactor.redacted(c.text), c.shown) << c.name;
    }

    // A token that begins with the placeholder: replacing one occurrence forms the next
    // ("x" + "[token]R" + "R" becomes "x[token]R", which holds the token again).
    const std::string rest = "0123456789abcdefghijklmnopqrstuvwxyz";
    const PairingTokenRedactor placeholderFirst("[token]" + rest);
    EXPECT_EQ(placeholderFirst.redacted("x[token]" + rest + rest), "x[token]");
    EXPECT_EQ(PairingTokenRedactor().redacted(token), token); // no token: nothing to hide
}

} // namespace
} // namespace skelda
