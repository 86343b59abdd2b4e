#pragma once

// Which public augmented-reality depth features this device offers. The answer comes from four
// class-level capability queries behind WorldTrackingCapabilitySource; on a desktop without an
// augmented-reality depth camera every query answers false. Raw per-zone photon histograms are
// never among the features: that row is fixed.

#include "core/VisibleDepthCapabilityFlags.h"
#include "platform/PlatformWords.h"

#include <optional>
#include <string>
#include <string_view>

namespace skelda {

// On this platform: whether this computer's depth camera offers a feature (the name is the Part's).
enum class AppleCapabilityAvailability : unsigned char { available, unavailable };

// "available", "unavailable".
std::string_view wireValue(AppleCapabilityAvailability availability) noexcept;
// Exactly those two strings, case-sensitive.
std::optional<AppleCapabilityAvailability>
appleCapabilityAvailabilityFromWire(std::string_view text) noexcept;

// On this platform: the depth camera's features, shown as the depth capability probe section.
struct AppleNLOSCapabilityReport {
    static constexpr std::string_view fixedRawPhotonHistogramReason = PlatformWords::rawPhotonHistogramReason;

    AppleCapabilityAvailability sceneDepth = AppleCapabilityAvailability::unavailable;
    AppleCapabilityAvailability smoothedSceneDepth = AppleCapabilityAvailability::unavailable;
    AppleCapabilityAvailability sceneMesh = AppleCapabilityAvailability::unavailable;
    AppleCapabilityAvailability worldPose = AppleCapabilityAvailability::unavailable;
    AppleCapabilityAvailability rawPhotonHistograms = AppleCapabilityAvailability::unavailable;
    std::string rawPhotonHistogramReason{fixedRawPhotonHistogramReason};

    // The platform-neutral flags a diagnostic carries; rawPhotonHistograms is always false.
    VisibleDepthCapabilityFlags visibleDepthDiagnosticFlags() const noexcept;

    bool operator==(const AppleNLOSCapabilityReport&) const = default;
};

// The world-tracking configuration's class-level capability queries. None needs a running session
// or camera permission; all may be asked from any thread.
class WorldTrackingCapabilitySource {
public:
    virtual ~WorldTrackingCapabilitySource() = default;
    virtual bool supportsSceneDepth() const = 0;
    virtual bool supportsSmoothedSceneDepth() const = 0;
    virtual bool supportsMeshReconstruction() const = 0;
    virtual bool isWorldTrackingSupported() const = 0;
};

// A Linux desktop has no augmented-reality world tracking and no depth camera behind it.
class DesktopWorldTrackingCapabilitySource final : public WorldTrackingCapabilitySource {
public:
    bool supportsSceneDepth() const override { return false; }
    bool supportsSmoothedSceneDepth() const override { return false; }
    bool supportsMeshReconstruction() const override { return false; }
    bool isWorldTrackingSupported() const override { return false; }

    static const DesktopWorldTrackingCapabilitySource& shared();
};

// On this platform: the depth capability probe over whichever capability source the machine has.
struct AppleCapabilityProbe {
    AppleCapabilityProbe() = delete;

    // Asks the four queries (scene depth, smoothed scene depth, mesh, world tracking) afresh.
    static AppleNLOSCapabilityReport probe(const WorldTrackingCapabilitySource& source);
    // The same over this machine's source.
    static AppleNLOSCapabilityReport probe();
};

} // namespace skelda
