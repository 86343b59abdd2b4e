#include "app/presentation/ScreenAnnouncements.h"

#include "app/presentation/EvidencePresentation.h"

#include <QRegularExpression>
#include <QTimer>
#include <utility>

namespace skelda {
namespace {

// The model's frame status names the frame's sequence number, new with every frame; it is heard
// again only when the count of displayable tracks changes.
QString statusKey(const QString& message, const QString& reason) {
    static const QRegularExpression frameStatus(
        QStringLiteral("^Validated frame \\d+ with (\\d+) displayable track\\(s\\)\\.$"));
    const QRegularExpressionMatch match = frameStatus.match(message);
    const QString key = match.hasMatch() ? QStringLiteral("frame with ") + match.captured(1) : message;
    return key + QLatin1Char('\n') + reason;
}

bool inPhase(VisibleDepthRunState state) {
    return state == VisibleDepthRunState::calibration || state == VisibleDepthRunState::wallScan;
}

// Whole tens of seconds left, rounded up: 15 → 2, 10 → 1, 9 → 1, 0 → 0.
qint64 tens(qint64 seconds) {
    return seconds <= 0 ? 0 : (seconds + 9) / 10;
}

} // namespace

QString spokenEvidence(const TrackDisplayFrame& frame) {
    const QString lead = frame.watermark
                             ? QString::fromStdString(*frame.watermark)
                             : evidencePresentation(ConnectionState::connected, frame, QString(), true).label;
    return lead + QStringLiteral(", ") + evidenceLevelText(frame);
}

QString spokenSecondsRemaining(std::int64_t seconds) {
    return QString::number(seconds) + QStringLiteral(" seconds remaining");
}

QString spokenStatus(const QString& statusMessage, const QString& reason) {
    return reason.isEmpty() ? statusMessage : statusMessage + QLatin1Char(' ') + reason;
}

ScreenAnnouncements::ScreenAnnouncements(QObject* parent) : QObject(parent) {}

void ScreenAnnouncements::componentComplete() {
    heardStatusKey_ = statusKey(statusMessage_, statusReason_);
    heardMessage_ = statusMessage_;
    heardReason_ = statusReason_;
    if (frame_.frame()) {
        heardEvidence_ = spokenEvidence(*frame_.frame());
    }
    heardTens_ = inPhase(runState_) ? tens(phaseSecondsRemaining_) : -1;
    statusChanges_.clear();
    runTexts_.clear();
    secondsRemainingText_.clear();
    started_ = true;
}

void ScreenAnnouncements::setStatusMessage(const QString& message) {
    if (message == statusMessage_) {
        return;
    }
    statusMessage_ = message;
    statusChanges_.push_back({message, statusReason_, false});
    changed();
}

void ScreenAnnouncements::setStatusReason(const QString& reason) {
    if (reason == statusReason_) {
        return;
    }
    statusReason_ = reason;
    // A reason set with its status, before or after it, is heard with it.
    if (!statusChanges_.empty() && !statusChanges_.back().reasonOnly) {
        statusChanges_.back().reason = reason;
    } else {
        statusChanges_.push_back({statusMessage_, reason, true});
    }
    changed();
}

void ScreenAnnouncements::setConnectionState(ConnectionState state) {
    if (state == connectionState_) {
        return;
    }
    connectionState_ = state;
    // A new connection, or none: its first frame's evidence is heard again.
    if (state == ConnectionState::connecting || state == ConnectionState::disconnected) {
        heardEvidence_.clear();
    }
    changed();
}

void ScreenAnnouncements::setFrame(const FrameValue& frame) {
    if (frame == frame_) {
        return;
    }
    frame_ = frame;
    changed();
}

void ScreenAnnouncements::setRunState(VisibleDepthRunState state) {
    if (state == runState_) {
        return;
    }
    runState_ = state;
    runTexts_.append(runStateWord(state));
    // The state word of a phase names its length; the countdown starts from the phase's first value.
    heardTens_ = -1;
    secondsRemainingText_.clear();
    changed();
}

void ScreenAnnouncements::setValidationMessage(const QString& message) {
    if (message == validationMessage_) {
        return;
    }
    validationMessage_ = message;
    runTexts_.append(message);
    changed();
}

void ScreenAnnouncements::setPhaseSecondsRemaining(qint64 seconds) {
    if (seconds == phaseSecondsRemaining_) {
        return;
    }
    phaseSecondsRemaining_ = seconds;
    if (inPhase(runState_)) {
        const qint64 left = tens(seconds);
        if (heardTens_ >= 0 && left < heardTens_ && seconds > 0) {
            secondsRemainingText_ = spokenSecondsRemaining(seconds);
        }
        heardTens_ = left;
    }
    changed();
}

void ScreenAnnouncements::changed() {
    emit inputsChanged();
    if (!started_ || flushQueued_) {
        return;
    }
    flushQueued_ = true;
    QTimer::singleShot(0, this, [this] { flush(); });
}

void ScreenAnnouncements::flush() {
    flushQueued_ = false;
    if (!started_) {
        return;
    }
    const std::vector<StatusChange> changes = std::exchange(statusChanges_, {});
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // A reason that came before its status in the same step goes with that status.
        if (changes[i].reasonOnly && i + 1 < changes.size() && !changes[i + 1].reasonOnly) {
            continue;
        }
        statusHeardAs(changes[i].message, changes[i].reason);
    }
    if (frame_.frame()) {
        const QString evidence = spokenEvidence(*frame_.frame());
        if (evidence != heardEvidence_) {
            heardEvidence_ = evidence;
            emit announcement(evidence);
        }
    }
    for (const QString& text : std::exchange(runTexts_, {})) {
        emit announcement(text);
    }
    if (!secondsRemainingText_.isEmpty() && inPhase(runState_)) {
        emit announcement(std::exchange(secondsRemainingText_, {}));
    }
    secondsRemainingText_.clear();
}

void ScreenAnnouncements::statusHeardAs(const QString& message, const QString& reason) {
    const QString key = statusKey(message, reason);
    if (key == heardStatusKey_) {
        return;
    }
    // A reason just heard with the status before (a failure, then the end it caused) is not
    // repeated with the next one.
    const bool reasonHeard = !reason.isEmpty() && reason == heardReason_ && message != heardMessage_;
    heardStatusKey_ = key;
    heardMessage_ = message;
    heardReason_ = reason;
    emit announcement(reasonHeard ? message : spokenStatus(message, reason));
}

} // namespace skelda
