#pragma once

// What the screen tells a screen reader as it happens, once per change (the Announcer speaks it):
// - the connection status line, with its failure reason when there is one (not again with the
//   status that follows it); the frame status only when its count of displayable tracks changes,
//   not for every new sequence number;
// - the evidence of the first frame of a connection, and again whenever it changes;
// - the validation run's state word, each new status text (instruction, completion, failure)
//   and, during a phase, the seconds remaining each time they fall below a multiple of ten.
// Bind the inputs and connect `announcement`:
//   ScreenAnnouncements {
//       statusMessage: model.statusMessage; statusReason: model.statusReason
//       connectionState: model.connectionState; frame: model.frame
//       runState: session.state; validationMessage: session.statusMessage
//       phaseSecondsRemaining: session.metrics.phaseSecondsRemaining
//       onAnnouncement: text => announcer.announce(text)
//   }
// Changes are gathered until the event loop turns, so the texts of one step come out together
// in this order: connection statuses as they followed one another, the evidence, the run's texts.
// The values the component is created with are the starting point and are not announced.

#include "app/model/ConnectionState.h"
#include "app/model/FrameValue.h"
#include "app/presentation/ValidationPanelText.h"
#include "core/wire/EvidenceWireModel.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <vector>

namespace skelda {

// The evidence of a frame as spoken: its watermark, or without one the banner's label, then its
// evidence level, e.g. "SYNTHETIC, L0_SYNTHETIC", "LIVE VERIFIED, L2_CALIBRATED".
QString spokenEvidence(const TrackDisplayFrame& frame);
// "10 seconds remaining".
QString spokenSecondsRemaining(std::int64_t seconds);
// The status line with its reason, as one utterance.
QString spokenStatus(const QString& statusMessage, const QString& reason);

class ScreenAnnouncements : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString statusMessage READ statusMessage WRITE setStatusMessage NOTIFY inputsChanged)
    // The reason of a failure shown under the status line; empty when there is none.
    Q_PROPERTY(QString statusReason READ statusReason WRITE setStatusReason NOTIFY inputsChanged)
    Q_PROPERTY(skelda::ConnectionState connectionState READ connectionState WRITE setConnectionState NOTIFY
                   inputsChanged)
    Q_PROPERTY(skelda::FrameValue frame READ frame WRITE setFrame NOTIFY inputsChanged)
    Q_PROPERTY(skelda::VisibleDepthValidationSession::VisibleDepthRunState runState READ runState WRITE
                   setRunState NOTIFY inputsChanged)
    Q_PROPERTY(
        QString validationMessage READ validationMessage WRITE setValidationMessage NOTIFY inputsChanged)
    Q_PROPERTY(qint64 phaseSecondsRemaining READ phaseSecondsRemaining WRITE setPhaseSecondsRemaining NOTIFY
                   inputsChanged)

public:
    explicit ScreenAnnouncements(QObject* parent = nullptr);

    QString statusMessage() const { return statusMessage_; }
    void setStatusMessage(const QString& message);
    QString statusReason() const { return statusReason_; }
    void setStatusReason(const QString& reason);
    ConnectionState connectionState() const { return connectionState_; }
    void setConnectionState(ConnectionState state);
    FrameValue frame() const { return frame_; }
    void setFrame(const FrameValue& frame);
    VisibleDepthRunState runState() const { return runState_; }
    void setRunState(VisibleDepthRunState state);
    QString validationMessage() const { return validationMessage_; }
    void setValidationMessage(const QString& message);
    qint64 phaseSecondsRemaining() const { return phaseSecondsRemaining_; }
    void setPhaseSecondsRemaining(qint64 seconds);

    // Announces what changed since the last turn of the event loop now (tests; the component
    // does this itself when the loop turns).
    void flush();

    void classBegin() override {}
    void componentComplete() override;

signals:
    void inputsChanged();
    void announcement(const QString& text);

private:
    // One change of the status line, with the reason that goes with it.
    struct StatusChange {
        QString message;
        QString reason;
        bool reasonOnly = false;
    };

    void changed();
    void statusHeardAs(const QString& message, const QString& reason);

    QString statusMessage_;
    QString statusReason_;
    ConnectionState connectionState_ = ConnectionState::disconnected;
    FrameValue frame_;
    VisibleDepthRunState runState_ = VisibleDepthRunState::idle;
    QString validationMessage_;
    qint64 phaseSecondsRemaining_ = 0;

    bool started_ = false;
    bool flushQueued_ = false;
    std::vector<StatusChange> statusChanges_;
    QStringList runTexts_;
    QString secondsRemainingText_;
    // What was last heard, to speak each change once.
    QString heardStatusKey_;
    QString heardMessage_;
    QString heardReason_;
    QString heardEvidence_;
    // Tens of seconds the phase had left when last heard (rounded up); -1 until the phase's first value.
    qint64 heardTens_ = -1;
};

} // namespace skelda
