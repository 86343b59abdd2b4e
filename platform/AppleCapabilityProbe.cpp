/*
 * Turns a capability source's yes/no answers into a report of available or unavailable rows, and
 * those rows into wire text or plain flags. The probe without arguments only picks the source and
 * hands it to the other overload, which asks the queries. The finished report is a plain value:
 * deriving flags from it asks the source nothing.
 */
#include "platform/AppleCapabilityProbe.h"

#include "core/wire/WireTable.h"
#include "platform/OpenNI2DepthCamera.h"
#include "platform/OpenNI2DepthServices.h"

#include <memory>

namespace skelda {
namespace {

constexpr auto availabilityTable = makeWireTable<AppleCapabilityAvailability>({
    {AppleCapabilityAvailability::available, "available"},
    {AppleCapabilityAvailability::unavailable, "unavailable"},
});
// Checked at compile time, since reading a text back gives the original value only when no two
// values share a text.
static_assert(availabilityTable.isOneToOne());

AppleCapabilityAvailability availability(bool supported) noexcept {
    return supported ? AppleCapabilityAvailability::available : AppleCapabilityAvailability::unavailable;
}

} // namespace

std::string_view wireValue(AppleCapabilityAvailability availability) noexcept {
    return availabilityTable.wireValue(availability);
}

std::optional<AppleCapabilityAvailability>
appleCapabilityAvailabilityFromWire(std::string_view text) noexcept {
    return availabilityTable.fromWire(text);
}

// The histogram flag ignores the report's own row, so it stays false even where a caller has set
// that row to available.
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
    // Built on the first call, while other threads arriving wait, and kept for later calls, which
    // still ask it the queries again.
    static const OpenNI2CapabilitySource source(std::make_shared<OpenNI2DepthCamera>());
    return probe(source);
}

} // namespace skelda
