/*
 * Gives callers one object through which to reach the text, colour and progress functions of the
 * presentation code. Connection states arrive as ints and phases as wire strings;
 * connectionStateOf and phaseOf turn them into enums where the function behind needs one. The
 * methods are const and work from their arguments alone, so they can be called in any order.
 */
#include "app/presentation/ScreenFormat.h"

#include "app/presentation/CapabilityRows.h"
#include "app/presentation/DisplayTracks.h"
#include "app/presentation/MonitorScreenText.h"
#include "app/presentation/SetupFailureText.h"
#include "app/presentation/StreamHealthText.h"
#include "app/presentation/ValidationPanelText.h"

#include <QDir>
#include <QFileInfo>

namespace skelda {
namespace {

// The case labels are taken from the enum, so they follow it if its values change. Disconnected
// has no case of its own and comes out of the default.
ConnectionState connectionStateOf(int value) {
    switch (value) {
    case int(ConnectionState::connecting):
        return ConnectionState::connecting;
    case int(ConnectionState::connected):
        return ConnectionState::connected;
    case int(ConnectionState::blocked):
        return ConnectionState::blocked;
    default:
        // Anything unknown shows as nothing connected, the state that withholds everything.
        return ConnectionState::disconnected;
    }
}

} // namespace

QVariantList ScreenFormat::displayTracks(int connectionState, const FrameValue& frame) const {
    // An unknown state int counts as disconnected before the tracks are chosen, and the chosen
    // ones are then wrapped as a list of variants.
    return TrackValue::list(skelda::displayTracks(connectionStateOf(connectionState), frame.frame()));
}

QString ScreenFormat::streamValue(int connectionState) const {
    return streamValueText(connectionStateOf(connectionState));
}

TrackRowText ScreenFormat::trackRow(const TrackValue& track) const {
    return trackRowText(track.track());
}

bool ScreenFormat::isLinkAddress(const QString& address) const {
    return skelda::isLinkAddress(address);
}

QString ScreenFormat::windowTitle(int connectionState, const QString& authority) const {
    return windowTitleText(connectionStateOf(connectionState), authority);
}

QString ScreenFormat::transportState(int connectionState, bool transportActive,
                                     const QString& authority) const {
    return transportStateText(connectionStateOf(connectionState), transportActive, authority);
}

QString ScreenFormat::statusBarRate(int connectionState, bool transportActive, double framesPerSecond) const {
    const ConnectionState state = connectionStateOf(connectionState);
    // Of the four states, connected and blocked show a rate. With an active transport, connected
    // and 12.5 give "12.5 fps"; connecting gives an empty text whatever the rate.
    return transportActive && state != ConnectionState::connecting && state != ConnectionState::disconnected
               ? framesPerSecondText(framesPerSecond)
               : QString();
}

QString ScreenFormat::foregroundNotice(ScenePhase::Absence absence) const {
    return foregroundNoticeText(absence);
}

QString ScreenFormat::endpointFieldProblem(const SetupFailure& failure) const {
    // This and tokenFieldProblem compare the same field of the failure, so one failure fills at
    // most one of them; both stay empty when it belongs to neither field.
    return setupFailureField(failure) == SetupFailureField::endpoint ? setupFailureReason(failure)
                                                                     : QString();
}

QString ScreenFormat::tokenFieldProblem(const SetupFailure& failure) const {
    return setupFailureField(failure) == SetupFailureField::token ? setupFailureReason(failure) : QString();
}

QVariantList ScreenFormat::streamHealthLines(const StreamHealthValue& health) const {
    return streamHealthLineList(health);
}

QVariantList ScreenFormat::capabilityRows(const CapabilityReportValue& report) const {
    return capabilityRowList(report.report());
}

QString ScreenFormat::runStateWord(VisibleDepthRunState state) const {
    return skelda::runStateWord(state);
}

QString ScreenFormat::validationStatus(VisibleDepthRunState state, const QString& statusMessage,
                                       const VisibleDepthRunFailure& failure) const {
    return validationStatusText(state, statusMessage, failure);
}

QColor ScreenFormat::runStateColor(VisibleDepthRunState state) const {
    return skelda::runStateColor(state);
}

double ScreenFormat::validationProgress(VisibleDepthRunState state, qint64 phaseSecondsRemaining) const {
    // Qualified because the plain name finds this method first, and an unqualified call with the
    // same arguments would recurse without end. The same holds for the other methods that share a
    // free function's name and arguments.
    return skelda::validationProgress(state, phaseSecondsRemaining);
}

int ScreenFormat::validationProgressPercent(double progress) const {
    return skelda::validationProgressPercent(progress);
}

QString ScreenFormat::fps(double fps) const {
    return fpsText(fps);
}

QString ScreenFormat::depthCoverage(double coverage) const {
    return depthCoverageText(coverage);
}

QString ScreenFormat::movement(double metersPerSecond) const {
    return movementText(metersPerSecond);
}

QString ScreenFormat::remaining(qint64 phaseSecondsRemaining) const {
    return remainingText(phaseSecondsRemaining);
}

QString ScreenFormat::runTimeLeft(VisibleDepthRunState state, qint64 phaseSecondsRemaining) const {
    return runTimeLeftText(state, phaseSecondsRemaining);
}

double ScreenFormat::runProgress(VisibleDepthRunState state, qint64 phaseSecondsRemaining) const {
    return skelda::runProgress(state, phaseSecondsRemaining);
}

namespace {
VisibleDepthPhase phaseOf(const QString& wirePhase) {
    // Any string but the exact "wall_scan" counts as calibration, so a new wire phase needs a
    // branch here or it gets calibration's countdown, running state and share.
    return wirePhase == QLatin1String("wall_scan") ? VisibleDepthPhase::wallScan
                                                   : VisibleDepthPhase::calibration;
}
} // namespace

QString ScreenFormat::phaseCountdown(const QString& wirePhase, VisibleDepthRunState state,
                                     qint64 phaseSecondsRemaining) const {
    return phaseCountdownLabel(phaseOf(wirePhase), state, phaseSecondsRemaining);
}

bool ScreenFormat::phaseRunning(const QString& wirePhase, VisibleDepthRunState state) const {
    return skelda::phaseRunning(phaseOf(wirePhase), state);
}

double ScreenFormat::phaseShare(const QString& wirePhase, VisibleDepthRunState state,
                                qint64 phaseSecondsRemaining) const {
    return skelda::phaseShare(phaseOf(wirePhase), state, phaseSecondsRemaining);
}

QString ScreenFormat::phaseName(const QString& wirePhase) const {
    // The wire string goes on unmapped, unlike in phaseShare, so an unfamiliar phase is not turned
    // into calibration on this path; phaseResultSpoken does the same.
    return skelda::phaseName(wirePhase);
}

QString ScreenFormat::phaseFrames(qint64 frameCount) const {
    return phaseFramesText(frameCount);
}

QString ScreenFormat::phaseResultSpoken(const QString& wirePhase, qint64 frameCount, double fps,
                                        double coverage) const {
    return skelda::phaseResultSpoken(wirePhase, frameCount, fps, coverage);
}

QString ScreenFormat::movementCell(bool measured, double metersPerSecond) const {
    // The flag travels beside the speed, since a speed of 0 alone cannot tell standing still from
    // having no reading.
    return movementCellText(measured, metersPerSecond);
}

QString ScreenFormat::localPath(const QUrl& file) const {
    // A URL that is not a local file gives an empty text. On Windows a file in C:/runs is shown
    // under C:\runs, while elsewhere the slashes stay as they are.
    return file.isLocalFile() ? QDir::toNativeSeparators(file.toLocalFile()) : QString();
}

} // namespace skelda
