#pragma once

// What the simulator sends on one connection, with no sockets and no clocks: the scenario's
// handshake answer, when (and whether) the acknowledgement goes out, and the message for each
// frame tick given the time. PipelineSimulator drives it with timers; tests drive it directly.

#include "core/wire/EvidenceWireModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skelda::sim {

// The smoothly moving tracks of the simulator as one envelope, ready for JSON. Every field is
// inside the decoder's bounds; the tracks are deterministic functions of `capturedAtUnixMs`.
struct SyntheticFrameSettings {
    std::string sessionId;
    std::uint64_t sequence = 1;
    std::uint64_t capturedAtUnixMs = 0;
    std::uint64_t expiresAtUnixMs = 0;
    NLOSSource source = NLOSSource::synthetic;
    EvidenceLevel evidenceLevel = EvidenceLevel::l0Synthetic;
    std::string calibrationHash = std::string(64, '0');
    NLOSTransport transport = NLOSTransport::replay;
    TransientKind transientKind = TransientKind::replay;
    bool histogramPreserved = false;
    bool everyTrackUnknown = false;
    bool extraMember = false; // one member too many at the top level
};

// The envelope JSON text for `settings` (a few tracks of mixed states), written by the records'
// field tables.
std::string syntheticFrameJson(const SyntheticFrameSettings& settings);
// The acknowledgement JSON text.
std::string acknowledgementJson(std::string_view sessionId, std::uint64_t expiresAtUnixMs);

class SimulatorScenario {
public:
    static constexpr std::uint64_t frameLifetimeMs = 2'000;
    // The longest session the client accepts, so a soak can run for an hour.
    static constexpr std::uint64_t acknowledgementLifetimeMs = 60 * 60 * 1000;
    static constexpr std::uint64_t shortAcknowledgementLifetimeMs = 10'000; // session-expiry
    static constexpr std::uint64_t lateAcknowledgementDelayMs = 6'000;      // late-ack
    static constexpr std::uint64_t closeAfterMs = 5'000;                    // close-after
    static constexpr std::uint64_t faultEveryFrames = 5; // periodic faults hit every fifth frame
    static constexpr std::size_t oversizedBytes = 300'000;
    static constexpr std::string_view manualName = "manual";

    // Scenario names for the command line, the default first ("manual" is not among them).
    static const std::vector<std::string>& names();
    // A named scenario, "manual" included; none for an unknown name.
    static std::optional<SimulatorScenario> named(std::string_view name);

    const std::string& name() const { return name_; }
    bool isManual() const { return name_ == manualName; }
    // The handshake is answered with a 302 to `redirectPath()` instead of the upgrade.
    bool redirectsHandshake() const { return name_ == "redirect"; }
    static constexpr std::string_view redirectPath = "/api/v1/nlos/ws-redirected";
    // Frames that claim live evidence; the command line warns that they are not real.
    bool claimsLiveEvidence() const { return name_.starts_with("test-live-"); }

    // None: the acknowledgement is never sent. Otherwise the delay after the upgrade.
    std::optional<std::uint64_t> acknowledgementDelayMs() const;
    std::uint64_t acknowledgementExpiresAt(std::uint64_t nowUnixMs) const;
    // Frames flow from the upgrade on (true) or only after the acknowledgement (false).
    bool framesBeforeAcknowledgement() const { return name_ == "no-ack"; }
    bool sendsFrames() const { return !isManual(); }
    // The server closes with 1000 this long after the upgrade.
    std::optional<std::uint64_t> closeAfterUpgradeMs() const;

    // Per-connection progress of the frame ticks.
    struct StreamState {
        std::string sessionId;
        std::uint64_t tick = 0;         // frame ticks so far
        std::uint64_t lastSequence = 0; // sequence of the latest message that carried one
    };
    // The message of the next tick; advances `state`.
    std::string nextFrame(StreamState& state, std::uint64_t nowUnixMs) const;

private:
    explicit SimulatorScenario(std::string name) : name_(std::move(name)) {}

    std::string name_;
};

} // namespace skelda::sim
