#pragma once

// Keeps at most one authenticated secure WebSocket connection to the imaging pipeline and reports
// what happens on it to one listener as NLOSStreamEvent values. Every message goes through the
// connection's own FrameProcessor; every failure becomes a failClosed event so the listener hides
// all tracks. Confined to the main thread: every call, every timer and every event happens there.
//
// Each connection attempt has an identifier; every timer, socket callback and processing result
// captures the one it belongs to and does nothing once the client has moved on, so a closed or
// replaced connection cannot report anything (apart from the one processing failure that was
// already in hand when it closed).

#include "core/EndpointURL.h"
#include "core/Expected.h"
#include "core/NLOSValidationError.h"
#include "platform/Clocks.h"
#include "platform/FrameProcessor.h"
#include "platform/NLOSStreamEvent.h"

#include <QByteArray>
#include <QObject>
#include <QSslConfiguration>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace skelda {

class NLOSWebSocketClient final : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view subprotocol = "skelda.nlos.track.v1";
    static constexpr std::uint64_t maximumMessageBytes = 262'144;
    static constexpr std::chrono::milliseconds acknowledgementTimeout{5'000};
    static constexpr std::chrono::milliseconds handshakeTimeout{15'000};
    static constexpr std::chrono::milliseconds connectionLifetimeLimit{86'400'000};

    static constexpr std::string_view acknowledgementTimedOutMessage =
        "Authentication acknowledgement timed out; all tracks were hidden.";
    static constexpr std::string_view sessionExpiredMessage = "Authenticated session expired; all tracks were hidden.";
    static constexpr std::string_view streamEndedMessage = "Secure stream ended; all tracks were hidden.";
    static constexpr std::string_view disconnectedMessage = "Disconnected; all tracks are hidden.";
    static constexpr std::string_view nonUtf8FrameMessage = "A non UTF-8 frame was rejected.";
    static constexpr std::string_view processingFailedMessage = "Frame validation failed; all tracks were hidden.";

    struct Options {
        // Wall clock in whole Unix milliseconds; empty: the system clock.
        WallClock nowUnixMs;
        // Timers of the main thread; null: QtTimerScheduler::shared(). Must outlive the client.
        TimerScheduler* scheduler = nullptr;
        // Trust for the server certificate; none: the system CAs plus the user's anchors.
        std::optional<QSslConfiguration> sslConfiguration;
    };

    explicit NLOSWebSocketClient(QObject* parent = nullptr);
    explicit NLOSWebSocketClient(Options options, QObject* parent = nullptr);
    // Closes an open socket with 1001 (going away) and reports nothing.
    ~NLOSWebSocketClient() override;

    // The listener; always called on the main thread. It may call connect() or disconnect().
    std::function<void(const NLOSStreamEvent&)> onEvent;

    // Validates the endpoint, then the token; on failure returns the validator's error and
    // changes nothing. Otherwise closes any previous connection silently, reports `connecting`
    // and starts the handshake; returns without waiting for it. (Hides QObject::connect inside
    // this class on purpose: the stream's connect is the one callers mean.)
    Expected<void, NLOSValidationError> connect(const EndpointURL& endpoint, std::string_view pairingToken);
    // Closes everything and always reports `disconnected`, even when nothing was open.
    void disconnect();

    // The UTF-8 bytes of a text message; none when the text holds an unpaired surrogate and so
    // has no UTF-8 form.
    static std::optional<QByteArray> utf8Bytes(QStringView text);

private:
    struct Connection;

    void closeConnection(bool notify);
    void report(const NLOSStreamEvent& event);
    void reportFailClosed(std::string message);
    bool isCurrent(std::uint64_t connectionId) const noexcept;

    void onTextMessage(std::uint64_t connectionId, const QString& text);
    void onBinaryMessage(std::uint64_t connectionId, const QByteArray& bytes);
    void onReceiveFailure(std::uint64_t connectionId);
    void processNext();
    void onProcessed(std::uint64_t connectionId, FrameProcessor::Outcome outcome);

    void scheduleFrameExpiry(const TrackDisplayFrame& frame, std::uint64_t connectionId);
    void scheduleSessionExpiry(std::uint64_t expiresAtUnixMs, std::uint64_t connectionId);
    std::chrono::milliseconds delayUntil(std::uint64_t unixMs) const;
    void cancelTimer(std::optional<TimerScheduler::Handle>& timer);

    WallClock now_;
    TimerScheduler* scheduler_;
    QSslConfiguration sslConfiguration_;

    std::unique_ptr<Connection> connection_;
    std::uint64_t connectionId_ = 0; // 0: none
    std::uint64_t lastConnectionId_ = 0;
    std::optional<TimerScheduler::Handle> expiryTimer_;
    std::optional<TimerScheduler::Handle> acknowledgementTimer_;
    std::optional<TimerScheduler::Handle> sessionExpiryTimer_;
};

} // namespace skelda
