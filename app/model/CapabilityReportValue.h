#pragma once

// The capability report the model took at start-up, as a QML value: one availability a
// capability, and why raw photon histograms are never among them. The capability section's rows
// (names and availability words) come from ScreenFormat.capabilityRows.

#include "platform/depth/DepthCapabilityProbe.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <utility>

namespace skelda {

class CapabilityReportValue {
    Q_GADGET
    QML_VALUE_TYPE(capabilityReportValue)
    Q_PROPERTY(bool sceneDepthAvailable READ sceneDepthAvailable CONSTANT)
    Q_PROPERTY(bool smoothedSceneDepthAvailable READ smoothedSceneDepthAvailable CONSTANT)
    Q_PROPERTY(bool sceneMeshAvailable READ sceneMeshAvailable CONSTANT)
    Q_PROPERTY(bool worldPoseAvailable READ worldPoseAvailable CONSTANT)
    Q_PROPERTY(bool rawPhotonHistogramsAvailable READ rawPhotonHistogramsAvailable CONSTANT)
    Q_PROPERTY(QString rawPhotonHistogramReason READ rawPhotonHistogramReason CONSTANT)

public:
    CapabilityReportValue() = default;
    explicit CapabilityReportValue(CapabilityReport report) : report_(std::move(report)) {}

    const CapabilityReport& report() const noexcept { return report_; }

    bool sceneDepthAvailable() const noexcept { return available(report_.sceneDepth); }
    bool smoothedSceneDepthAvailable() const noexcept { return available(report_.smoothedSceneDepth); }
    bool sceneMeshAvailable() const noexcept { return available(report_.sceneMesh); }
    bool worldPoseAvailable() const noexcept { return available(report_.worldPose); }
    bool rawPhotonHistogramsAvailable() const noexcept { return available(report_.rawPhotonHistograms); }
    QString rawPhotonHistogramReason() const {
        return QString::fromStdString(report_.rawPhotonHistogramReason);
    }

    bool operator==(const CapabilityReportValue&) const = default;

private:
    static bool available(CapabilityAvailability availability) noexcept {
        return availability == CapabilityAvailability::available;
    }

    CapabilityReport report_;
};

} // namespace skelda
