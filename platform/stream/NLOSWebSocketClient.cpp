#include "platform/stream/NLOSWebSocketClient.h"

#include "core/stream/WSSConnectionValidator.h"
#include "platform/stream/TrustAnchorStore.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>
#include <QSslSocket>
#include <QStringEncoder>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace skelda {

namespace {

// Closed connections that may still report their failure in hand, at most.
constexpr std::size_t maximumLateResults = 16;

// How long a closed socket may take to finish its closing handshake before it is cut off.
constexpr std::chrono::milliseconds closingGracePeriod{3'000};

// Ends a socket without a close reason and lets it finish sending its close frame on its own:
// it deletes itself once disconnected or after the grace period. It is parented to the
// application so that it outlives a destroyed client and is still reclaimed at exit.
//
// Qt 6.4 closes the TCP connection right after writing the close frame instead of waiting for
// the server's answer, so a server that is sending at that moment may be reset before it reads
// the code. Nothing on this side can order that better.
void retireSocket(QWebSocket* socket, QObject* client, QWebSocketProtocol::CloseCode code) {
    QObject::disconnect(socket, nullptr, client, nullptr);
    socket->setParent(QCoreApplication::instance());
    if (socket->state() == QAbstractSocket::ConnectedState) {
        socket->close(code);
    } else if (socket->state() != QAbstractSocket::ClosingState) {
        // The handshake never completed (or failed): there is no WebSocket to close politely.
        socket->abort();
    }
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(closingGracePeriod, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

// What the answer to the opening handshake said. QWebSocket parses the answer but keeps neither
// its status nor its extensions, so its TLS socket runs a read transaction from the start: once
// QWebSocket reports the handshake's end, the bytes it took are read again and the socket is left
// where QWebSocket left it.
struct UpgradeAnswer {
    static constexpr std::size_t maximumValueBytes = 256;

    bool sawBytes = false; // the pipeline answered something over TLS
    std::optional<std::uint16_t> status;
    std::string extensions;  // every Sec-WebSocket-Extensions value, ", " between them
    std::string subprotocol; // every Sec-WebSocket-Protocol value, ", " between them
};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

bool equalsIgnoringCase(std::string_view text, std::string_view lowerCase) {
    return text.size() == lowerCase.size() && std::equal(text.begin(), text.end(), lowerCase.begin(),
                                                         [](char a, char b) { return lower(a) == b; });
}

void appendValue(std::string& values, std::string_view value) {
    if (!value.empty() && values.size() < UpgradeAnswer::maximumValueBytes) {
        values +=
            (values.empty() ? "" : ", ") + std::string(value.substr(0, UpgradeAnswer::maximumValueBytes));
    }
}

// "HTTP/1.1 401 Unauthorized" -> 401.
std::optional<std::uint16_t> statusOf(std::string_view line) {
    const std::size_t space = line.find(' ');
    if (!line.starts_with("HTTP/") || space == std::string_view::npos || line.size() < space + 4) {
        return std::nullopt;
    }
    std::uint16_t status = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') {
            return std::nullopt;
        }
        status = static_cast<std::uint16_t>(status * 10 + (line[i] - '0'));
    }
    return status;
}

// The status line and header lines of an answer head, lines ending in LF (CR LF).
UpgradeAnswer parseAnswer(std::string_view head) {
    UpgradeAnswer answer;
    bool first = true;
    while (!head.empty()) {
        const std::size_t end = head.find('\n');
        const std::string_view line = head.substr(0, end);
        head.remove_prefix(end == std::string_view::npos ? head.size() : end + 1);
        if (first) {
            answer.status = statusOf(trimmed(line));
            first = false;
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view name = trimmed(line.substr(0, colon));
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (equalsIgnoringCase(name, "sec-websocket-extensions")) {
            appendValue(answer.extensions, value);
        } else if (equalsIgnoringCase(name, "sec-websocket-protocol")) {
            appendValue(answer.subprotocol, value);
        }
    }
    return answer;
}

// Reads again what was taken from `transport` since its transaction began and ends the
// transaction, leaving unread what was unread. None when no transaction runs.
std::optional<UpgradeAnswer> takenAnswer(QSslSocket& transport) {
    if (!transport.isTransactionStarted()) {
        return std::nullopt;
    }
    const qint64 unread = transport.bytesAvailable();
    transport.rollbackTransaction();
    const qint64 taken = transport.bytesAvailable() - unread;
    const QByteArray head = transport.peek(taken);
    transport.skip(taken);
    UpgradeAnswer answer =
        parseAnswer(std::string_view(head.constData(), static_cast<std::size_t>(head.size())));
    answer.sawBytes = taken + unread > 0;
    return answer;
}

bool mentions(const std::string& text, std::string_view what) {
    std::string folded = text;
    std::transform(folded.begin(), folded.end(), folded.begin(), lower);
    return folded.find(what) != std::string::npos;
}

QUrl socketUrl(const EndpointURL& endpoint) {
    // Built from the validated components: the user's text is never parsed a second time.
    QUrl url;
    url.setScheme(QString::fromStdString(endpoint.scheme()));
    url.setHost(QString::fromStdString(endpoint.host()), QUrl::DecodedMode);
    url.setPort(static_cast<int>(endpoint.port().value_or(WSSConnectionValidator::defaultPort)));
    url.setPath(QString::fromStdString(endpoint.path()), QUrl::DecodedMode);
    return url;
}

} // namespace

// One connection attempt: its rules, its socket, its processor, its timers and the handshake's
// header (wiped once the handshake is over). Each message goes to the processor's serial queue as
// it arrives, so messages are processed one at a time in arrival order without a round trip to
// the main thread between them.
struct NLOSWebSocketClient::Connection {
    explicit Connection(const StreamConnection::Config& config) : protocol(config) {}

    std::uint64_t id = 0;
    StreamConnection protocol;
    QWebSocket* socket = nullptr;   // child of the client until retired
    QPointer<QSslSocket> transport; // the TLS socket QWebSocket made under itself
    std::unique_ptr<FrameProcessor> processor;
    QByteArray authorization;
    std::string host;
    // Why the certificate was refused, as the TLS socket reported it before failing.
    std::vector<std::string> certificateErrors;
    bool upgraded = false; // QWebSocket reported the handshake's end
    std::array<std::optional<TimerScheduler::Handle>, StreamConnection::timerCount> timers;

    // The failure's reason from what the socket and the answer said.
    StreamFailureReason failureReason(QAbstractSocket::SocketError error) {
        const std::string text = socket->errorString().toStdString();
        if (!certificateErrors.empty()) {
            return StreamFailureReason::certificateRejected(certificateErrors);
        }
        const std::optional<UpgradeAnswer> answer =
            !upgraded && transport ? takenAnswer(*transport) : std::nullopt;
        if (answer && answer->status) {
            const std::uint16_t status = *answer->status;
            if (status >= 300 && status < 400) {
                return StreamFailureReason::redirectRefused(status);
            }
            if (status != 101) {
                return StreamFailureReason::upgradeRefused(status);
            }
            // A 101 that QWebSocket itself refused.
            if (!answer->subprotocol.empty() && answer->subprotocol != StreamConnection::subprotocol) {
                return StreamFailureReason::subprotocolNotConfirmed(answer->subprotocol);
            }
            return StreamFailureReason::upgradeInvalid(text);
        }
        if (answer && answer->sawBytes) {
            return StreamFailureReason::upgradeInvalid(text);
        }
        switch (error) {
        case QAbstractSocket::HostNotFoundError:
            return StreamFailureReason::hostNotFound(host);
        case QAbstractSocket::ConnectionRefusedError:
            return StreamFailureReason::connectionRefused();
        case QAbstractSocket::SslHandshakeFailedError:
            // OpenSSL's words for a server whose versions all lie below the client's minimum.
            if (mentions(text, "unsupported protocol") || mentions(text, "protocol version")) {
                return StreamFailureReason::tlsVersionRefused(text);
            }
            return StreamFailureReason::tlsHandshakeFailed(text);
        default:
            return StreamFailureReason::connectionLost(text);
        }
    }
};

NLOSWebSocketClient::NLOSWebSocketClient(QObject* parent) : NLOSWebSocketClient(Options{}, parent) {}

NLOSWebSocketClient::NLOSWebSocketClient(Options options, QObject* parent)
    : QObject(parent), now_(options.nowUnixMs ? std::move(options.nowUnixMs) : WallClock(&systemNowUnixMs)),
      scheduler_(options.scheduler ? options.scheduler : &QtTimerScheduler::shared()),
      sslConfiguration_(options.sslConfiguration ? *options.sslConfiguration
                                                 : TrustAnchorStore().sslConfiguration()),
      makeProcessingStep_(std::move(options.makeProcessingStep)), config_(options.connection) {
    // Whatever the caller passed, the server's certificate is always verified.
    sslConfiguration_.setPeerVerifyMode(QSslSocket::VerifyPeer);
}

NLOSWebSocketClient::~NLOSWebSocketClient() {
    onEvent = nullptr;
    if (connection_) {
        apply(connection_->id, connection_->protocol.close(StreamConnection::CloseReason::destroyed));
    }
    lateResults_.clear();
}

std::optional<QByteArray> NLOSWebSocketClient::utf8Bytes(QStringView text) {
    // One pass: Qt's encoder takes runs of ASCII many units at a time and, being stateless, counts
    // a surrogate without its partner as an error, at the end of the text too.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    QByteArray bytes(encoder.requiredSpace(text.size()), Qt::Uninitialized);
    const char* end = encoder.appendToBuffer(bytes.data(), text);
    if (encoder.hasError()) {
        return std::nullopt;
    }
    bytes.truncate(end - bytes.constData());
    // The encoder reserves three bytes a unit; a held message keeps only what it uses.
    bytes.squeeze();
    return bytes;
}

void NLOSWebSocketClient::wipeShared(QByteArray& bytes) noexcept {
    if (!bytes.isEmpty()) {
        // Through constData: data() would detach and wipe a private copy only.
        explicit_bzero(const_cast<char*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
    }
    bytes = QByteArray();
}

Expected<void, NLOSValidationError> NLOSWebSocketClient::open(const EndpointURL& endpoint,
                                                              std::string_view pairingToken) {
    if (auto account = WSSConnectionValidator::credentialAccount(endpoint); !account) {
        return unexpected(account.error());
    }
    if (auto token = WSSConnectionValidator::validatePairingToken(pairingToken); !token) {
        return unexpected(token.error());
    }

    closeConnection(StreamConnection::CloseReason::replaced);
    const std::uint64_t id = ++lastConnectionId_;
    connectionId_ = id;

    auto connection = std::make_unique<Connection>(config_);
    connection->id = id;
    connection->host = endpoint.host();
    connection->processor = makeProcessingStep_ ? std::make_unique<FrameProcessor>(makeProcessingStep_())
                                                : std::make_unique<FrameProcessor>();
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    connection->socket = socket;
    socket->setSslConfiguration(sslConfiguration_);
    socket->setMaxAllowedIncomingFrameSize(config_.maximumMessageBytes);
    socket->setMaxAllowedIncomingMessageSize(config_.maximumMessageBytes);
    // Qt reads from the kernel only while this much waits undecoded, so a main thread that falls
    // behind leaves the rest to TCP. It must hold a whole frame: Qt decodes a frame only once all
    // of it is buffered.
    socket->setReadBufferSize(static_cast<qint64>(readBufferBytes(config_)));

    QObject::connect(socket, &QWebSocket::connected, this, [this, id] {
        if (isCurrent(id)) {
            Connection& c = *connection_;
            wipeShared(c.authorization);
            c.upgraded = true;
            const std::optional<UpgradeAnswer> answer =
                c.transport ? takenAnswer(*c.transport) : std::nullopt;
            if (!answer) {
                // Without the answer its extensions cannot be checked: fail closed.
                apply(id, c.protocol.receiveFailed(
                              StreamFailureReason::upgradeInvalid("the answer could not be read again")));
                return;
            }
            apply(id,
                  c.protocol.handshakeCompleted(c.socket->subprotocol().toStdString(), answer->extensions));
        }
    });
    QObject::connect(socket, &QWebSocket::sslErrors, this, [this, id](const QList<QSslError>& errors) {
        if (isCurrent(id)) {
            for (const QSslError& error : errors) {
                connection_->certificateErrors.push_back(error.errorString().toStdString());
            }
        }
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                     [this, id](const QString& text) { onTextMessage(id, text); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
                     [this, id](const QByteArray& bytes) { onBinaryMessage(id, bytes); });
    // Qt 6.4 names the error signal `error`; a failed handshake (refused token, redirect,
    // untrusted certificate) arrives here, and so does every later socket failure. A close
    // handshake, the pipeline's or Qt's own (1007, 1009), ends in `disconnected` without one.
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, id](QAbstractSocket::SocketError error) { onSocketError(id, error); });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, id] {
        if (!isCurrent(id)) {
            return;
        }
        Connection& c = *connection_;
        if (c.upgraded) {
            apply(id, c.protocol.receiveFailed(
                          StreamFailureReason::closed(static_cast<std::uint16_t>(c.socket->closeCode()),
                                                      c.socket->closeReason().toStdString())));
            return;
        }
        // Before the upgrade there is no close handshake: a socket that fails to connect (refused,
        // host not found) reports `disconnected` first and its error right after, which ends the
        // stream with its reason; only a socket that reports none is judged here, a turn later.
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                if (isCurrent(id)) {
                    apply(id, connection_->protocol.receiveFailed(
                                  connection_->failureReason(connection_->socket->error())));
                }
            },
            Qt::QueuedConnection);
    });

    // The handshake carries exactly the bearer credential and the subprotocol. QWebSocket keeps
    // no cookie jar and no cache, and follows no redirect: any 3xx fails the handshake. The
    // header is sized once so that the token is never left behind in a reallocated buffer.
    constexpr std::string_view bearer = "Bearer ";
    connection->authorization.reserve(static_cast<qsizetype>(bearer.size() + pairingToken.size()));
    connection->authorization.append(bearer.data(), static_cast<qsizetype>(bearer.size()));
    connection->authorization.append(pairingToken.data(), static_cast<qsizetype>(pairingToken.size()));
    QNetworkRequest request(socketUrl(endpoint));
    request.setRawHeader("Authorization", connection->authorization);
    QWebSocketHandshakeOptions handshake;
    handshake.setSubprotocols(
        {QString::fromLatin1(subprotocol.data(), static_cast<qsizetype>(subprotocol.size()))});

    connection_ = std::move(connection);
    apply(id, connection_->protocol.open(now_()));
    if (isCurrent(id)) {
        socket->open(request, handshake);
    }
    if (isCurrent(id)) {
        // QWebSocket makes its TLS socket in open(), as its child, and decodes what the socket
        // reads from a direct connection made there: a connection made here runs after it.
        connection_->transport = socket->findChild<QSslSocket*>(QString(), Qt::FindDirectChildrenOnly);
        if (!connection_->transport) {
            // Without it neither the answer nor the unsent bytes can be checked: fail closed.
            apply(id, connection_->protocol.receiveFailed(
                          StreamFailureReason::connectionLost("the TLS socket could not be observed")));
        } else {
            connection_->transport->startTransaction(); // nothing has arrived yet
            QObject::connect(connection_->transport, &QIODevice::readyRead, this,
                             [this, id] { checkUnsent(id); });
        }
    }
    return {};
}

void NLOSWebSocketClient::disconnect() {
    closeConnection(StreamConnection::CloseReason::disconnect);
}

bool NLOSWebSocketClient::isCurrent(std::uint64_t connectionId) const noexcept {
    return connectionId != 0 && connectionId == connectionId_ && connection_ != nullptr;
}

void NLOSWebSocketClient::closeConnection(StreamConnection::CloseReason reason) {
    if (connection_) {
        apply(connection_->id, connection_->protocol.close(reason));
    } else if (reason == StreamConnection::CloseReason::disconnect) {
        report(NLOSStreamEvent::disconnected());
    }
}

void NLOSWebSocketClient::apply(std::uint64_t connectionId, StreamConnection::Outputs outputs,
                                QByteArray* message) {
    bool closedHere = false;
    for (auto& output : outputs) {
        // The listener may have closed or replaced the connection; then the rest is moot.
        if (!closedHere && !isCurrent(connectionId)) {
            return;
        }
        if (auto* event = std::get_if<NLOSStreamEvent>(&output)) {
            report(*event);
        } else if (const auto* arm = std::get_if<StreamConnection::ArmTimer>(&output)) {
            armTimer(*arm);
        } else if (const auto* cancel = std::get_if<StreamConnection::CancelTimer>(&output)) {
            cancelTimer(cancel->timer);
        } else if (const auto* process = std::get_if<StreamConnection::Process>(&output)) {
            // The processor runs a completion only while its receiver, this client, lives; two
            // words fit in the completion itself, with no allocation a message.
            connection_->processor->process(message ? std::move(*message) : QByteArray(), process->nowUnixMs,
                                            this, [this, connectionId](FrameProcessor::Outcome outcome) {
                                                onProcessed(connectionId, std::move(outcome));
                                            });
        } else if (const auto* close = std::get_if<StreamConnection::Close>(&output)) {
            teardown(close->code);
            closedHere = true;
        }
    }
}

void NLOSWebSocketClient::teardown(std::uint16_t code) {
    auto connection = std::move(connection_);
    connectionId_ = 0; // from here on every pending callback of this connection is ignored
    if (!connection) {
        return;
    }
    for (auto& timer : connection->timers) {
        if (timer) {
            scheduler_->cancel(*timer);
            timer.reset();
        }
    }
    wipeShared(connection->authorization);
    if (connection->transport) {
        QObject::disconnect(connection->transport, nullptr, this, nullptr);
    }
    retireSocket(connection->socket, this, static_cast<QWebSocketProtocol::CloseCode>(code));
    if (connection->protocol.awaitsLateResult()) {
        lateResults_.insert_or_assign(connection->id, std::move(connection->protocol));
        // A message the worker had not yet picked up is dropped with the processor and never
        // answers; the oldest such waits are let go rather than kept for good.
        while (lateResults_.size() > maximumLateResults) {
            lateResults_.erase(lateResults_.begin());
        }
    }
    // Drops the messages not yet started; waits for at most the one in hand.
    connection->processor.reset();
}

void NLOSWebSocketClient::report(const NLOSStreamEvent& event) {
    if (onEvent) {
        // A copy: the listener may replace itself while it runs.
        const auto listener = onEvent;
        listener(event);
    }
}

void NLOSWebSocketClient::checkUnsent(std::uint64_t connectionId) {
    // QWebSocket has just decoded this read and written the pongs its pings asked for.
    if (!isCurrent(connectionId) || !connection_->transport) {
        return;
    }
    const QSslSocket& transport = *connection_->transport;
    const qint64 unsent = transport.bytesToWrite() + transport.encryptedBytesToWrite();
    apply(connectionId,
          connection_->protocol.unsent(static_cast<std::uint64_t>(std::max<qint64>(unsent, 0))));
}

void NLOSWebSocketClient::onSocketError(std::uint64_t connectionId, QAbstractSocket::SocketError error) {
    if (isCurrent(connectionId)) {
        apply(connectionId, connection_->protocol.receiveFailed(connection_->failureReason(error)));
    }
}

void NLOSWebSocketClient::onTextMessage(std::uint64_t connectionId, const QString& text) {
    if (!isCurrent(connectionId)) {
        return;
    }
    // Qt 6.4 closes the connection itself (1007) on invalid UTF-8 before any signal carries the
    // text; a QString can still hold a lone surrogate, which has no UTF-8 form.
    auto bytes = utf8Bytes(text);
    if (!bytes) {
        apply(connectionId,
              connection_->protocol.received(StreamConnection::MessageKind::nonUtf8Text, 0, now_()));
        return;
    }
    const auto size = static_cast<std::uint64_t>(bytes->size());
    apply(connectionId, connection_->protocol.received(StreamConnection::MessageKind::text, size, now_()),
          &*bytes);
}

void NLOSWebSocketClient::onBinaryMessage(std::uint64_t connectionId, QByteArray bytes) {
    if (!isCurrent(connectionId)) {
        return;
    }
    const auto size = static_cast<std::uint64_t>(bytes.size());
    apply(connectionId, connection_->protocol.received(StreamConnection::MessageKind::binary, size, now_()),
          &bytes);
}

void NLOSWebSocketClient::onProcessed(std::uint64_t connectionId, FrameProcessor::Outcome outcome) {
    StreamConnection::ProcessingResult result = outcome
                                                    ? StreamConnection::ProcessingResult(std::move(*outcome))
                                                    : unexpected(std::move(outcome.error().validationError));
    if (isCurrent(connectionId)) {
        apply(connectionId, connection_->protocol.processed(std::move(result), now_()));
        return;
    }
    // A closed connection: at most the one failure in hand is still reported.
    const auto late = lateResults_.find(connectionId);
    if (late == lateResults_.end()) {
        return;
    }
    const StreamConnection::Outputs outputs = late->second.processed(std::move(result), now_());
    if (!late->second.awaitsLateResult()) {
        lateResults_.erase(late);
    }
    for (const auto& output : outputs) {
        if (const auto* event = std::get_if<NLOSStreamEvent>(&output)) {
            // Every track is hidden now, the current connection's frame too.
            if (connection_) {
                apply(connection_->id, connection_->protocol.frameHidden());
            }
            report(*event);
        }
    }
}

void NLOSWebSocketClient::armTimer(const StreamConnection::ArmTimer& arm) {
    cancelTimer(arm.timer);
    QPointer<NLOSWebSocketClient> self(this);
    const std::uint64_t id = connection_->id;
    const StreamConnection::Timer timer = arm.timer;
    connection_->timers[static_cast<std::size_t>(timer)] = scheduler_->schedule(arm.delay, [self, id, timer] {
        if (!self || !self->isCurrent(id)) {
            return;
        }
        self->connection_->timers[static_cast<std::size_t>(timer)].reset();
        self->apply(id, self->connection_->protocol.timerExpired(timer, self->now_()));
    });
}

void NLOSWebSocketClient::cancelTimer(StreamConnection::Timer timer) {
    auto& handle = connection_->timers[static_cast<std::size_t>(timer)];
    if (handle) {
        scheduler_->cancel(*handle);
        handle.reset();
    }
}

} // namespace skelda
