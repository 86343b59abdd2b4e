/*
 * Joins the stream client, the token store and the depth validation session to the properties a
 * QML screen reads. User actions such as connecting, disconnecting or forgetting tokens drive the
 * client, whose events come back through apply(), which redacts the pairing token and hands the
 * results to setters that signal only a real change. Refusals before or while opening a connection
 * take the other route, showSetupFailure(). Two one-shot timers on a shared scheduler measure the
 * frame rate and limit how often stream health is published. Leaving the foreground cancels a
 * running validation and closes the stream, and an export writes the session's diagnostic only
 * with consent.
 */
#include "app/model/AppModel.h"

#include "app/model/DiagnosticExportDirectory.h"
#include "app/model/TrackValue.h"
#include "app/presentation/SetupFailureText.h"
#include "app/presentation/StreamStatusText.h"
#include "core/stream/WSSConnectionValidator.h"
#include "platform/secrets/SecretBytes.h"
#include "platform/stream/TrustAnchorStore.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QQmlEngine>
#include <string>
#include <utility>

namespace skelda {
namespace {

// The length is passed explicitly because a string_view need not end in a null byte.
QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

// An injected item store takes the place of the one PairingTokenStore picks for itself; the
// service name is the same either way.
PairingTokenStore makeTokenStore(std::shared_ptr<SecureItemStore> items) {
    std::string service(PairingTokenStore::applicationService);
    if (items) {
        return PairingTokenStore(std::move(service), std::move(items));
    }
    return PairingTokenStore(std::move(service));
}

CapabilityReport probeCapabilities(const VisibleDepthServices& services) {
    return services.capabilities ? DepthCapabilityProbe::probe(*services.capabilities)
                                 : DepthCapabilityProbe::probe();
}

// "host:port", the host in brackets when it is an IPv6 address.
QString authorityText(const EndpointURL& endpoint) {
    const QString host = text(endpoint.host());
    // A URL without a port gets the validator's default, so the text always names one: host ::1
    // with port 8443 gives "[::1]:8443".
    const auto port = endpoint.port().value_or(WSSConnectionValidator::defaultPort);
    return (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host) +
           QLatin1Char(':') + QString::number(port);
}

// A frame without tracks is still a valid frame and gets its own message. Sequence 7 with two
// tracks reads "Validated frame 7 with 2 displayable track(s)."
QString frameStatus(const TrackDisplayFrame& frame) {
    if (frame.tracks.empty()) {
        return QString::fromUtf8(AppModel::emptyFrameMessage);
    }
    return QStringLiteral("Validated frame %1 with %2 displayable track(s).")
        .arg(frame.sequence)
        .arg(static_cast<qulonglong>(frame.tracks.size()));
}

} // namespace

AppModel::AppModel(QObject* parent) : AppModel(AppModelServices{}, parent) {}

// Services left unset fall back to the system's clocks, device info, version and scheduler.
// usesUserTrustAnchors_ and wallClock_ read services.stream before client_ moves it away; members
// initialise in the order the class declares them, not the order listed here, so those two must
// stay declared ahead of client_.
AppModel::AppModel(AppModelServices services, QObject* parent)
    : QObject(parent), usesUserTrustAnchors_(!services.stream.sslConfiguration),
      wallClock_(services.stream.nowUnixMs ? services.stream.nowUnixMs : WallClock(&systemNowUnixMs)),
      capabilities_(probeCapabilities(services.visibleDepth)),
      session_(std::make_unique<VisibleDepthValidationSession>(services.visibleDepth)),
      client_(std::make_unique<NLOSWebSocketClient>(std::move(services.stream))),
      tokenStore_(makeTokenStore(std::move(services.secureItems))),
      deviceInfo_(services.deviceInfo ? std::move(services.deviceInfo) : std::make_shared<LinuxDeviceInfo>()),
      applicationVersion_(services.applicationVersion.value_or(ApplicationVersion::current())),
      exportBaseDirectory_(std::move(services.exportBaseDirectory)) {
    // visibleDepth was handed to the session without a move, so its clock can still be read here.
    uptime_ = services.visibleDepth.uptime ? services.visibleDepth.uptime : UptimeClock(&systemUptimeSeconds);
    scheduler_ =
        services.stream.scheduler != nullptr ? services.stream.scheduler : &QtTimerScheduler::shared();
    // The session is read through a property; QML must never take it over.
    QQmlEngine::setObjectOwnership(session_.get(), QQmlEngine::CppOwnership);
    client_->onEvent = [model = QPointer<AppModel>(this)](const NLOSStreamEvent& event) {
        if (model) {
            model->apply(event);
        }
    };
}

AppModel::~AppModel() {
    // The QPointer in the callback is no protection here: it is cleared only in the QObject
    // destructor, after this class's members are gone. Detaching the callback first keeps an event
    // sent while client_ is being torn down from reaching a half-destroyed model. The pending
    // timers are cancelled for the same reason.
    client_->onEvent = nullptr;
    stopFrameRateTicks();
    if (streamHealthTick_) {
        scheduler_->cancel(*streamHealthTick_);
    }
}

void AppModel::setEndpointText(const QString& text) {
    if (text == endpointText_) {
        return;
    }
    endpointText_ = text;
    emit endpointTextChanged();
    // What was known about a stored token belonged to the previous endpoint. connectStream() finds
    // out again for the new one.
    setStoredTokenAvailable(false);
}

void AppModel::setPairingToken(const QString& token) {
    if (token == pairingToken_) {
        return;
    }
    pairingToken_ = token;
    emit pairingTokenChanged();
}

void AppModel::setStoredTokenAvailable(bool available) {
    if (available == storedTokenAvailable_) {
        return;
    }
    // The setters store the value before emitting, so a handler that reads the property back sees
    // the new one.
    storedTokenAvailable_ = available;
    emit storedTokenAvailableChanged();
}

void AppModel::setTransportActive(bool active) {
    if (active == transportActive_) {
        return;
    }
    transportActive_ = active;
    emit transportActiveChanged();
}

void AppModel::setConnectionState(ConnectionState state) {
    if (state == connectionState_) {
        return;
    }
    connectionState_ = state;
    emit connectionStateChanged();
}

void AppModel::setStatusMessage(const QString& message) {
    if (message == statusMessage_) {
        return;
    }
    statusMessage_ = message;
    emit statusMessageChanged();
}

void AppModel::setStatusReason(const QString& reason) {
    if (reason == statusReason_) {
        return;
    }
    statusReason_ = reason;
    emit statusReasonChanged();
}

void AppModel::setSetupFailure(const SetupFailure& failure) {
    if (failure == setupFailure_) {
        return;
    }
    setupFailure_ = failure;
    emit setupFailureChanged();
}

void AppModel::setStreamAuthority(const QString& authority) {
    if (authority == streamAuthority_) {
        return;
    }
    streamAuthority_ = authority;
    emit streamAuthorityChanged();
}

void AppModel::setFramesPerSecond(double framesPerSecond) {
    if (framesPerSecond == framesPerSecond_) {
        return;
    }
    framesPerSecond_ = framesPerSecond;
    emit framesPerSecondChanged();
}

std::uint64_t AppModel::uptimeMs() const {
    // Clamped before the cast, since converting a negative double to an unsigned integer is
    // undefined. Fractions are cut off: 12.3456 s becomes 12345 ms.
    return static_cast<std::uint64_t>(std::max(0.0, uptime_() * 1000.0));
}

// Keeps a single chain of one-shot timers going. The guard stops a repeated `connecting` event
// from starting a second chain beside the first.
void AppModel::scheduleFrameRateTick() {
    if (frameRateTick_) {
        return;
    }
    frameRateTick_ = scheduler_->schedule(
        std::chrono::milliseconds(framesPerSecondIntervalMs), [model = QPointer<AppModel>(this)] {
            if (!model) {
                return;
            }
            // The handle has to be cleared before rescheduling below, or the guard would take this
            // finished tick for a pending one and the chain would end.
            model->frameRateTick_.reset();
            model->setFramesPerSecond(model->frameRate_.perSecond(model->uptimeMs()));
            model->refreshStreamHealth(); // the rate and the session's time left
            model->scheduleFrameRateTick();
        });
}

// Limits publications to one per interval without losing the last change. With an interval of 500
// ms and a publication 200 ms ago, for instance, a timer is set for the remaining 300 ms and
// publishes whatever health_ holds by then.
void AppModel::refreshStreamHealth() {
    if (streamHealthTick_) {
        return; // the pending publication takes whatever has changed until then
    }
    const std::uint64_t now = uptimeMs();
    // Before the first publication the interval counts as already elapsed, so the first value goes
    // out at once.
    const std::uint64_t since =
        streamHealthPublishedAtMs_ ? now - *streamHealthPublishedAtMs_ : streamHealthIntervalMs;
    if (since >= streamHealthIntervalMs) {
        publishStreamHealth();
        return;
    }
    streamHealthTick_ = scheduler_->schedule(std::chrono::milliseconds(streamHealthIntervalMs - since),
                                             [model = QPointer<AppModel>(this)] {
                                                 if (model) {
                                                     model->streamHealthTick_.reset();
                                                     model->publishStreamHealth();
                                                 }
                                             });
}

void AppModel::publishStreamHealth() {
    std::optional<std::int64_t> msLeft;
    if (const auto expiry = health_.sessionExpiresAtUnixMs()) {
        // Subtracted as signed numbers so that a past expiry turns negative instead of wrapping to
        // a huge time left: expiry 5000 at time 7000 gives -2000, shown as 0.
        msLeft = std::max<std::int64_t>(0, static_cast<std::int64_t>(*expiry) -
                                               static_cast<std::int64_t>(wallClock_()));
    }
    StreamHealthValue value(health_, framesPerSecond_, msLeft);
    // An unchanged value leaves the publication time alone, so it does not delay the next real
    // change.
    if (value == streamHealth_) {
        return;
    }
    streamHealthPublishedAtMs_ = uptimeMs();
    streamHealth_ = std::move(value);
    emit streamHealthChanged();
}

void AppModel::stopFrameRateTicks() {
    if (frameRateTick_) {
        scheduler_->cancel(*frameRateTick_);
        // Without the reset, scheduleFrameRateTick() would believe a tick was still pending and
        // the next connection would get no rate.
        frameRateTick_.reset();
    }
}

void AppModel::setFrame(std::optional<TrackDisplayFrame> frame) {
    if (frame == frame_.frame()) {
        return;
    }
    // The track list is built while `frame` still holds its value, as the next line moves it away.
    // Both members are set before the one signal that announces them.
    frameTracks_ = frame ? TrackValue::list(frame->tracks) : QVariantList();
    frame_ = FrameValue(std::move(frame));
    emit frameChanged();
}

// Ends an attempt that was refused on this side: the screen is cleared as for `disconnected`, but
// the state is `blocked` and the failure itself is kept. Since apply() clears the failure on each
// event, a running client must be disconnected before this is called, not after.
void AppModel::showSetupFailure(const SetupFailure& failure) {
    closedByLeaving_ = false;
    stopFrameRateTicks();
    setTransportActive(false);
    setConnectionState(ConnectionState::blocked);
    setFrame(std::nullopt);
    setStatusMessage(setupFailureStatus(failure));
    setStatusReason(setupFailureReason(failure));
    setSetupFailure(failure);
    setStreamAuthority(QString());
    setFramesPerSecond(0);
}

// Takes each event the client reports and turns it into screen state. Health is recorded before
// the switch, so the publication at the end already includes this event.
void AppModel::apply(const NLOSStreamEvent& event) {
    // The screen's texts of the event's reasons, with the token replaced wherever a peer put it.
    const auto shown = [this](const QString& value) { return text(redactor_.redacted(value.toStdString())); };
    const auto reason = [&] {
        const StreamFailureReason* failure = event.streamFailure();
        return failure ? shown(streamFailureText(*failure)) : QString();
    };
    closedByLeaving_ = false;
    health_.record(event, wallClock_());
    switch (event.kind()) {
    case NLOSStreamEvent::Kind::frame: {
        TrackDisplayFrame frame = *event.displayFrame();
        // Redaction comes before anything is derived from the frame, so the status text and the
        // track list see only the redacted copy.
        redactor_.redact(frame);
        // Composed before the frame is moved into setFrame() below.
        const QString status = frameStatus(frame);
        setTransportActive(true);
        setConnectionState(ConnectionState::connected);
        setFrame(std::move(frame));
        setStatusMessage(status);
        setStatusReason(QString());
        frameRate_.frame(uptimeMs());
        break;
    }
    // The frame is withdrawn, but the transport stays marked active and the rate timer keeps
    // running, because the connection has not ended. A later valid frame sets the state back to
    // `connected`.
    case NLOSStreamEvent::Kind::failClosed:
        setConnectionState(ConnectionState::blocked);
        setFrame(std::nullopt);
        setStatusMessage(shown(failClosedStatusText(*event.failClosedReason())));
        setStatusReason(reason());
        break;
    case NLOSStreamEvent::Kind::disconnected:
        stopFrameRateTicks();
        setTransportActive(false);
        setConnectionState(ConnectionState::disconnected);
        setFrame(std::nullopt);
        setStatusMessage(disconnectedStatusText());
        setStatusReason(reason());
        setStreamAuthority(QString());
        setFramesPerSecond(0);
        break;
    case NLOSStreamEvent::Kind::connecting:
        setTransportActive(true);
        setConnectionState(ConnectionState::connecting);
        setFrame(std::nullopt);
        setStatusMessage(QString::fromUtf8(connectingMessage));
        setStatusReason(QString());
        // Counting starts afresh, so frames of an earlier connection do not enter the new rate.
        frameRate_.restart(uptimeMs());
        setFramesPerSecond(0);
        scheduleFrameRateTick();
        break;
    case NLOSStreamEvent::Kind::connected:
        setTransportActive(true);
        setConnectionState(ConnectionState::connected);
        setStatusMessage(QString::fromUtf8(connectedMessage));
        setStatusReason(QString());
        break;
    }
    // An event means the client is at work again, so a failure left from an earlier setup no
    // longer applies.
    setSetupFailure(SetupFailure());
    refreshStreamHealth();
}

// Runs the checks in a fixed order: endpoint, token, validation, trust folder, saving, opening.
// The first refusal ends the attempt through showSetupFailure(). An earlier connection is closed
// before any check, so a refused attempt leaves none open.
void AppModel::connectStream() {
    if (transportActive_) {
        client_->disconnect(); // applies `disconnected` before the next step
    }
    const std::optional<EndpointURL> endpoint = EndpointURL::parse(endpointText_.trimmed().toStdString());
    if (!endpoint) {
        showSetupFailure(SetupFailure::endpointUnreadable(endpointText_.trimmed().isEmpty()));
        return;
    }

    // The token exactly as typed: the token rule, not trimming, decides about spaces.
    const bool typed = !pairingToken_.isEmpty();
    // Held in a wiped buffer until the client copies it into the handshake's header.
    SecretBytes token;
    // A typed token takes precedence; the store is consulted only when the field is empty.
    if (typed) {
        QByteArray typedUtf8 = pairingToken_.toUtf8();
        token =
            SecretBytes(std::string_view(typedUtf8.constData(), static_cast<std::size_t>(typedUtf8.size())));
        NLOSWebSocketClient::wipeShared(typedUtf8);
    } else {
        auto stored = tokenStore_.load(*endpoint);
        if (!stored) {
            showSetupFailure(SetupFailure::refusedBy(stored.error()));
            return;
        }
        // Two layers: the outer result says whether the store could be read, the inner optional
        // whether it holds a token for this endpoint. Nothing found is reported differently from a
        // failed read.
        if (!stored->has_value()) {
            setStoredTokenAvailable(false);
            showSetupFailure(SetupFailure::noStoredToken());
            return;
        }
        setStoredTokenAvailable(true);
        token = std::move(**stored);
    }

    // Validation before saving: a token is never stored for an endpoint or in a form the
    // connection would refuse.
    if (auto account = WSSConnectionValidator::credentialAccount(*endpoint); !account) {
        showSetupFailure(SetupFailure::refusedBy(account.error()));
        return;
    }
    if (auto valid = WSSConnectionValidator::validatePairingToken(token.view()); !valid) {
        showSetupFailure(SetupFailure::refusedBy(valid.error()));
        return;
    }
    // The user's anchors are read when the client is made; a folder that cannot be read now would
    // make a connection to a private CA fail with nothing but "stream ended", and one that others
    // can change may hold a planted authority.
    if (usesUserTrustAnchors_) {
        const TrustAnchorStore anchors;
        if (auto trust = anchors.checkUsable(); !trust) {
            showSetupFailure(SetupFailure::trustFolderRefused(trust.error(), anchors.directory()));
            return;
        }
    }
    if (typed) {
        // Saving comes before opening, and a token that cannot be saved stops the connection.
        if (auto saved = tokenStore_.save(token.view(), *endpoint); !saved) {
            showSetupFailure(SetupFailure::refusedBy(saved.error()));
            return;
        }
        setStoredTokenAvailable(true);
    }
    // Before the client reports anything of the new connection.
    redactor_ = PairingTokenRedactor(token.view());
    // Set ahead of open() so the address is in place when the first events arrive;
    // showSetupFailure() clears it again if open() refuses.
    setStreamAuthority(authorityText(*endpoint));
    if (auto connected = client_->open(*endpoint, token.view()); !connected) {
        showSetupFailure(SetupFailure::refusedBy(connected.error()));
        return;
    }
    // Reached only once the client has accepted the connection. After a refusal the typed token
    // stays in the field for correction; after success the next attempt loads the saved one.
    setPairingToken(QString());
}

void AppModel::disconnectStream() {
    client_->disconnect();
}

// Removes the tokens of all endpoints, not just the current one. The stream is closed first, so
// that the texts of its `disconnected` event do not overwrite the message set at the end. If the
// removal fails, the typed token and the availability flag stay as they were.
void AppModel::forgetStoredTokens() {
    if (transportActive_) {
        client_->disconnect();
    }
    if (auto deleted = tokenStore_.deleteAll(); !deleted) {
        showSetupFailure(SetupFailure::tokenRemovalFailed(
            SecretStoreOutcome(deleted.error().status(), deleted.error().detail())));
        return;
    }
    closedByLeaving_ = false;
    setPairingToken(QString());
    setStoredTokenAvailable(false);
    setStatusMessage(QString::fromUtf8(tokenRemovedMessage));
    setStatusReason(QString());
    setSetupFailure(SetupFailure());
}

void AppModel::startVisibleDepthValidation() {
    const std::string os = deviceInfo_->systemName() + " " + deviceInfo_->systemVersion();
    session_->start(text(deviceInfo_->modelName()), text(os), text(applicationVersion_.text()));
}

void AppModel::leaveForeground() {
    if (session_->isInProgress()) {
        session_->cancel();
    }
    if (transportActive_ || frame_.present()) {
        client_->disconnect();
        // Must follow disconnect(), because apply() resets the flag when the `disconnected` event
        // arrives.
        closedByLeaving_ = true;
    }
}

// Shows the notice once, and only if leaving the foreground closed the stream. A stream event, a
// setup failure or a token removal in between has cleared the flag, so their texts are not
// replaced.
void AppModel::returnToForeground(const QString& notice) {
    if (closedByLeaving_) {
        closedByLeaving_ = false;
        setStatusReason(notice);
    }
}

Expected<QUrl, ExportError> AppModel::exportDiagnostic(bool consent) {
    // Checked before anything else: without consent, neither the session's consent flag nor a
    // previously exported file is touched.
    if (!consent) {
        return unexpected(ExportError(DiagnosticExportError::consentRequired));
    }
    // Rebuilds the current diagnostic so its consent flags record the export consent.
    session_->setExportConsent(true);
    // Fetched after the consent is set, since that call rebuilds the diagnostic.
    const std::optional<VisibleDepthDiagnostic>& diagnostic = session_->diagnostic();
    if (!diagnostic) {
        return unexpected(ExportError(DiagnosticExportError::noDiagnostic));
    }
    // At most one exported file lives: the previous one goes first, whatever happens next. A file
    // already gone is no error.
    if (!diagnosticFileURL_.isEmpty()) {
        QFile::remove(diagnosticFileURL_.toLocalFile());
    }
    const DiagnosticExportDirectory directory(
        exportBaseDirectory_.isEmpty() ? DiagnosticExportDirectory::defaultBase() : exportBaseDirectory_);
    const QString fileName =
        QStringLiteral("skelda-visible-depth-") + text(diagnostic->sessionId()) + QStringLiteral(".json");
    const auto encoded = diagnostic->encodedJSON();
    if (!encoded) {
        return unexpected(ExportError(encoded.error()));
    }
    const auto written = directory.write(fileName, *encoded);
    if (!written) {
        return unexpected(ExportError(written.error()));
    }
    const QUrl location = QUrl::fromLocalFile(*written);
    // The file name comes from the session id, so exporting the same session again can give the
    // same location. The file is then rewritten without a change signal.
    if (location != diagnosticFileURL_) {
        diagnosticFileURL_ = location;
        emit diagnosticFileURLChanged();
    }
    return location;
}

// Gives QML a plain map in place of the Expected: `ok` with `url` on success, `ok` with `error`
// otherwise.
QVariantMap AppModel::prepareDiagnosticExport(bool consent) {
    const auto result = exportDiagnostic(consent);
    if (!result) {
        return {{QStringLiteral("ok"), false},
                {QStringLiteral("error"), text(result.error().errorDescription())}};
    }
    return {{QStringLiteral("ok"), true}, {QStringLiteral("url"), *result}};
}

QVariantMap AppModel::openDiagnosticFolder(const QUrl& file) {
    // Only the folder of the file this model exported; the desktop's opener says whether it could.
    const bool opened =
        file.isLocalFile() && file == diagnosticFileURL_ &&
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath()));
    if (opened) {
        return {{QStringLiteral("ok"), true}};
    }
    return {{QStringLiteral("ok"), false},
            {QStringLiteral("error"), QString::fromUtf8(folderNotOpenedMessage)}};
}

} // namespace skelda
