#pragma once

// The 45-second visible depth validation run: camera permission, a 15-second calibration phase and
// a 30-second wall-scan phase timed on the uptime clock, every frame measured, and one aggregate
// diagnostic published at every end of a run. It lives on the main thread; frames, errors,
// interruptions and the permission answer arrive from other threads and are posted back as single
// jobs that hold the session weakly. Results are direct depth, never NLOS evidence.

#include "core/depth/Uuid.h"
#include "core/depth/VisibleDepthDiagnostic.h"
#include "core/depth/VisibleDepthPhaseAccumulator.h"
#include "platform/depth/CameraAccess.h"
#include "platform/depth/DepthCapabilityProbe.h"
#include "platform/depth/DepthFrameSource.h"
#include "platform/depth/ThermalStateSource.h"
#include "platform/depth/VisibleDepthDiagnosticValue.h"
#include "platform/depth/VisibleDepthFrameMeasurements.h"
#include "platform/depth/VisibleDepthMetricsValue.h"
#include "platform/depth/VisibleDepthRunFailure.h"
#include "platform/stream/MainThreadMailbox.h"
#include "platform/system/Clocks.h"

#include <QObject>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace skelda {

// The platform services a run uses. Empty members take this machine's implementations: the
// capability source, camera access and frame source of the default depth camera,
// Linux thermal state, the system uptime and wall clocks and QtTimerScheduler::shared().
struct VisibleDepthServices {
    std::shared_ptr<const DepthCapabilitySource> capabilities;
    std::shared_ptr<CameraAccessSource> access;
    std::shared_ptr<DepthFrameSource> frames;
    std::shared_ptr<const ThermalStateSource> thermal;
    UptimeClock uptime;
    WallClock wallClock;                 // createdAt of the diagnostic
    TimerScheduler* scheduler = nullptr; // must outlive the session
};

class VisibleDepthValidationSession final : public QObject {
    Q_OBJECT
    // QML reads the state as this enumeration (a number there) and hands it to the presentation
    // as it is; the metrics and the diagnostic arrive as typed values.
    Q_PROPERTY(VisibleDepthRunState state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool inProgress READ isInProgress NOTIFY stateChanged)
    Q_PROPERTY(skelda::VisibleDepthMetricsValue metrics READ metricsValue NOTIFY metricsChanged)
    Q_PROPERTY(skelda::VisibleDepthDiagnosticValue diagnostic READ diagnosticValue NOTIFY diagnosticChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    // Why the run failed while the state is failed; none otherwise.
    Q_PROPERTY(skelda::VisibleDepthRunFailure failure READ failure NOTIFY failureChanged)
    Q_PROPERTY(QString depthDeviceName READ depthDeviceName NOTIFY depthDeviceNameChanged)

public:
    enum class VisibleDepthRunState {
        idle,
        requestingPermission,
        calibration,
        wallScan,
        completed,
        cancelled,
        failed
    };
    Q_ENUM(VisibleDepthRunState)

    static constexpr std::int64_t calibrationSeconds = 15;
    static constexpr std::int64_t wallScanSeconds = 30;
    static constexpr std::chrono::milliseconds phaseClockPeriod{250};
    static constexpr std::int64_t minimumFramesPerPhase = 15;
    static constexpr double maximumFrameSilenceSeconds = 2;

    explicit VisibleDepthValidationSession(VisibleDepthServices services = {}, QObject* parent = nullptr);
    ~VisibleDepthValidationSession() override;

    // Starts a new run unless one is in progress. The texts go into the diagnostic, cut to its limits.
    Q_INVOKABLE void start(const QString& deviceModelFamily, const QString& osVersion,
                           const QString& appVersion);
    // Ends a run in progress as cancelled; no effect otherwise.
    Q_INVOKABLE void cancel();
    // Records the consent and rebuilds the current diagnostic, if any, to carry it.
    Q_INVOKABLE void setExportConsent(bool consent);

    // The per-frame measurement step; frames outside the two phases are dropped.
    void processFrame(const DepthFrame& frame);

    VisibleDepthRunState state() const noexcept { return state_; }
    const VisibleDepthLiveMetrics& metrics() const noexcept { return metrics_; }
    const std::optional<VisibleDepthDiagnostic>& diagnostic() const noexcept { return diagnostic_; }
    QString statusMessage() const { return statusMessage_; }
    const VisibleDepthRunFailure& failure() const noexcept { return failure_; }
    // The depth device a run uses, as the capability source names it ("Dummy (OpenNI2 test
    // device)"); empty when there is none. Looked up at creation and at every start.
    QString depthDeviceName() const { return depthDeviceName_; }

    // requestingPermission, calibration or wallScan.
    bool isInProgress() const noexcept;
    VisibleDepthMetricsValue metricsValue() const { return VisibleDepthMetricsValue(metrics_); }
    VisibleDepthDiagnosticValue diagnosticValue() const { return diagnosticValue_; }

signals:
    void stateChanged();
    void metricsChanged();
    void diagnosticChanged();
    void statusMessageChanged();
    void failureChanged();
    void depthDeviceNameChanged();

private:
    bool isInPhase() const noexcept;
    bool resetForNewRun();
    void applyPermissionAnswer(bool granted);
    void beginCalibration();
    void startPhaseTimer();
    void schedulePhaseClock(std::uint64_t generation);
    void onPhaseClock(std::uint64_t generation);
    void cancelPhaseTimer();
    void tick(double now);
    void fail(VisibleDepthRunFailure failure);
    void publishDiagnostic(const std::string& completionStatus,
                           const std::optional<std::string>& failureReason);

    // Each setter announces a real change at once, and an observer may cancel or start a run from
    // inside that signal. They answer whether the run is still the one the caller was working on
    // (no state change, no retired clock since), so a caller stops where an observer moved on.
    [[nodiscard]] bool setState(VisibleDepthRunState state);
    [[nodiscard]] bool setMetrics(VisibleDepthLiveMetrics metrics);
    [[nodiscard]] bool setDiagnostic(std::optional<VisibleDepthDiagnostic> diagnostic);
    [[nodiscard]] bool setStatusMessage(const QString& message);
    [[nodiscard]] bool setFailure(VisibleDepthRunFailure failure);
    [[nodiscard]] bool refreshDepthDeviceName();
    bool announce(void (VisibleDepthValidationSession::*changed)());

    std::string currentThermalLabel() const;

    VisibleDepthServices services_;
    // Every job from another thread comes through here, onto this session's thread.
    std::shared_ptr<MainThreadMailbox> mailbox_;

    VisibleDepthRunState state_ = VisibleDepthRunState::idle;
    VisibleDepthLiveMetrics metrics_ = VisibleDepthLiveMetrics::initial(calibrationSeconds);
    std::optional<VisibleDepthDiagnostic> diagnostic_;
    VisibleDepthDiagnosticValue diagnosticValue_; // made once per diagnostic: it measures the encoding
    QString statusMessage_;
    VisibleDepthRunFailure failure_;
    QString depthDeviceName_;

    Uuid sessionId_;
    std::optional<double> previousFrameTimestamp_;
    std::optional<std::array<float, 3>> previousPosition_;
    VisibleDepthPhaseAccumulator calibration_{VisibleDepthPhase::calibration, calibrationSeconds};
    VisibleDepthPhaseAccumulator wallScan_{VisibleDepthPhase::wallScan, wallScanSeconds};
    std::string deviceModelFamily_ = "unknown";
    std::string osVersion_ = "unknown";
    std::string appVersion_ = "unknown";
    bool exportConsent_ = false;
    std::string cameraPermission_ = "not_requested";
    std::optional<double> phaseStartUptime_;
    std::optional<double> lastFrameUptime_;
    // The phase clock: the pending timer, and a generation that retires every earlier clock.
    std::optional<TimerScheduler::Handle> timerHandle_;
    std::uint64_t timerGeneration_ = 0;
    // Counts state changes, so a re-entrant cancel-and-start that lands in the same state shows.
    std::uint64_t stateChanges_ = 0;
};

using VisibleDepthRunState = VisibleDepthValidationSession::VisibleDepthRunState;

} // namespace skelda
