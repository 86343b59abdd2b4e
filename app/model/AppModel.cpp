#include "app/model/AppModel.h"

#include "app/model/DiagnosticExportDirectory.h"
#include "app/model/TrackValue.h"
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

QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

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

AppModel::AppModel(AppModelServices services, QObject* parent)
    : QObject(parent), usesUserTrustAnchors_(!services.stream.sslConfiguration),
      capabilities_(probeCapabilities(services.visibleDepth)),
      session_(std::make_unique<VisibleDepthValidationSession>(services.visibleDepth)),
      client_(std::make_unique<NLOSWebSocketClient>(std::move(services.stream))),
      tokenStore_(makeTokenStore(std::move(services.secureItems))),
      deviceInfo_(services.deviceInfo ? std::move(services.deviceInfo) : std::make_shared<LinuxDeviceInfo>()),
      applicationVersion_(services.applicationVersion.value_or(ApplicationVersion::current())),
      exportBaseDirectory_(std::move(services.exportBaseDirectory)) {
    // The session is read through a property; QML must never take it over.
    QQmlEngine::setObjectOwnership(session_.get(), QQmlEngine::CppOwnership);
    client_->onEvent = [model = QPointer<AppModel>(this)](const NLOSStreamEvent& event) {
        if (model) {
            model->apply(event);
        }
    };
}

AppModel::~AppModel() {
    client_->onEvent = nullptr;
}

void AppModel::setEndpointText(const QString& text) {
    if (text == endpointText_) {
        return;
    }
    endpointText_ = text;
    emit endpointTextChanged();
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

void AppModel::setFrame(std::optional<TrackDisplayFrame> frame) {
    if (frame == frame_.frame()) {
        return;
    }
    frameTracks_ = frame ? TrackValue::list(frame->tracks) : QVariantList();
    frame_ = FrameValue(std::move(frame));
    emit frameChanged();
}

void AppModel::showSetupFailure(const QString& message) {
    setTransportActive(false);
    setConnectionState(ConnectionState::blocked);
    setFrame(std::nullopt);
    setStatusMessage(message);
    setStatusReason(QString());
}

void AppModel::apply(const NLOSStreamEvent& event) {
    // The screen's texts of the event's reasons, with the token replaced wherever a peer put it.
    const auto shown = [this](const QString& value) { return text(redactor_.redacted(value.toStdString())); };
    const auto reason = [&] {
        const StreamFailureReason* failure = event.streamFailure();
        return failure ? shown(streamFailureText(*failure)) : QString();
    };
    switch (event.kind()) {
    case NLOSStreamEvent::Kind::frame: {
        TrackDisplayFrame frame = *event.displayFrame();
        redactor_.redact(frame);
        const QString status = frameStatus(frame);
        setTransportActive(true);
        setConnectionState(ConnectionState::connected);
        setFrame(std::move(frame));
        setStatusMessage(status);
        setStatusReason(QString());
        break;
    }
    case NLOSStreamEvent::Kind::failClosed:
        setConnectionState(ConnectionState::blocked);
        setFrame(std::nullopt);
        setStatusMessage(shown(failClosedStatusText(*event.failClosedReason())));
        setStatusReason(reason());
        break;
    case NLOSStreamEvent::Kind::disconnected:
        setTransportActive(false);
        setConnectionState(ConnectionState::disconnected);
        setFrame(std::nullopt);
        setStatusMessage(disconnectedStatusText());
        setStatusReason(reason());
        break;
    case NLOSStreamEvent::Kind::connecting:
        setTransportActive(true);
        setConnectionState(ConnectionState::connecting);
        setFrame(std::nullopt);
        setStatusMessage(QString::fromUtf8(connectingMessage));
        setStatusReason(QString());
        break;
    case NLOSStreamEvent::Kind::connected:
        setTransportActive(true);
        setConnectionState(ConnectionState::connected);
        setStatusMessage(QString::fromUtf8(connectedMessage));
        setStatusReason(QString());
        break;
    }
}

void AppModel::connectStream() {
    if (transportActive_) {
        client_->disconnect(); // applies `disconnected` before the next step
    }
    const std::optional<EndpointURL> endpoint = EndpointURL::parse(endpointText_.trimmed().toStdString());
    if (!endpoint) {
        showSetupFailure(QString::fromUtf8(invalidEndpointMessage));
        return;
    }

    // The token exactly as typed: the token rule, not trimming, decides about spaces.
    const bool typed = !pairingToken_.isEmpty();
    // Held in a wiped buffer until the client copies it into the handshake's header.
    SecretBytes token;
    if (typed) {
        QByteArray typedUtf8 = pairingToken_.toUtf8();
        token =
            SecretBytes(std::string_view(typedUtf8.constData(), static_cast<std::size_t>(typedUtf8.size())));
        NLOSWebSocketClient::wipeShared(typedUtf8);
    } else {
        auto stored = tokenStore_.load(*endpoint);
        if (!stored) {
            showSetupFailure(text(stored.error().errorDescription()));
            return;
        }
        if (!stored->has_value()) {
            setStoredTokenAvailable(false);
            showSetupFailure(QString::fromUtf8(noStoredTokenMessage));
            return;
        }
        setStoredTokenAvailable(true);
        token = std::move(**stored);
    }

    // Validation before saving: a token is never stored for an endpoint or in a form the
    // connection would refuse.
    if (auto account = WSSConnectionValidator::credentialAccount(*endpoint); !account) {
        showSetupFailure(text(account.error().errorDescription()));
        return;
    }
    if (auto valid = WSSConnectionValidator::validatePairingToken(token.view()); !valid) {
        showSetupFailure(text(valid.error().errorDescription()));
        return;
    }
    // The user's anchors are read when the client is made; a folder that cannot be read now would
    // make a connection to a private CA fail with nothing but "stream ended", and one that others
    // can change may hold a planted authority.
    if (usesUserTrustAnchors_) {
        if (auto trust = TrustAnchorStore().checkUsable(); !trust) {
            showSetupFailure(trust.error().errorDescription());
            return;
        }
    }
    if (typed) {
        if (auto saved = tokenStore_.save(token.view(), *endpoint); !saved) {
            showSetupFailure(text(saved.error().errorDescription()));
            return;
        }
        setStoredTokenAvailable(true);
    }
    // Before the client reports anything of the new connection.
    redactor_ = PairingTokenRedactor(token.view());
    if (auto connected = client_->open(*endpoint, token.view()); !connected) {
        showSetupFailure(text(connected.error().errorDescription()));
        return;
    }
    setPairingToken(QString());
}

void AppModel::disconnectStream() {
    client_->disconnect();
}

void AppModel::forgetStoredTokens() {
    if (transportActive_) {
        client_->disconnect();
    }
    if (!tokenStore_.deleteAll()) {
        showSetupFailure(QString::fromUtf8(tokenRemovalFailedMessage));
        return;
    }
    setPairingToken(QString());
    setStoredTokenAvailable(false);
    setStatusMessage(QString::fromUtf8(tokenRemovedMessage));
    setStatusReason(QString());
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
    }
}

Expected<QUrl, ExportError> AppModel::exportDiagnostic(bool consent) {
    if (!consent) {
        return unexpected(ExportError(DiagnosticExportError::consentRequired));
    }
    // Rebuilds the current diagnostic so its consent flags record the export consent.
    session_->setExportConsent(true);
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
    if (location != diagnosticFileURL_) {
        diagnosticFileURL_ = location;
        emit diagnosticFileURLChanged();
    }
    return location;
}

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
