#include "core/stream/FrameProcessingStep.h"
#include "tests/support/SimulatorFixture.h"

#include <QElapsedTimer>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

namespace skelda::sim {
namespace {

using testing::SimulatorFixture;

struct Received {
    bool binary = false;
    QByteArray payload;
};

// A plain Qt WebSocket client, as a field client would open the stream.
class TestClient {
public:
    TestClient(const SimulatorFixture& fixture, std::optional<QByteArray> authorization,
               QStringList protocols = {QStringLiteral("skelda.nlos.track.v1")},
               std::optional<QSslConfiguration> tls = std::nullopt) {
        socket = std::make_unique<QWebSocket>();
        socket->setSslConfiguration(tls ? *tls : fixture.clientTls());
        QObject::connect(socket.get(), &QWebSocket::connected, [this] { connected = true; });
        QObject::connect(socket.get(), &QWebSocket::disconnected, [this] { disconnected = true; });
        QObject::connect(socket.get(), QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error),
                         [this](QAbstractSocket::SocketError) { failed = true; });
        QObject::connect(socket.get(), &QWebSocket::textMessageReceived, [this](const QString& text) {
            messages.push_back({false, text.toUtf8()});
        });
        QObject::connect(socket.get(), &QWebSocket::binaryMessageReceived, [this](const QByteArray& bytes) {
            messages.push_back({true, bytes});
        });
        QNetworkRequest request(fixture.endpoint());
        if (authorization) {
            request.setRawHeader("Authorization", *authorization);
        }
        QWebSocketHandshakeOptions options;
        options.setSubprotocols(protocols);
        socket->open(request, options);
    }

    bool waitForMessages(std::size_t count, int timeoutMs = 5000) {
        return SimulatorFixture::waitFor([&] { return messages.size() >= count; }, timeoutMs);
    }
    bool waitForEnd(int timeoutMs = 5000) {
        return SimulatorFixture::waitFor([&] { return disconnected || (failed && !connected); }, timeoutMs);
    }

    std::unique_ptr<QWebSocket> socket;
    std::vector<Received> messages;
    bool connected = false;
    bool disconnected = false;
    bool failed = false;
};

QByteArray bearer(const SimulatorFixture& fixture) {
    return "Bearer " + fixture.pairingToken();
}

nlohmann::json parsed(const Received& message) {
    return nlohmann::json::parse(message.payload.toStdString());
}

TEST(PipelineSimulator, CorrectHandshakeIsUpgradedAndAcknowledgedFirst) {
    SimulatorFixture fixture;
    ASSERT_TRUE(fixture.started()) << fixture.error().toStdString();
    TestClient client(fixture, bearer(fixture));
    ASSERT_TRUE(client.waitForMessages(1));

    EXPECT_EQ(client.socket->subprotocol(), QStringLiteral("skelda.nlos.track.v1"));
    const nlohmann::json ack = parsed(client.messages.front());
    EXPECT_EQ(ack.size(), 3u);
    EXPECT_EQ(ack.at("schema"), "skelda.nlos.authenticated.v1");
    EXPECT_EQ(ack.at("sessionId"), SimulatorFixture::defaultSessionId);
    const auto now = static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch());
    const auto expiresAt = ack.at("expiresAtUnixMs").get<std::uint64_t>();
    EXPECT_GT(expiresAt, now + 50 * 60 * 1000);
    EXPECT_LE(expiresAt, now + 60 * 60 * 1000);

    const auto handshakes = fixture.simulator().handshakes();
    ASSERT_EQ(handshakes.size(), 1);
    EXPECT_EQ(handshakes[0].authorization, bearer(fixture));
    EXPECT_EQ(handshakes[0].protocol, "skelda.nlos.track.v1");
    EXPECT_EQ(handshakes[0].path, QStringLiteral("/api/v1/nlos/ws"));
    EXPECT_TRUE(handshakes[0].cookie.isEmpty());
    EXPECT_EQ(handshakes[0].status, 101);
    EXPECT_TRUE(handshakes[0].accepted);
    EXPECT_EQ(fixture.simulator().connectedClients(), 1);
}

struct RefusalCase {
    const char* name;
    std::optional<QByteArray> authorization; // "TOKEN" is replaced by the simulator's token
    QStringList protocols;
    int status;
};

class PipelineSimulatorRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PipelineSimulatorRefusal, HandshakeFailsAndTheRecordShowsWhy) {
    SimulatorFixture fixture;
    ASSERT_TRUE(fixture.started()) << fixture.error().toStdString();
    const RefusalCase& c = GetParam();
    std::optional<QByteArray> authorization = c.authorization;
    if (authorization) {
        authorization->replace("TOKEN", fixture.pairingToken());
    }
    TestClient client(fixture, authorization, c.protocols);
    ASSERT_TRUE(client.waitForEnd());

    EXPECT_FALSE(client.connected);
    EXPECT_TRUE(client.messages.empty());
    const auto handshakes = fixture.simulator().handshakes();
    ASSERT_EQ(handshakes.size(), 1);
    EXPECT_EQ(handshakes[0].status, c.status);
    EXPECT_FALSE(handshakes[0].accepted);
    EXPECT_EQ(handshakes[0].authorization, authorization.value_or(QByteArray()));
    EXPECT_EQ(fixture.simulator().connectedClients(), 0);
}

const QStringList trackProtocol{QStringLiteral("skelda.nlos.track.v1")};

INSTANTIATE_TEST_SUITE_P(
    Cases, PipelineSimulatorRefusal,
    ::testing::Values(RefusalCase{"NoAuthorization", std::nullopt, trackProtocol, 401},
                      RefusalCase{"WrongToken", QByteArray("Bearer TOKENx"), trackProtocol, 401},
                      RefusalCase{"TokenPrefixOnly", QByteArray("Bearer sim-test"), trackProtocol, 401},
                      RefusalCase{"LowerCaseScheme", QByteArray("bearer TOKEN"), trackProtocol, 401},
                      RefusalCase{"BareToken", QByteArray("TOKEN"), trackProtocol, 401},
                      RefusalCase{"NoSubprotocol", QByteArray("Bearer TOKEN"), {}, 400},
                      RefusalCase{"OtherSubprotocol",
                                  QByteArray("Bearer TOKEN"),
                                  {QStringLiteral("skelda.nlos.track.v2")},
                                  400}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(PipelineSimulator, RedirectScenarioAnswersFoundAndServesTheTargetOnlyToFollowers) {
    auto options = SimulatorFixture::manualOptions();
    options.scenario = QStringLiteral("redirect");
    SimulatorFixture fixture(options);
    ASSERT_TRUE(fixture.started()) << fixture.error().toStdString();

    // Read the raw answer: the status line and the Location header are the point.
    QSslSocket raw;
    raw.setSslConfiguration(fixture.clientTls());
    raw.connectToHostEncrypted(QStringLiteral("localhost"), fixture.simulator().port());
    ASSERT_TRUE(SimulatorFixture::waitFor([&] { return raw.isEncrypted(); }));
    raw.write(
        "GET /api/v1/nlos/ws HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
        "Sec-WebSocket-Protocol: skelda.nlos.track.v1\r\nAuthorization: Bearer " +
        fixture.pairingToken() + "\r\n\r\n");
    QByteArray answer;
    ASSERT_TRUE(SimulatorFixture::waitFor([&] {
        answer += raw.readAll();
        return answer.contains("\r\n\r\n");
    }));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 302 ")) << answer.toStdString();
    const QByteArray location =
        "Location: wss://localhost:" + QByteArray::number(fixture.simulator().port()) +
        "/api/v1/nlos/ws-redirected\r\n";
    EXPECT_TRUE(answer.contains(location)) << answer.toStdString();
    ASSERT_EQ(fixture.simulator().handshakes().size(), 1);
    EXPECT_EQ(fixture.simulator().handshakes()[0].status, 302);

    // A Qt client does not follow it: the handshake fails and no second request arrives.
    TestClient client(fixture, bearer(fixture));
    ASSERT_TRUE(client.waitForEnd());
    EXPECT_FALSE(client.connected);
    EXPECT_EQ(fixture.simulator().handshakes().size(), 2);
}

TEST(PipelineSimulator, ClientThatDoesNotTrustTheCaNeverReachesTheHttpLayer) {
    SimulatorFixture fixture;
    ASSERT_TRUE(fixture.started()) << fixture.error().toStdString();
    TestClient client(fixture, bearer(fixture), trackProtocol, QSslConfiguration::defaultConfiguration());
    ASSERT_TRUE(client.waitForEnd());
    EXPECT_FALSE(client.connected);
    EXPECT_TRUE(fixture.simulator().handshakes().isEmpty());
}

TEST(PipelineSimulator, OversizedRequestHeadIsRefused) {
    SimulatorFixture fixture;
    ASSERT_TRUE(fixture.started()) << fixture.error().toStdString();
    QSslSocket raw;
    raw.setSslConfiguration(fixture.clientTls());
    raw.connectToHostEncrypted(QStringLiteral("localhost"), fixture.simulator().port());
    ASSERT_TRUE(SimulatorFixture::waitFor([&] { return raw.isEncrypted(); }));
    raw.write("GET /api/v1/nlos/ws HTTP/1.1\r\nX-Filler: " + QByteArray(17 * 1024, 'a'));
    QByteArray answer;
    ASSERT_TRUE(SimulatorFixture::waitFor([&] {
        answer += raw.readAll();
        return answer.contains("\r\n\r\n");
    }));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 431 ")) << answer.toStdString();
    ASSERT_EQ(fixture.simulator().handshakes().size(), 1);
    EXPECT_EQ(fixture.simulator().handshakes()[0].status, 431);
}

TEST(PipelineSimulator, ManualModeDeliversTextAndBinaryInOrderAfterTheAcknowledgement) {
    SimulatorFixture fixture;
    ASSERT_TRUE(fixture.started()) << fixture.error().toStdString();
    TestClient client(fixture, bearer(fixture));
    ASSERT_TRUE(client.waitForMessages(1));

    fixture.simulator().sendText("{\"hello\":1}");
    fixture.simulator().sendBinary(QByteArray("\x00\x01\xff", 3));
    ASSERT_TRUE(client.waitForMessages(3));
    EXPECT_EQ(parsed(client.messages[0]).at("schema"), "skelda.nlos.authenticated.v1");
    EXPECT_FALSE(client.messages[1].binary);
    EXPECT_EQ(client.messages[1].payload, "{\"hello\":1}");
    EXPECT_TRUE(client.messages[2].binary);
    EXPECT_EQ(client.messages[2].payload, QByteArray("\x00\x01\xff", 3));
}

TEST(PipelineSimulator, ManualModeWithoutAcknowledgementLeavesTheFirstMessageToTheTest) {
    auto options = SimulatorFixture::manualOptions();
    options.sendAcknowledgement = false;
    SimulatorFixture fixture(options);
    ASSERT_TRUE(fixture.started()) << fixture.error().toStdString();
    TestClient client(fixture, bearer(fixture));
    ASSERT_TRUE(SimulatorFixture::waitFor([&] { return fixture.simulator().connectedClients() == 1; }));

    fixture.simulator().sendText("first");
    ASSERT_TRUE(client.waitForMessages(1));
    EXPECT_EQ(client.messages[0].payload, "first");
}

TEST(PipelineSimulator, RecordsTheCloseCodesClientsSend) {
    SimulatorFixture fixture;
    ASSERT_TRUE(fixture.started()) << fixture.error().toStdString();
    auto& simulator = fixture.simulator();

    auto normal = std::make_unique<TestClient>(fixture, bearer(fixture));
    ASSERT_TRUE(normal->waitForMessages(1));
    normal->socket->close(QWebSocketProtocol::CloseCodeNormal);
    ASSERT_TRUE(SimulatorFixture::waitFor([&] { return simulator.closeCodesReceived().size() == 1; }));

    // QWebSocket's destructor says "going away".
    auto leaving = std::make_unique<TestClient>(fixture, bearer(fixture));
    ASSERT_TRUE(leaving->waitForMessages(1));
    leaving.reset();
    ASSERT_TRUE(SimulatorFixture::waitFor([&] { return simulator.closeCodesReceived().size() == 2; }));

    // A dropped connection sends no close frame at all.
    auto dropped = std::make_unique<TestClient>(fixture, bearer(fixture));
    ASSERT_TRUE(dropped->waitForMessages(1));
    dropped->socket->abort();
    ASSERT_TRUE(SimulatorFixture::waitFor([&] { return simulator.closeCodesReceived().size() == 3; }));

    EXPECT_EQ(simulator.closeCodesReceived(), (QList<int>{1000, 1001, 1006}));
    EXPECT_EQ(simulator.connectedClients(), 0);
}

TEST(PipelineSimulator, CloseClientsSendsTheCodeWithoutCountingItAsTheClients) {
    SimulatorFixture fixture;
    ASSERT_TRUE(fixture.started()) << fixture.error().toStdString();
    TestClient client(fixture, bearer(fixture));
    ASSERT_TRUE(client.waitForMessages(1));
    int reported = 0;
    QObject::connect(&fixture.simulator(), &PipelineSimulator::clientDisconnected,
                     [&reported](int code) { reported = code; });

    fixture.simulator().closeClients(1008);
    ASSERT_TRUE(client.waitForEnd());
    EXPECT_EQ(client.socket->closeCode(), 1008);
    ASSERT_TRUE(SimulatorFixture::waitFor([&] { return reported != 0; }));
    EXPECT_EQ(reported, 1008);
    EXPECT_TRUE(fixture.simulator().closeCodesReceived().isEmpty());
}

TEST(PipelineSimulator, FreshTokensAreLongRandomAndUrlSafe) {
    auto options = SimulatorFixture::manualOptions();
    options.pairingToken.clear();
    SimulatorFixture first(options);
    SimulatorFixture second(options);
    ASSERT_TRUE(first.started() && second.started());
    const QByteArray token = first.pairingToken();
    EXPECT_GE(token.size(), 43);
    EXPECT_LE(token.size(), 512);
    for (const char c : token) {
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << c;
    }
    EXPECT_NE(token, second.pairingToken());
}

TEST(PipelineSimulator, RefusesUnknownScenariosAndRates) {
    for (const auto& [scenario, rate] :
         {std::pair{QStringLiteral("nonsense"), 10.0}, std::pair{QStringLiteral("synthetic"), 0.0},
          std::pair{QStringLiteral("synthetic"), -1.0}, std::pair{QStringLiteral("synthetic"), 20'001.0}}) {
        auto options = SimulatorFixture::manualOptions();
        options.scenario = scenario;
        options.rateHz = rate;
        SimulatorFixture fixture(options);
        EXPECT_FALSE(fixture.started()) << scenario.toStdString() << " " << rate;
        EXPECT_FALSE(fixture.error().isEmpty());
    }
}

TEST(PipelineSimulator, RatesAboveOnePerMillisecondSendSeveralFramesPerTick) {
    using Schedule = sim::PipelineSimulator::FrameSchedule;
    const std::pair<double, Schedule> cases[] = {
        {10, {100, 1}}, {8, {125, 1}},  {1000, {1, 1}},    {0.5, {2000, 1}},
        {1500, {1, 2}}, {5000, {1, 5}}, {20'000, {1, 20}},
    };
    for (const auto& [rate, schedule] : cases) {
        EXPECT_EQ(sim::PipelineSimulator::frameSchedule(rate), schedule) << rate;
    }
}

TEST(PipelineSimulator, SyntheticStreamOverTlsIsAcceptedByTheClientsProcessing) {
    auto options = SimulatorFixture::manualOptions();
    options.scenario = QStringLiteral("synthetic");
    options.sessionId.clear();
    options.rateHz = 200;
    SimulatorFixture fixture(options);
    ASSERT_TRUE(fixture.started()) << fixture.error().toStdString();
    TestClient client(fixture, bearer(fixture));
    ASSERT_TRUE(client.waitForMessages(8));

    FrameProcessingStep step;
    const auto now = [] { return static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch()); };
    const auto ack = step.process(client.messages[0].payload.toStdString(), now());
    ASSERT_TRUE(ack) << ack.error().errorDescription();
    const std::string session = std::get<NLOSAuthenticatedSession>(*ack).sessionId;
    EXPECT_TRUE(session.starts_with("sim-"));
    for (std::size_t i = 1; i < 8; ++i) {
        const auto result = step.process(client.messages[i].payload.toStdString(), now());
        ASSERT_TRUE(result) << i << ": " << result.error().errorDescription();
        const auto& frame = std::get<TrackDisplayFrame>(*result);
        EXPECT_EQ(frame.sessionId, session);
        EXPECT_EQ(frame.sequence, i);
        EXPECT_EQ(frame.watermark, std::optional<std::string>("SYNTHETIC"));
    }
}

TEST(PipelineSimulator, TimestampsComeFromTheInjectedClock) {
    auto options = SimulatorFixture::manualOptions();
    options.scenario = QStringLiteral("no-ack");
    options.rateHz = 100;
    options.nowUnixMs = [] { return std::uint64_t{1'000'000}; };
    SimulatorFixture fixture(options);
    ASSERT_TRUE(fixture.started()) << fixture.error().toStdString();
    TestClient client(fixture, bearer(fixture));
    ASSERT_TRUE(client.waitForMessages(2));
    // no-ack: the very first message is already a frame.
    for (const Received& message : client.messages) {
        const nlohmann::json frame = parsed(message);
        EXPECT_EQ(frame.at("schema"), "skelda.nlos.track.v1");
        EXPECT_EQ(frame.at("capturedAtUnixMs"), 1'000'000);
        EXPECT_EQ(frame.at("expiresAtUnixMs"), 1'002'000);
    }
}

// The two scenarios whose point is real time: one client each, side by side.
TEST(PipelineSimulatorSchedule, LateAcknowledgementAndCloseAfterKeepTheirSchedule) {
    auto late = SimulatorFixture::manualOptions();
    late.scenario = QStringLiteral("late-ack");
    late.rateHz = 20;
    auto closing = late;
    closing.scenario = QStringLiteral("close-after");
    SimulatorFixture lateFixture(late);
    SimulatorFixture closingFixture(closing);
    ASSERT_TRUE(lateFixture.started() && closingFixture.started());

    QElapsedTimer clock;
    clock.start();
    TestClient lateClient(lateFixture, bearer(lateFixture));
    TestClient closingClient(closingFixture, bearer(closingFixture));
    qint64 firstLateMessageMs = -1;
    qint64 closedMs = -1;
    ASSERT_TRUE(SimulatorFixture::waitFor(
        [&] {
            if (firstLateMessageMs < 0 && !lateClient.messages.empty()) {
                firstLateMessageMs = clock.elapsed();
            }
            if (closedMs < 0 && closingClient.disconnected) {
                closedMs = clock.elapsed();
            }
            return firstLateMessageMs >= 0 && closedMs >= 0;
        },
        15'000));

    EXPECT_GE(firstLateMessageMs, 6'000);
    EXPECT_EQ(parsed(lateClient.messages.front()).at("schema"), "skelda.nlos.authenticated.v1");
    EXPECT_GE(closedMs, 5'000);
    EXPECT_EQ(closingClient.socket->closeCode(), QWebSocketProtocol::CloseCodeNormal);
    EXPECT_GT(closingClient.messages.size(), 10u); // frames flowed until the close
    EXPECT_TRUE(closingFixture.simulator().closeCodesReceived().isEmpty());
}

} // namespace
} // namespace skelda::sim
