#pragma once

// Keeps at most one authenticated secure WebSocket connection to the imaging pipeline and reports
// what happens on it to one listener as NLOSStreamEvent values. Every message goes through the
// connection's own FrameProcessor; every failure becomes a failClosed event so the listener hides
// all tracks. Confined to the main thread: every call, every timer and every event happens there.
//
// The rules of a connection live in its StreamConnection; this class is the adaptor between it
// and QWebSocket, the FrameProcessor and the TimerScheduler. Each connection attempt has an
// identifier; every timer, socket callback and processing result captures the one it belongs to
// and does nothing once the client has moved on, so a closed or replaced connection cannot report
// anything (apart from the one processing failure that was already in hand when it closed).
//
// What QWebSocket (Qt 6.4) does not expose is read from the TLS socket under it: the answer to
// the opening handshake (its status, extensions and subprotocol) again once QWebSocket has parsed
// it, and after every read what waits unsent (the pongs Qt writes on its own).

#include "core/Expected.h"
#include "core/stream/EndpointURL.h"
#include "core/stream/NLOSStreamEvent.h"
#include "core/stream/StreamConnection.h"
#include "core/wire/NLOSValidationError.h"
#include "platform/stream/FrameProcessor.h"
#include "platform/system/Clocks.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QSslConfiguration>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

namespace skelda {

class NLOSWebSocketClient final : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view subprotocol = StreamConnection::subprotocol;
    // What Qt's socket may take from the kernel ahead of decoding: a few whole messages.
    static constexpr std::uint64_t readBufferBytes(const StreamConnection::Config& config) {
        return 4 * config.maximumMessageBytes;
    }

    static constexpr std::string_view acknowledgementTimedOutMessage =
        StreamConnection::acknowledgementTimedOutMessage;
    static constexpr std::string_view sessionExpiredMessage = StreamConnection::sessionExpiredMessage;
    static constexpr std::string_view streamEndedMessage = StreamConnection::streamEndedMessage;
    static constexpr std::string_view floodedMessage = StreamConnection::floodedMessage;
    static constexpr std::string_view disconnectedMessage = StreamConnection::disconnectedMessage;
    static constexpr std::string_view nonUtf8FrameMessage = StreamConnection::nonUtf8FrameMessage;
    static constexpr std::string_view processingFailedMessage = StreamConnection::processingFailedMessage;

    struct Options {
        // Wall clock in whole Unix milliseconds; empty: the system clock.
        WallClock nowUnixMs;
        // Timers of the main thread; null: QtTimerScheduler::shared(). Must outlive the client.
        TimerScheduler* scheduler = nullptr;
        // Trust for the server certificate; none: the system CAs plus the user's anchors.
        std::optional<QSslConfiguration> sslConfiguration;
        // What each connection's processor runs; empty: a fresh FrameProcessingStep. For fault
        // injection in tests.
        std::function<FrameProcessor::Step()> makeProcessingStep;
        // Each connection's timeouts and limits.
        StreamConnection::Config connection;
    };

    explicit NLOSWebSocketClient(QObject* parent = nullptr);
    explicit NLOSWebSocketClient(Options options, QObject* parent = nullptr);
    // Closes an open socket with 1001 (going away) and reports nothing.
    ~NLOSWebSocketClient() override;

    // The listener; always called on the main thread. It may call open() or disconnect().
    std::function<void(const NLOSStreamEvent&)> onEvent;

    // The stream's connect(endpoint, pairingToken), named apart from QObject::connect.
    // Validates the endpoint, then the token; on failure returns the validator's error and
    // changes nothing. Otherwise closes any previous connection silently, reports `connecting`
    // and starts the handshake; returns without waiting for it. The token is copied once, into
    // the handshake's header, which is wiped once the handshake is over.
    Expected<void, NLOSValidationError> open(const EndpointURL& endpoint, std::string_view pairingToken);
    // Closes everything and always reports `disconnected`, even when nothing was open.
    void disconnect();

    // The UTF-8 bytes of a text message; none when the text holds an unpaired surrogate and so
    // has no UTF-8 form.
    static std::optional<QByteArray> utf8Bytes(QStringView text);
    // Zeroes the bytes in place, in every implicitly shared copy (the request QWebSocket keeps
    // shares the header with us), then lets go of them.
    static void wipeShared(QByteArray& bytes) noexcept;

private:
    struct Connection;

    // Carries out what a connection asked for, in order, until the listener moves on.
    void apply(std::uint64_t connectionId, StreamConnection::Outputs outputs, QByteArray* message = nullptr);
    void closeConnection(StreamConnection::CloseReason reason);
    // Lets the current connection go: timers, socket (closed with `code`) and processor.
    void teardown(std::uint16_t code);
    void report(const NLOSStreamEvent& event);
    bool isCurrent(std::uint64_t connectionId) const noexcept;

    void checkUnsent(std::uint64_t connectionId);
    void onSocketError(std::uint64_t connectionId, QAbstractSocket::SocketError error);
    void onTextMessage(std::uint64_t connectionId, const QString& text);
    void onBinaryMessage(std::uint64_t connectionId, QByteArray bytes);
    void onProcessed(std::uint64_t connectionId, FrameProcessor::Outcome outcome);
    void armTimer(const StreamConnection::ArmTimer& timer);
    void cancelTimer(StreamConnection::Timer timer);

    WallClock now_;
    TimerScheduler* scheduler_;
    QSslConfiguration sslConfiguration_;
    std::function<FrameProcessor::Step()> makeProcessingStep_;
    StreamConnection::Config config_;

    std::unique_ptr<Connection> connection_;
    std::uint64_t connectionId_ = 0; // 0: none
    std::uint64_t lastConnectionId_ = 0;
    // Closed connections whose message in hand may still report its failure, by identifier.
    std::map<std::uint64_t, StreamConnection> lateResults_;
};

} // namespace skelda
