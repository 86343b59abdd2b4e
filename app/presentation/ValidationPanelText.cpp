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
    default:
        return InstrumentPalette::syntheticOrange();
    }
}

double validationProgress(VisibleDepthRunState state, std::int64_t phaseSecondsRemaining) {
    const double phaseSeconds = state == VisibleDepthRunState::calibration
                                    ? double(VisibleDepthValidationSession::calibrationSeconds)
                                    : double(VisibleDepthValidationSession::wallScanSeconds);
    const double passed = (phaseSeconds - double(phaseSecondsRemaining)) / phaseSeconds;
    return std::clamp(passed, 0.0, 1.0);
}

int validationProgressPercent(double progress) {
    if (progress >= 1) {
        return 100;
    }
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

std::optional<std::int64_t> runSecondsLeft(VisibleDepthRunState state, std::int64_t phaseSecondsRemaining) {
    const std::int64_t remaining = std::max<std::int64_t>(0, phaseSecondsRemaining);
    switch (state) {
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

QString validationStatusText(VisibleDepthRunState state, const QString& statusMessage,
                             const VisibleDepthRunFailure& failure) {
    return state == VisibleDepthRunState::failed && failure.present() ? runFailureText(failure)
                                                                      : statusMessage;
}

} // namespace skelda
