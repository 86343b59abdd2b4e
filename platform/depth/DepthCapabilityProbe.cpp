/*
 * Turns a capability source's yes or no answers into a report, and converts the report's states to
 * wire strings and diagnostic flags. The probe without arguments finds the default camera's source
 * and hands it to the other one, so both build the report the same way.
 */
#include "platform/depth/DepthCapabilityProbe.h"

#include "core/wire/WireTable.h"
#include "platform/depth/DepthServicesFactory.h"

#include <memory>

namespace skelda {
namespace {

constexpr auto availabilityTable = makeWireTable<CapabilityAvailability>({
    {CapabilityAvailability::available, "available"},
    {CapabilityAvailability::unavailable, "unavailable"},
});
// Stops the build if the table is not one-to-one, so a state written as text reads back as the
// same state.
static_assert(availabilityTable.isOneToOne());

CapabilityAvailability availability(bool supported) noexcept {
    return supported ? CapabilityAvailability::available : CapabilityAvailability::unavailable;
}

} // namespace

std::string_view wireValue(CapabilityAvailability availability) noexcept {
    return availabilityTable.wireValue(availability);
}

std::optional<CapabilityAvailability> capabilityAvailabilityFromWire(std::string_view text) noexcept {
    return availabilityTable.fromWire(text);
}

VisibleDepthCapabilityFlags CapabilityReport::visibleDepthDiagnosticFlags() const noexcept {
    // Only `available` becomes true. The histogram flag is a constant and ignores the report's own
    // field.
    return VisibleDepthCapabilityFlags{
        .worldTracking = worldPose == CapabilityAvailability::available,
        .sceneDepth = sceneDepth == CapabilityAvailability::available,
        .smoothedSceneDepth = smoothedSceneDepth == CapabilityAvailability::available,
        .sceneMesh = sceneMesh == CapabilityAvailability::available,
        .rawPhotonHistograms = false,
    };
}

CapabilityReport DepthCapabilityProbe::probe(const DepthCapabilitySource& source) {
    const bool sceneDepth = source.supportsSceneDepth();
    const bool smoothedSceneDepth = source.supportsSmoothedSceneDepth();
    const bool mesh = source.supportsMeshReconstruction();
    const bool worldTracking = source.isWorldTrackingSupported();
    return CapabilityReport{
        .sceneDepth = availability(sceneDepth),
        .smoothedSceneDepth = availability(smoothedSceneDepth),
        .sceneMesh = availability(mesh),
        .worldPose = availability(worldTracking),
        .rawPhotonHistograms = CapabilityAvailability::unavailable,
        .rawPhotonHistogramReason = std::string(CapabilityReport::fixedRawPhotonHistogramReason),
    };
}

CapabilityReport DepthCapabilityProbe::probe() {
    // The services are made on the first call, once even if several threads arrive together, and
    // kept until the program ends. Later calls therefore ask the same camera, but put the queries
    // to it anew.
    static const DepthServices services = defaultDepthServices();
    return probe(*services.capabilities);
}

} // namespace skelda
