#pragma once

// The capability section's five rows, in order: this platform's name of each capability, its key
// (the report field it shows) and its availability word ("available" or "unavailable").

#include "platform/depth/DepthCapabilityProbe.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace skelda {

class CapabilityRowValue {
    Q_GADGET
    QML_VALUE_TYPE(capabilityRowValue)
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString availability READ availability CONSTANT)
    Q_PROPERTY(bool available READ available CONSTANT)

public:
    CapabilityRowValue() = default;
    CapabilityRowValue(QString key, QString name, CapabilityAvailability availability)
        : key_(std::move(key)), name_(std::move(name)), availability_(availability) {}

    QString key() const { return key_; }
    QString name() const { return name_; }
    QString availability() const;
    bool available() const noexcept { return availability_ == CapabilityAvailability::available; }

    bool operator==(const CapabilityRowValue&) const = default;

private:
    QString key_;
    QString name_;
    CapabilityAvailability availability_ = CapabilityAvailability::unavailable;
};

// Depth stream, smoothed depth, scene mesh, world pose, raw photon histograms.
std::vector<CapabilityRowValue> capabilityRows(const CapabilityReport& report);
// The same as a QML list of CapabilityRowValue.
QVariantList capabilityRowList(const CapabilityReport& report);

} // namespace skelda
