#pragma once

// An NLOSTrack as a QML value: what the model hands to track rows and the track canvas
// (a list of these, e.g. AppModel.frameTracks). Read-only.

#include "core/wire/EvidenceWireModel.h"

#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <span>
#include <vector>

namespace skelda {

class TrackValue {
    Q_GADGET
    QML_VALUE_TYPE(trackValue)
    Q_PROPERTY(QString trackId READ trackId CONSTANT)
    Q_PROPERTY(QString state READ state CONSTANT)
    Q_PROPERTY(double positionX READ positionX CONSTANT)
    Q_PROPERTY(double positionY READ positionY CONSTANT)
    Q_PROPERTY(double positionZ READ positionZ CONSTANT)
    Q_PROPERTY(double covarianceX READ covarianceX CONSTANT)
    Q_PROPERTY(double covarianceY READ covarianceY CONSTANT)
    Q_PROPERTY(double covarianceZ READ covarianceZ CONSTANT)
    Q_PROPERTY(double confidence READ confidence CONSTANT)

public:
    TrackValue() = default;
    explicit TrackValue(NLOSTrack track) : track_(std::move(track)) {}

    const NLOSTrack& track() const noexcept { return track_; }

    QString trackId() const { return QString::fromStdString(track_.trackId); }
    // The wire value: "tracking", "degraded" or "unknown".
    QString state() const;
    double positionX() const { return track_.positionM.x; }
    double positionY() const { return track_.positionM.y; }
    double positionZ() const { return track_.positionM.z; }
    double covarianceX() const { return track_.covarianceDiagonalM2.x; }
    double covarianceY() const { return track_.covarianceDiagonalM2.y; }
    double covarianceZ() const { return track_.covarianceDiagonalM2.z; }
    double confidence() const { return track_.confidence; }

    bool operator==(const TrackValue&) const = default;

    // A QML list of TrackValue, in order.
    static QVariantList list(std::span<const NLOSTrack> tracks);
    // The tracks of a QML list; entries that are not TrackValue are skipped, counted in `skipped`.
    static std::vector<NLOSTrack> tracks(const QVariantList& list, qsizetype* skipped = nullptr);

private:
    NLOSTrack track_;
};

} // namespace skelda
