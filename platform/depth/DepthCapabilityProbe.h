#pragma once

// Which depth sensing features this computer's depth camera offers. The answer comes from four
// capability queries behind DepthCapabilitySource, answered for the chosen depth camera
// (DepthCameraCapabilitySource). Raw per-zone photon histograms are never among the features: that
// row is fixed.

#include "core/depth/VisibleDepthCapabilityFlags.h"
#include "platform/system/PlatformWords.h"

#include <optional>
#include <string>
#include <string_view>

namespace skelda {

// Whether the depth camera offers a feature.
enum class CapabilityAvailability : unsigned char { available, unavailable };

// "available", "unavailable".
std::string_view wireValue(CapabilityAvailability availability) noexcept;
// Exactly those two strings, case-sensitive.
std::optional<CapabilityAvailability> capabilityAvailabilityFromWire(std::string_view text) noexcept;

// The depth camera's features, shown as the depth capability probe section.
struct CapabilityReport {
    static constexpr std::string_view fixedRawPhotonHistogramReason = PlatformWords::rawPhotonHistogramReason;

    CapabilityAvailability sceneDepth = CapabilityAvailability::unavailable;
    CapabilityAvailability smoothedSceneDepth = CapabilityAvailability::unavailable;
    CapabilityAvailability sceneMesh = CapabilityAvailability::unavailable;
    CapabilityAvailability worldPose = CapabilityAvailability::unavailable;
    CapabilityAvailability rawPhotonHistograms = CapabilityAvailability::unavailable;
    std::string rawPhotonHistogramReason{fixedRawPhotonHistogramReason};

    // The platform-neutral flags a diagnostic carries; rawPhotonHistograms is always false.
    VisibleDepthCapabilityFlags visibleDepthDiagnosticFlags() const noexcept;

    bool operator==(const CapabilityReport&) const = default;
};

// The depth device's capability queries. None needs a running stream or camera access; all may be
// asked from any thread.
class DepthCapabilitySource {
public:
    virtual ~DepthCapabilitySource() = default;
    virtual bool supportsSceneDepth() const = 0;
    virtual bool supportsSmoothedSceneDepth() const = 0;
    virtual bool supportsMeshReconstruction() const = 0;
    virtual bool isWorldTrackingSupported() const = 0;

    // Whether a validation run may go on depth alone. A device with world tracking runs on tracking
    // and depth together; a depth camera has no pose at all, and its depth stream is the whole of
    // what it offers.
    virtual bool runsOnDepthAlone() const { return false; }
    // The depth device a run would use, as the panel names it; empty when there is none.
    virtual std::string depthDeviceName() const { return {}; }
};

// The depth capability probe over a capability source.
struct DepthCapabilityProbe {
    DepthCapabilityProbe() = delete;

    // Asks the four queries (scene depth, smoothed scene depth, mesh, world tracking) afresh.
    static CapabilityReport probe(const DepthCapabilitySource& source);
    // The same over this machine's default depth camera.
    static CapabilityReport probe();
};

} // namespace skelda
