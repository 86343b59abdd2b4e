/*
 * Drives a validation run as a state machine: start clears the previous run and settles camera
 * access, beginCalibration starts the frames and the clock, and tick moves the run from
 * calibration to wall scan to completion. Frames only feed the accumulator of the current phase
 * through processFrame; the clock decides when a phase's time is up. Failure, cancellation and
 * completion stop the frames and the clock before they announce anything. Signals may re-enter the
 * session, so multi-step sequences chain the setters' answers and stop as soon as one reports that
 * the run has moved on.
 */
#include "platform/depth/VisibleDepthValidationSession.h"

#include "platform/depth/DepthServicesFactory.h"

#include <QPointer>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace skelda {
namespace {

const QString readyMessage = QStringLiteral("Ready for an explicit local validation run.");
const QString waitingMessage = QStringLiteral("Waiting for camera permission. No image will be saved.");
const QString calibrationMessage =
    QStringLiteral("Calibration: point at a visible textured surface and move slowly for 15 seconds.");
const QString wallScanMessage =
    QStringLiteral("Wall scan: keep the visible wall in frame and move slowly side to side for 30 seconds.");
const QString completedMessage =
    QStringLiteral("Visible depth validation complete. Results remain labeled direct_depth, never NLOS.");
const QString cancelledMessage = QStringLiteral(
    "Validation cancelled. Aggregate metrics are available locally; no sensor samples were saved.");
using Failure = VisibleDepthRunFailure::Kind;

// The frame clock's assumed interval before the first frame of a phase.
constexpr double assumedFirstFrameInterval = 1.0 / 60.0;
// Lower bound in seconds for the divisor of the movement speed, so repeated or backward timestamps
// can neither divide by zero nor make the speed negative.
constexpr double minimumFrameInterval = 0.0001;
constexpr double maximumLiveFPS = 240;

Uuid randomUuid() {
    const QByteArray bytes = QUuid::createUuid().toRfc4122();
    Uuid uuid;
    // Bounded by the smaller of the two sizes, so neither buffer is overrun.
    std::memcpy(uuid.bytes.data(), bytes.constData(),
                std::min<std::size_t>(uuid.bytes.size(), static_cast<std::size_t>(bytes.size())));
    return uuid;
}

// Whole Unix milliseconds as a system-clock time, saturating at the clock's range.
std::chrono::system_clock::time_point timeFromUnixMs(std::uint64_t unixMs) {
    using std::chrono::system_clock;
    // The clock's largest value in whole milliseconds. With a 64-bit nanosecond clock that is
    // 9223372036854, and a larger input stops there instead of overflowing when converted back to
    // clock ticks.
    constexpr auto maximumMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(system_clock::duration::max()).count();
    // The minimum is taken unsigned, before the cast, so an input above the signed range cannot
    // turn negative.
    const auto ms =
        static_cast<std::int64_t>(std::min<std::uint64_t>(unixMs, static_cast<std::uint64_t>(maximumMs)));
    return system_clock::time_point(std::chrono::milliseconds(ms));
}

QString qstring(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Queues `job(session)` on the session's thread; it does nothing if the session is gone by then.
template <class Job>
void postToSession(const std::shared_ptr<MainThreadMailbox>& mailbox,
                   const QPointer<VisibleDepthValidationSession>& weak, Job job) {
    // The weak pointer is tested when the job runs, on the session's own thread, so the session
    // cannot be destroyed between the test and the call.
    mailbox->post([weak, job = std::move(job)]() mutable {
        if (VisibleDepthValidationSession* session = weak.data()) {
            job(*session);
        }
    });
}

} // namespace

VisibleDepthValidationSession::VisibleDepthValidationSession(VisibleDepthServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), mailbox_(MainThreadMailbox::make()),
      statusMessage_(readyMessage), sessionId_(randomUuid()) {
    // The three depth services come as one set, built only if at least one is missing; those the
    // caller supplied are kept.
    if (!services_.capabilities || !services_.access || !services_.frames) {
        DepthServices depth = defaultDepthServices();
        if (!services_.capabilities) {
            services_.capabilities = std::move(depth.capabilities);
        }
        if (!services_.access) {
            services_.access = std::move(depth.access);
        }
        if (!services_.frames) {
            services_.frames = std::move(depth.frames);
        }
    }
    if (!services_.thermal) {
        services_.thermal = std::make_shared<LinuxThermalStateSource>();
    }
    if (!services_.uptime) {
        services_.uptime = &systemUptimeSeconds;
    }
    if (!services_.wallClock) {
        services_.wallClock = &systemNowUnixMs;
    }
    if (services_.scheduler == nullptr) {
        services_.scheduler = &QtTimerScheduler::shared();
    }

    // Assigned without a signal, as no observer can be connected during construction. It has to
    // follow the defaults above, which guarantee a capability source.
    depthDeviceName_ = qstring(services_.capabilities->depthDeviceName());

    // The handlers capture the mailbox and a weak pointer instead of this, so a call from another
    // thread touches no member of the session.
    const QPointer<VisibleDepthValidationSession> weak(this);
    services_.frames->setHandlers(DepthFrameSourceHandlers{
        .frame =
            [mailbox = mailbox_, weak](DepthFrame frame) {
                postToSession(mailbox, weak,
                              [frame = std::move(frame)](VisibleDepthValidationSession& session) {
                                  session.processFrame(frame);
                              });
            },
        .error =
            [mailbox = mailbox_, weak](std::string description) {
                postToSession(mailbox, weak,
                              [description = std::move(description)](VisibleDepthValidationSession& s) {
                                  s.fail(VisibleDepthRunFailure::cameraFailed(std::move(description)));
                              });
            },
        .interruption =
            [mailbox = mailbox_, weak] {
                postToSession(mailbox, weak, [](VisibleDepthValidationSession& s) {
                    s.fail(VisibleDepthRunFailure(Failure::interrupted));
                });
            },
    });
}

// A pause is needed only for a run in progress, because every ending has already paused the
// frames. The handlers are emptied because the frame source is shared and may outlive the session.
VisibleDepthValidationSession::~VisibleDepthValidationSession() {
    cancelPhaseTimer();
    if (isInProgress()) {
        services_.frames->pause();
    }
    services_.frames->setHandlers({});
}

bool VisibleDepthValidationSession::isInProgress() const noexcept {
    return state_ == VisibleDepthRunState::requestingPermission || isInPhase();
}

bool VisibleDepthValidationSession::isInPhase() const noexcept {
    return state_ == VisibleDepthRunState::calibration || state_ == VisibleDepthRunState::wallScan;
}

void VisibleDepthValidationSession::start(const QString& deviceModelFamily, const QString& osVersion,
                                          const QString& appVersion) {
    if (isInProgress()) {
        return;
    }
    deviceModelFamily_ = deviceModelFamily.toStdString();
    osVersion_ = osVersion.toStdString();
    appVersion_ = appVersion.toStdString();
    // Both calls can emit signals. If an observer calls start from one of them, the nested run
    // takes over and this one must stop here.
    if (!resetForNewRun() || !refreshDepthDeviceName()) {
        return;
    }

    const DepthCapabilitySource& capabilities = *services_.capabilities;
    // A camera without world tracking still qualifies if it runs on depth alone, but a plain or
    // smoothed depth stream is required either way.
    const bool tracking = capabilities.isWorldTrackingSupported() || capabilities.runsOnDepthAlone();
    if (!tracking || !(capabilities.supportsSceneDepth() || capabilities.supportsSmoothedSceneDepth())) {
        fail(VisibleDepthRunFailure(Failure::noDepthCamera));
        return;
    }
    // The state has to be set before access is looked at, because beginCalibration ignores a grant
    // in any other state.
    if (!setState(VisibleDepthRunState::requestingPermission) || !setStatusMessage(waitingMessage)) {
        return;
    }

    switch (services_.access->access()) {
    case CameraAccess::undecided:
        // No phase clock runs yet, so the run waits here without a time limit until the answer
        // arrives or it is cancelled.
        services_.access->requestAccess([mailbox = mailbox_, weak = QPointer(this)](bool granted) {
            postToSession(mailbox, weak, [granted](VisibleDepthValidationSession& session) {
                session.applyPermissionAnswer(granted);
            });
        });
        return;
    case CameraAccess::restricted:
        cameraPermission_ = "restricted";
        fail(VisibleDepthRunFailure(Failure::accessRestricted));
        return;
    case CameraAccess::authorized:
        cameraPermission_ = "granted";
        beginCalibration();
        return;
    case CameraAccess::denied:
        break;
    }
    // Access was already denied without a request from this run, hence accessUnavailable; a
    // refusal given in reply to a request becomes accessDeclined in applyPermissionAnswer.
    cameraPermission_ = "denied";
    fail(VisibleDepthRunFailure(Failure::accessUnavailable));
}

void VisibleDepthValidationSession::applyPermissionAnswer(bool granted) {
    // Applied whatever the state is now: a cancelled run records the answer, and a refusal still
    // ends it as failed.
    cameraPermission_ = granted ? "granted" : "denied";
    // After a cancel, a grant stops at the state check in beginCalibration. The diagnostic already
    // published keeps its old permission text until something rebuilds it.
    if (granted) {
        beginCalibration();
    } else {
        fail(VisibleDepthRunFailure(Failure::accessDeclined));
    }
}

bool VisibleDepthValidationSession::resetForNewRun() {
    services_.frames->pause();
    sessionId_ = randomUuid();
    previousFrameTimestamp_.reset();
    previousPosition_.reset();
    calibration_ = VisibleDepthPhaseAccumulator(VisibleDepthPhase::calibration, calibrationSeconds);
    wallScan_ = VisibleDepthPhaseAccumulator(VisibleDepthPhase::wallScan, wallScanSeconds);
    exportConsent_ = false;
    cameraPermission_ = "not_requested";
    phaseStartUptime_.reset();
    lastFrameUptime_.reset();
    // Advances the generation even when no timer is pending, so a start nested in one of the
    // signals below makes the outer chain return false.
    cancelPhaseTimer();
    // The signals come last, so an observer woken by the first one already finds the accumulators,
    // the consent and the clock reset.
    return setMetrics(VisibleDepthLiveMetrics::initial(calibrationSeconds)) && setDiagnostic(std::nullopt) &&
           setFailure(VisibleDepthRunFailure()) && setState(VisibleDepthRunState::idle);
}

void VisibleDepthValidationSession::beginCalibration() {
    if (state_ != VisibleDepthRunState::requestingPermission) {
        return;
    }
    // Smoothed depth is preferred where supported; processFrame applies the same preference to
    // each frame.
    const DepthRunConfiguration configuration{
        .frameSemantics = services_.capabilities->supportsSmoothedSceneDepth()
                              ? DepthFrameSemantics::smoothedSceneDepth
                              : DepthFrameSemantics::sceneDepth,
    };
    if (!setState(VisibleDepthRunState::calibration)) {
        return;
    }
    // Taken after the state signal, so time spent in its observers does not count towards the
    // phase, but before the camera starts, so its start-up time does.
    phaseStartUptime_ = services_.uptime();
    if (!setStatusMessage(calibrationMessage)) {
        return;
    }
    // Runs only once both signals have passed without interference. Otherwise an observer's cancel
    // would pause the frames and this call would start them again.
    services_.frames->run(configuration);
    startPhaseTimer();
}

void VisibleDepthValidationSession::startPhaseTimer() {
    cancelPhaseTimer();
    schedulePhaseClock(timerGeneration_);
}

// Each timer is used for one tick and renewed by onPhaseClock. The callback carries the generation
// it was scheduled under, so one delivered after a cancel is recognised and dropped.
void VisibleDepthValidationSession::schedulePhaseClock(std::uint64_t generation) {
    timerHandle_ = services_.scheduler->schedule(phaseClockPeriod, [weak = QPointer(this), generation] {
        if (VisibleDepthValidationSession* session = weak.data()) {
            session->onPhaseClock(generation);
        }
    });
}

void VisibleDepthValidationSession::onPhaseClock(std::uint64_t generation) {
    if (generation != timerGeneration_) {
        return;
    }
    // This timer has fired, so its handle is forgotten before tick, which may itself call
    // cancelPhaseTimer and would then cancel a spent handle.
    timerHandle_.reset();
    tick(services_.uptime());
    // The same clock runs through both phases; a cancel, an end or a new start during the tick has
    // retired this generation.
    if (generation == timerGeneration_ && isInPhase()) {
        schedulePhaseClock(generation);
    }
}

void VisibleDepthValidationSession::cancelPhaseTimer() {
    if (timerHandle_) {
        services_.scheduler->cancel(*timerHandle_);
        timerHandle_.reset();
    }
    ++timerGeneration_;
}

std::string VisibleDepthValidationSession::currentThermalLabel() const {
    return std::string(thermalStateLabel(services_.thermal->thermalState()));
}

void VisibleDepthValidationSession::tick(double now) {
    if (!isInPhase() || !phaseStartUptime_) {
        return;
    }
    const bool inCalibration = state_ == VisibleDepthRunState::calibration;
    const auto planned = static_cast<double>(inCalibration ? calibrationSeconds : wallScanSeconds);
    double elapsed = now - *phaseStartUptime_;
    // The negated comparison also catches NaN; a clock reading before the phase start counts as no
    // time elapsed.
    if (!(elapsed >= 0)) {
        elapsed = 0;
    }
    // Rounded up, so the countdown reaches 0 only when the time is up: 14.9 s into calibration
    // leaves 0.1 s and shows 1.
    const double remaining = std::ceil(planned - elapsed);

    // Starts from a copy, so the clock changes only the thermal state and the countdown and keeps
    // the latest frame's measurements.
    VisibleDepthLiveMetrics metrics = metrics_;
    metrics.thermalState = currentThermalLabel();
    metrics.phaseSecondsRemaining = remaining > 0 ? static_cast<std::int64_t>(remaining) : 0;
    // An observer may cancel or start again from this signal; the phase end is then not ours.
    if (!setMetrics(std::move(metrics)) || elapsed < planned) {
        return;
    }
    const VisibleDepthPhaseSummary summary = inCalibration ? calibration_.summary() : wallScan_.summary();
    // 14 frames fail and 15 are enough, provided the average coverage is above zero; the negated
    // comparison also rejects NaN.
    if (summary.frameCount < minimumFramesPerPhase || !(summary.averageDepthCoverage > 0)) {
        fail(VisibleDepthRunFailure(Failure::framesEmpty));
        return;
    }
    // Enough frames early in a phase do not suffice. If calibration ends at 15.0 s and the last
    // frame came at 12.5 s, the silence is 2.5 s and the run fails; exactly 2 s still passes.
    if (!lastFrameUptime_ || now - *lastFrameUptime_ > maximumFrameSilenceSeconds) {
        fail(VisibleDepthRunFailure(Failure::frameStreamStopped));
        return;
    }
    if (inCalibration) {
        // The frame source keeps running; only the per-phase frame history starts afresh.
        phaseStartUptime_ = now;
        // Without these resets the first wall-scan frame would be measured against the last
        // calibration frame. It now gets the assumed interval and zero movement.
        previousFrameTimestamp_.reset();
        previousPosition_.reset();
        // The answer can be dropped because nothing follows; onPhaseClock checks for itself
        // whether to go on.
        static_cast<void>(setState(VisibleDepthRunState::wallScan) &&
                          setMetrics(VisibleDepthLiveMetrics::initial(wallScanSeconds)) &&
                          setStatusMessage(wallScanMessage));
        return;
    }
    // Frames and clock stop before the first signal. Stopping them afterwards would halt a new run
    // that an observer of the completed state had just started.
    services_.frames->pause();
    cancelPhaseTimer();
    if (setState(VisibleDepthRunState::completed) && setStatusMessage(completedMessage)) {
        publishDiagnostic("completed", std::nullopt);
    }
}

void VisibleDepthValidationSession::fail(VisibleDepthRunFailure failure) {
    services_.frames->pause();
    cancelPhaseTimer();
    // Built now because failure is moved away below, and the text is needed for both the status
    // line and the diagnostic.
    const std::string reason = failure.fixedText();
    // The failure is in place before the state says failed, so an observer of the state reads it.
    if (setFailure(std::move(failure)) && setState(VisibleDepthRunState::failed) &&
        setStatusMessage(qstring(reason))) {
        publishDiagnostic("failed", reason);
    }
}

void VisibleDepthValidationSession::cancel() {
    if (!isInProgress()) {
        return;
    }
    services_.frames->pause();
    cancelPhaseTimer();
    // The accumulators are left as they are, so the cancelled diagnostic summarises the frames
    // taken up to this point.
    if (setState(VisibleDepthRunState::cancelled) && setStatusMessage(cancelledMessage)) {
        publishDiagnostic("cancelled", std::nullopt);
    }
}

void VisibleDepthValidationSession::setExportConsent(bool consent) {
    exportConsent_ = consent;
    // Without a diagnostic the consent waits for the one published when the run ends. A rebuild
    // keeps the session id and summaries but takes a new creation time and a new capability probe.
    if (diagnostic_) {
        // Status and reason are copied out because publishing replaces the diagnostic they are
        // read from.
        const std::string completionStatus = diagnostic_->completionStatus();
        const std::optional<std::string> failureReason = diagnostic_->failureReason();
        publishDiagnostic(completionStatus, failureReason);
    }
}

void VisibleDepthValidationSession::publishDiagnostic(const std::string& completionStatus,
                                                      const std::optional<std::string>& failureReason) {
    // The view borrows the caller's string, which outlives this call.
    std::optional<std::string_view> reason;
    if (failureReason) {
        reason = *failureReason;
    }
    // The last step of every caller: nothing follows that an observer could override.
    static_cast<void>(setDiagnostic(VisibleDepthDiagnostic(
        sessionId_, timeFromUnixMs(services_.wallClock()), deviceModelFamily_, osVersion_, appVersion_,
        DepthCapabilityProbe::probe(*services_.capabilities).visibleDepthDiagnosticFlags(),
        {calibration_.summary(), wallScan_.summary()}, VisibleDepthConsentFlags(true, exportConsent_),
        cameraPermission_, completionStatus, reason)));
}

void VisibleDepthValidationSession::processFrame(const DepthFrame& frame) {
    // Frames are queued, so some can still arrive after the source was paused; they end here.
    if (!isInPhase()) {
        return;
    }
    // Arrival time on the uptime clock, which tick compares for silence. The frame's own timestamp
    // is used only for intervals between frames.
    lastFrameUptime_ = services_.uptime();

    const double t = frame.timestamp;
    const double previous = previousFrameTimestamp_.value_or(t - assumedFirstFrameInterval);
    const std::array<float, 3> position = frame.cameraTranslation;

    const double dt = t - previous;
    // These defaults hold for an interval below 0.0001 s, including zero, negative and NaN. An
    // interval of 0.05 s gives 20 fps; 0.002 s would give 500 and is capped at 240, while the
    // movement is still divided by the real 0.002 s.
    double fps = maximumLiveFPS;
    double divisor = minimumFrameInterval;
    if (dt >= minimumFrameInterval) {
        fps = std::min(1.0 / dt, maximumLiveFPS);
        divisor = dt;
    }

    // Straight-line distance between two camera positions over the interval: 0.02 m in 0.05 s is
    // 0.4 m/s. The first frame of a phase has no predecessor and counts as 0.
    double movement = 0;
    if (previousPosition_) {
        const float dx = position[0] - (*previousPosition_)[0];
        const float dy = position[1] - (*previousPosition_)[1];
        const float dz = position[2] - (*previousPosition_)[2];
        movement = static_cast<double>(std::sqrt(dx * dx + dy * dy + dz * dz)) / divisor;
    }

    // May be null when the frame carries neither map; the coverage is then 0 and the frame still
    // goes to the accumulator.
    const DepthPixelBuffer* depthMap =
        frame.smoothedSceneDepth ? frame.smoothedSceneDepth.get() : frame.sceneDepth.get();
    const double coverage = measureDepthCoverage(depthMap);
    const std::string_view tracking = trackingStateLabel(frame.trackingState);
    const std::string thermal = currentThermalLabel();

    const bool stillThisRun = setMetrics(VisibleDepthLiveMetrics{
        .fps = fps,
        .depthCoverage = coverage,
        .trackingState = std::string(tracking),
        .movementMetersPerSecond = movement,
        .thermalState = thermal,
        .phaseSecondsRemaining = metrics_.phaseSecondsRemaining,
    });
    // A run an observer ended (or started afresh) from that signal does not take this frame.
    if (!stillThisRun) {
        return;
    }
    // The state is still the one checked on entry, since a true answer from setMetrics rules out a
    // state change.
    VisibleDepthPhaseAccumulator& accumulator =
        state_ == VisibleDepthRunState::calibration ? calibration_ : wallScan_;
    accumulator.add(t, fps, coverage, movement, tracking, thermal);

    // Stored last, so a frame abandoned above leaves no timestamp or position in a run that an
    // observer has just reset.
    previousFrameTimestamp_ = t;
    previousPosition_ = position;
}

bool VisibleDepthValidationSession::announce(void (VisibleDepthValidationSession::*changed)()) {
    const std::uint64_t stateChanges = stateChanges_;
    const std::uint64_t generation = timerGeneration_;
    // Directly connected slots run inside this emit, so whatever they cancel or start shows in the
    // counters compared next.
    emit(this->*changed)();
    return stateChanges == stateChanges_ && generation == timerGeneration_;
}

bool VisibleDepthValidationSession::setState(VisibleDepthRunState state) {
    // As in the other setters, an unchanged value emits nothing; no observer has run, so the
    // caller may go on.
    if (state_ == state) {
        return true;
    }
    state_ = state;
    // Counted before announce takes its snapshot, so the caller's own change is not mistaken for
    // an observer's.
    ++stateChanges_;
    return announce(&VisibleDepthValidationSession::stateChanged);
}

bool VisibleDepthValidationSession::setFailure(VisibleDepthRunFailure failure) {
    if (failure_ == failure) {
        return true;
    }
    failure_ = std::move(failure);
    return announce(&VisibleDepthValidationSession::failureChanged);
}

bool VisibleDepthValidationSession::setMetrics(VisibleDepthLiveMetrics metrics) {
    // Keeps idle ticks quiet: with four ticks a second, the countdown changes on only about one in
    // four.
    if (metrics_ == metrics) {
        return true;
    }
    metrics_ = std::move(metrics);
    return announce(&VisibleDepthValidationSession::metricsChanged);
}

bool VisibleDepthValidationSession::setDiagnostic(std::optional<VisibleDepthDiagnostic> diagnostic) {
    if (diagnostic_ == diagnostic) {
        return true;
    }
    diagnostic_ = std::move(diagnostic);
    // Rebuilt before the signal, so a slot reading the value gets the one that matches the new
    // diagnostic.
    diagnosticValue_ = VisibleDepthDiagnosticValue(diagnostic_);
    return announce(&VisibleDepthValidationSession::diagnosticChanged);
}

bool VisibleDepthValidationSession::refreshDepthDeviceName() {
    const QString name = qstring(services_.capabilities->depthDeviceName());
    if (depthDeviceName_ == name) {
        return true;
    }
    // Announced before start checks the capabilities, so the name is current even if the run then
    // fails for lack of a camera.
    depthDeviceName_ = name;
    return announce(&VisibleDepthValidationSession::depthDeviceNameChanged);
}

bool VisibleDepthValidationSession::setStatusMessage(const QString& message) {
    if (statusMessage_ == message) {
        return true;
    }
    statusMessage_ = message;
    return announce(&VisibleDepthValidationSession::statusMessageChanged);
}

} // namespace skelda
