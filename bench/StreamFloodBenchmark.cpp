// Memory of the stream client under a flood: a pipeline that sends as fast as the socket takes,
// for --flood_seconds (default 60), once with 16-track frames and once with 250 KB messages.
// The pipeline is this program again in a child process (`--serve small|large`), a TLS WebSocket
// server that writes whenever less than 2 MiB wait in its socket, so only the client's memory is
// measured here. Beside the client, the floor: a bare QWebSocket on the same flood that only
// counts what it receives.
//   steady_mb      resident memory once connected, before the flood
//   peak_over_mb   peak resident memory during the flood above steady (goal: at most 64)
//   frames         frames shown (the client) or messages received (the floor)
//   failed_closed  1 when the client ended the stream itself, with the flood text
//   seconds        how long the receiver lasted (the flood's length unless it ended earlier)

#include "platform/stream/NLOSWebSocketClient.h"
#include "tests/support/MessageBuilders.h"
#include "tools/sim/SimulatorCertificates.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkRequest>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace skelda {
namespace {

// main() sets this before the benchmarks run, and both receivers read it. The child process is
// never told it: the server goes on writing until its socket closes or Pipeline kills it.
double floodSeconds = 60.0;
constexpr qint64 serverWriteWindow = 2 * 1024 * 1024;
constexpr std::size_t largeMessageBytes = 250'000;
// The acknowledgement and the envelopes must carry the same id, so that the flood belongs to the
// session that was acknowledged.
const std::string floodSession = "flood-session";
const std::string floodToken = "flood-bench-token-0123456789-abcdefghijklmnop";

// ---- the pipeline (child process) -------------------------------------------------------------

QByteArray textFrame(const std::string& payload) {
    QByteArray frame;
    frame.append(char(0x81));
    const auto size = static_cast<std::uint64_t>(payload.size());
    if (size < 126) {
        // Sizes up to 125 fit in the length byte itself; 126 and 127 in that place announce a
        // longer length field.
        frame.append(char(size));
    } else if (size < 65'536) {
        frame.append(char(126));
        // Two bytes, high byte first: a payload of 300 bytes (0x012C) gives 126, 1, 44.
        frame.append(char((size >> 8) & 0xFF));
        frame.append(char(size & 0xFF));
    } else {
        frame.append(char(127));
        // Eight bytes, high byte first: 250,000 (0x03D090) gives five zero bytes, then 03 D0 90,
        // so the whole header takes 10 bytes.
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame.append(char((size >> shift) & 0xFF));
        }
    }
    frame.append(payload.data(), static_cast<qsizetype>(payload.size()));
    return frame;
}

// Answers the WebSocket upgrade itself on a plain TLS socket rather than through a WebSocket
// class, so pump() can see how much is still queued and hold it near serverWriteWindow.
class FloodServer {
public:
    explicit FloodServer(bool large) : large_(large) {
        auto certificates = sim::SimulatorCertificates::ensure(directory_.path() + QStringLiteral("/tls"));
        if (!certificates) {
            throw std::runtime_error(certificates.error().toStdString());
        }
        caPath_ = certificates->caCertificatePath;
        QFile keyFile(certificates->serverKeyPath);
        if (!keyFile.open(QIODevice::ReadOnly)) {
            throw std::runtime_error("server key unreadable");
        }
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificateChain(QSslCertificate::fromPath(certificates->serverCertificatePath));
        // The key is read as an EC key in PEM form; a key of another algorithm would load as null,
        // so this must match what SimulatorCertificates writes.
        tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey));
        server_.setSslConfiguration(tls);
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] { accept(); });
        // No port is given, so the system picks a free one; serve() has to tell the parent which.
        if (!server_.listen(QHostAddress::LocalHost)) {
            throw std::runtime_error("listen failed");
        }
    }
    quint16 port() const { return server_.serverPort(); }
    const QString& caPath() const { return caPath_; }

private:
    void accept() {
        auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection());
        if (socket == nullptr) {
            return;
        }
        // Both live on the heap because the handlers below outlast this call. They belong to the
        // socket: disconnecting schedules its deletion, and its destroyed signal frees them.
        auto* buffer = new QByteArray;
        auto* sequence = new std::uint64_t(0);
        QObject::connect(socket, &QObject::destroyed, [buffer, sequence] {
            delete buffer;
            delete sequence;
        });
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, buffer, sequence] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            // The request may arrive in pieces, so nothing happens until its blank line is in the
            // buffer. The buffer keeps the request afterwards, so the flag is what stops later
            // client data from triggering a second handshake and a second flood.
            if (end < 0 || socket->property("upgraded").toBool()) {
                return;
            }
            QByteArray key;
            for (const QByteArray& line : buffer->left(end).split('\n')) {
                // Header names are compared in lower case, but the value is cut from the original
                // line, since the case of a Base64 key matters. The name with its colon is 18
                // characters, and trimmed() removes the carriage return left by the split.
                if (line.toLower().startsWith("sec-websocket-key:")) {
                    key = line.mid(18).trimmed();
                }
            }
            // The client checks this digest of its own key and refuses the upgrade if it differs.
            const QByteArray accept = QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                                               QCryptographicHash::Sha1)
                                          .toBase64();
            socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Accept: " +
                          accept + "\r\nSec-WebSocket-Protocol: skelda.nlos.track.v1\r\n\r\n");
            socket->setProperty("upgraded", true);
            // The first message after the upgrade is the acknowledgement: floodClient() waits for
            // its connected event, floodBareSocket() for the first text message. The lifetime of
            // 3,000,000 ms is 50 minutes, well beyond the default flood.
            socket->write(textFrame(messages::serialize(messages::validAcknowledgement(
                {.nowUnixMs = systemNowUnixMs(), .sessionId = floodSession, .lifetimeMs = 3'000'000}))));
            // The receiver measures its steady memory first; then the flood starts.
            QTimer::singleShot(1'000, socket, [this, socket, sequence] {
                // Connected only now, so that the bytes of the handshake and the acknowledgement
                // leaving the socket do not start the flood early.
                QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket,
                                 [this, socket, sequence] { pump(socket, *sequence); });
                // The first push has to be direct: with nothing queued, no encryptedBytesWritten
                // signal would come to start the cycle.
                pump(socket, *sequence);
            });
        });
    }

    // Refills the socket up to the window and returns; the next encryptedBytesWritten calls it
    // again. The sequence is taken by reference so that numbering continues across calls, starting
    // at 1 for each connection.
    void pump(QSslSocket* socket, std::uint64_t& sequence) {
        while (socket->state() == QAbstractSocket::ConnectedState &&
               socket->bytesToWrite() + socket->encryptedBytesToWrite() < serverWriteWindow) {
            socket->write(textFrame(nextMessage(++sequence)));
        }
    }

    // The envelope is built once per millisecond and only its sequence written in per message,
    // so that the pipeline outruns the client rather than its own JSON encoder.
    std::string nextMessage(std::uint64_t sequence) {
        constexpr std::uint64_t placeholder = 900'000'000'000'000ULL;
        const std::uint64_t now = systemNowUnixMs();
        if (now != templateAtUnixMs_) {
            templateAtUnixMs_ = now;
            template_ = messages::serialize(messages::validEnvelope(
                {.nowUnixMs = now, .sessionId = floodSession, .sequence = placeholder, .trackCount = 16}));
            if (large_) {
                template_ = messages::paddedTo(std::move(template_), largeMessageBytes);
            }
        }
        std::string message = template_;
        const std::string digits = std::to_string(placeholder);
        const std::string value = std::to_string(placeholder + sequence); // same width, still rising
        // Sequence 1 turns 900000000000000 into 900000000000001. The first match must be the
        // sequence field; a 13-digit Unix time cannot contain these 15 digits. If the serializer
        // wrote the number in another form, find() would return npos and replace() would throw.
        message.replace(message.find(digits), digits.size(), value);
        return message;
    }

    std::uint64_t templateAtUnixMs_ = 0;
    std::string template_;

    bool large_;
    // Holds the certificate files for as long as the server lives; the parent reads the CA
    // certificate from here by path, after serve() has printed it.
    QTemporaryDir directory_;
    QString caPath_;
    QSslServer server_;
};

int serve(const char* kind) {
    FloodServer server(std::strcmp(kind, "large") == 0);
    // This line is the whole protocol with the parent: port, space, CA path. Pipeline splits it at
    // the spaces, so nothing else may be printed before it, and endl flushes it to the waiting
    // parent.
    std::cout << server.port() << ' ' << server.caPath().toStdString() << std::endl;
    return QCoreApplication::exec();
}

// ---- the receivers (this process) ------------------------------------------------------------

struct Memory {
    double rssMb = 0;
    double peakMb = 0;
};

// The kernel gives both figures in kB, so a VmRSS of 204800 becomes 200; stod() skips the leading
// blanks and stops before the unit. A figure whose line is absent stays 0.
Memory memory() {
    std::ifstream status("/proc/self/status");
    Memory m;
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            m.rssMb = std::stod(line.substr(6)) / 1024.0;
        } else if (line.starts_with("VmHWM:")) {
            m.peakMb = std::stod(line.substr(6)) / 1024.0;
        }
    }
    return m;
}

// Peak resident memory starts again from the current figure.
void resetPeak() {
    // The temporary stream closes at the end of the statement, which flushes the value, so a
    // following memory() already sees the new peak.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Delivers Qt events while it waits; without it no socket would progress and no handler would run.
// The stop condition is checked between batches of events, so the wait can end somewhat late.
void runFor(double seconds, const std::function<bool()>& stop) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < static_cast<qint64>(seconds * 1000) && !stop()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

class Pipeline {
public:
    explicit Pipeline(const char* kind) {
        process_.setProgram(QCoreApplication::applicationFilePath());
        process_.setArguments({QStringLiteral("--serve"), QString::fromLatin1(kind)});
        // Only the child's errors go to the terminal; its standard output stays in the pipe for
        // the port line.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForReadyRead(30'000)) {
            throw std::runtime_error("the flood pipeline did not start");
        }
        const QList<QByteArray> fields = process_.readLine().trimmed().split(' ');
        port_ = fields.value(0).toInt();
        tls_ = QSslConfiguration::defaultConfiguration();
        // The server's certificate comes from a CA made by the child, so each receiver's TLS setup
        // must include that CA to verify it.
        tls_.addCaCertificates(QSslCertificate::fromPath(QString::fromUtf8(fields.value(1))));
    }
    ~Pipeline() {
        // The child's event loop has no exit of its own. Waiting after the kill means it is gone
        // before flood() starts the next one.
        process_.kill();
        process_.waitForFinished();
    }
    std::string endpoint() const { return "wss://127.0.0.1:" + std::to_string(port_) + "/api/v1/nlos/ws"; }
    const QSslConfiguration& tls() const { return tls_; }

private:
    QProcess process_;
    int port_ = 0;
    QSslConfiguration tls_;
};

struct Outcome {
    double steadyMb = 0;
    double peakOverMb = 0;
    std::uint64_t frames = 0;
    bool failedClosed = false;
    double seconds = 0;
};

Outcome floodClient(const Pipeline& pipeline) {
    NLOSWebSocketClient::Options options;
    options.sslConfiguration = pipeline.tls();
    NLOSWebSocketClient client(std::move(options));
    Outcome outcome;
    bool connected = false;
    bool ended = false;
    client.onEvent = [&](const NLOSStreamEvent& event) {
        switch (event.kind()) {
        case NLOSStreamEvent::Kind::frame:
            ++outcome.frames;
            break;
        case NLOSStreamEvent::Kind::connected:
            connected = true;
            break;
        case NLOSStreamEvent::Kind::failClosed:
            // Only the flood reason counts, and once seen it is kept, whatever other reason may
            // follow.
            outcome.failedClosed =
                outcome.failedClosed || event.failClosedReason()->kind() == FailClosedReason::Kind::flooded;
            break;
        case NLOSStreamEvent::Kind::disconnected:
            ended = true;
            break;
        case NLOSStreamEvent::Kind::connecting:
            break;
        }
    };
    if (!client.open(*EndpointURL::parse(pipeline.endpoint()), floodToken)) {
        throw std::runtime_error("open refused");
    }
    // Also stops on a disconnect, so a refused connection fails at once instead of after 10
    // seconds.
    runFor(10, [&] { return connected || ended; });
    if (!connected) {
        throw std::runtime_error("no acknowledgement");
    }
    // The server stays quiet for 1 second after its acknowledgement; measuring after half of that
    // lets the connection settle and still comes before the flood. Lengthening this wait means
    // lengthening the server's delay too.
    runFor(0.5, [] { return false; });
    outcome.steadyMb = memory().rssMb;
    resetPeak();
    QElapsedTimer clock;
    clock.start();
    // The flood starts about half a second after this clock, so the extra second keeps the
    // receiver running for the full flood: with 60 seconds set, an unbroken run reports about 61.
    runFor(floodSeconds + 1.0, [&] { return ended; });
    outcome.seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    // Read while the client still exists, and relative to the figure taken before resetPeak(), so
    // memory from earlier runs in this process is not charged to this one.
    outcome.peakOverMb = memory().peakMb - outcome.steadyMb;
    return outcome;
}

Outcome floodBareSocket(const Pipeline& pipeline) {
    QWebSocket socket;
    Outcome outcome;
    bool acknowledged = false;
    bool ended = false;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString&) {
        // The first message is the acknowledgement: it sets the flag and is not counted.
        if (acknowledged) {
            ++outcome.frames;
        }
        acknowledged = true;
    });
    QObject::connect(&socket, &QWebSocket::disconnected, [&] { ended = true; });
    QNetworkRequest request(QUrl(QString::fromStdString(pipeline.endpoint())));
    request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + floodToken));
    QWebSocketHandshakeOptions handshake;
    handshake.setSubprotocols({QStringLiteral("skelda.nlos.track.v1")});
    socket.setSslConfiguration(pipeline.tls());
    // The same message limit as the stream client's default configuration, so both receivers
    // accept the same sizes.
    socket.setMaxAllowedIncomingMessageSize(StreamConnection::Config{}.maximumMessageBytes);
    socket.open(request, handshake);
    runFor(10, [&] { return acknowledged || ended; });
    if (!acknowledged) {
        throw std::runtime_error("no acknowledgement on the bare socket");
    }
    runFor(0.5, [] { return false; });
    outcome.steadyMb = memory().rssMb;
    resetPeak();
    QElapsedTimer clock;
    clock.start();
    runFor(floodSeconds + 1.0, [&] { return ended; });
    outcome.seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    outcome.peakOverMb = memory().peakMb - outcome.steadyMb;
    // Drops the connection while the locals that the handlers write to still exist.
    socket.abort();
    return outcome;
}

void report(benchmark::State& state, const char* prefix, const Outcome& o) {
    const std::string p(prefix);
    state.counters[p + "steady_mb"] = o.steadyMb;
    state.counters[p + "peak_over_mb"] = o.peakOverMb;
    state.counters[p + "frames"] = static_cast<double>(o.frames);
    state.counters[p + "seconds"] = o.seconds;
    if (p == "client_") {
        state.counters["client_failed_closed"] = o.failedClosed ? 1 : 0;
    }
}

// The receivers run one after the other, each with a fresh child, and the inner scopes end one
// pipeline before the next begins. That keeps the two floods from competing for the processor.
void flood(benchmark::State& state, const char* kind) {
    for (auto _ : state) {
        Outcome floor;
        Outcome client;
        {
            Pipeline pipeline(kind);
            floor = floodBareSocket(pipeline);
        }
        {
            Pipeline pipeline(kind);
            client = floodClient(pipeline);
        }
        // The reported time is how long the client lasted; the floor's time appears only as a
        // counter.
        state.SetIterationTime(client.seconds);
        report(state, "client_", client);
        report(state, "floor_", floor);
    }
}

void BM_FloodOfSmallFrames(benchmark::State& state) {
    flood(state, "small");
}
void BM_FloodOf250KBMessages(benchmark::State& state) {
    flood(state, "large");
}
// One fixed iteration, because a client that ends the stream early would give a short time, and
// the library would otherwise repeat the flood to fill its minimum.
BENCHMARK(BM_FloodOfSmallFrames)->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FloodOf250KBMessages)->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
} // namespace skelda

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // Checked before any benchmark flags are parsed, so that the child only serves.
    if (argc == 3 && std::strcmp(argv[1], "--serve") == 0) {
        return skelda::serve(argv[2]);
    }
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        // The flag is 16 characters long, so --flood_seconds=5 leaves "5" for stod(), which throws
        // if no number follows. The other arguments go on to the benchmark library, which does not
        // know this one.
        if (std::strncmp(argv[i], "--flood_seconds=", 16) == 0) {
            skelda::floodSeconds = std::stod(argv[i] + 16);
        } else {
            rest.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
