#pragma once

// Texts and values of the visible depth validation panel derived from the session: the state word
// and its colour, the phase progress and the six live metric values.

#include "core/depth/VisibleDepthPhaseAccumulator.h"
#include "platform/depth/VisibleDepthValidationSession.h"

#include <QColor>
#include <QString>
#include <cstdint>
#include <optional>

namespace skelda {

using VisibleDepthRunState = VisibleDepthValidationSession::VisibleDepthRunState;

// "READY", "PERMISSION", "CALIBRATION 15S", "WALL SCAN 30S", "COMPLETED", "CANCELLED", "FAILED".
QString runStateWord(VisibleDepthRunState state);
// verifiedGreen when completed, mutedGrey when cancelled, blockedRed when failed, else syntheticOrange.
QColor runStateColor(VisibleDepthRunState state);

// Share of the current phase that has passed, 0…1: the calibration phase lasts 15 s, every other
// state counts against the 30 s wall scan (the permission prompt included).
double validationProgress(VisibleDepthRunState state, std::int64_t phaseSecondsRemaining);
// The integer part of 100 × progress, for the progress bar's accessibility value.
int validationProgressPercent(double progress);

QString fpsText(double fps);                               // "%.1f"
QString depthCoverageText(double coverage);                // truncated percent and "%"
QString movementText(double metersPerSecond);              // "%.3f m/s"
QString remainingText(std::int64_t phaseSecondsRemaining); // "12s"

// Seconds left of the whole 45-second run while one is in progress (the permission prompt counts
// as the full run); none otherwise.
std::optional<std::int64_t> runSecondsLeft(VisibleDepthRunState state, std::int64_t phaseSecondsRemaining);
// The status bar's "validation 23 s left" while a run is in progress; empty otherwise.
QString runTimeLeftText(VisibleDepthRunState state, std::int64_t phaseSecondsRemaining);

// The screen's words for why a run failed, case by case: today each reads as the session's fixed
// sentence, which the diagnostic and depth-check carry too.
QString runFailureText(const VisibleDepthRunFailure& failure);
// The validation panel's status line: a failed run's reason in the screen's words, the session's
// status message in every other state.
QString validationStatusText(VisibleDepthRunState state, const QString& statusMessage,
                             const VisibleDepthRunFailure& failure);
// Share of the whole 45-second run that has passed, 0…1 (the permission prompt is its start).
double runProgress(VisibleDepthRunState state, std::int64_t phaseSecondsRemaining);
// The label under a phase's part of the run bar, counting down while it runs: "CALIBRATION 15 S"
// before it, "CALIBRATION 12 S LEFT" during it, "CALIBRATION DONE" after it.
QString phaseCountdownLabel(VisibleDepthPhase phase, VisibleDepthRunState state,
                            std::int64_t phaseSecondsRemaining);
// Whether the run is in that phase now, and how much of the phase has passed, 0…1 (1 once over).
bool phaseRunning(VisibleDepthPhase phase, VisibleDepthRunState state);
double phaseShare(VisibleDepthPhase phase, VisibleDepthRunState state, std::int64_t phaseSecondsRemaining);
// A phase's name in the panel's capitals from its wire value ("wall_scan" → "WALL SCAN").
QString phaseName(const QString& wirePhase);
// A phase's final figures: "898 frames", "59.9 fps", "99%"; read together as "Calibration: 898
// frames, 59.9 fps, 99% depth coverage".
QString phaseFramesText(std::int64_t frameCount);
QString phaseResultSpoken(const QString& wirePhase, std::int64_t frameCount, double fps, double coverage);
// The MOVEMENT cell: "%.3f m/s", or "not measured" on a camera that reports no pose.
QString movementCellText(bool measured, double metersPerSecond);

} // namespace skelda
