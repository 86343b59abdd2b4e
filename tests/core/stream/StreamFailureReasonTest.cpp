// What a failure's reason looks like where it is shown: peer-supplied text bounded and made safe
// for a terminal or a screen line.

#include "core/stream/StreamFailureReason.h"

#include <chrono>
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
}

// Each limit is named as it was passed; the client's own read as they always did.
TEST(StreamFailureReasonTest, TheSentenceNamesTheLimitThatWasPassed) {
    using namespace std::chrono_literals;
    const struct {
        StreamFailureReason reason;
        const char* description;
    } cases[] = {
        {StreamFailureReason::outgoingBacklog(1'048'577, 1'048'576),
         "The pipeline stopped reading what this client sends: 1048577 bytes waited unsent, more than the 1 "
         "MiB allowed."},
        {StreamFailureReason::outgoingBacklog(4'097, 4'096),
         "The pipeline stopped reading what this client sends: 4097 bytes waited unsent, more than the 4096 "
         "bytes allowed."},
        {StreamFailureReason::handshakeTimedOut(15s),
         "The pipeline did not complete the handshake within 15 seconds."},
        {StreamFailureReason::handshakeTimedOut(1s),
         "The pipeline did not complete the handshake within 1 second."},
        {StreamFailureReason::handshakeTimedOut(250ms),
         "The pipeline did not complete the handshake within 250 milliseconds."},
        {StreamFailureReason::lifetimeReached(24h), "The connection reached its limit of one day."},
        {StreamFailureReason::lifetimeReached(48h), "The connection reached its limit of 2 days."},
        {StreamFailureReason::lifetimeReached(3s), "The connection reached its limit of 3 seconds."},
        {StreamFailureReason::messageTooLarge(262'145, 262'144),
         "The pipeline sent a message of 262145 bytes, more than the 262144 allowed."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.reason.description(), c.description);
    }
}

} // namespace
} // namespace skelda
