#pragma once

// The monitor screen's derived values for QML, one function per rule, so views hold no formatting
// or selection logic of their own:
//   readonly property var displayTracks: ScreenFormat.displayTracks(model.connectionState, model.frame)
//   readonly property trackRowText texts: ScreenFormat.trackRow(track)
// Connection and run states are passed as QML sees them: the ConnectionState number and the
// session's `state` (its VisibleDepthRunState) as read.

#include "app/ScenePhase.h"
#include "app/model/CapabilityReportValue.h"
#include "app/model/FrameValue.h"
#include "app/model/SetupFailure.h"
#include "app/model/StreamHealthValue.h"
#include "app/model/TrackValue.h"
#include "app/presentation/MonitorScreenText.h"
#include "platform/depth/VisibleDepthValidationSession.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace skelda {

class ScreenFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // ---- monitor ------------------------------------------------------------------------------
    // The tracks the screen may show (TrackValue list), by the rule of DisplayTracks.h.
    Q_INVOKABLE QVariantList displayTracks(int connectionState, const skelda::FrameValue& frame) const;
    Q_INVOKABLE QString streamValue(int connectionState) const;
    // A track row's texts, together.
    Q_INVOKABLE skelda::TrackRowText trackRow(const skelda::TrackValue& track) const;
    Q_INVOKABLE bool isLinkAddress(const QString& address) const;
    Q_INVOKABLE QString windowTitle(int connectionState, const QString& authority) const;
    Q_INVOKABLE QString transportState(int connectionState, bool transportActive,
                                       const QString& authority) const;
    // "12.5 fps" while a transport is open past its handshake; empty otherwise.
    Q_INVOKABLE QString statusBarRate(int connectionState, bool transportActive,
                                      double framesPerSecond) const;
    Q_INVOKABLE QString foregroundNotice(skelda::ScenePhase::Absence absence) const;
    // The reason of a setup failure when it is about the endpoint field, or the token field;
    // empty otherwise.
    Q_INVOKABLE QString endpointFieldProblem(const skelda::SetupFailure& failure) const;
    Q_INVOKABLE QString tokenFieldProblem(const skelda::SetupFailure& failure) const;
    // The stream-health card's lines: {key, label, value, accessibleName} each, in order.
    Q_INVOKABLE QVariantList streamHealthLines(const skelda::StreamHealthValue& health) const;
    // The capability section's rows (CapabilityRowValue list), in order.
    Q_INVOKABLE QVariantList capabilityRows(const skelda::CapabilityReportValue& report) const;

    // ---- validation panel ---------------------------------------------------------------------
    Q_INVOKABLE QString runStateWord(skelda::VisibleDepthValidationSession::VisibleDepthRunState state) const;
    Q_INVOKABLE QColor runStateColor(skelda::VisibleDepthValidationSession::VisibleDepthRunState state) const;
    Q_INVOKABLE double validationProgress(skelda::VisibleDepthValidationSession::VisibleDepthRunState state,
                                          qint64 phaseSecondsRemaining) const;
    Q_INVOKABLE int validationProgressPercent(double progress) const;
    // The panel's status line: a failed run's reason in the screen's words, else the session's.
    Q_INVOKABLE QString validationStatus(skelda::VisibleDepthValidationSession::VisibleDepthRunState state,
                                         const QString& statusMessage,
                                         const skelda::VisibleDepthRunFailure& failure) const;
    Q_INVOKABLE QString fps(double fps) const;
    Q_INVOKABLE QString depthCoverage(double coverage) const;
    Q_INVOKABLE QString movement(double metersPerSecond) const;
    Q_INVOKABLE QString remaining(qint64 phaseSecondsRemaining) const;
    // "validation 23 s left" while a run is in progress; empty otherwise.
    Q_INVOKABLE QString runTimeLeft(skelda::VisibleDepthValidationSession::VisibleDepthRunState state,
                                    qint64 phaseSecondsRemaining) const;
    // The whole run's progress, and the countdown label of a phase ("calibration", "wall_scan").
    Q_INVOKABLE double runProgress(skelda::VisibleDepthValidationSession::VisibleDepthRunState state,
                                   qint64 phaseSecondsRemaining) const;
    Q_INVOKABLE QString phaseCountdown(const QString& wirePhase,
                                       skelda::VisibleDepthValidationSession::VisibleDepthRunState state,
                                       qint64 phaseSecondsRemaining) const;
    Q_INVOKABLE bool phaseRunning(const QString& wirePhase,
                                  skelda::VisibleDepthValidationSession::VisibleDepthRunState state) const;
    Q_INVOKABLE double phaseShare(const QString& wirePhase,
                                  skelda::VisibleDepthValidationSession::VisibleDepthRunState state,
                                  qint64 phaseSecondsRemaining) const;
    // A finished phase's figures ("WALL SCAN", "1798 frames") and their spoken line.
    Q_INVOKABLE QString phaseName(const QString& wirePhase) const;
    Q_INVOKABLE QString phaseFrames(qint64 frameCount) const;
    Q_INVOKABLE QString phaseResultSpoken(const QString& wirePhase, qint64 frameCount, double fps,
                                          double coverage) const;
    Q_INVOKABLE QString movementCell(bool measured, double metersPerSecond) const;

    // ---- the prepared diagnostic file ---------------------------------------------------------
    // The path of a local file, as the user would type it.
    Q_INVOKABLE QString localPath(const QUrl& file) const;
};

} // namespace skelda
