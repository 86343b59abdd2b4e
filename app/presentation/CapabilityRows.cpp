/*
 * Pairs each field of the capability report with a fixed key and the platform's wording for it.
 * The vector serves C++ callers, and the QML list is built from it, so both have the same rows in
 * the same order.
 */
#include "app/presentation/CapabilityRows.h"

#include "platform/system/PlatformWords.h"

namespace skelda {

QString CapabilityRowValue::availability() const {
    const std::string_view word = wireValue(availability_);
    return QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size()));
}

std::vector<CapabilityRowValue> capabilityRows(const CapabilityReport& report) {
    // Keys are plain ASCII, whereas names are decoded as UTF-8 and may hold other characters.
    const auto row = [](const char* key, const char* name, CapabilityAvailability availability) {
        return CapabilityRowValue(QString::fromLatin1(key), QString::fromUtf8(name), availability);
    };
    // This order is the order of display, and each key repeats the name of the report field beside
    // it.
    return {
        row("sceneDepth", PlatformWords::sceneDepthCapability, report.sceneDepth),
        row("smoothedSceneDepth", PlatformWords::smoothedSceneDepthCapability, report.smoothedSceneDepth),
        row("sceneMesh", PlatformWords::sceneMeshCapability, report.sceneMesh),
        row("worldPose", PlatformWords::worldPoseCapability, report.worldPose),
        row("rawPhotonHistograms", PlatformWords::rawPhotonHistogramsCapability, report.rawPhotonHistograms),
    };
}

QVariantList capabilityRowList(const CapabilityReport& report) {
    QVariantList list;
    for (const CapabilityRowValue& row : capabilityRows(report)) {
        list.append(QVariant::fromValue(row));
    }
    return list;
}

} // namespace skelda
