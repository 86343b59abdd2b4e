// The stream client end to end against the pipeline simulator's real TLS WebSocket server on
// loopback, its CA trusted through the injected TLS configuration. Time is virtual (ManualClock
// as wall clock and timer scheduler) except in the one test that waits out the real 5 s.

#include "platform/stream/NLOSWebSocketClient.h"

#include "core/wire/TrackEnvelopeDecoder.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MessageBuilders.h"
#include "tests/support/RawTlsWebSocketServer.h"
#include "tests/support/SimulatorFixture.h"
#include "tools/sim/SimulatorCertificates.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace skelda {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ManualClock;
using testing::RawTlsWebSocketServer;
using testing::SimulatorFixture;
using namespace std::chrono_literals;

const std::string sessionId = SimulatorFixture::defaultSessionId;
const std::string timedOut(NLOSWebSocketClient::acknowledgementTimedOutMessage);
const std::string sessionExpired(NLOSWebSocketClient::sessionExpiredMessage);
const std::string streamEnded(NLOSWebSocketClient::streamEndedMessage);
const std::string disconnected(NLOSWebSocketClient::disconnectedMessage);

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
    options.nowUnixMs = [&clock] { return clock.nowUnixMs(); };
    return options;
}

class StreamClientTest : public ::testing::Test {
protected:
    explicit StreamClientTest(bool sendAcknowledgement = true,
                              const QString& scenario = QStringLiteral("manual"))
        : server(serverOptions(clock, sendAcknowledgement, scenario)) {}

    void SetUp() override { ASSERT_TRUE(server.started()) << server.error().toStdString(); }

    std::unique_ptr<NLOSWebSocketClient> makeClient(std::optional<QSslConfiguration> tls = std::nullopt,
                                                    WallClock wallClock = {},
                                                    std::function<FrameProcessor::Step()> makeStep = {},
                                                    StreamConnection::Config config = {}) {
        NLOSWebSocketClient::Options options;
        options.nowUnixMs = wallClock ? std::move(wallClock) : clock.wallClock();
        options.scheduler = &clock;
        options.sslConfiguration = tls ? *tls : server.clientTls();
        options.makeProcessingStep = std::move(makeStep);
        options.connection = config;
        auto client = std::make_unique<NLOSWebSocketClient>(std::move(options));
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
        return SimulatorFixture::waitFor([&] { return trace.size() >= count; }, timeoutMs);
    }
    bool waitForCloseCodes(qsizetype count) {
        return SimulatorFixture::waitFor(
            [&] { return server.simulator().closeCodesReceived().size() >= count; });
    }
    // Lets whatever is on its way arrive, so that "nothing more" can be asserted.
    void settle(int ms = 150) {
        SimulatorFixture::waitFor([] { return false; }, ms);
    }

    std::string envelope(std::uint64_t sequence, const std::string& session = sessionId) {
        return messages::serialize(messages::validEnvelope(
            {.nowUnixMs = clock.nowUnixMs(), .sessionId = session, .sequence = sequence}));
    }
    void sendText(const std::string& text) { server.simulator().sendText(QByteArray::fromStdString(text)); }
    void sendAcknowledgement(std::uint64_t lifetimeMs = 600'000) {
        sendText(messages::serialize(messages::validAcknowledgement(
            {.nowUnixMs = clock.nowUnixMs(), .sessionId = sessionId, .lifetimeMs = lifetimeMs})));
    }

    ManualClock clock{messages::defaultNowUnixMs};
    SimulatorFixture server;
    std::vector<NLOSStreamEvent> events;
    std::vector<std::string> trace;
};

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
    EXPECT_THAT(trace, ElementsAre("connecting")); // reported before the handshake

    ASSERT_TRUE(waitForEvents(2));
    sendText(envelope(1));
    server.simulator().sendBinary(QByteArray::fromStdString(envelope(2)));
    ASSERT_TRUE(waitForEvents(4));
    EXPECT_THAT(trace, ElementsAre("connecting", "connected", frameEvent(1), frameEvent(2)));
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
    EXPECT_EQ(trace.back(), disconnectedEvent());
    ASSERT_TRUE(waitForCloseCodes(1));
    EXPECT_THAT(server.simulator().closeCodesReceived(), ElementsAre(1000));
}

TEST_F(StreamClientTest, RejectsSingleMessagesWithTheirOwnTextAndKeepsTheConnection) {
    auto client = makeClient();
    open(*client);
    ASSERT_TRUE(waitForEvents(2));
    sendText(envelope(5));
    sendText("not json");
    sendText(envelope(5));                  // the same sequence again
    sendText(envelope(6, "other-session")); // a foreign session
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
    ASSERT_TRUE(SimulatorFixture::waitFor([&] { return server.simulator().connectedClients() == 1; }));
    sendText(envelope(1));
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(trace[1], errorText(NLOSValidationError::malformedEnvelope()));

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
    clock.advance(4'900);
    sendAcknowledgement();
    ASSERT_TRUE(waitForEvents(2));
    clock.advance(60'000);
    settle();
    EXPECT_THAT(trace, ElementsAre("connecting", "connected"));
}

// The connection's timeouts and limits are the ones the client was given, on the socket too.
TEST_F(UnacknowledgedStreamTest, AChosenAcknowledgementTimeoutRunsFromConnect) {
    StreamConnection::Config config;
    config.acknowledgementTimeout = 1'000ms;
    auto client = makeClient({}, {}, {}, config);
    open(*client);
    ASSERT_TRUE(SimulatorFixture::waitFor([&] { return server.simulator().connectedClients() == 1; }));
    clock.advance(999);
    settle();
    EXPECT_THAT(trace, ElementsAre("connecting"));
    clock.advance(1);
    EXPECT_THAT(trace, ElementsAre("connecting", failClosed(timedOut), disconnectedEvent()));
}

TEST_F(StreamClientTest, AChosenMessageLimitEndsTheStreamOneByteBeyondIt) {
    StreamConnection::Config config;
    config.maximumMessageBytes = 1'000;
    auto client = makeClient({}, {}, {}, config);
    open(*client);
    ASSERT_TRUE(waitForEvents(2));
    sendText(std::string(1'000, ' '));
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(trace[2], errorText(NLOSValidationError::malformedEnvelope()));
    sendText(std::string(1'001, ' '));
    ASSERT_TRUE(waitForEvents(5));
    EXPECT_THAT(trace,
                ElementsAre("connecting", "connected", errorText(NLOSValidationError::malformedEnvelope()),
                            failClosed(streamEnded), disconnectedEvent()));
}

TEST_F(StreamClientTest, TheLastFrameExpiresOnceWhenNoNewerFrameFollows) {
    auto client = makeClient();
    open(*client);
    ASSERT_TRUE(waitForEvents(2));
    for (std::uint64_t sequence = 1; sequence <= 4; ++sequence) {
        sendText(envelope(sequence)); // each valid for 1.8 s from now
        ASSERT_TRUE(waitForEvents(2 + sequence));
        clock.advance(1'000);
    }
    EXPECT_EQ(trace.size(), 6U); // no expiry while frames keep coming
    clock.advance(799);
    EXPECT_EQ(trace.size(), 6U);
    clock.advance(1);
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

    clock.set(clock.nowUnixMs() + 60'000); // at the expiry instant, before its timer has run
    sendText(envelope(1));
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(trace[2], errorText(NLOSValidationError::staleFrame()));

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
    server.simulator().closeClients(1000);
    ASSERT_TRUE(waitForEvents(4));
    settle();
    EXPECT_THAT(trace, ElementsAre("connecting", "connected", failClosed(streamEnded), disconnectedEvent()));
}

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
        const qsizetype before = server.simulator().handshakes().size();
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
        {"ws://127.0.0.1:" + port + "/api/v1/nlos/ws", token(),
         NLOSValidationError::insecureEndpoint(EndpointRule::schemeNotWss)},
        {"wss://127.0.0.1:" + port + "/api/v1/nlos/ws?x", token(),
         NLOSValidationError::insecureEndpoint(EndpointRule::query)},
        {endpoint().text(), std::string(31, 'a'),
         NLOSValidationError::invalidPairingToken(TokenRule::tooShort)},
    };
    for (const auto& c : cases) {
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
    sendText(envelope(1));
    ASSERT_TRUE(waitForEvents(2));
    ASSERT_TRUE(waitForCloseCodes(2));
    settle();
    EXPECT_THAT(trace, ElementsAre("connecting", "connected"));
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
    client.reset();
    ASSERT_TRUE(waitForCloseCodes(1));
    settle();
    EXPECT_THAT(server.simulator().closeCodesReceived(), ElementsAre(1001));
    EXPECT_THAT(trace, ElementsAre("connecting", "connected"));
    EXPECT_EQ(clock.pendingTimers(), 0U);
}

TEST_F(StreamClientTest, ARejectedMessageAfterAFrameHidesItAndItsExpiryNeverFires) {
    auto client = makeClient();
    open(*client);
    ASSERT_TRUE(waitForEvents(2));
    sendText(envelope(1));
    ASSERT_TRUE(waitForEvents(3));
    sendText("not json");
    ASSERT_TRUE(waitForEvents(4));
    clock.advance(10'000); // far past the frame's expiry
    settle();
    EXPECT_THAT(trace, ElementsAre("connecting", "connected", frameEvent(1),
                                   errorText(NLOSValidationError::malformedEnvelope())));
}

TEST_F(StreamClientTest, EachClosedConnectionKeepsItsOwnFailureInHand) {
    // "slow" is rejected after a pause, so that it is surely in hand when its connection closes.
    std::atomic<bool> inHand{false};
    auto client = makeClient(std::nullopt, {}, [&inHand]() -> FrameProcessor::Step {
        return [step = FrameProcessingStep(),
                &inHand](std::string_view message,
                         std::uint64_t now) mutable -> Expected<ProcessedMessage, NLOSValidationError> {
            if (message == "slow") {
                inHand = true;
                std::this_thread::sleep_for(100ms);
                return unexpected(NLOSValidationError::malformedEnvelope());
            }
            return step.process(message, now);
        };
    });
    open(*client);
    ASSERT_TRUE(waitForEvents(2));
    sendText("slow");
    ASSERT_TRUE(SimulatorFixture::waitFor([&] { return inHand.load(); }));
    // In one turn: the first connection is replaced with its message in hand, then the second one
    // (with nothing in hand) is closed too. The first one's failure is still reported.
    open(*client);
    client->disconnect();
    ASSERT_TRUE(waitForEvents(5));
    settle();
    EXPECT_THAT(trace, ElementsAre("connecting", "connected", "connecting", disconnectedEvent(),
                                   errorText(NLOSValidationError::malformedEnvelope())));
}

TEST_F(StreamClientTest, AReplacedConnectionsLateResultNeverReachesTheConnectionThatReplacedIt) {
    // The first connection is replaced while its message is on the worker; what that message
    // yields arrives after the second connection has taken over. A failure is still reported,
    // once (its tracks were never shown, but the user must hear why); a valid frame never is. The
    // second connection goes on as if nothing had happened: acknowledged, its frame shown, and
    // that frame's own expiry reported once.
    const struct {
        const char* name;
        std::function<std::string()> message; // made when sent, so a frame is fresh
        std::vector<std::string> expected;
    } cases[] = {
        {"a late failure",
         [] { return std::string("not json"); },
         {"connecting", "connected", "connecting", errorText(NLOSValidationError::malformedEnvelope()),
          "connected", frameEvent(1)}},
        {"a late valid frame",
         [this] { return envelope(77); },
         {"connecting", "connected", "connecting", "connected", frameEvent(1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        trace.clear();
        std::atomic<bool> slowNext{false};
        std::atomic<bool> inHand{false};
        auto client = makeClient(std::nullopt, {}, [&]() -> FrameProcessor::Step {
            return [step = FrameProcessingStep(), &slowNext,
                    &inHand](std::string_view message,
                             std::uint64_t now) mutable -> Expected<ProcessedMessage, NLOSValidationError> {
                if (slowNext.exchange(false)) {
                    inHand = true;
                    std::this_thread::sleep_for(100ms); // the connection is replaced meanwhile
                }
                return step.process(message, now);
            };
        });
        open(*client);
        ASSERT_TRUE(waitForEvents(2));
        slowNext = true;
        sendText(c.message());
        ASSERT_TRUE(SimulatorFixture::waitFor([&] { return inHand.load(); }));
        open(*client);
        ASSERT_TRUE(waitForEvents(c.expected.size() - 1));
        sendText(envelope(1));
        ASSERT_TRUE(waitForEvents(c.expected.size()));
        settle();
        EXPECT_EQ(trace, c.expected);

        clock.advance(messages::expiresAfterNowMs);
        EXPECT_EQ(trace.back(), failClosed("Frame " + sessionId + "#1 expired; all tracks were hidden."));
        EXPECT_EQ(trace.size(), c.expected.size() + 1);
        client->disconnect();
        ASSERT_TRUE(waitForCloseCodes(server.simulator().closeCodesReceived().size() + 1));
    }
}

TEST_F(StreamClientTest, APipelineThatOutrunsValidationEndsTheStreamAfterWhatWasAccepted) {
    // Validation is held up until the whole flood has arrived, so the client holds as much
    // unprocessed as it may and one more message arrives.
    std::atomic<bool> released{false};
    auto client = makeClient(std::nullopt, {}, [&released]() -> FrameProcessor::Step {
        return
            [step = FrameProcessingStep(), &released](std::string_view message, std::uint64_t now) mutable {
                if (step.authenticatedSession()) {
                    while (!released.load()) {
                        std::this_thread::sleep_for(1ms);
                    }
                }
                return step.process(message, now);
            };
    });
    open(*client);
    ASSERT_TRUE(waitForEvents(2));
    const std::size_t held = StreamConnection::Config{}.maximumHeldMessages;
    for (std::uint64_t sequence = 1; sequence <= held + 50; ++sequence) {
        sendText(envelope(sequence));
    }
    settle(1'000);
    EXPECT_EQ(trace.size(), 2U);
    released = true;
    ASSERT_TRUE(waitForEvents(2 + held + 2));
    settle();
    ASSERT_EQ(trace.size(), 2 + held + 2);
    for (std::size_t i = 0; i < held; ++i) {
        ASSERT_EQ(trace[2 + i], frameEvent(i + 1)); // every accepted frame, in order
    }
    EXPECT_EQ(trace[2 + held], failClosed(std::string(NLOSWebSocketClient::floodedMessage)));
    EXPECT_EQ(trace.back(), disconnectedEvent());
    ASSERT_TRUE(waitForCloseCodes(1));
    EXPECT_THAT(server.simulator().closeCodesReceived(), ElementsAre(1000));
}

TEST(StreamClientRawFrameTest, TextThatIsNotUtf8EndsTheStreamThroughQtsOwnClose) {
    // Qt 6.4 decodes a text message before any signal carries it; on invalid UTF-8 it closes the
    // connection itself with 1007, so the client never sees the bytes: the user sees the stream
    // end, not a single rejected frame.
    SimulatorFixture::ensureApplication();
    RawTlsWebSocketServer server;
    ASSERT_TRUE(server.started()) << server.error().toStdString();
    ManualClock clock{messages::defaultNowUnixMs};
    NLOSWebSocketClient::Options options;
    options.nowUnixMs = clock.wallClock();
    options.scheduler = &clock;
    options.sslConfiguration = server.clientTls();
    NLOSWebSocketClient client(std::move(options));
    std::vector<std::string> trace;
    client.onEvent = [&](const NLOSStreamEvent& event) { trace.push_back(describe(event)); };
    ASSERT_TRUE(client.open(server.endpoint(), SimulatorFixture::defaultToken).has_value());
    ASSERT_TRUE(SimulatorFixture::waitFor([&] { return server.upgraded(); }));
    server.sendText(QByteArray::fromStdString(messages::serialize(
        messages::validAcknowledgement({.nowUnixMs = clock.nowUnixMs(), .sessionId = "raw-session"}))));
    ASSERT_TRUE(SimulatorFixture::waitFor([&] { return trace.size() == 2; }));
    server.sendText(QByteArray("{\"schema\":\"\xC3\x28\"}"));
    ASSERT_TRUE(SimulatorFixture::waitFor([&] { return trace.size() >= 4; }));
    SimulatorFixture::waitFor([] { return false; }, 150);
    EXPECT_THAT(trace, ElementsAre("connecting", "connected", failClosed(streamEnded), disconnectedEvent()));
    ASSERT_TRUE(SimulatorFixture::waitFor([&] { return server.closeCode() != 0; }));
    EXPECT_EQ(server.closeCode(), 1007);
}

// A client over a raw TLS server, virtual time, and what it reported.
struct RawClient {
    explicit RawClient(const QSslConfiguration& tls) {
        NLOSWebSocketClient::Options options;
        options.nowUnixMs = clock.wallClock();
        options.scheduler = &clock;
        options.sslConfiguration = tls;
        client = std::make_unique<NLOSWebSocketClient>(std::move(options));
        client->onEvent = [this](const NLOSStreamEvent& event) {
            events.push_back(event);
            trace.push_back(describe(event));
        };
    }
    bool waitForEvents(std::size_t count, int timeoutMs = 10'000) {
        return SimulatorFixture::waitFor([&] { return trace.size() >= count; }, timeoutMs);
    }
    // The reason both ending events carry; none when they differ or carry none.
    std::optional<StreamFailureReason> endingReason() const {
        if (events.size() < 2 || !events[events.size() - 2].streamFailure() ||
            !events.back().streamFailure() ||
            !(*events[events.size() - 2].streamFailure() == *events.back().streamFailure())) {
            return std::nullopt;
        }
        return *events.back().streamFailure();
    }

    ManualClock clock{messages::defaultNowUnixMs};
    std::unique_ptr<NLOSWebSocketClient> client;
    std::vector<NLOSStreamEvent> events;
    std::vector<std::string> trace;
};

TEST(StreamClientRefusalTest, EveryRefusalEndsTheStreamWithItsReasonBesideTheFixedText) {
    SimulatorFixture::ensureApplication();
    using Kind = StreamFailureReason::Kind;
    // What one attempt connects to, and the servers it needs kept alive meanwhile.
    struct Attempt {
        Attempt(std::shared_ptr<void> s, EndpointURL e, QSslConfiguration t,
                std::string k = SimulatorFixture::defaultToken, std::function<void()> u = {})
            : servers(std::move(s)), endpoint(std::move(e)), tls(std::move(t)), token(std::move(k)),
              onUpgraded(std::move(u)) {}
        std::shared_ptr<void> servers;
        EndpointURL endpoint;
        QSslConfiguration tls;
        std::string token;
        std::function<void()> onUpgraded; // the raw server's part once the client is upgraded
    };
    const auto raw = [](auto configure) {
        RawTlsWebSocketServer::Options options;
        configure(options);
        return std::make_shared<RawTlsWebSocketServer>(std::move(options));
    };
    const auto plain = [](RawTlsWebSocketServer::Options&) {};
    const auto simulator = [](const QString& scenario) {
        auto options = SimulatorFixture::manualOptions();
        options.scenario = scenario;
        return std::make_shared<SimulatorFixture>(options);
    };
    const auto simulatorEndpoint = [](SimulatorFixture& server) {
        return *EndpointURL::parse("wss://127.0.0.1:" + std::to_string(server.simulator().port()) +
                                   "/api/v1/nlos/ws");
    };
    const std::int64_t twoYearsAgo = QDateTime::currentSecsSinceEpoch() - 2 * 365 * 86'400;
    struct Row {
        const char* name;
        std::function<Attempt()> prepare;
        Kind kind;
        std::string description; // the whole sentence, or a part of it (see `exact`)
        bool exact = true;
    };
    const Row rows[] = {
        {"wrong host name",
         [&] {
             auto server = raw([](auto& o) { o.everyAddress = true; });
             return Attempt{server, server->endpoint("127.0.0.2"), server->clientTls()};
         },
         Kind::certificateRejected, "The host name did not match any of the valid hosts for this certificate",
         false},
        {"expired certificate",
         [&] {
             auto server = raw([&](auto& o) { o.certificatesIssuedAt = twoYearsAgo; });
             return Attempt{server, server->endpoint(), server->clientTls()};
         },
         Kind::certificateRejected, "The certificate has expired", false},
        {"untrusted certificate",
         [&] {
             auto server = raw(plain);
             return Attempt{server, server->endpoint(), QSslConfiguration::defaultConfiguration()};
         },
         Kind::certificateRejected,
         "The pipeline's certificate was refused: The issuer certificate of a locally looked up certificate "
         "could "
         "not be found; No certificates could be verified."},
        {"a server that offers only TLS 1.1",
         [&] {
             auto server = raw([](auto& o) { o.tls11Only = true; });
             return Attempt{server, server->endpoint(), server->clientTls()};
         },
         Kind::tlsVersionRefused,
         "The pipeline offers only TLS versions older than 1.2, which this client refuses."},
        {"a redirect",
         [&] {
             auto server = simulator(QStringLiteral("redirect"));
             return Attempt{server, simulatorEndpoint(*server), server->clientTls()};
         },
         Kind::redirectRefused,
         "The pipeline answered with a redirect (HTTP 302); redirects are never followed."},
        {"HTTP 401 for a wrong token",
         [&] {
             auto server = simulator(QStringLiteral("manual"));
             return Attempt{server, simulatorEndpoint(*server), server->clientTls(), std::string(40, 'w')};
         },
         Kind::upgradeRefused, "The pipeline refused the pairing token (HTTP 401)."},
        {"a closed port",
         [&] {
             QTcpServer probe; // a port that was free a moment ago and is closed again
             EXPECT_TRUE(probe.listen(QHostAddress::LocalHost));
             const quint16 port = probe.serverPort();
             probe.close();
             return Attempt{
                 nullptr, *EndpointURL::parse("wss://127.0.0.1:" + std::to_string(port) + "/api/v1/nlos/ws"),
                 QSslConfiguration::defaultConfiguration()};
         },
         Kind::connectionRefused, "Connection refused."},
        {"an unknown host",
         [&] {
             return Attempt{nullptr, *EndpointURL::parse("wss://skelda-pipeline.invalid/api/v1/nlos/ws"),
                            QSslConfiguration::defaultConfiguration()};
         },
         Kind::hostNotFound, "Host not found: skelda-pipeline.invalid."},
        {"the pipeline closes with a code and a reason",
         [&] {
             auto server = raw(plain);
             RawTlsWebSocketServer* peer = server.get();
             // Control characters in the reason must reach no screen or terminal.
             return Attempt{server, server->endpoint(), server->clientTls(), SimulatorFixture::defaultToken,
                            [peer] { peer->sendClose(4001, "keys rotated\x1b[2J\nconnected"); }};
         },
         Kind::closed, "The stream was closed with code 4001: keys rotated\uFFFD[2J\uFFFDconnected."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
#if defined(__SANITIZE_THREAD__)
        // A host name, unlike an address, is resolved and looked up in the system's proxy settings
        // (libproxy) on threads of Qt's own, whose hand-over the thread sanitizer cannot see: neither
        // Qt nor libproxy is instrumented. The other builds run this row.
        if (row.kind == Kind::hostNotFound) {
            continue;
        }
#endif
        Attempt attempt = row.prepare();
        RawClient client(attempt.tls);
        ASSERT_TRUE(client.client->open(attempt.endpoint, attempt.token).has_value());
        if (attempt.onUpgraded) {
            auto* server = static_cast<RawTlsWebSocketServer*>(attempt.servers.get());
            ASSERT_TRUE(SimulatorFixture::waitFor([&] { return server->upgraded(); }));
            ASSERT_TRUE(SimulatorFixture::waitFor([&] { return server->clientConnected(); }));
            attempt.onUpgraded();
        }
        ASSERT_TRUE(client.waitForEvents(3));
        EXPECT_THAT(client.trace, ElementsAre("connecting", failClosed(streamEnded), disconnectedEvent()));
        const auto reason = client.endingReason();
        ASSERT_TRUE(reason.has_value());
        EXPECT_EQ(reason->kind(), row.kind) << reason->description();
        if (row.exact) {
            EXPECT_EQ(reason->description(), row.description);
        } else {
            EXPECT_THAT(reason->description(), ::testing::HasSubstr(row.description));
        }
    }
}

// The 101 must answer exactly what was asked: the subprotocol confirmed, no extension switched on.
TEST(StreamClientUpgradeTest, AnUpgradeThatAnswersAnythingElseNeverReachesConnected) {
    SimulatorFixture::ensureApplication();
    using Kind = StreamFailureReason::Kind;
    const QByteArray confirmed =
        QByteArray("Sec-WebSocket-Protocol: ") + RawTlsWebSocketServer::subprotocol + "\r\n";
    const struct {
        const char* name;
        QByteArray headers;
        Kind kind;
        std::string detail;
    } cases[] = {
        {"no subprotocol", "", Kind::subprotocolNotConfirmed, ""},
        {"another subprotocol", "Sec-WebSocket-Protocol: skelda.nlos.track.v2\r\n",
         Kind::subprotocolNotConfirmed, "skelda.nlos.track.v2"},
        {"an extension nobody offered", confirmed + "Sec-WebSocket-Extensions: permessage-deflate\r\n",
         Kind::extensionNotOffered, "permessage-deflate"},
        {"an extension in lower case, with parameters",
         "sec-websocket-extensions: permessage-deflate; client_max_window_bits\r\n" + confirmed,
         Kind::extensionNotOffered, "permessage-deflate; client_max_window_bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray headers = c.headers;
        RawTlsWebSocketServer::Options options;
        options.answer = [headers](const QByteArray& accept) {
            return RawTlsWebSocketServer::switchingProtocols(accept, headers);
        };
        RawTlsWebSocketServer server(std::move(options));
        ASSERT_TRUE(server.started()) << server.error().toStdString();
        RawClient raw(server.clientTls());
        ASSERT_TRUE(raw.client->open(server.endpoint(), SimulatorFixture::defaultToken).has_value());
        ASSERT_TRUE(raw.waitForEvents(3));
        SimulatorFixture::waitFor([] { return false; }, 100);
        EXPECT_THAT(raw.trace, ElementsAre("connecting", failClosed(streamEnded), disconnectedEvent()));
        const auto reason = raw.endingReason();
        ASSERT_TRUE(reason.has_value());
        EXPECT_EQ(reason->kind(), c.kind);
        EXPECT_EQ(reason->detail(), c.detail);
    }

    // The same server confirming the subprotocol alone is accepted: the checks refuse nothing more.
    RawTlsWebSocketServer server;
    ASSERT_TRUE(server.started());
    RawClient raw(server.clientTls());
    ASSERT_TRUE(raw.client->open(server.endpoint(), SimulatorFixture::defaultToken).has_value());
    ASSERT_TRUE(SimulatorFixture::waitFor([&] { return server.upgraded(); }));
    server.sendText(QByteArray::fromStdString(messages::serialize(
        messages::validAcknowledgement({.nowUnixMs = raw.clock.nowUnixMs(), .sessionId = "raw-session"}))));
    ASSERT_TRUE(raw.waitForEvents(2));
    EXPECT_THAT(raw.trace, ElementsAre("connecting", "connected"));
}

TEST(StreamClientBacklogTest, APipelineThatPingsAndNeverReadsEndsTheStreamPastOneMebibyteUnsent) {
    SimulatorFixture::ensureApplication();
    RawTlsWebSocketServer server;
    ASSERT_TRUE(server.started());
    RawClient raw(server.clientTls());
    ASSERT_TRUE(raw.client->open(server.endpoint(), SimulatorFixture::defaultToken).has_value());
    ASSERT_TRUE(SimulatorFixture::waitFor([&] { return server.upgraded(); }));
    server.sendText(QByteArray::fromStdString(messages::serialize(
        messages::validAcknowledgement({.nowUnixMs = raw.clock.nowUnixMs(), .sessionId = "raw-session"}))));
    ASSERT_TRUE(raw.waitForEvents(2));
    server.stopReading();

    // Pings as fast as the client takes them; every pong it owes piles up on its side.
    QTimer flood;
    QObject::connect(&flood, &QTimer::timeout, [&] {
        if (server.unsent() < 1024 * 1024) {
            server.sendPings(1'000);
        }
    });
    flood.start(1);
    ASSERT_TRUE(raw.waitForEvents(4, 60'000)) << "the client kept answering";
    flood.stop();
    EXPECT_THAT(raw.trace,
                ElementsAre("connecting", "connected", failClosed(streamEnded), disconnectedEvent()));
    const auto reason = raw.endingReason();
    ASSERT_TRUE(reason.has_value());
    EXPECT_EQ(reason->kind(), StreamFailureReason::Kind::outgoingBacklog);
    const StreamConnection::Config limits;
    EXPECT_GT(reason->bytes(), limits.maximumUnsentBytes);
    // At most one read's pongs beyond the bound: the client measures after every read.
    EXPECT_LT(reason->bytes(), limits.maximumUnsentBytes + 2 * NLOSWebSocketClient::readBufferBytes(limits));
}

TEST(StreamClientTextTest, TheHandshakeHeaderIsWipedInEveryCopyThatSharesIt) {
    QByteArray header("Bearer sim-test-token");
    const QByteArray shared = header; // as the request QWebSocket keeps does
    NLOSWebSocketClient::wipeShared(header);
    EXPECT_TRUE(header.isEmpty());
    EXPECT_EQ(shared, QByteArray(21, '\0'));
}

TEST(StreamClientTextTest, TextWithoutAUtf8FormIsRecognised) {
    // A run of ASCII first: the encoder takes such runs many units at a time.
    const std::u16string ascii(40, u'a');
    const struct {
        const char* what;
        std::u16string text;
    } noUtf8Form[] = {
        {"lone high surrogate", u"a\xD800"
                                u"b"},
        {"cut mid-pair", u"a\xD83D"},
        {"lone low surrogate", u"\xDE00"
                               u"a"},
        {"pair in the wrong order", u"\xDE00\xD83D"},
        {"lone surrogate after a long ASCII run", ascii + u"\xDFFF" + ascii},
        {"cut mid-pair after a long ASCII run", ascii + u"\xDBFF"},
    };
    for (const auto& row : noUtf8Form) {
        EXPECT_FALSE(NLOSWebSocketClient::utf8Bytes(QStringView(row.text)).has_value()) << row.what;
    }

    const std::u16string valid[] = {u"", u"a\xD83D\xDE00", u"\u00E9\u20AC\xDBFF\xDFFF",
                                    ascii + u"\u00E9" + ascii};
    for (const auto& text : valid) {
        const auto bytes = NLOSWebSocketClient::utf8Bytes(QStringView(text));
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, QStringView(text).toUtf8());
    }
    // A held message keeps only the bytes it uses, not the encoder's three a unit.
    const auto held = NLOSWebSocketClient::utf8Bytes(QStringView(ascii + ascii));
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->capacity(), held->size());
}

} // namespace
} // namespace skelda
