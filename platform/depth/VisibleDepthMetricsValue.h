#pragma once

// The session's live metrics as a QML value: what the validation panel reads while a run is in
// progress. Read-only; a new value on every change of the metrics.

#include "platform/depth/VisibleDepthFrameMeasurements.h"

#include <QObject>
#include <QString>
#include <utility>

namespace skelda {

class VisibleDepthMetricsValue {
    Q_GADGET
    Q_PROPERTY(double fps READ fps CONSTANT)
    Q_PROPERTY(double depthCoverage READ depthCoverage CONSTANT)
    Q_PROPERTY(QString trackingState READ trackingState CONSTANT)
    Q_PROPERTY(double movementMetersPerSecond READ movementMetersPerSecond CONSTANT)
    Q_PROPERTY(QString thermalState READ thermalState CONSTANT)
    Q_PROPERTY(qint64 phaseSecondsRemaining READ phaseSecondsRemaining CONSTANT)

public:
    VisibleDepthMetricsValue() = default;
    explicit VisibleDepthMetricsValue(VisibleDepthLiveMetrics metrics) : metrics_(std::move(metrics)) {}

    const VisibleDepthLiveMetrics& metrics() const noexcept { return metrics_; }

    double fps() const noexcept { return metrics_.fps; }
    double depthCoverage() const noexcept { return metrics_.depthCoverage; }
    QString trackingState() const { return QString::fromStdString(metrics_.trackingState); }
    double movementMetersPerSecond() const noexcept { return metrics_.movementMetersPerSecond; }
    QString thermalState() const { return QString::fromStdString(metrics_.thermalState); }
    qint64 phaseSecondsRemaining() const noexcept { return metrics_.phaseSecondsRemaining; }

    bool operator==(const VisibleDepthMetricsValue&) const = default;

private:
    VisibleDepthLiveMetrics metrics_;
};

} // namespace skelda
