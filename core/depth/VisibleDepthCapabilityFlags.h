#pragma once

// The depth features a device offered when a diagnostic was built. rawPhotonHistograms is carried
// so the exported record states the evidence boundary; the probe always sets it false.

namespace skelda {

struct VisibleDepthCapabilityFlags {
    bool worldTracking = false;
    bool sceneDepth = false;
    bool smoothedSceneDepth = false;
    bool sceneMesh = false;
    bool rawPhotonHistograms = false;

    bool operator==(const VisibleDepthCapabilityFlags&) const = default;
};

} // namespace skelda
