/*
 * Runs a loopback TLS server that judges each HTTP upgrade request itself before QWebSocketServer
 * may answer it. A connection passes from TlsListener to adoptPending and readRequestHead, which
 * refuses it or hands on the socket with the request still unread. acceptUpgrades then turns it
 * into a Stream, whose timers send the acknowledgement and the scenario's frames until endStream
 * retires it. Impl holds the shared state: handshake log, live streams and close codes. Signals
 * and timers drive the work, so it needs a running Qt event loop after a successful start().
 */
#include "tools/sim/PipelineSimulator.h"

#include "tools/sim/SimulatorCertificates.h"
#include "tools/sim/SimulatorScenario.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <cmath>
#include <openssl/crypto.h>
#include <vector>

namespace skelda::sim {
namespace {

constexpr qsizetype maximumRequestHeadBytes = 16 * 1024;
constexpr int requestTimeoutMs = 10'000;
constexpr const char* streamPath = "/api/v1/nlos/ws";
constexpr const char* subprotocol = "skelda.nlos.track.v1";

// Without padding, 32 random bytes give 43 characters: base64 makes 44, the last of them a "="
// that is dropped.
QByteArray randomUrlSafe(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString randomSessionId() {
    QByteArray raw(8, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return QStringLiteral("sim-") + QString::fromLatin1(raw.toHex());
}

// Compares digests so that neither the content nor the length of the expected value leaks
// through timing.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b) {
    const QByteArray da = QCryptographicHash::hash(a, QCryptographicHash::Sha256);
    const QByteArray db = QCryptographicHash::hash(b, QCryptographicHash::Sha256);
    // CRYPTO_memcmp needs two buffers of equal length. Both digests are 32 bytes whatever the
    // inputs were, so one size serves for both.
    return CRYPTO_memcmp(da.constData(), db.constData(), static_cast<size_t>(da.size())) == 0;
}

struct ParsedRequest {
    // Set only once every line has passed. A malformed head may still leave the fields read so
    // far, and these go into the handshake record.
    bool wellFormed = false;
    QByteArray method;
    QByteArray target;
    // A list, so that repeated headers stay visible: readRequestHead demands exactly one.
    QList<QByteArray> authorization;
    QList<QByteArray> protocols; // every Sec-WebSocket-Protocol header, as sent
    QList<QByteArray> cookies;
};

// Expects the head without its closing blank line, so an empty line anywhere after the request
// line makes the request malformed.
ParsedRequest parseRequestHead(const QByteArray& head) {
    ParsedRequest request;
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty()) {
        return request;
    }
    auto stripCr = [](QByteArray line) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        return line;
    };
    const QList<QByteArray> requestLine = stripCr(lines.front()).split(' ');
    // "GET /path HTTP/1.1" splits into three parts. A doubled space yields an empty fourth part
    // and is refused, leaving method and target empty.
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        return request;
    }
    request.method = requestLine[0];
    request.target = requestLine[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = stripCr(lines[i]);
        const qsizetype colon = line.indexOf(':');
        // Folded continuation lines and nameless headers are refused outright.
        if (line.isEmpty() || line.front() == ' ' || line.front() == '\t' || colon <= 0) {
            return request;
        }
        const QByteArray name = line.left(colon).trimmed().toLower();
        // Only the first colon separates name from value, so "Host: localhost:8443" keeps
        // "localhost:8443" whole. The name is lower-cased because HTTP header names ignore case;
        // the value keeps its case.
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "authorization") {
            request.authorization.append(value);
        } else if (name == "sec-websocket-protocol") {
            request.protocols.append(value);
        } else if (name == "cookie") {
            request.cookies.append(value);
        }
    }
    request.wellFormed = true;
    return request;
}

// The offer may be spread over several headers or listed in one, as in "other,
// skelda.nlos.track.v1". Items are trimmed and then compared exactly, case included.
bool offersSubprotocol(const QList<QByteArray>& headers) {
    for (const QByteArray& header : headers) {
        for (const QByteArray& item : header.split(',')) {
            if (item.trimmed() == subprotocol) {
                return true;
            }
        }
    }
    return false;
}

// Each line in extraHeaders must end in CRLF, because Content-Length follows it directly.
QByteArray httpRefusal(int status, const char* reason, const QByteArray& extraHeaders = {}) {
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n" + extraHeaders +
           "Content-Length: 0\r\nConnection: close\r\n\r\n";
}

// Accepts TCP connections and starts the server side of TLS on each; the HTTP layer is ours.
class TlsListener final : public QTcpServer {
public:
    // Called without a check for emptiness, so it must be set before listen().
    std::function<void(QSslSocket*)> onSocket;
    QSslConfiguration configuration;

protected:
    void incomingConnection(qintptr descriptor) override {
        // The listener is the parent, so sockets still waiting for their request are deleted along
        // with it.
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setSslConfiguration(configuration);
        // Runs before encryption starts, so that the deadline and the signal handlers already
        // cover the TLS handshake.
        onSocket(socket);
        socket->startServerEncryption();
    }
};

// One upgraded client: its socket, its timers and its place in the scenario.
class Stream final : public QObject {
public:
    QWebSocket* socket = nullptr; // owned; deleted with the stream
    SimulatorScenario::StreamState state;
    QTimer frameTimer;
    QTimer acknowledgementTimer;
    QTimer closeTimer;
    // Set before the server calls close(), so that the resulting aboutToClose is not taken for a
    // close by the client, and endStream keeps the code out of closeCodes.
    bool closedByServer = false;
    bool closeFrameSeen = false;

    ~Stream() override {
        if (socket != nullptr) {
            socket->disconnect(); // no disconnected() into a half-destroyed stream
            delete socket;
        }
    }
};

} // namespace

struct PipelineSimulator::Impl {
    PipelineSimulator* q = nullptr;
    Options options;
    std::optional<SimulatorScenario> scenario;
    QByteArray token;
    QString caPath;
    // Non-null means running: start() refuses a second call while it is set, and port() reports 0
    // without it.
    std::unique_ptr<TlsListener> listener;
    std::unique_ptr<QWebSocketServer> webSockets;
    // Neither start() nor stop() clears this list, the peer ports or the close codes, so they
    // accumulate over restarts.
    QList<Handshake> handshakes;
    QList<quint16> handshakePeerPorts; // parallel to handshakes; matches upgrades to their record
    QList<int> closeCodes;
    std::vector<std::unique_ptr<Stream>> streams;

    std::uint64_t now() const {
        return options.nowUnixMs ? options.nowUnixMs()
                                 : static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch());
    }

    void adoptPending(QSslSocket* socket) {
        auto* deadline = new QTimer(socket);
        // The object name is how readRequestHead finds this timer again when it hands the socket
        // over.
        deadline->setObjectName(QStringLiteral("requestDeadline"));
        deadline->setSingleShot(true);
        // A client that never finishes TLS or its request head is dropped.
        QObject::connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
        // One period of 10 seconds covers TLS and the request head together; arriving data does
        // not restart it.
        deadline->start(requestTimeoutMs);
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] { readRequestHead(socket); });
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    }

    void refuse(QSslSocket* socket, const QByteArray& response) {
        // Stops the reader first, so that bytes arriving after the verdict are not judged and
        // recorded a second time. The deadline keeps running and aborts a peer that does not
        // finish closing.
        QObject::disconnect(socket, &QSslSocket::readyRead, socket, nullptr);
        socket->write(response);
        socket->disconnectFromHost();
    }

    void readRequestHead(QSslSocket* socket) {
        // Peek only: on acceptance the WebSocket layer reads the same request itself.
        const QByteArray buffered = socket->peek(maximumRequestHeadBytes + 4);
        const qsizetype end = buffered.indexOf("\r\n\r\n");
        // Without a terminator, fewer than 16384 bytes mean waiting for the next readyRead, which
        // peeks at everything again from the start. From 16384 on the answer is 431, recorded with
        // empty header fields because nothing was parsed.
        if (end < 0) {
            if (buffered.size() >= maximumRequestHeadBytes) {
                recordHandshake(socket, {}, 431);
                refuse(socket, httpRefusal(431, "Request Header Fields Too Large"));
            }
            return;
        }
        const ParsedRequest request = parseRequestHead(buffered.left(end));
        // Recorded before the checks, so that refused requests appear in the log too. Status 0 is
        // provisional: the refusals below overwrite it, and acceptUpgrades sets 101.
        Handshake& record = recordHandshake(socket, request, 0);
        const QByteArray expected = QByteArrayLiteral("Bearer ") + token;
        // The redirect path exists only in a redirecting scenario; otherwise it gets 404 like any
        // unknown path.
        const bool redirectTarget =
            scenario->redirectsHandshake() && request.target == SimulatorScenario::redirectPath.data();

        // The order of checks decides the answer: form, path, token, subprotocol, then redirect. A
        // wrong token on an unknown path gets 404, not 401, and a 302 goes only to a request that
        // would otherwise be accepted.
        if (!request.wellFormed || request.method != "GET") {
            record.status = 400;
            refuse(socket, httpRefusal(400, "Bad Request"));
        } else if (request.target != streamPath && !redirectTarget) {
            record.status = 404;
            refuse(socket, httpRefusal(404, "Not Found"));
        } else if (request.authorization.size() != 1 ||
                   !constantTimeEquals(request.authorization.front(), expected)) {
            record.status = 401;
            refuse(socket, httpRefusal(401, "Unauthorized", "WWW-Authenticate: Bearer\r\n"));
        } else if (!offersSubprotocol(request.protocols)) {
            record.status = 400;
            refuse(socket, httpRefusal(400, "Bad Request"));
        } else if (scenario->redirectsHandshake() && !redirectTarget) {
            record.status = 302;
            // Uses the port actually bound, which differs from options.port when that is 0.
            const QByteArray location = "wss://localhost:" + QByteArray::number(listener->serverPort()) +
                                        QByteArray(SimulatorScenario::redirectPath.data());
            refuse(socket, httpRefusal(302, "Found", "Location: " + location + "\r\n"));
        } else {
            // Hand the still unread request to the WebSocket layer, which answers 101 and selects
            // the subprotocol; our own deadline and reader step aside.
            QObject::disconnect(socket, &QSslSocket::readyRead, socket, nullptr);
            // From here the WebSocket side manages the socket's lifetime; the deleteLater of
            // adoptPending would interfere with it on disconnect.
            QObject::disconnect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
            // Left alive, this timer would abort the upgraded connection 10 seconds after it was
            // accepted.
            delete socket->findChild<QTimer*>(QStringLiteral("requestDeadline"), Qt::FindDirectChildrenOnly);
            webSockets->handleConnection(socket);
        }
    }

    // The returned reference points into the list and is valid only until the next append, so use
    // it at once and do not store it.
    Handshake& recordHandshake(QSslSocket* socket, const ParsedRequest& request, int status) {
        Handshake record;
        record.authorization = request.authorization.join(", ");
        record.protocol = request.protocols.join(", ");
        record.cookie = request.cookies.join("; ");
        record.path = QString::fromLatin1(request.target);
        record.status = status;
        handshakes.append(record);
        handshakePeerPorts.append(socket->peerPort());
        return handshakes.back();
    }

    void acceptUpgrades() {
        // Drains the whole queue, so connections that piled up are all picked up in one call.
        while (webSockets->hasPendingConnections()) {
            QWebSocket* socket = webSockets->nextPendingConnection();
            if (socket == nullptr) {
                return;
            }
            // Searches from the newest record because a peer port can recur: an earlier refused
            // connection from the same port must not be marked as accepted.
            for (qsizetype i = handshakes.size() - 1; i >= 0; --i) {
                if (handshakePeerPorts[i] == socket->peerPort()) {
                    handshakes[i].accepted = true;
                    handshakes[i].status = 101;
                    break;
                }
            }
            startStream(socket);
        }
    }

    void sendAcknowledgement(Stream* stream) {
        // The expiry is computed from the time of sending, so a delayed acknowledgement is not
        // based on the time of the upgrade.
        const std::uint64_t expiresAt = scenario->acknowledgementExpiresAt(now());
        stream->socket->sendTextMessage(
            QString::fromStdString(acknowledgementJson(stream->state.sessionId, expiresAt)));
    }

    void startStream(QWebSocket* socket) {
        auto owned = std::make_unique<Stream>();
        Stream* stream = owned.get();
        stream->socket = socket;
        stream->state.sessionId =
            (options.sessionId.isEmpty() ? randomSessionId() : options.sessionId).toStdString();
        // Registered before anything is sent, because endStream must find the stream if a send
        // ends it synchronously.
        streams.push_back(std::move(owned));

        QObject::connect(socket, &QWebSocket::aboutToClose, stream, [stream] {
            if (!stream->closedByServer) {
                stream->closeFrameSeen = true;
            }
        });
        QObject::connect(socket, &QWebSocket::disconnected, stream, [this, stream] { endStream(stream); });

        stream->frameTimer.setTimerType(Qt::PreciseTimer);
        const FrameSchedule schedule = frameSchedule(options.rateHz);
        stream->frameTimer.setInterval(schedule.intervalMs);
        QObject::connect(&stream->frameTimer, &QTimer::timeout, stream, [this, stream, schedule] {
            // Sending may end the stream in the middle of a tick. endStream then stops this timer
            // and clears the socket, so the check keeps the remaining frames from using a null
            // pointer; the stream itself still exists because its deletion is deferred.
            for (int i = 0; i < schedule.framesPerTick && stream->frameTimer.isActive(); ++i) {
                const std::string message = scenario->nextFrame(stream->state, now());
                stream->socket->sendTextMessage(QString::fromStdString(message));
            }
        });

        // The frame timer is not started here, so in this mode messages after the acknowledgement
        // come from sendText() and sendBinary().
        if (scenario->isManual()) {
            if (options.sendAcknowledgement) {
                sendAcknowledgement(stream);
            }
        } else if (const auto delay = scenario->acknowledgementDelayMs(); !delay) {
            stream->frameTimer.start();
        } else if (*delay == 0) {
            sendAcknowledgement(stream);
            stream->frameTimer.start();
        } else {
            stream->acknowledgementTimer.setSingleShot(true);
            // Coarse timers may fire 5 % early; a late acknowledgement must really be late.
            stream->acknowledgementTimer.setTimerType(Qt::PreciseTimer);
            QObject::connect(&stream->acknowledgementTimer, &QTimer::timeout, stream, [this, stream] {
                sendAcknowledgement(stream);
                stream->frameTimer.start();
            });
            stream->acknowledgementTimer.start(static_cast<int>(*delay));
        }
        // Counts from the upgrade, independently of when or whether the acknowledgement is sent.
        if (const auto closeAfter = scenario->closeAfterUpgradeMs()) {
            stream->closeTimer.setSingleShot(true);
            stream->closeTimer.setTimerType(Qt::PreciseTimer);
            QObject::connect(&stream->closeTimer, &QTimer::timeout, stream, [stream] {
                stream->closedByServer = true;
                stream->frameTimer.stop();
                stream->socket->close(QWebSocketProtocol::CloseCodeNormal);
            });
            stream->closeTimer.start(static_cast<int>(*closeAfter));
        }
        // Emitted last, so a slot already sees the stream in connectedClients() and can send to
        // it.
        emit q->clientConnected();
    }

    void endStream(Stream* stream) {
        // Without a closing handshake from the client there is no close code: 1006 by convention.
        const int code = stream->closeFrameSeen || stream->closedByServer
                             ? static_cast<int>(stream->socket->closeCode())
                             : 1006;
        const bool fromClient = !stream->closedByServer;
        const auto it = std::find_if(streams.begin(), streams.end(),
                                     [stream](const auto& s) { return s.get() == stream; });
        if (it == streams.end()) {
            return;
        }
        // Taken off the list before the signal at the end, so slots see the reduced client count
        // and forEachStream skips this stream.
        std::unique_ptr<Stream> owned = std::move(*it);
        streams.erase(it);
        // No timer of a finished stream may fire before its deferred deletion.
        owned->frameTimer.stop();
        owned->acknowledgementTimer.stop();
        owned->closeTimer.stop();
        owned->socket->disconnect(owned.get());
        // Deferred because this runs inside a signal of that same socket, which must outlive the
        // call.
        owned->socket->deleteLater();
        // Keeps ~Stream from deleting the socket a second time.
        owned->socket = nullptr;
        owned.release()->deleteLater();
        // A client that vanished without a close frame adds 1006 here; closes begun by the server
        // add nothing.
        if (fromClient) {
            closeCodes.append(code);
        }
        emit q->clientDisconnected(code);
    }

    void closeAll(int closeCode) {
        forEachStream([closeCode](Stream& stream) {
            stream.closedByServer = true;
            stream.frameTimer.stop();
            // A pending acknowledgement would otherwise send after the close and start the frame
            // timer again.
            stream.acknowledgementTimer.stop();
            stream.closeTimer.stop();
            stream.socket->close(static_cast<QWebSocketProtocol::CloseCode>(closeCode));
        });
    }

    // A send or close may end a stream synchronously (and so remove it from `streams`): walk a
    // snapshot and skip what has gone meanwhile.
    template <class Job> void forEachStream(Job job) {
        std::vector<Stream*> snapshot;
        for (const auto& stream : streams) {
            snapshot.push_back(stream.get());
        }
        for (Stream* stream : snapshot) {
            // Compares addresses only, so a pointer whose stream has gone is never dereferenced.
            const bool present = std::any_of(streams.begin(), streams.end(),
                                             [stream](const auto& s) { return s.get() == stream; });
            if (present) {
                job(*stream);
            }
        }
    }
};

PipelineSimulator::PipelineSimulator(Options options, QObject* parent)
    : QObject(parent), impl_(std::make_unique<Impl>()) {
    impl_->q = this;
    impl_->options = std::move(options);
}

PipelineSimulator::~PipelineSimulator() {
    // Also fine on a simulator that was never started: there are no streams to close, and
    // resetting null pointers does nothing.
    stop();
}

// Expects a positive rate, which start() checks. 10 Hz gives one frame every 100 ms; 400 Hz gives
// 2.5 ms, rounded to 3, so about 333 Hz; 2500 Hz gives 3 frames each millisecond.
PipelineSimulator::FrameSchedule PipelineSimulator::frameSchedule(double rateHz) {
    if (rateHz <= 1000) {
        return {std::max(1, static_cast<int>(std::lround(1000.0 / rateHz))), 1};
    }
    return {1, static_cast<int>(std::lround(rateHz / 1000.0))};
}

QStringList PipelineSimulator::scenarioNames() {
    QStringList names;
    for (const std::string& name : SimulatorScenario::names()) {
        names.append(QString::fromStdString(name));
    }
    return names;
}

// The listener is created last, so an earlier failure leaves the simulator not running and start()
// can be called again. `error` may be null.
bool PipelineSimulator::start(QString* error) {
    auto fail = [error](const QString& message) {
        if (error != nullptr) {
            *error = message;
        }
        return false;
    };
    Impl& d = *impl_;
    if (d.listener) {
        return fail(QStringLiteral("the simulator is already running"));
    }
    d.scenario = SimulatorScenario::named(d.options.scenario.toStdString());
    if (!d.scenario) {
        return fail(QStringLiteral("unknown scenario \"%1\"; known: %2, manual")
                        .arg(d.options.scenario, scenarioNames().join(QStringLiteral(", "))));
    }
    // The finiteness test is needed for NaN, which would pass both comparisons because each is
    // false for it.
    if (!std::isfinite(d.options.rateHz) || d.options.rateHz <= 0 || d.options.rateHz > maximumRateHz) {
        return fail(QStringLiteral("the frame rate must be above 0 and at most 20000 Hz"));
    }
    if (!QSslSocket::supportsSsl()) {
        return fail(QStringLiteral("TLS is not available in this Qt build"));
    }
    const auto certificates = SimulatorCertificates::ensure(d.options.directory);
    if (!certificates) {
        return fail(certificates.error());
    }
    const QList<QSslCertificate> serverCertificate =
        QSslCertificate::fromPath(certificates->serverCertificatePath);
    QFile keyFile(certificates->serverKeyPath);
    if (serverCertificate.size() != 1 || !keyFile.open(QIODevice::ReadOnly)) {
        return fail(QStringLiteral("cannot load the server certificate"));
    }
    // Only an elliptic-curve key in PEM form loads; any other content yields a null key.
    const QSslKey key(keyFile.readAll(), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    if (key.isNull()) {
        return fail(QStringLiteral("cannot load the server key"));
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(serverCertificate.front());
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // no client certificates
    configuration.setProtocol(QSsl::TlsV1_2OrLater);

    // Without a configured token each start() draws a new one, so read pairingToken() after
    // starting.
    d.token = d.options.pairingToken.isEmpty() ? randomUrlSafe(32) : d.options.pairingToken;
    d.caPath = certificates->caCertificatePath;

    // Non-secure because TlsListener already handles TLS. This server never listens itself; it
    // only receives sockets through handleConnection.
    d.webSockets = std::make_unique<QWebSocketServer>(QStringLiteral("skelda-nlos-simulator"),
                                                      QWebSocketServer::NonSecureMode);
    d.webSockets->setSupportedSubprotocols({QString::fromLatin1(subprotocol)});
    QObject::connect(d.webSockets.get(), &QWebSocketServer::newConnection, this,
                     [&d] { d.acceptUpgrades(); });

    d.listener = std::make_unique<TlsListener>();
    d.listener->configuration = configuration;
    // `d` refers to the Impl that owns both servers, so the captured reference stays valid after
    // start() returns.
    d.listener->onSocket = [&d](QSslSocket* socket) { d.adoptPending(socket); };
    if (!d.listener->listen(QHostAddress::LocalHost, d.options.port)) {
        // The text is copied before the listener is destroyed. Both servers are then reset so that
        // a later start() is not refused as already running.
        const QString reason = d.listener->errorString();
        d.listener.reset();
        d.webSockets.reset();
        return fail(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(d.options.port).arg(reason));
    }
    return true;
}

void PipelineSimulator::stop() {
    Impl& d = *impl_;
    d.closeAll(QWebSocketProtocol::CloseCodeGoingAway);
    // Does not wait for the clients' replies. ~Stream disconnects its socket first, so streams
    // still listed here end without clientDisconnected.
    d.streams.clear();
    d.webSockets.reset();
    d.listener.reset();
}

quint16 PipelineSimulator::port() const {
    return impl_->listener ? impl_->listener->serverPort() : 0;
}

QString PipelineSimulator::endpoint() const {
    // While nothing is listening, the port in this address is 0.
    return QStringLiteral("wss://localhost:%1%2").arg(port()).arg(QString::fromLatin1(streamPath));
}

QByteArray PipelineSimulator::pairingToken() const {
    return impl_->token;
}

QString PipelineSimulator::caCertificatePath() const {
    return impl_->caPath;
}

void PipelineSimulator::sendText(const QByteArray& utf8) {
    impl_->forEachStream(
        [&utf8](Stream& stream) { stream.socket->sendTextMessage(QString::fromUtf8(utf8)); });
}

void PipelineSimulator::sendBinary(const QByteArray& bytes) {
    impl_->forEachStream([&bytes](Stream& stream) { stream.socket->sendBinaryMessage(bytes); });
}

void PipelineSimulator::closeClients(int closeCode) {
    // Qt's close-code type holds the codes of the WebSocket protocol itself, 1000 to 1015.
    if (closeCode < 1000 || closeCode > 1015) {
        qWarning("PipelineSimulator::closeClients: close code %d is outside 1000..1015; nothing closed",
                 closeCode);
        return;
    }
    impl_->closeAll(closeCode);
}

QList<PipelineSimulator::Handshake> PipelineSimulator::handshakes() const {
    return impl_->handshakes;
}

QList<int> PipelineSimulator::closeCodesReceived() const {
    return impl_->closeCodes;
}

int PipelineSimulator::connectedClients() const {
    // Counts upgraded connections only, and a closing one still counts until its socket reports
    // disconnected.
    return static_cast<int>(impl_->streams.size());
}

} // namespace skelda::sim
