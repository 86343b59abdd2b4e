/*
 * Words and figures for the validation panel, computed from the run state and the seconds left in
 * the current phase. A run goes through calibration and then the wall scan, and the functions
 * measure either the current phase or the whole run. The phase lengths come from the session's
 * constants, so progress and countdowns follow them when they change. Each call depends on its
 * arguments alone, so state and seconds must be taken from the same moment to give a consistent
 * picture.
 */
#include "app/presentation/ValidationPanelText.h"

#include "app/presentation/MonitorScreenText.h"
#include "app/style/InstrumentPalette.h"

#include <algorithm>
#include <cmath>

namespace skelda {

QString runStateWord(VisibleDepthRunState state) {
    switch (state) {
    case VisibleDepthRunState::idle:
        return QStringLiteral("READY");
    case VisibleDepthRunState::requestingPermission:
        return QStringLiteral("PERMISSION");
    case VisibleDepthRunState::calibration:
        // The length in this word is literal text, as in the wall scan's below; it does not follow
        // the session's constants and must be kept in step by hand.
        return QStringLiteral("CALIBRATION 15S");
    case VisibleDepthRunState::wallScan:
        return QStringLiteral("WALL SCAN 30S");
    case VisibleDepthRunState::completed:
        return QStringLiteral("COMPLETED");
    case VisibleDepthRunState::cancelled:
        return QStringLiteral("CANCELLED");
    case VisibleDepthRunState::failed:
        return QStringLiteral("FAILED");
    }
    return QStringLiteral("READY");
}

QColor runStateColor(VisibleDepthRunState state) {
    switch (state) {
    case VisibleDepthRunState::completed:
        return InstrumentPalette::verifiedGreen();
    case VisibleDepthRunState::cancelled:
        return InstrumentPalette::mutedGrey();
    case VisibleDepthRunState::failed:
        return InstrumentPalette::blockedRed();
    // Idle, waiting for permission and both running phases share this colour.
    default:
        return InstrumentPalette::syntheticOrange();
    }
}

// Share of the current phase that has passed. With a 15 s calibration and 6 s left, it is (15 - 6)
// / 15 = 0.6. States other than calibration are measured against the wall scan's length, so the
// figure has meaning only while a phase runs; phaseShare checks this first.
double validationProgress(VisibleDepthRunState state, std::int64_t phaseSecondsRemaining) {
    const double phaseSeconds = state == VisibleDepthRunState::calibration
                                    ? double(VisibleDepthValidationSession::calibrationSeconds)
                                    : double(VisibleDepthValidationSession::wallScanSeconds);
    const double passed = (phaseSeconds - double(phaseSecondsRemaining)) / phaseSeconds;
    // Seconds beyond the phase's length give 0, and negative seconds give 1.
    return std::clamp(passed, 0.0, 1.0);
}

int validationProgressPercent(double progress) {
    if (progress >= 1) {
        return 100;
    }
    // Truncates instead of rounding, so 0.999 shows 99 and 100 appears only once the progress
    // reaches 1. Negative progress shows 0.
    return std::max(0, static_cast<int>(std::trunc(100 * progress)));
}

QString fpsText(double fps) {
    return fixedDecimal(fps, 1);
}

QString depthCoverageText(double coverage) {
    return QString::number(truncatedPercent(coverage)) + QLatin1Char('%');
}

QString movementText(double metersPerSecond) {
    return fixedDecimal(metersPerSecond, 3) + QStringLiteral(" m/s");
}

QString remainingText(std::int64_t phaseSecondsRemaining) {
    return QString::number(phaseSecondsRemaining) + QLatin1Char('s');
}

// Time left in the whole run, or nullopt when no run is in progress. With phases of 15 s and 30 s,
// calibration with 6 s left gives 6 + 30 = 36.
std::optional<std::int64_t> runSecondsLeft(VisibleDepthRunState state, std::int64_t phaseSecondsRemaining) {
    const std::int64_t remaining = std::max<std::int64_t>(0, phaseSecondsRemaining);
    switch (state) {
    // No phase has begun, so both full lengths are still ahead and the seconds passed in are
    // ignored.
    case VisibleDepthRunState::requestingPermission:
        return VisibleDepthValidationSession::calibrationSeconds +
               VisibleDepthValidationSession::wallScanSeconds;
    case VisibleDepthRunState::calibration:
        return remaining + VisibleDepthValidationSession::wallScanSeconds;
    case VisibleDepthRunState::wallScan:
        return remaining;
    default:
        return std::nullopt;
    }
}

QString runTimeLeftText(VisibleDepthRunState state, std::int64_t phaseSecondsRemaining) {
    const auto left = runSecondsLeft(state, phaseSecondsRemaining);
    return left ? QStringLiteral("validation %1 s left").arg(*left) : QString();
}

QString runFailureText(const VisibleDepthRunFailure& failure) {
    using Kind = VisibleDepthRunFailure::Kind;
    switch (failure.kind()) {
    case Kind::none:
        return {};
    case Kind::noDepthCamera:
    case Kind::accessRestricted:
    case Kind::accessUnavailable:
    case Kind::accessDeclined:
    case Kind::framesEmpty:
    case Kind::frameStreamStopped:
    case Kind::cameraFailed:
    case Kind::interrupted:
        return QString::fromStdString(failure.fixedText());
    }
    return {};
}

// The typed reason replaces the session's message only for a failed run that has one; a failed run
// without a reason keeps the message.
QString validationStatusText(VisibleDepthRunState state, const QString& statusMessage,
                             const VisibleDepthRunFailure& failure) {
    return state == VisibleDepthRunState::failed && failure.present() ? runFailureText(failure)
                                                                      : statusMessage;
}

// Unlike validationProgress, this measures against both phases together. With 15 s and 30 s,
// calibration with 6 s left is 9 / 45 = 0.2, and the wall scan with 12 s left is 33 / 45, about
// 0.73.
double runProgress(VisibleDepthRunState state, std::int64_t phaseSecondsRemaining) {
    constexpr auto calibration = double(VisibleDepthValidationSession::calibrationSeconds);
    constexpr auto whole = calibration + double(VisibleDepthValidationSession::wallScanSeconds);
    double passed = 0;
    switch (state) {
    case VisibleDepthRunState::calibration:
        passed = calibration - double(phaseSecondsRemaining);
        break;
    case VisibleDepthRunState::wallScan:
        passed = whole - double(phaseSecondsRemaining);
        break;
    case VisibleDepthRunState::completed:
        passed = whole;
        break;
    // Cancelled and failed runs fall back to 0 along with idle and permission; the progress
    // reached is not kept.
    default:
        break;
    }
    return std::clamp(passed / whole, 0.0, 1.0);
}

bool phaseRunning(VisibleDepthPhase phase, VisibleDepthRunState state) {
    return state == (phase == VisibleDepthPhase::calibration ? VisibleDepthRunState::calibration
                                                             : VisibleDepthRunState::wallScan);
}

// A running phase shows its own progress. Otherwise it is full or empty: calibration is full once
// the wall scan has begun, and both are full when the run has completed. After a cancelled or
// failed run both are empty.
double phaseShare(VisibleDepthPhase phase, VisibleDepthRunState state, std::int64_t phaseSecondsRemaining) {
    if (phaseRunning(phase, state)) {
        return validationProgress(state, phaseSecondsRemaining);
    }
    const bool over = state == VisibleDepthRunState::completed ||
                      (phase == VisibleDepthPhase::calibration && state == VisibleDepthRunState::wallScan);
    return over ? 1.0 : 0.0;
}

// Three forms, such as "CALIBRATION 6 S LEFT" while running, "CALIBRATION DONE" afterwards, and
// "CALIBRATION 15 S" with the full length otherwise, which includes cancelled and failed runs.
QString phaseCountdownLabel(VisibleDepthPhase phase, VisibleDepthRunState state,
                            std::int64_t phaseSecondsRemaining) {
    const bool calibrationPhase = phase == VisibleDepthPhase::calibration;
    const QString name = calibrationPhase ? QStringLiteral("CALIBRATION") : QStringLiteral("WALL SCAN");
    const std::int64_t length = calibrationPhase ? VisibleDepthValidationSession::calibrationSeconds
                                                 : VisibleDepthValidationSession::wallScanSeconds;
    if (phaseRunning(phase, state)) {
        // A late or negative countdown is shown as 0.
        return QStringLiteral("%1 %2 S LEFT").arg(name).arg(std::max<std::int64_t>(0, phaseSecondsRemaining));
    }
    if ((calibrationPhase && state == VisibleDepthRunState::wallScan) ||
        state == VisibleDepthRunState::completed) {
        return name + QStringLiteral(" DONE");
    }
    return QStringLiteral("%1 %2 S").arg(name).arg(length);
}

QString phaseName(const QString& wirePhase) {
    return wirePhase.toUpper().replace(QLatin1Char('_'), QLatin1Char(' '));
}

QString phaseFramesText(std::int64_t frameCount) {
    return QString::number(frameCount) +
           (frameCount == 1 ? QStringLiteral(" frame") : QStringLiteral(" frames"));
}

QString phaseResultSpoken(const QString& wirePhase, std::int64_t frameCount, double fps, double coverage) {
    // Lower case with a capital first letter turns "wall_scan" into "Wall scan", so the line reads
    // as an ordinary sentence and not as a heading in capitals.
    QString name = phaseName(wirePhase).toLower();
    name[0] = name[0].toUpper();
    // The four texts are filled in by one arg call, which does not search inserted text for
    // markers, so the percent sign in the coverage cannot be taken for one.
    return QStringLiteral("%1: %2, %3 fps, %4 depth coverage")
        .arg(name, phaseFramesText(frameCount), fpsText(fps), depthCoverageText(coverage));
}

QString movementCellText(bool measured, double metersPerSecond) {
    // The speed is ignored when nothing was measured, so a placeholder number is not displayed as
    // a reading.
    return measured ? movementText(metersPerSecond) : QStringLiteral("not measured");
}

} // namespace skelda
