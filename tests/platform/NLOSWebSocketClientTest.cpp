// The stream client end to end against the pipeline simulator's real TLS WebSocket server on
// loopback, its CA trusted through the injected TLS configuration. Time is virtual (ManualClock
// as wall clock and timer scheduler) except in the one test that waits out the real 5 s.

#include "platform/NLOSWebSocketClient.h"

#include "core/TrackEnvelopeDecoder.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MessageBuilders.h"
#include "tests/support/SimulatorFixture.h"

#include <QCoreApplication>
#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace skelda {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ManualClock;
using testing::SimulatorFixture;

const std::string sessionId = SimulatorFixture::defaultSessionId;
// The expected texts come from the client's own constants, so these tests pin down which message
// appears and in what order, not its wording.
const std::string timedOut(NLOSWebSocketClient::acknowledgementTimedOutMessage);
const std::string sessionExpired(NLOSWebSocketClient::sessionExpiredMessage);
const std::string streamEnded(NLOSWebSocketClient::streamEndedMessage);
const std::string disconnected(NLOSWebSocketClient::disconnectedMessage);

// Builds the same "kind: message" line that describe() produces for a failure, so the two must
// change together.
std::string failClosed(const std::string& message) {
    return "failClosed: " + message;
}
std::string disconnectedEvent() {
    return "disconnected: " + disconnected;
}
std::string frameEvent(std::uint64_t sequence) {
    return "frame " + sessionId + "#" + std::to_string(sequence);
}
std::string errorText(const NLOSValidationError& error) {
    return failClosed(error.errorDescription());
}

// One line per event, so that a whole stream reads as a list.
std::string describe(const NLOSStreamEvent& event) {
    if (const TrackDisplayFrame* frame = event.displayFrame()) {
        return "frame " + frame->sessionId + "#" + std::to_string(frame->sequence);
    }
    // Events without a frame become the kind's name, followed by a colon and the message only if
    // there is one: a connect event reads "connected", a failure "failClosed: ...".
    std::string line(kindName(event.kind()));
    if (!event.message().empty()) {
        line += ": " + std::string(event.message());
    }
    return line;
}

sim::PipelineSimulator::Options serverOptions(ManualClock& clock, bool sendAcknowledgement = true,
                                              const QString& scenario = QStringLiteral("manual")) {
    auto options = SimulatorFixture::manualOptions();
    options.scenario = scenario;
    options.sendAcknowledgement = sendAcknowledgement;
    // The simulator reads the test's clock by reference, so server and client agree on the time
    // and the clock has to outlive the simulator.
    options.nowUnixMs = [&clock] { return clock.nowUnixMs(); };
    return options;
}

// Joins one simulator, one virtual clock and a recorded trace. A test makes a client, opens it,
// sends messages from the server side and compares the whole trace. Waiting is done in real time,
// while deadlines and expiries move only when the test moves the clock.
class StreamClientTest : public ::testing::Test {
protected:
    explicit StreamClientTest(bool sendAcknowledgement = true,
                              const QString& scenario = QStringLiteral("manual"))
        : server(serverOptions(clock, sendAcknowledgement, scenario)) {}

    void SetUp() override { ASSERT_TRUE(server.started()) << server.error().toStdString(); }

    std::unique_ptr<NLOSWebSocketClient> makeClient(std::optional<QSslConfiguration> tls = std::nullopt,
                                                    WallClock wallClock = {}) {
        NLOSWebSocketClient::Options options;
        // An empty wallClock means the shared virtual clock. A test that passes its own function
        // changes only what the client reads as the time; the timers still run on the shared
        // clock.
        options.nowUnixMs = wallClock ? std::move(wallClock) : clock.wallClock();
        options.scheduler = &clock;
        options.sslConfiguration = tls ? *tls : server.clientTls();
        auto client = std::make_unique<NLOSWebSocketClient>(std::move(options));
        // The listener captures the fixture, and the client also keeps a pointer to its clock, so
        // a client must be destroyed before the fixture is. Holding it in a local variable of the
        // test ensures that.
        client->onEvent = [this](const NLOSStreamEvent& event) {
            events.push_back(event);
            trace.push_back(describe(event));
        };
        return client;
    }

    // An address rather than "localhost": Qt resolves names on a thread of its own whose hand-over
    // the thread sanitizer cannot see into (Qt is not instrumented), and the server certificate
    // names both.
    EndpointURL endpoint() {
        return *EndpointURL::parse("wss://127.0.0.1:" + std::to_string(server.simulator().port()) +
                                   "/api/v1/nlos/ws");
    }
    std::string token() { return server.pairingToken().toStdString(); }

    void open(NLOSWebSocketClient& client) { ASSERT_TRUE(client.open(endpoint(), token()).has_value()); }
    bool waitForEvents(std::size_t count, int timeoutMs = 10'000) {
        // Returns as soon as at least count lines exist, so extra events are not noticed here; the
        // comparison of the whole trace afterwards catches them. The timeout is real time, not
        // virtual.
        return SimulatorFixture::waitFor([&] { return trace.size() >= count; }, timeoutMs);
    }
    bool waitForCloseCodes(qsizetype count) {
        return SimulatorFixture::waitFor(
            [&] { return server.simulator().closeCodesReceived().size() >= count; });
    }
    // Lets whatever is on its way arrive, so that "nothing more" can be asserted.
    void settle(int ms = 150) {
        // The condition never holds, so the wait lasts its full length.
        SimulatorFixture::waitFor([] { return false; }, ms);
    }

    // The message is stamped with the virtual time of this call, so its validity starts when it is
    // built. Moving the clock between building and sending would use some of it up.
    std::string envelope(std::uint64_t sequence, const std::string& session = sessionId) {
        return messages::serialize(messages::validEnvelope(
            {.nowUnixMs = clock.nowUnixMs(), .sessionId = session, .sequence = sequence}));
    }
    void sendText(const std::string& text) { server.simulator().sendText(QByteArray::fromStdString(text)); }
    // The default lifetime of 600 s is longer than any clock jump made after it in these tests, so
    // the session ends only where a test passes a shorter one.
    void sendAcknowledgement(std::uint64_t lifetimeMs = 600'000) {
        sendText(messages::serialize(messages::validAcknowledgement(
            {.nowUnixMs = clock.nowUnixMs(), .sessionId = sessionId, .lifetimeMs = lifetimeMs})));
    }

    // The clock comes before the server because the server's options refer to it: members are
    // built in this order and destroyed in reverse.
    ManualClock clock{messages::defaultNowUnixMs};
    SimulatorFixture server;
    std::vector<NLOSStreamEvent> events;
    std::vector<std::string> trace;
};

// The server accepts the connection but sends no acknowledgement by itself, so each test decides
// when one arrives, or that none does.
class UnacknowledgedStreamTest : public StreamClientTest {
protected:
    UnacknowledgedStreamTest() : StreamClientTest(false) {}
};

class RedirectingServerTest : public StreamClientTest {
protected:
    RedirectingServerTest() : StreamClientTest(true, QStringLiteral("redirect")) {}
};

TEST_F(StreamClientTest, DeliversTextAndBinaryFramesAfterTheAcknowledgementAndSendsTheBearerHandshake) {
    auto client = makeClient();
    open(*client);
    // Nothing has been waited for yet, so this event must be reported from inside open().
    EXPECT_THAT(trace, ElementsAre("connecting")); // reported before the handshake

    ASSERT_TRUE(waitForEvents(2));
    sendText(envelope(1));
    server.simulator().sendBinary(QByteArray::fromStdString(envelope(2)));
    ASSERT_TRUE(waitForEvents(4));
    EXPECT_THAT(trace, ElementsAre("connecting", "connected", frameEvent(1), frameEvent(2)));
    // Index 2 is the first frame, after "connecting" and "connected".
    const TrackDisplayFrame& frame = *events[2].displayFrame();
    EXPECT_EQ(frame.tracks.size(), 1U);
    EXPECT_EQ(frame.expiresAtUnixMs, clock.nowUnixMs() + messages::expiresAfterNowMs);

    const auto handshakes = server.simulator().handshakes();
    ASSERT_EQ(handshakes.size(), 1);
    EXPECT_EQ(handshakes[0].authorization, QByteArray::fromStdString("Bearer " + token()));
    EXPECT_EQ(handshakes[0].protocol, QByteArray("skelda.nlos.track.v1"));
    EXPECT_TRUE(handshakes[0].cookie.isEmpty());
    EXPECT_EQ(handshakes[0].path, QStringLiteral("/api/v1/nlos/ws"));

    client->disconnect();
    // Checked without waiting: disconnect() reports before it returns, while the close code
    // reaches the server later and needs the wait below.
    EXPECT_EQ(trace.back(), disconnectedEvent());
    ASSERT_TRUE(waitForCloseCodes(1));
    EXPECT_THAT(server.simulator().closeCodesReceived(), ElementsAre(1000));
}

// Seven messages give exactly one event each, which with the two from connecting makes the nine
// waited for. Frame 7 arriving last shows that none of the rejections in between ended the stream
// or disturbed the accepted sequence.
TEST_F(StreamClientTest, RejectsSingleMessagesWithTheirOwnTextAndKeepsTheConnection) {
    auto client = makeClient();
    open(*client);
    ASSERT_TRUE(waitForEvents(2));
    sendText(envelope(5));
    sendText("not json");
    sendText(envelope(5));                  // the same sequence again
    sendText(envelope(6, "other-session")); // a foreign session
    // The server has already acknowledged once, so a second acknowledgement is out of place and is
    // rejected like any other text that is not an envelope.
    sendText(messages::serialize(
        messages::validAcknowledgement({.nowUnixMs = clock.nowUnixMs(), .sessionId = sessionId})));
    sendText(std::string(static_cast<std::size_t>(TrackEnvelopeDecoder::maximumFrameBytes),
                         ' ')); // the largest the socket lets through
    sendText(envelope(7));
    ASSERT_TRUE(waitForEvents(9));
    settle();
    EXPECT_THAT(trace, ElementsAre("connecting", "connected", frameEvent(5),
                                   errorText(NLOSValidationError::malformedEnvelope()),
                                   errorText(NLOSValidationError::replayedSequence()),
                                   errorText(NLOSValidationError::sessionChanged()),
                                   errorText(NLOSValidationError::malformedEnvelope()),
                                   errorText(NLOSValidationError::malformedEnvelope()), frameEvent(7)));
    EXPECT_EQ(server.simulator().connectedClients(), 1);
}

// Sets neither clock nor scheduler, so the client's defaults are tested too. The wait of 8 s
// leaves 3 s of slack above the 5 s deadline.
TEST_F(UnacknowledgedStreamTest, WithoutAnAcknowledgementTimesOutAfterFiveSecondsOfRealTime) {
    NLOSWebSocketClient::Options options;
    options.sslConfiguration = server.clientTls(); // system clock and Qt timers
    NLOSWebSocketClient client(std::move(options));
    client.onEvent = [this](const NLOSStreamEvent& event) { trace.push_back(describe(event)); };
    ASSERT_TRUE(client.open(endpoint(), token()).has_value());
    ASSERT_TRUE(waitForEvents(3, 8'000));
    EXPECT_THAT(trace, ElementsAre("connecting", failClosed(timedOut), disconnectedEvent()));
    ASSERT_TRUE(waitForCloseCodes(1));
    EXPECT_THAT(server.simulator().closeCodesReceived(), ElementsAre(1000));
}

TEST_F(UnacknowledgedStreamTest, AnEnvelopeFirstIsRejectedAndTheTimeoutStillRunsFromConnect) {
    auto client = makeClient();
    open(*client);
    // The client reports nothing between "connecting" and the acknowledgement, so the server's own
    // count is the only sign that there is a connection to send to.
    ASSERT_TRUE(SimulatorFixture::waitFor([&] { return server.simulator().connectedClients() == 1; }));
    sendText(envelope(1));
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(trace[1], errorText(NLOSValidationError::malformedEnvelope()));

    // The virtual clock has stood still since open(), so the deadline lies exactly 5,000 ms ahead:
    // 4,999 must not trigger it and one more must. The rejected envelope has neither counted as an
    // acknowledgement nor restarted the wait.
    clock.advance(4'999);
    EXPECT_EQ(trace.size(), 2U);
    clock.advance(1);
    EXPECT_THAT(trace, ElementsAre("connecting", errorText(NLOSValidationError::malformedEnvelope()),
                                   failClosed(timedOut), disconnectedEvent()));
    ASSERT_TRUE(waitForCloseCodes(1));
    EXPECT_THAT(server.simulator().closeCodesReceived(), ElementsAre(1000));
}

TEST_F(UnacknowledgedStreamTest, AnAcknowledgementAt4900MsCancelsTheTimeout) {
    auto client = makeClient();
    open(*client);
    ASSERT_TRUE(SimulatorFixture::waitFor([&] { return server.simulator().connectedClients() == 1; }));
    // Leaves 100 ms before the deadline. No virtual time passes while the acknowledgement travels,
    // so the result does not depend on the machine's speed.
    clock.advance(4'900);
    sendAcknowledgement();
    ASSERT_TRUE(waitForEvents(2));
    // Far past the 5,000 ms deadline but well within the 600 s lifetime, so a timer left running
    // would show up as a third event.
    clock.advance(60'000);
    settle();
    EXPECT_THAT(trace, ElementsAre("connecting", "connected"));
}

TEST_F(StreamClientTest, TheLastFrameExpiresOnceWhenNoNewerFrameFollows) {
    auto client = makeClient();
    open(*client);
    ASSERT_TRUE(waitForEvents(2));
    // Frames are sent at 0, 1,000, 2,000 and 3,000 ms. Frame 1 would expire at 1,800, but frame 2
    // has replaced it at 1,000, and so on. The loop leaves the clock at 4,000, and frame 4 expires
    // at 3,000 + 1,800 = 4,800.
    for (std::uint64_t sequence = 1; sequence <= 4; ++sequence) {
        sendText(envelope(sequence)); // each valid for 1.8 s from now
        // Each frame must have arrived before the clock moves, or it would be judged at a later
        // time than the one it was sent at.
        ASSERT_TRUE(waitForEvents(2 + sequence));
        clock.advance(1'000);
    }
    EXPECT_EQ(trace.size(), 6U); // no expiry while frames keep coming
    // Reaches 4,799, the last millisecond at which frame 4 is still valid.
    clock.advance(799);
    EXPECT_EQ(trace.size(), 6U);
    clock.advance(1);
    // Ten more seconds show that the expiry is reported once and not repeated.
    clock.advance(10'000);
    EXPECT_THAT(
        std::vector(trace.begin() + 5, trace.end()),
        ElementsAre(frameEvent(4), failClosed("Frame " + sessionId + "#4 expired; all tracks were hidden.")));
    EXPECT_EQ(server.simulator().connectedClients(), 1); // the connection stays open
}

TEST_F(UnacknowledgedStreamTest, TheSessionExpiresOnTimeAndLateMessagesBeforeThatAreStale) {
    auto client = makeClient();
    open(*client);
    ASSERT_TRUE(SimulatorFixture::waitFor([&] { return server.simulator().connectedClients() == 1; }));
    sendAcknowledgement(60'000);
    ASSERT_TRUE(waitForEvents(2));

    // set() moves the time without running timers, where advance() would have ended the session at
    // once. The envelope is built after the jump and is fresh in itself, so only the end of the
    // session can make it stale.
    clock.set(clock.nowUnixMs() + 60'000); // at the expiry instant, before its timer has run
    sendText(envelope(1));
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(trace[2], errorText(NLOSValidationError::staleFrame()));

    // Moves no time but runs the timer that is already due, which ends the session.
    clock.advance(0);
    EXPECT_THAT(trace, ElementsAre("connecting", "connected", errorText(NLOSValidationError::staleFrame()),
                                   failClosed(sessionExpired), disconnectedEvent()));
    ASSERT_TRUE(waitForCloseCodes(1));
    EXPECT_THAT(server.simulator().closeCodesReceived(), ElementsAre(1000));
}

TEST_F(StreamClientTest, AFrameThatGoesStaleWhileBeingValidatedIsNotShown) {
    // The clock jumps past the frame's expiry between the read handed to the processor and the
    // read back on the main thread.
    bool jumpAfterNextRead = false;
    // Returns the time from before the jump, so the read that triggers it still sees a valid frame
    // and the next one sees it 5,000 ms later, past the frame's 1,800 ms. The flag clears itself,
    // so the clock jumps only once.
    auto client = makeClient(std::nullopt, [&] {
        const std::uint64_t now = clock.nowUnixMs();
        if (jumpAfterNextRead) {
            jumpAfterNextRead = false;
            clock.set(now + 5'000);
        }
        return now;
    });
    open(*client);
    ASSERT_TRUE(waitForEvents(2));
    // Armed only after "connected", so that reads during connecting do not use up the jump.
    // Building the envelope does not either, because envelope() asks the clock directly and not
    // through the wrapper.
    jumpAfterNextRead = true;
    sendText(envelope(1));
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(trace[2], errorText(NLOSValidationError::staleFrame()));
    EXPECT_EQ(server.simulator().connectedClients(), 1);
}

TEST_F(StreamClientTest, AnOversizedMessageEndsTheStream) {
    auto client = makeClient();
    open(*client);
    ASSERT_TRUE(waitForEvents(2));
    // One byte more than the largest message that is rejected on its own. Past this size the whole
    // connection ends instead of the single message.
    sendText(std::string(static_cast<std::size_t>(TrackEnvelopeDecoder::maximumFrameBytes) + 1, ' '));
    ASSERT_TRUE(waitForEvents(4));
    EXPECT_THAT(trace, ElementsAre("connecting", "connected", failClosed(streamEnded), disconnectedEvent()));
    // Qt answers with 1009 as soon as it reads the frame header, while the server is still
    // sending the payload; on loopback the server is reset before it reads that code.
    ASSERT_TRUE(waitForCloseCodes(1));
}

TEST_F(StreamClientTest, TheServerClosingEndsTheStream) {
    auto client = makeClient();
    open(*client);
    ASSERT_TRUE(waitForEvents(2));
    // Even a normal close, code 1000, counts as a failure when the server starts it: the client
    // reports the ended stream first and then the disconnection.
    server.simulator().closeClients(1000);
    ASSERT_TRUE(waitForEvents(4));
    settle();
    EXPECT_THAT(trace, ElementsAre("connecting", "connected", failClosed(streamEnded), disconnectedEvent()));
}

// The test needs the settling time: a second connection made by following the redirect would show
// up late, as another handshake on the server or as more events.
TEST_F(RedirectingServerTest, ARedirectIsNeverFollowed) {
    auto client = makeClient();
    open(*client);
    ASSERT_TRUE(waitForEvents(3));
    settle();
    EXPECT_THAT(trace, ElementsAre("connecting", failClosed(streamEnded), disconnectedEvent()));
    const auto handshakes = server.simulator().handshakes();
    ASSERT_EQ(handshakes.size(), 1);
    EXPECT_EQ(handshakes[0].status, 302);
}

TEST_F(StreamClientTest, RefusedCredentialsAndUntrustedCertificatesEndTheStream) {
    struct Case {
        const char* name;
        std::string token;
        bool trustServer;
    };
    const Case cases[] = {
        {"wrong token", std::string(40, 'x'), true},
        {"token differing in case", QString::fromStdString(token()).toUpper().toStdString(), true},
        {"untrusted certificate", token(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trace.clear();
        // The simulator keeps its handshakes across all cases, so each case compares with the
        // count it started from.
        const qsizetype before = server.simulator().handshakes().size();
        // The default configuration lacks the simulator's certificate authority, so the server's
        // certificate cannot be verified. The client from the previous round is already gone, and
        // as destruction reports nothing, the cleared trace holds only this round's events.
        auto client =
            makeClient(c.trustServer ? server.clientTls() : QSslConfiguration::defaultConfiguration());
        ASSERT_TRUE(client->open(endpoint(), c.token).has_value());
        ASSERT_TRUE(waitForEvents(3));
        settle();
        EXPECT_THAT(trace, ElementsAre("connecting", failClosed(streamEnded), disconnectedEvent()));
        const auto handshakes = server.simulator().handshakes();
        if (c.trustServer) {
            ASSERT_EQ(handshakes.size(), before + 1);
            EXPECT_EQ(handshakes.back().status, 401);
        } else {
            EXPECT_EQ(handshakes.size(), before); // TLS failed before any request was sent
        }
    }
}

// The client is already connected when the bad calls are made. A refused open() must leave that
// connection alone: no new "connecting", no second handshake, and the next frame still arrives.
TEST_F(StreamClientTest, AnInvalidEndpointOrTokenChangesNothing) {
    auto client = makeClient();
    open(*client);
    ASSERT_TRUE(waitForEvents(2));
    const std::string port = std::to_string(server.simulator().port());
    const struct {
        std::string endpoint;
        std::string token;
        NLOSValidationError error;
    } cases[] = {
        {"ws://127.0.0.1:" + port + "/api/v1/nlos/ws", token(), NLOSValidationError::insecureEndpoint()},
        {"https://127.0.0.1:" + port + "/api/v1/nlos/ws", token(), NLOSValidationError::insecureEndpoint()},
        {endpoint().text(), std::string(31, 'a'), NLOSValidationError::invalidPairingToken()},
    };
    for (const auto& c : cases) {
        // parse() accepts the ws and https addresses, as its result is dereferenced; open() is
        // what refuses the scheme.
        const auto result = client->open(*EndpointURL::parse(c.endpoint), c.token);
        ASSERT_FALSE(result.has_value()) << c.endpoint;
        EXPECT_EQ(result.error(), c.error);
    }
    sendText(envelope(1));
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_THAT(trace, ElementsAre("connecting", "connected", frameEvent(1)));
    EXPECT_EQ(server.simulator().handshakes().size(), 1);
}

TEST_F(StreamClientTest, ReconnectingClosesTheOldConnectionSilentlyAndDropsItsMessages) {
    auto client = makeClient();
    open(*client);
    ASSERT_TRUE(waitForEvents(2));
    // Opening again without disconnecting closes the first connection with code 1000. No
    // "disconnected" appears between the two pairs of events, so a listener sees only the new
    // connection starting.
    open(*client);
    ASSERT_TRUE(waitForEvents(4));
    ASSERT_TRUE(waitForCloseCodes(1));
    EXPECT_THAT(trace, ElementsAre("connecting", "connected", "connecting", "connected"));
    EXPECT_THAT(server.simulator().closeCodesReceived(), ElementsAre(1000));

    // Replaced again while the server is sending: what reaches the closing socket is dropped.
    // (Its close code is not asserted: Qt 6.4 closes TCP without waiting for the server, and a
    // server sending at that moment on loopback is reset before it reads the code.)
    trace.clear();
    open(*client);
    // Sent straight after open(), when the new connection has not been set up yet, so it goes to
    // the old one.
    sendText(envelope(1));
    ASSERT_TRUE(waitForEvents(2));
    ASSERT_TRUE(waitForCloseCodes(2));
    settle();
    EXPECT_THAT(trace, ElementsAre("connecting", "connected"));
    // Shows that the new connection does deliver frames, so the missing frame 1 was dropped with
    // the old one and not lost to a dead stream.
    sendText(envelope(2));
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(trace.back(), frameEvent(2));
}

TEST_F(StreamClientTest, AClosedConnectionReportsAtMostTheOneFailureInHand) {
    auto client = makeClient();
    open(*client);
    ASSERT_TRUE(waitForEvents(2));
    // Disconnect from inside the listener while a stream of rejected messages is in flight.
    client->onEvent = [&](const NLOSStreamEvent& event) {
        trace.push_back(describe(event));
        // Size 3 means that this is the first failure, after "connecting" and "connected".
        // disconnect() calls this listener again before it returns, and by then the size is 4, so
        // it is not called a second time.
        if (event.kind() == NLOSStreamEvent::Kind::failClosed && trace.size() == 3) {
            client->disconnect();
        }
    };
    for (int i = 0; i < 200; ++i) {
        sendText("not json");
    }
    ASSERT_TRUE(waitForEvents(4));
    settle(300);
    const auto disconnectedAt = std::find(trace.begin(), trace.end(), disconnectedEvent());
    ASSERT_NE(disconnectedAt, trace.end());
    // Index 3 follows directly after the failure that triggered it, so none of the other 199
    // rejections came in between.
    EXPECT_EQ(disconnectedAt - trace.begin(), 3);
    EXPECT_LE(trace.end() - disconnectedAt - 1, 1); // at most one late failure
    EXPECT_EQ(std::count(trace.begin(), trace.end(), disconnectedEvent()), 1);
}

TEST_F(StreamClientTest, DisconnectReportsEvenWhenNothingWasOpenAndDestructionGoesAwaySilently) {
    auto client = makeClient();
    client->disconnect();
    EXPECT_THAT(trace, ElementsAre(disconnectedEvent()));

    trace.clear();
    open(*client);
    ASSERT_TRUE(waitForEvents(2));
    // Destroying the client closes with 1001, where disconnect() sends 1000, and the listener is
    // not called.
    client.reset();
    ASSERT_TRUE(waitForCloseCodes(1));
    settle();
    EXPECT_THAT(server.simulator().closeCodesReceived(), ElementsAre(1001));
    EXPECT_THAT(trace, ElementsAre("connecting", "connected"));
    // The clock outlives the client, so a timer left behind could later call into a destroyed
    // object.
    EXPECT_EQ(clock.pendingTimers(), 0U);
}

TEST(StreamClientTextTest, TextWithoutAUtf8FormIsRecognised) {
    const char16_t lone[] = {u'a', 0xD800, u'b'};
    const char16_t pair[] = {u'a', 0xD83D, 0xDE00};
    // 0xD800 is the first half of a surrogate pair, but 'b' follows instead of a second half.
    EXPECT_FALSE(NLOSWebSocketClient::utf8Bytes(QStringView(lone, 3)).has_value());
    EXPECT_FALSE(NLOSWebSocketClient::utf8Bytes(QStringView(pair, 2)).has_value()); // cut mid-pair
    // Both halves together are one character, U+1F600, which takes four bytes in UTF-8 after the
    // one for 'a'.
    EXPECT_EQ(NLOSWebSocketClient::utf8Bytes(QStringView(pair, 3)), QByteArray("a\xF0\x9F\x98\x80"));
}

} // namespace
} // namespace skelda
