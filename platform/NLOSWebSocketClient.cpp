#include "platform/NLOSWebSocketClient.h"

#include "core/WSSConnectionValidator.h"
#include "platform/TrustAnchorStore.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

#include <deque>
#include <string>
#include <utility>
#include <variant>

namespace skelda {

namespace {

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

QUrl socketUrl(const EndpointURL& endpoint) {
    // Built from the validated components: the user's text is never parsed a second time.
    QUrl url;
    url.setScheme(QString::fromStdString(endpoint.scheme()));
    url.setHost(QString::fromStdString(endpoint.host()), QUrl::DecodedMode);
    url.setPort(static_cast<int>(endpoint.port().value_or(WSSConnectionValidator::defaultPort)));
    url.setPath(QString::fromStdString(endpoint.path()), QUrl::DecodedMode);
    return url;
}

std::string frameExpiredMessage(const std::string& sessionId, std::uint64_t sequence) {
    return "Frame " + sessionId + "#" + std::to_string(sequence) + " expired; all tracks were hidden.";
}

} // namespace

// One connection attempt: its socket, its processor and the messages received but not yet
// processed. Messages go to the processor one at a time, in arrival order; a receive failure
// queues behind the messages that arrived before it.
struct NLOSWebSocketClient::Connection {
    struct Incoming {
        enum class Kind : std::uint8_t { message, nonUtf8Text, receiveFailure };
        Kind kind = Kind::message;
        QByteArray bytes; // message only
    };

    std::uint64_t id = 0;
    QWebSocket* socket = nullptr; // child of the client until retired
    std::unique_ptr<FrameProcessor> processor;
    std::deque<Incoming> inbox;
    bool processing = false;
    bool receiving = true; // false once a receive failure has been queued
    bool handshakeDone = false;
    std::optional<TimerScheduler::Handle> handshakeTimer;
    std::optional<TimerScheduler::Handle> lifetimeTimer;
};

NLOSWebSocketClient::NLOSWebSocketClient(QObject* parent) : NLOSWebSocketClient(Options{}, parent) {}

NLOSWebSocketClient::NLOSWebSocketClient(Options options, QObject* parent)
    : QObject(parent), now_(options.nowUnixMs ? std::move(options.nowUnixMs) : WallClock(&systemNowUnixMs)),
      scheduler_(options.scheduler ? options.scheduler : &QtTimerScheduler::shared()),
      sslConfiguration_(options.sslConfiguration ? *options.sslConfiguration
                                                 : TrustAnchorStore().sslConfiguration()) {
    // Whatever the caller passed, the server's certificate is always verified.
    sslConfiguration_.setPeerVerifyMode(QSslSocket::VerifyPeer);
}

NLOSWebSocketClient::~NLOSWebSocketClient() {
    onEvent = nullptr;
    connectionId_ = 0;
    cancelTimer(expiryTimer_);
    cancelTimer(acknowledgementTimer_);
    cancelTimer(sessionExpiryTimer_);
    if (connection_) {
        cancelTimer(connection_->handshakeTimer);
        cancelTimer(connection_->lifetimeTimer);
        retireSocket(connection_->socket, this, QWebSocketProtocol::CloseCodeGoingAway);
        connection_.reset();
    }
}

std::optional<QByteArray> NLOSWebSocketClient::utf8Bytes(QStringView text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            return std::nullopt;
        }
    }
    return text.toUtf8();
}

Expected<void, NLOSValidationError> NLOSWebSocketClient::connect(const EndpointURL& endpoint,
                                                                 std::string_view pairingToken) {
    if (auto account = WSSConnectionValidator::credentialAccount(endpoint); !account) {
        return unexpected(account.error());
    }
    if (auto token = WSSConnectionValidator::validatePairingToken(pairingToken); !token) {
        return unexpected(token.error());
    }

    closeConnection(false);
    const std::uint64_t id = ++lastConnectionId_;
    connectionId_ = id;

    auto connection = std::make_unique<Connection>();
    connection->id = id;
    connection->processor = std::make_unique<FrameProcessor>();
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    connection->socket = socket;
    socket->setSslConfiguration(sslConfiguration_);
    socket->setMaxAllowedIncomingFrameSize(maximumMessageBytes);
    socket->setMaxAllowedIncomingMessageSize(maximumMessageBytes);

    QObject::connect(socket, &QWebSocket::connected, this, [this, id] {
        if (isCurrent(id)) {
            connection_->handshakeDone = true;
            cancelTimer(connection_->handshakeTimer);
        }
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                     [this, id](const QString& text) { onTextMessage(id, text); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
                     [this, id](const QByteArray& bytes) { onBinaryMessage(id, bytes); });
    // Qt 6.4 names the error signal `error`; a failed handshake (refused token, redirect,
    // untrusted certificate) arrives here, and so does every later socket failure.
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, id](QAbstractSocket::SocketError) { onReceiveFailure(id); });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, id] { onReceiveFailure(id); });

    // The handshake carries exactly the bearer credential and the subprotocol. QWebSocket keeps
    // no cookie jar and no cache, and follows no redirect: any 3xx fails the handshake.
    QNetworkRequest request(socketUrl(endpoint));
    QByteArray authorization("Bearer ");
    authorization.append(pairingToken.data(), static_cast<qsizetype>(pairingToken.size()));
    request.setRawHeader("Authorization", authorization);
    QWebSocketHandshakeOptions handshake;
    handshake.setSubprotocols({QString::fromLatin1(subprotocol.data(), static_cast<qsizetype>(subprotocol.size()))});

    connection_ = std::move(connection);
    report(NLOSStreamEvent::connecting());
    if (!isCurrent(id)) {
        return {}; // the listener has already moved on
    }

    QPointer<NLOSWebSocketClient> self(this);
    acknowledgementTimer_ = scheduler_->schedule(acknowledgementTimeout, [self, id] {
        if (!self || !self->isCurrent(id)) {
            return;
        }
        self->acknowledgementTimer_.reset();
        self->reportFailClosed(std::string(acknowledgementTimedOutMessage));
        if (self && self->isCurrent(id)) {
            self->closeConnection(true);
        }
    });
    // QWebSocket has no time limits of its own: the handshake gets 15 s, the connection a day.
    connection_->handshakeTimer = scheduler_->schedule(handshakeTimeout, [self, id] {
        if (self && self->isCurrent(id)) {
            self->connection_->handshakeTimer.reset();
            self->onReceiveFailure(id);
        }
    });
    connection_->lifetimeTimer = scheduler_->schedule(connectionLifetimeLimit, [self, id] {
        if (self && self->isCurrent(id)) {
            self->connection_->lifetimeTimer.reset();
            self->onReceiveFailure(id);
        }
    });
    socket->open(request, handshake);
    return {};
}

void NLOSWebSocketClient::disconnect() { closeConnection(true); }

bool NLOSWebSocketClient::isCurrent(std::uint64_t connectionId) const noexcept {
    return connectionId != 0 && connectionId == connectionId_ && connection_ != nullptr;
}

void NLOSWebSocketClient::closeConnection(bool notify) {
    connectionId_ = 0;
    cancelTimer(expiryTimer_);
    cancelTimer(acknowledgementTimer_);
    cancelTimer(sessionExpiryTimer_);
    if (auto connection = std::move(connection_)) {
        cancelTimer(connection->handshakeTimer);
        cancelTimer(connection->lifetimeTimer);
        retireSocket(connection->socket, this, QWebSocketProtocol::CloseCodeNormal);
        // Waits for at most the one message in hand; its failure, if any, is still reported.
        connection->processor.reset();
    }
    if (notify) {
        report(NLOSStreamEvent::disconnected(std::string(disconnectedMessage)));
    }
}

void NLOSWebSocketClient::report(const NLOSStreamEvent& event) {
    if (onEvent) {
        // A copy: the listener may replace itself while it runs.
        const auto listener = onEvent;
        listener(event);
    }
}

void NLOSWebSocketClient::reportFailClosed(std::string message) {
    // The frame on display is hidden now; its expiry must not report it again.
    cancelTimer(expiryTimer_);
    report(NLOSStreamEvent::failClosed(std::move(message)));
}

void NLOSWebSocketClient::onTextMessage(std::uint64_t connectionId, const QString& text) {
    if (!isCurrent(connectionId) || !connection_->receiving) {
        return;
    }
    auto bytes = utf8Bytes(text);
    if (!bytes) {
        connection_->inbox.push_back({Connection::Incoming::Kind::nonUtf8Text, {}});
    } else if (static_cast<std::uint64_t>(bytes->size()) > maximumMessageBytes) {
        // Qt limits a fragmented text message in UTF-16 units; the limit is in UTF-8 bytes.
        connection_->socket->close(QWebSocketProtocol::CloseCodeTooMuchData);
        onReceiveFailure(connectionId);
        return;
    } else {
        connection_->inbox.push_back({Connection::Incoming::Kind::message, std::move(*bytes)});
    }
    processNext();
}

void NLOSWebSocketClient::onBinaryMessage(std::uint64_t connectionId, const QByteArray& bytes) {
    if (!isCurrent(connectionId) || !connection_->receiving) {
        return;
    }
    connection_->inbox.push_back({Connection::Incoming::Kind::message, bytes});
    processNext();
}

void NLOSWebSocketClient::onReceiveFailure(std::uint64_t connectionId) {
    if (!isCurrent(connectionId) || !connection_->receiving) {
        return;
    }
    connection_->receiving = false;
    connection_->inbox.push_back({Connection::Incoming::Kind::receiveFailure, {}});
    processNext();
}

void NLOSWebSocketClient::processNext() {
    while (connection_ && isCurrent(connection_->id) && !connection_->processing && !connection_->inbox.empty()) {
        const std::uint64_t id = connection_->id;
        Connection::Incoming next = std::move(connection_->inbox.front());
        connection_->inbox.pop_front();

        if (next.kind == Connection::Incoming::Kind::receiveFailure) {
            reportFailClosed(std::string(streamEndedMessage));
            if (isCurrent(id)) {
                closeConnection(true);
            }
            return;
        }
        if (next.kind == Connection::Incoming::Kind::nonUtf8Text) {
            reportFailClosed(std::string(nonUtf8FrameMessage));
            continue;
        }

        connection_->processing = true;
        QPointer<NLOSWebSocketClient> self(this);
        connection_->processor->process(std::move(next.bytes), now_(), this,
                                        [self, id](FrameProcessor::Outcome outcome) {
                                            if (self) {
                                                self->onProcessed(id, std::move(outcome));
                                            }
                                        });
    }
}

void NLOSWebSocketClient::onProcessed(std::uint64_t connectionId, FrameProcessor::Outcome outcome) {
    if (isCurrent(connectionId)) {
        connection_->processing = false;
    }
    if (!outcome) {
        // Reported even when the connection has closed meanwhile: the message was in hand.
        const auto& failure = outcome.error();
        reportFailClosed(failure.validationError ? failure.validationError->errorDescription()
                                                 : std::string(processingFailedMessage));
    } else if (!isCurrent(connectionId)) {
        return;
    } else if (const auto* session = std::get_if<NLOSAuthenticatedSession>(&*outcome)) {
        cancelTimer(acknowledgementTimer_);
        scheduleSessionExpiry(session->expiresAtUnixMs, connectionId);
        report(NLOSStreamEvent::connected());
    } else {
        auto& frame = std::get<TrackDisplayFrame>(*outcome);
        if (frame.expiresAtUnixMs > now_()) {
            const TrackDisplayFrame shown = frame;
            report(NLOSStreamEvent::frame(std::move(frame)));
            if (isCurrent(connectionId)) {
                scheduleFrameExpiry(shown, connectionId);
            }
        } else {
            // It went stale on its way to the main thread.
            reportFailClosed(NLOSValidationError::staleFrame().errorDescription());
        }
    }
    if (isCurrent(connectionId)) {
        processNext();
    }
}

std::chrono::milliseconds NLOSWebSocketClient::delayUntil(std::uint64_t unixMs) const {
    const std::uint64_t now = now_();
    return std::chrono::milliseconds(unixMs > now ? static_cast<std::int64_t>(unixMs - now) : 0);
}

void NLOSWebSocketClient::scheduleFrameExpiry(const TrackDisplayFrame& frame, std::uint64_t connectionId) {
    cancelTimer(expiryTimer_);
    QPointer<NLOSWebSocketClient> self(this);
    expiryTimer_ = scheduler_->schedule(delayUntil(frame.expiresAtUnixMs),
                                        [self, connectionId, sessionId = frame.sessionId, sequence = frame.sequence] {
                                            if (!self || !self->isCurrent(connectionId)) {
                                                return;
                                            }
                                            self->expiryTimer_.reset();
                                            self->reportFailClosed(frameExpiredMessage(sessionId, sequence));
                                        });
}

void NLOSWebSocketClient::scheduleSessionExpiry(std::uint64_t expiresAtUnixMs, std::uint64_t connectionId) {
    cancelTimer(sessionExpiryTimer_);
    QPointer<NLOSWebSocketClient> self(this);
    sessionExpiryTimer_ = scheduler_->schedule(delayUntil(expiresAtUnixMs), [self, connectionId] {
        if (!self || !self->isCurrent(connectionId)) {
            return;
        }
        self->sessionExpiryTimer_.reset();
        self->reportFailClosed(std::string(sessionExpiredMessage));
        if (self && self->isCurrent(connectionId)) {
            self->closeConnection(true);
        }
    });
}

void NLOSWebSocketClient::cancelTimer(std::optional<TimerScheduler::Handle>& timer) {
    if (timer) {
        scheduler_->cancel(*timer);
        timer.reset();
    }
}

} // namespace skelda
