// The screen's derived values as pure functions: which tracks may be shown, the texts of track
// rows, the STREAM cell, link addresses, and the validation panel's words, progress and metrics.

#include "QtPrinters.h"
#include "app/presentation/DisplayTracks.h"
#include "app/presentation/MonitorScreenText.h"
#include "app/presentation/StreamStatusText.h"
#include "app/presentation/ValidationPanelText.h"
#include "app/style/InstrumentPalette.h"
#include "tests/support/DisplayFrames.h"

#include <QLocale>
#include <clocale>
#include <gtest/gtest.h>
#include <limits>

namespace skelda {
namespace {

// An accepted frame of `source` with two tracks, at `level` even where the decoder would refuse
// that pairing: the display rule must hold for every combination.
TrackDisplayFrame frameOf(NLOSSource source, EvidenceLevel level) {
    TrackDisplayFrame frame = messages::displayFrame({.source = source, .trackCount = 2});
    frame.evidenceLevel = level;
    return frame;
}

TEST(DisplayTracks, OnlyConnectedCalibratedLiveOrSyntheticFramesShowTheirTracks) {
    struct Case {
        ConnectionState state;
        std::optional<TrackDisplayFrame> frame;
        std::size_t shown;
    };
    const auto synthetic = frameOf(NLOSSource::synthetic, EvidenceLevel::l0Synthetic);
    const Case cases[] = {
        {ConnectionState::connected, frameOf(NLOSSource::live, EvidenceLevel::l2Calibrated), 2},
        {ConnectionState::connected, frameOf(NLOSSource::live, EvidenceLevel::l3Corroborated), 2},
        {ConnectionState::connected, frameOf(NLOSSource::live, EvidenceLevel::l1Measured), 0},
        {ConnectionState::connected, frameOf(NLOSSource::live, EvidenceLevel::l0Synthetic), 0},
        {ConnectionState::connected, frameOf(NLOSSource::replay, EvidenceLevel::l2Calibrated), 0},
        {ConnectionState::connected, synthetic, 2},
        // Synthetic at any level is still synthetic.
        {ConnectionState::connected, frameOf(NLOSSource::synthetic, EvidenceLevel::l2Calibrated), 2},
        {ConnectionState::connected, std::nullopt, 0},
        // A frame still held outside the connected state is never drawn.
        {ConnectionState::disconnected, synthetic, 0},
        {ConnectionState::connecting, synthetic, 0},
        {ConnectionState::blocked, synthetic, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(displayTracks(c.state, c.frame).size(), c.shown)
            << int(c.state) << " " << (c.frame ? wireValue(c.frame->source) : "none") << " "
            << (c.frame ? wireValue(c.frame->evidenceLevel) : "");
    }
}

TEST(MonitorScreenText, TrackRowsTruncateThePercentAndFormatLikePrintf) {
    EXPECT_EQ(truncatedPercent(0.999), 99);
    EXPECT_EQ(truncatedPercent(1.0), 100);
    EXPECT_EQ(truncatedPercent(0.0), 0);
    EXPECT_EQ(truncatedPercent(0.826), 82);
    EXPECT_EQ(truncatedPercent(std::numeric_limits<double>::quiet_NaN()), 0);

    EXPECT_EQ(trackPositionText({1.25, -0.5, 3.0}), "x 1.25  y -0.50  z 3.00 m");
    // printf rounds the exact binary value: 0.125 is a tie and goes to even, 2.675 lies below.
    EXPECT_EQ(trackPositionText({0.125, 2.675, -0.001}), "x 0.12  y 2.67  z -0.00 m");
    EXPECT_EQ(trackPositionText({100, -100, 0}), "x 100.00  y -100.00  z 0.00 m");

    NLOSTrack track;
    track.trackId = "t-%1";
    track.state = NLOSTrackState::degraded;
    track.confidence = 0.999;
    track.positionM = {1.25, -0.5, 3.0};
    EXPECT_EQ(
        trackAccessibilityLabel(track),
        "Track t-%1, degraded, confidence 99 percent, position x 1.250000 y -0.500000 z 3.000000 meters");
}

TEST(MonitorScreenText, NumbersIgnoreTheUsersLocale) {
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const QLocale previousDefault;
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        std::setlocale(LC_ALL, "C.UTF-8");
    }
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(trackPositionText({1.25, -0.5, 3.0}), "x 1.25  y -0.50  z 3.00 m");
    EXPECT_EQ(movementText(1234.5), "1234.500 m/s");
    QLocale::setDefault(previousDefault);
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(MonitorScreenText, StreamCellWords) {
    EXPECT_EQ(streamValueText(ConnectionState::disconnected), "OFFLINE");
    EXPECT_EQ(streamValueText(ConnectionState::connecting), "OPENING");
    EXPECT_EQ(streamValueText(ConnectionState::connected), "SECURE");
    EXPECT_EQ(streamValueText(ConnectionState::blocked), "BLOCKED");
}

TEST(MonitorScreenText, OnlyWebAddressesWithAHostAreLinks) {
    struct Case {
        const char* address;
        bool link;
    };
    for (const auto& c :
         {Case{"https://skelda.example.org/explainer", true},
          Case{"http://github.com/example/skelda/issues/1690", true}, Case{"HTTPS://EXAMPLE.ORG", true},
          Case{"", false}, Case{"https://", false}, Case{"https:///path", false},
          Case{"ftp://example.org/file", false}, Case{"javascript:alert(1)", false},
          Case{"file:///etc/passwd", false}, Case{"example.org/explainer", false},
          Case{"https://exa mple.org/", false}, Case{"not a url", false}}) {
        EXPECT_EQ(isLinkAddress(QString::fromLatin1(c.address)), c.link) << c.address;
    }
}

TEST(ValidationPanelText, StateWordsAndColours) {
    struct Case {
        VisibleDepthRunState state;
        const char* word;
        QColor color;
    };
    const Case cases[] = {
        {VisibleDepthRunState::idle, "READY", InstrumentPalette::syntheticOrange()},
        {VisibleDepthRunState::requestingPermission, "PERMISSION", InstrumentPalette::syntheticOrange()},
        {VisibleDepthRunState::calibration, "CALIBRATION 15S", InstrumentPalette::syntheticOrange()},
        {VisibleDepthRunState::wallScan, "WALL SCAN 30S", InstrumentPalette::syntheticOrange()},
        {VisibleDepthRunState::completed, "COMPLETED", InstrumentPalette::verifiedGreen()},
        {VisibleDepthRunState::cancelled, "CANCELLED", InstrumentPalette::mutedGrey()},
        {VisibleDepthRunState::failed, "FAILED", InstrumentPalette::blockedRed()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runStateWord(c.state), c.word);
        EXPECT_EQ(runStateColor(c.state), c.color) << c.word;
    }
}

TEST(ValidationPanelText, ProgressCountsThePhaseThatRuns) {
    struct Case {
        VisibleDepthRunState state;
        std::int64_t remaining;
        double progress;
        int percent;
    };
    const Case cases[] = {
        {VisibleDepthRunState::calibration, 15, 0.0, 0},
        {VisibleDepthRunState::calibration, 12, 0.2, 20},
        {VisibleDepthRunState::calibration, 0, 1.0, 100},
        {VisibleDepthRunState::wallScan, 30, 0.0, 0},
        {VisibleDepthRunState::wallScan, 21, 0.3, 30},
        {VisibleDepthRunState::wallScan, 1, 29.0 / 30.0, 96},
        // The permission prompt counts against the wall scan with the initial 15 s.
        {VisibleDepthRunState::requestingPermission, 15, 0.5, 50},
        // Out of range remainders are held to the bar's ends.
        {VisibleDepthRunState::calibration, 40, 0.0, 0},
        {VisibleDepthRunState::wallScan, -5, 1.0, 100},
    };
    for (const auto& c : cases) {
        const double p = validationProgress(c.state, c.remaining);
        EXPECT_DOUBLE_EQ(p, c.progress) << runStateWord(c.state).toStdString() << " " << c.remaining;
        EXPECT_EQ(validationProgressPercent(p), c.percent)
            << runStateWord(c.state).toStdString() << " " << c.remaining;
    }
}

// The whole run's bar and its two parts' countdown labels: the calibration's 15 s then the wall
// scan's 30 s of one 45-second run.
TEST(ValidationPanelText, TheRunBarCoversTheWholeRunAndItsLabelsCountDown) {
    using Phase = VisibleDepthPhase;
    struct Case {
        VisibleDepthRunState state;
        std::int64_t remaining;
        double run;
        double calibrationShare, wallScanShare;
        const char* calibrationLabel;
        const char* wallScanLabel;
    };
    const Case cases[] = {
        {VisibleDepthRunState::requestingPermission, 15, 0, 0, 0, "CALIBRATION 15 S", "WALL SCAN 30 S"},
        {VisibleDepthRunState::calibration, 15, 0, 0, 0, "CALIBRATION 15 S LEFT", "WALL SCAN 30 S"},
        {VisibleDepthRunState::calibration, 12, 3.0 / 45, 0.2, 0, "CALIBRATION 12 S LEFT", "WALL SCAN 30 S"},
        {VisibleDepthRunState::wallScan, 30, 15.0 / 45, 1, 0, "CALIBRATION DONE", "WALL SCAN 30 S LEFT"},
        {VisibleDepthRunState::wallScan, 12, 33.0 / 45, 1, 0.6, "CALIBRATION DONE", "WALL SCAN 12 S LEFT"},
        {VisibleDepthRunState::wallScan, -2, 1, 1, 1, "CALIBRATION DONE", "WALL SCAN 0 S LEFT"},
        {VisibleDepthRunState::completed, 0, 1, 1, 1, "CALIBRATION DONE", "WALL SCAN DONE"},
        // A run that ended early is not shown as run.
        {VisibleDepthRunState::cancelled, 12, 0, 0, 0, "CALIBRATION 15 S", "WALL SCAN 30 S"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(runStateWord(c.state).toStdString() + " " + std::to_string(c.remaining));
        EXPECT_DOUBLE_EQ(runProgress(c.state, c.remaining), c.run);
        EXPECT_DOUBLE_EQ(phaseShare(Phase::calibration, c.state, c.remaining), c.calibrationShare);
        EXPECT_DOUBLE_EQ(phaseShare(Phase::wallScan, c.state, c.remaining), c.wallScanShare);
        EXPECT_EQ(phaseCountdownLabel(Phase::calibration, c.state, c.remaining), c.calibrationLabel);
        EXPECT_EQ(phaseCountdownLabel(Phase::wallScan, c.state, c.remaining), c.wallScanLabel);
    }
}

TEST(ValidationPanelText, FinalFiguresAndAMovementThatCannotBeMeasured) {
    EXPECT_EQ(phaseName(QStringLiteral("wall_scan")), "WALL SCAN");
    EXPECT_EQ(phaseFramesText(1), "1 frame");
    EXPECT_EQ(phaseFramesText(899), "899 frames");
    EXPECT_EQ(phaseResultSpoken(QStringLiteral("wall_scan"), 1798, 59.94, 0.999),
              "Wall scan: 1798 frames, 59.9 fps, 99% depth coverage");
    EXPECT_EQ(movementCellText(true, 0.0002), "0.000 m/s");
    EXPECT_EQ(movementCellText(false, 0.0), "not measured");
}

TEST(ValidationPanelText, MetricValues) {
    EXPECT_EQ(fpsText(59.94), "59.9");
    EXPECT_EQ(fpsText(0), "0.0");
    EXPECT_EQ(depthCoverageText(0.999), "99%");
    EXPECT_EQ(depthCoverageText(1.0), "100%");
    EXPECT_EQ(movementText(0.0002), "0.000 m/s");
    EXPECT_EQ(movementText(0.0125), "0.013 m/s");
    EXPECT_EQ(remainingText(12), "12s");
    EXPECT_EQ(remainingText(0), "0s");
}

// Every reason is worded twice, by its own fixed English (the tools, the diagnostic) and by the
// screen's table; both read exactly as they always have.
TEST(FailureTexts, EachStreamAndRunFailureReadsItsFixedSentenceOnTheScreenAndInTheTools) {
    const struct {
        FailClosedReason reason;
        const char* text;
    } stream[] = {
        {FailClosedReason::messageRejected(NLOSValidationError::staleFrame()),
         "Frame is stale and was hidden."},
        {FailClosedReason::processingFailed(), "Frame validation failed; all tracks were hidden."},
        {FailClosedReason::frameWentStale(), "Frame is stale and was hidden."},
        {FailClosedReason::frameExpired("s1", 42), "Frame s1#42 expired; all tracks were hidden."},
        {FailClosedReason::nonUtf8Frame(), "A non UTF-8 frame was rejected."},
        {FailClosedReason::acknowledgementTimedOut(),
         "Authentication acknowledgement timed out; all tracks were hidden."},
        {FailClosedReason::sessionExpired(), "Authenticated session expired; all tracks were hidden."},
        {FailClosedReason::flooded(),
         "The pipeline sent frames faster than they could be validated; all tracks were hidden."},
        {FailClosedReason::streamEnded(StreamFailureReason::connectionRefused()),
         "Secure stream ended; all tracks were hidden."},
    };
    for (const auto& row : stream) {
        EXPECT_EQ(row.reason.description(), row.text) << row.reason.caseName();
        EXPECT_EQ(failClosedStatusText(row.reason), QString::fromUtf8(row.text)) << row.reason.caseName();
    }
    EXPECT_EQ(disconnectedStatusText(), QStringLiteral("Disconnected; all tracks are hidden."));

    using Kind = VisibleDepthRunFailure::Kind;
    const struct {
        VisibleDepthRunFailure failure;
        const char* text;
    } run[] = {
        {VisibleDepthRunFailure(Kind::noDepthCamera),
         "No depth camera found. Connect a depth camera (such as an Orbbec Astra, an ASUS Xtion or a Kinect "
         "for Xbox 360) and retry."},
        {VisibleDepthRunFailure(Kind::accessRestricted),
         "Camera access is restricted on this computer. Ask the administrator for access to the depth "
         "camera's device before retrying."},
        {VisibleDepthRunFailure(Kind::accessUnavailable),
         "Camera access is unavailable. Install the depth camera's udev rules (its Debian driver package "
         "ships them), reconnect the camera and retry visible depth validation."},
        {VisibleDepthRunFailure(Kind::accessDeclined),
         "Camera access was declined. Allow this user to open the depth camera's device, reconnect the "
         "camera and retry visible depth validation."},
        {VisibleDepthRunFailure(Kind::framesEmpty),
         "Visible depth frames were unavailable or empty. Face a matte surface one to two metres away and "
         "retry."},
        {VisibleDepthRunFailure(Kind::frameStreamStopped),
         "The depth camera's frame stream stopped before this phase completed. Keep the camera connected "
         "and the window open, then retry."},
        {VisibleDepthRunFailure::cameraFailed("the device has no depth sensor."),
         "Depth camera validation stopped: the device has no depth sensor."},
        {VisibleDepthRunFailure(Kind::interrupted),
         "Depth camera validation was interrupted. Start a new run when the camera is available again."},
    };
    for (const auto& row : run) {
        EXPECT_EQ(row.failure.fixedText(), row.text) << row.failure.caseName();
        EXPECT_EQ(runFailureText(row.failure), QString::fromUtf8(row.text)) << row.failure.caseName();
        EXPECT_EQ(validationStatusText(VisibleDepthRunState::failed, QStringLiteral("stale"), row.failure),
                  QString::fromUtf8(row.text));
    }
    // Only a failed run's failure is worded; every other state shows the session's line.
    EXPECT_EQ(validationStatusText(VisibleDepthRunState::wallScan, QStringLiteral("Wall scan"),
                                   VisibleDepthRunFailure(Kind::interrupted)),
              QStringLiteral("Wall scan"));
    EXPECT_EQ(validationStatusText(VisibleDepthRunState::failed, QStringLiteral("as it was"), {}),
              QStringLiteral("as it was"));
}

} // namespace
} // namespace skelda
