#pragma once

// Which public depth sensing features this device offers. The answer comes from four class-level
// capability queries behind WorldTrackingCapabilitySource; on Linux they are answered for the
// OpenNI2 depth camera (OpenNI2CapabilitySource). Raw per-zone photon histograms are never among
// the features: that row is fixed.

#include "core/depth/VisibleDepthCapabilityFlags.h"
#include "platform/system/PlatformWords.h"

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

    // Whether a validation run may go on depth alone. A phone needs world tracking with its scene
    // depth; a depth camera has no pose at all, and its depth stream is the whole of what it offers.
    virtual bool runsOnDepthAlone() const { return false; }
    // The depth device a run would use, as the panel names it; empty when there is none.
    virtual std::string depthDeviceName() const { return {}; }
};

// On this platform: the depth capability probe over whichever capability source the machine has.
struct AppleCapabilityProbe {
    AppleCapabilityProbe() = delete;

    // Asks the four queries (scene depth, smoothed scene depth, mesh, world tracking) afresh.
    static AppleNLOSCapabilityReport probe(const WorldTrackingCapabilitySource& source);
    // The same over this machine's source: the first depth camera OpenNI2 enumerates.
    static AppleNLOSCapabilityReport probe();
};

} // namespace skelda
