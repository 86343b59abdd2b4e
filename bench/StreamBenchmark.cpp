// The stream client over loopback TLS with 16-track envelopes, each figure beside the floor
// measured in the same run: a bare QWebSocket on the same server that only receives. The two
// take turns (floor, client, client, floor) and each figure pools both turns of its side.
//   latency  server send → the client's `frame` event, p50 and p99, at 60 Hz
//   rate     frames per second when the server sends as fast as the receiver takes them (at
//            most 512 frames ahead), every frame accepted in order, timed from the first send to
//            the last frame

#include "platform/stream/NLOSWebSocketClient.h"
#include "tests/support/MessageBuilders.h"
#include "tests/support/SimulatorFixture.h"

#include <QEventLoop>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace skelda {
namespace {

using Clock = std::chrono::steady_clock;
using testing::SimulatorFixture;

SimulatorFixture& server() {
    static SimulatorFixture fixture;
    if (!fixture.started()) {
        throw std::runtime_error("simulator did not start: " + fixture.error().toStdString());
    }
    return fixture;
}

std::string endpointText() {
    return "wss://127.0.0.1:" + std::to_string(server().simulator().port()) + "/api/v1/nlos/ws";
}

QByteArray envelope(std::uint64_t sequence) {
    return QByteArray::fromStdString(
        messages::serialize(messages::validEnvelope({.nowUnixMs = systemNowUnixMs(),
                                                     .sessionId = SimulatorFixture::defaultSessionId,
                                                     .sequence = sequence,
                                                     .trackCount = 16})));
}

// Runs the event loop until `condition` holds. The loop sleeps between events as an
// application's does; it does not spin, which would flatter the thread hand-overs.
void waitFor(const std::function<bool()>& condition, const char* what, int timeoutMs = 20'000) {
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition()) {
            loop.quit();
        }
    });
    bool timedOut = false;
    QTimer::singleShot(timeoutMs, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    if (!condition()) {
        check.start(1);
        loop.exec();
    }
    if (timedOut && !condition()) {
        throw std::runtime_error(std::string("timed out waiting for ") + what);
    }
}

// A receiver under test: counts what arrives, in order, and knows when each arrived.
class Receiver {
public:
    virtual ~Receiver() = default;
    std::vector<Clock::time_point> arrivals;
    bool failed = false;
};

// The floor: a bare socket with the same handshake and the same limits as the client's socket
// that only receives. Without the client's read buffer bound Qt would take all the server has
// written into one buffer of megabytes, which slows the floor down: both must receive alike.
class BareReceiver final : public Receiver {
public:
    BareReceiver() {
        const StreamConnection::Config limits;
        socket_.setMaxAllowedIncomingFrameSize(limits.maximumMessageBytes);
        socket_.setMaxAllowedIncomingMessageSize(limits.maximumMessageBytes);
        socket_.setReadBufferSize(static_cast<qint64>(NLOSWebSocketClient::readBufferBytes(limits)));
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString&) {
            if (acknowledged_) {
                arrivals.push_back(Clock::now());
            }
            acknowledged_ = true;
        });
        QNetworkRequest request(QUrl(QString::fromStdString(endpointText())));
        request.setRawHeader("Authorization", "Bearer " + server().pairingToken());
        QWebSocketHandshakeOptions options;
        options.setSubprotocols({QStringLiteral("skelda.nlos.track.v1")});
        socket_.setSslConfiguration(server().clientTls());
        socket_.open(request, options);
        waitFor([this] { return acknowledged_; }, "the bare socket's acknowledgement");
    }
    ~BareReceiver() override { socket_.close(); }

private:
    QWebSocket socket_;
    bool acknowledged_ = false;
};

class ClientReceiver final : public Receiver {
public:
    ClientReceiver() {
        NLOSWebSocketClient::Options options;
        options.sslConfiguration = server().clientTls();
        client_ = std::make_unique<NLOSWebSocketClient>(std::move(options));
        client_->onEvent = [this](const NLOSStreamEvent& event) {
            if (const TrackDisplayFrame* frame = event.displayFrame()) {
                arrivals.push_back(Clock::now());
                failed = failed || frame->sequence != lastSequence_ + 1 || frame->tracks.size() != 16;
                lastSequence_ = frame->sequence;
            } else if (event.kind() == NLOSStreamEvent::Kind::connected) {
                connected_ = true;
            } else if (event.kind() != NLOSStreamEvent::Kind::connecting) {
                failed = true;
            }
        };
        if (!client_->open(*EndpointURL::parse(endpointText()), server().pairingToken().toStdString())) {
            throw std::runtime_error("connect refused");
        }
        waitFor([this] { return connected_; }, "the client's acknowledgement");
    }
    ~ClientReceiver() override { client_.reset(); }

private:
    std::unique_ptr<NLOSWebSocketClient> client_;
    bool connected_ = false;
    std::uint64_t lastSequence_ = 0;
};

template <class R> std::unique_ptr<R> connectOnly() {
    waitFor([] { return server().simulator().connectedClients() == 0; }, "the previous receiver to leave");
    auto receiver = std::make_unique<R>();
    waitFor([] { return server().simulator().connectedClients() == 1; }, "one receiver");
    return receiver;
}

double percentileUs(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

// Sends `count` frames at 60 Hz and returns the latency of each in microseconds.
std::vector<double> latenciesAt60Hz(Receiver& receiver, int count) {
    std::vector<Clock::time_point> sent;
    std::uint64_t sequence = 0;
    QTimer pacer;
    pacer.setTimerType(Qt::PreciseTimer);
    // A 1 ms tick sends whenever the next 60 Hz slot is due, so the pace does not drift.
    pacer.setInterval(1);
    const auto first = Clock::now();
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        if (static_cast<int>(sent.size()) == count) {
            pacer.stop();
            return;
        }
        if (Clock::now() < first + std::chrono::microseconds(16'667) * static_cast<long>(sent.size())) {
            return;
        }
        const QByteArray message = envelope(++sequence);
        sent.push_back(Clock::now());
        server().simulator().sendText(message);
    });
    pacer.start();
    waitFor([&] { return static_cast<int>(receiver.arrivals.size()) == count || receiver.failed; },
            "60 Hz frames");
    if (receiver.failed) {
        throw std::runtime_error("a frame was not accepted in order");
    }
    std::vector<double> latencies;
    for (int i = 0; i < count; ++i) {
        latencies.push_back(
            std::chrono::duration<double, std::micro>(receiver.arrivals[static_cast<std::size_t>(i)] -
                                                      sent[static_cast<std::size_t>(i)])
                .count());
    }
    return latencies;
}

// Sends `count` frames as fast as the receiver takes them, never more than `window` ahead of
// what it has received: the client holds at most Config::maximumHeldMessages frames
// unprocessed and ends a stream that runs further ahead. Frames per second until the last one
// arrived.
double burstRate(Receiver& receiver, int count) {
    constexpr int window = static_cast<int>(StreamConnection::Config{}.maximumHeldMessages / 2);
    std::vector<QByteArray> burst;
    for (int i = 1; i <= count; ++i) {
        burst.push_back(envelope(static_cast<std::uint64_t>(i)));
    }
    int sent = 0;
    const auto topUp = [&] {
        while (sent < count && sent - static_cast<int>(receiver.arrivals.size()) < window) {
            server().simulator().sendText(burst[static_cast<std::size_t>(sent++)]);
        }
    };
    QTimer pacer;
    pacer.setInterval(0);
    QObject::connect(&pacer, &QTimer::timeout, topUp);
    const auto start = Clock::now();
    topUp();
    pacer.start();
    waitFor([&] { return static_cast<int>(receiver.arrivals.size()) == count || receiver.failed; },
            "the burst");
    if (receiver.failed) {
        throw std::runtime_error("a frame was not accepted in order");
    }
    const double seconds = std::chrono::duration<double>(receiver.arrivals.back() - start).count();
    return count / seconds;
}

// The two sides take turns in the order floor, client, client, floor, each on a connection of its
// own, so that a machine that speeds up or slows down during the run favours neither.
template <class Measure> void inTurns(Measure&& measure) {
    measure(false);
    measure(true);
    measure(true);
    measure(false);
}

void BM_StreamLatencyAt60Hz(benchmark::State& state) {
    constexpr int framesPerTurn = 120; // 2 s at 60 Hz; 240 a side
    for (auto _ : state) {
        std::vector<double> floor;
        std::vector<double> client;
        inTurns([&](bool isClient) {
            std::vector<double> latencies;
            if (isClient) {
                auto stream = connectOnly<ClientReceiver>();
                latencies = latenciesAt60Hz(*stream, framesPerTurn);
            } else {
                auto bare = connectOnly<BareReceiver>();
                latencies = latenciesAt60Hz(*bare, framesPerTurn);
            }
            auto& side = isClient ? client : floor;
            side.insert(side.end(), latencies.begin(), latencies.end());
        });
        state.SetIterationTime(static_cast<double>(client.size()) / 60.0);
        state.counters["client_p50_us"] = percentileUs(client, 0.50);
        state.counters["client_p99_us"] = percentileUs(client, 0.99);
        state.counters["floor_p50_us"] = percentileUs(floor, 0.50);
        state.counters["floor_p99_us"] = percentileUs(floor, 0.99);
        state.counters["p50_over_floor"] = percentileUs(client, 0.50) / percentileUs(floor, 0.50);
        state.counters["p99_over_floor"] = percentileUs(client, 0.99) / percentileUs(floor, 0.99);
    }
}
BENCHMARK(BM_StreamLatencyAt60Hz)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StreamSustainedRate(benchmark::State& state) {
    constexpr int framesPerTurn = 3'000;
    for (auto _ : state) {
        double floorSeconds = 0;
        double clientSeconds = 0;
        inTurns([&](bool isClient) {
            if (isClient) {
                auto stream = connectOnly<ClientReceiver>();
                clientSeconds += framesPerTurn / burstRate(*stream, framesPerTurn);
            } else {
                auto bare = connectOnly<BareReceiver>();
                floorSeconds += framesPerTurn / burstRate(*bare, framesPerTurn);
            }
        });
        const double client = 2 * framesPerTurn / clientSeconds;
        const double floor = 2 * framesPerTurn / floorSeconds;
        state.SetIterationTime(clientSeconds);
        state.counters["client_frames_per_s"] = client;
        state.counters["floor_frames_per_s"] = floor;
        state.counters["client_over_floor"] = client / floor;
    }
}
BENCHMARK(BM_StreamSustainedRate)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace skelda

int main(int argc, char** argv) {
    skelda::testing::SimulatorFixture::ensureApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
