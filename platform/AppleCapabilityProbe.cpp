#include "platform/AppleCapabilityProbe.h"

#include "platform/OpenNI2DepthCamera.h"
#include "platform/OpenNI2DepthServices.h"

#include <memory>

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
    static const OpenNI2CapabilitySource source(std::make_shared<OpenNI2DepthCamera>());
    return probe(source);
}

} // namespace skelda
