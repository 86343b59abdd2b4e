#include "platform/AppleCapabilityProbe.h"

namespace skelda {
namespace {

AppleCapabilityAvailability availability(bool supported) noexcept {
    return supported ? AppleCapabilityAvailability::available : AppleCapabilityAvailability::unavailable;
}

} // namespace

std::string_view rawValue(AppleCapabilityAvailability availability) noexcept {
    switch (availability) {
    case AppleCapabilityAvailability::available:
        return "available";
    case AppleCapabilityAvailability::unavailable:
        return "unavailable";
    }
    return {};
}

std::optional<AppleCapabilityAvailability>
appleCapabilityAvailabilityFromRaw(std::string_view text) noexcept {
    if (text == "available") {
        return AppleCapabilityAvailability::available;
    }
    if (text == "unavailable") {
        return AppleCapabilityAvailability::unavailable;
    }
    return std::nullopt;
}

VisibleDepthCapabilityFlags AppleNLOSCapabilityReport::visibleDepthDiagnosticFlags() const noexcept {
    return VisibleDepthCapabilityFlags{
        .worldTracking = worldPose == AppleCapabilityAvailability::available,
        .sceneDepth = sceneDepth == AppleCapabilityAvailability::available,
        .smoothedSceneDepth = smoothedSceneDepth == AppleCapabilityAvailability::available,
        .sceneMesh = sceneMesh == AppleCapabilityAvailability::available,
        .rawPhotonHistograms = false,
    };
}

const DesktopWorldTrackingCapabilitySource& DesktopWorldTrackingCapabilitySource::shared() {
    static const DesktopWorldTrackingCapabilitySource source;
    return source;
}

AppleNLOSCapabilityReport AppleCapabilityProbe::probe(const WorldTrackingCapabilitySource& source) {
    const bool sceneDepth = source.supportsSceneDepth();
    const bool smoothedSceneDepth = source.supportsSmoothedSceneDepth();
    const bool mesh = source.supportsMeshReconstruction();
    const bool worldTracking = source.isWorldTrackingSupported();
    return AppleNLOSCapabilityReport{
        .sceneDepth = availability(sceneDepth),
        .smoothedSceneDepth = availability(smoothedSceneDepth),
        .sceneMesh = availability(mesh),
        .worldPose = availability(worldTracking),
        .rawPhotonHistograms = AppleCapabilityAvailability::unavailable,
        .rawPhotonHistogramReason = std::string(AppleNLOSCapabilityReport::fixedRawPhotonHistogramReason),
    };
}

AppleNLOSCapabilityReport AppleCapabilityProbe::probe() {
    return probe(DesktopWorldTrackingCapabilitySource::shared());
}

} // namespace skelda
