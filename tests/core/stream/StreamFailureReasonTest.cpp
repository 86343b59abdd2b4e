// What a failure's reason looks like where it is shown: peer-supplied text bounded and made safe
// for a terminal or a screen line.

#include "core/stream/StreamFailureReason.h"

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

} // namespace
} // namespace skelda
