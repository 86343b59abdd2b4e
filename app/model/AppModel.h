#pragma once

// The one observable state object behind the screen. It owns, for its whole life, the stream
// client, the pairing token store, the visible depth validation session and the capability report
// taken when it was made; it turns the user's commands into calls on them and the client's events
// into observable properties. Whenever anything is doubtful the frame is dropped and the
// status says why. Lives on the main thread; the application entry makes exactly one.
//
// Change signals: each property's signal is emitted right after that property is set, in the
// order the commands and events set them, and only when the value actually changed, so an
// observer that records the signals sees the algorithm's sequence of real changes (setting an
// equal value is silent). `frameTracks` changes with `frame` and shares its signal.

#include "app/model/CapabilityReportValue.h"
#include "app/model/ConnectionState.h"
#include "app/model/DiagnosticExportError.h"
#include "app/model/FrameRate.h"
#include "app/model/FrameValue.h"
#include "app/model/SetupFailure.h"
#include "app/model/StreamHealthValue.h"
#include "core/Expected.h"
#include "core/stream/NLOSStreamEvent.h"
#include "core/wire/EvidenceWireModel.h"
#include "platform/depth/DepthCapabilityProbe.h"
#include "platform/depth/VisibleDepthValidationSession.h"
#include "platform/secrets/PairingTokenRedactor.h"
#include "platform/secrets/PairingTokenStore.h"
#include "platform/secrets/SecureItemStore.h"
#include "platform/stream/NLOSWebSocketClient.h"
#include "platform/system/ApplicationVersion.h"
#include "platform/system/DeviceInfo.h"
#include "platform/system/PlatformWords.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

namespace skelda {

// The platform services the model is built over. Empty members take this machine's: the user's
// Secret Service for the tokens; the stream client's defaults (system wall clock,
// QtTimerScheduler::shared(), the system CAs plus the user's trust anchors); the desktop depth
// services; LinuxDeviceInfo; the application version of this build; and
// DiagnosticExportDirectory::defaultBase() as the base of the export folder.
struct AppModelServices {
    std::shared_ptr<SecureItemStore> secureItems;
    NLOSWebSocketClient::Options stream;
    // Its capability source also answers the model's own capability probe.
    VisibleDepthServices visibleDepth;
    std::shared_ptr<const DeviceInfo> deviceInfo;
    std::optional<ApplicationVersion> applicationVersion;
    QString exportBaseDirectory;
};

class AppModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString endpointText READ endpointText WRITE setEndpointText NOTIFY endpointTextChanged)
    Q_PROPERTY(QString pairingToken READ pairingToken WRITE setPairingToken NOTIFY pairingTokenChanged)
    Q_PROPERTY(bool storedTokenAvailable READ storedTokenAvailable NOTIFY storedTokenAvailableChanged)
    Q_PROPERTY(bool transportActive READ transportActive NOTIFY transportActiveChanged)
    Q_PROPERTY(skelda::ConnectionState connectionState READ connectionState NOTIFY connectionStateChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(QString statusReason READ statusReason NOTIFY statusReasonChanged)
    Q_PROPERTY(skelda::SetupFailure setupFailure READ setupFailure NOTIFY setupFailureChanged)
    Q_PROPERTY(QString streamAuthority READ streamAuthority NOTIFY streamAuthorityChanged)
    Q_PROPERTY(double framesPerSecond READ framesPerSecond NOTIFY framesPerSecondChanged)
    Q_PROPERTY(skelda::FrameValue frame READ frame NOTIFY frameChanged)
    Q_PROPERTY(skelda::StreamHealthValue streamHealth READ streamHealth NOTIFY streamHealthChanged)
    Q_PROPERTY(QVariantList frameTracks READ frameTracks NOTIFY frameChanged)
    Q_PROPERTY(skelda::CapabilityReportValue capabilities READ capabilitiesValue CONSTANT)
    Q_PROPERTY(skelda::VisibleDepthValidationSession* visibleDepthSession READ visibleDepthSession CONSTANT)
    Q_PROPERTY(QUrl diagnosticFileURL READ diagnosticFileURL NOTIFY diagnosticFileURLChanged)
    // The version the diagnostic records, as programs show it ("0.1.0 (f3f607f)").
    Q_PROPERTY(QString applicationVersion READ applicationVersionLabel CONSTANT)

public:
    using ConnectionState = skelda::ConnectionState;

    static constexpr const char* initialStatusMessage = "Disconnected; no track evidence is displayed.";
    static constexpr const char* tokenRemovedMessage = PlatformWords::tokenRemoved;
    static constexpr const char* connectingMessage = "Opening authenticated secure stream…";
    static constexpr const char* connectedMessage =
        "Secure stream connected; waiting for validated evidence.";
    static constexpr const char* folderNotOpenedMessage =
        "The folder holding the file could not be opened here; copy its path above.";
    static constexpr const char* emptyFrameMessage =
        "Frame accepted, but no displayable tracks were present. Unknown tracks remain hidden.";

    // Over this machine's services (what QML gets when it creates the type).
    explicit AppModel(QObject* parent = nullptr);
    explicit AppModel(AppModelServices services, QObject* parent = nullptr);
    ~AppModel() override;

    QString endpointText() const { return endpointText_; }
    // A different text also clears storedTokenAvailable; the same text changes nothing.
    void setEndpointText(const QString& text);
    QString pairingToken() const { return pairingToken_; }
    void setPairingToken(const QString& token);
    bool storedTokenAvailable() const noexcept { return storedTokenAvailable_; }
    bool transportActive() const noexcept { return transportActive_; }
    ConnectionState connectionState() const noexcept { return connectionState_; }
    QString statusMessage() const { return statusMessage_; }
    // Why the stream ended by itself, shown under the status ("The pipeline refused the pairing
    // token (HTTP 401)."); empty whenever the status needs none. Set right after the status.
    QString statusReason() const { return statusReason_; }
    // The frame on display, or none (present false).
    FrameValue frame() const { return frame_; }
    const std::optional<TrackDisplayFrame>& displayFrame() const noexcept { return frame_.frame(); }
    // The tracks of `frame` as TrackValue entries; empty without a frame.
    QVariantList frameTracks() const { return frameTracks_; }
    // Why the last connect (or forget) stopped before a stream started, as a typed value; none
    // once anything else happened. Set after the status and its reason.
    SetupFailure setupFailure() const { return setupFailure_; }
    // "host:port" of the connection started ("[::1]:8443" for an IPv6 host), from when it is
    // opened until it is reported gone; empty otherwise.
    QString streamAuthority() const { return streamAuthority_; }
    // Frames shown per second over the last two seconds while a transport is active, published
    // at most every framesPerSecondIntervalMs; 0 otherwise.
    double framesPerSecond() const noexcept { return framesPerSecond_; }
    static constexpr std::uint64_t framesPerSecondIntervalMs = 250;
    // The stream-health card's figures of the connection attempt (kept after it ended, until the
    // next), published at most every streamHealthIntervalMs however fast the stream runs.
    StreamHealthValue streamHealth() const { return streamHealth_; }
    static constexpr std::uint64_t streamHealthIntervalMs = 250;

    const CapabilityReport& capabilities() const noexcept { return capabilities_; }
    CapabilityReportValue capabilitiesValue() const { return CapabilityReportValue(capabilities_); }
    VisibleDepthValidationSession* visibleDepthSession() const noexcept { return session_.get(); }
    NLOSWebSocketClient& client() noexcept { return *client_; }
    PairingTokenStore& tokenStore() noexcept { return tokenStore_; }
    // The file of the last successful export; empty before the first.
    QUrl diagnosticFileURL() const { return diagnosticFileURL_; }
    QString applicationVersionLabel() const { return QString::fromStdString(applicationVersion_.label()); }

    // Resolves the endpoint and the token, stores a typed token and starts the stream. Every
    // failure is shown in the status with the connection blocked; a typed token stays in
    // `pairingToken` until a connection has been started with it.
    Q_INVOKABLE void connectStream();
    // The screen's disconnect action: client().disconnect().
    Q_INVOKABLE void disconnectStream();
    // Ends an open stream, then deletes the stored tokens of every server authority.
    Q_INVOKABLE void forgetStoredTokens();
    // Starts a validation run with this device's model, operating system and application version.
    Q_INVOKABLE void startVisibleDepthValidation();
    // Cancels a run in progress and ends the stream, so neither outlives the foreground.
    Q_INVOKABLE void leaveForeground();
    // The window is in view again: when the last leaveForeground() closed the stream and nothing
    // has happened since, `notice` becomes the status reason ("The stream closed while the window
    // was minimised; reconnect to resume.").
    Q_INVOKABLE void returnToForeground(const QString& notice);

    // Records the consent in the session, then writes its diagnostic as
    // "skelda-visible-depth-<sessionId>.json" into the private export folder, replacing the file
    // of the previous export, and returns the file's location.
    Expected<QUrl, ExportError> exportDiagnostic(bool consent);
    // exportDiagnostic for QML: {ok: bool, url: QUrl (when ok), error: text (when not ok)}.
    Q_INVOKABLE QVariantMap prepareDiagnosticExport(bool consent);
    // The desktop's share: opens the folder holding the exported `file` in the file manager.
    // {ok: bool, error: text (when not ok)}; not ok when no opener is available or it refuses.
    Q_INVOKABLE QVariantMap openDiagnosticFolder(const QUrl& file);

    // Turns one stream event into the properties; the client's listener. Public so that the event
    // table can be driven without a server. No text of the event reaches a property with the
    // pairing token of the connection in it (see PairingTokenRedactor).
    void apply(const NLOSStreamEvent& event);

signals:
    void endpointTextChanged();
    void pairingTokenChanged();
    void storedTokenAvailableChanged();
    void transportActiveChanged();
    void connectionStateChanged();
    void statusMessageChanged();
    void statusReasonChanged();
    void setupFailureChanged();
    void streamAuthorityChanged();
    void framesPerSecondChanged();
    void streamHealthChanged();
    void frameChanged();
    void diagnosticFileURLChanged();

private:
    void showSetupFailure(const SetupFailure& failure);
    void setSetupFailure(const SetupFailure& failure);
    void setStreamAuthority(const QString& authority);
    void setFramesPerSecond(double framesPerSecond);
    // The frame rate's quarter-second publication, while a transport is active.
    void scheduleFrameRateTick();
    void stopFrameRateTicks();
    std::uint64_t uptimeMs() const;
    // Publishes the health figures now when the last publication is streamHealthIntervalMs old,
    // else once that much has passed.
    void refreshStreamHealth();
    void publishStreamHealth();
    void setStoredTokenAvailable(bool available);
    void setTransportActive(bool active);
    void setConnectionState(ConnectionState state);
    void setStatusMessage(const QString& message);
    void setStatusReason(const QString& reason);
    void setFrame(std::optional<TrackDisplayFrame> frame);

    // Observable properties, in declaration order.
    QString endpointText_;
    QString pairingToken_;
    bool storedTokenAvailable_ = false;
    bool transportActive_ = false;
    ConnectionState connectionState_ = ConnectionState::disconnected;
    QString statusMessage_ = QString::fromUtf8(initialStatusMessage);
    QString statusReason_;
    FrameValue frame_;
    QVariantList frameTracks_;
    SetupFailure setupFailure_;
    QString streamAuthority_;
    double framesPerSecond_ = 0;
    StreamHealthValue streamHealth_;

    // No TLS configuration was handed in: the client trusts the user's anchor folder.
    bool usesUserTrustAnchors_;
    // The stream's wall clock: when a frame was shown, a rejection seen, the session's time left.
    WallClock wallClock_;
    // Owned parts, in construction order.
    CapabilityReport capabilities_;
    std::unique_ptr<VisibleDepthValidationSession> session_;
    std::unique_ptr<NLOSWebSocketClient> client_;
    PairingTokenStore tokenStore_;
    QUrl diagnosticFileURL_;
    // The token of the last connection started, kept out of every text its events bring.
    PairingTokenRedactor redactor_;
    // The last leaveForeground() closed the stream and nothing has happened since.
    bool closedByLeaving_ = false;

    UptimeClock uptime_;
    TimerScheduler* scheduler_;
    FrameRate frameRate_;
    std::optional<TimerScheduler::Handle> frameRateTick_;
    StreamHealth health_;
    std::optional<std::uint64_t> streamHealthPublishedAtMs_; // uptime
    std::optional<TimerScheduler::Handle> streamHealthTick_;

    std::shared_ptr<const DeviceInfo> deviceInfo_;
    ApplicationVersion applicationVersion_;
    QString exportBaseDirectory_;
};

} // namespace skelda
