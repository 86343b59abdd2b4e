// What a failure's reason and the pairing token look like where they are shown: peer-supplied
// text bounded and made safe for a terminal or a screen line, and the token replaced wherever a
// peer put it.

#include "platform/PairingTokenRedactor.h"
#include "platform/StreamFailureReason.h"

#include <gtest/gtest.h>
#include <string>

namespace skelda {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(StreamFailureReasonTest, PeerTextIsBoundedAndNothingInItMovesTheCursorOrTurnsTheLine) {
    const struct {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain text stays", "keys rotated", "keys rotated"},
        {"escape sequence", "a\x1b[2Jb", "a" + fffd + "[2Jb"},
        {"line break and tab", "a\r\nb\tc", "a" + fffd + fffd + "b" + fffd + "c"},
        {"DEL and a C1 control",
         "a\x7F"
         "b\xC2\x9B"
         "c",
         "a" + fffd + "b" + fffd + "c"},
        {"direction override and line separator",
         "a\xE2\x80\xAE"
         "b\xE2\x80\xA8"
         "c",
         "a" + fffd + "b" + fffd + "c"},
        {"bytes that are no UTF-8",
         "a\xFF\xC3"
         "b",
         "a" + fffd + fffd + "b"},
        {"an overlong form",
         "a\xC0\xAF"
         "b",
         "a" + fffd + fffd + "b"},
        {"other scripts stay", "Schl\xC3\xBCssel \xE9\x8D\xB5", "Schl\xC3\xBCssel \xE9\x8D\xB5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StreamFailureReason::boundedText(c.text), c.shown) << c.name;
    }

    // Cut at a character boundary, then an ellipsis: never half a character.
    const std::string umlauts(100, 'x');
    const std::string cut = StreamFailureReason::boundedText(umlauts + "\xC3\xBC\xC3\xBC", 101);
    EXPECT_EQ(cut, umlauts + "\xE2\x80\xA6");
    EXPECT_EQ(StreamFailureReason::closed(4000, std::string(1'000, 'r')).detail().size(),
              StreamFailureReason::maximumDetailBytes + 3);
}

// The refusals a real server gives are in the stream client's table; these are the forms it has not.
TEST(StreamFailureReasonTest, TheSentenceNamesWhatRefusedTheStream) {
    EXPECT_EQ(StreamFailureReason::upgradeRefused(404).description(),
              "The pipeline refused the WebSocket upgrade (HTTP 404).");
    EXPECT_EQ(StreamFailureReason::closed(1000, "").description(), "The stream was closed with code 1000.");
    EXPECT_EQ(StreamFailureReason::connectionLost("Connection reset by peer.").description(),
              "The connection to the pipeline was lost: Connection reset by peer.");
    EXPECT_EQ(
        StreamFailureReason::outgoingBacklog(1'048'577).description(),
        "The pipeline stopped reading what this client sends: 1048577 bytes waited unsent, more than the 1 "
        "MiB allowed.");
}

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
