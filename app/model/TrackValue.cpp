/*
 * Converts tracks to and from the QVariant lists that QML holds, keeping their order in both
 * directions.
 */
#include "app/model/TrackValue.h"

namespace skelda {

QString TrackValue::state() const {
    const std::string_view wire = wireValue(track_.state);
    return QString::fromUtf8(wire.data(), static_cast<qsizetype>(wire.size()));
}

QVariantList TrackValue::list(std::span<const NLOSTrack> tracks) {
    QVariantList values;
    values.reserve(static_cast<qsizetype>(tracks.size()));
    for (const auto& track : tracks) {
        values.append(QVariant::fromValue(TrackValue(track)));
    }
    return values;
}

std::vector<NLOSTrack> TrackValue::tracks(const QVariantList& list, qsizetype* skipped) {
    std::vector<NLOSTrack> result;
    result.reserve(static_cast<std::size_t>(list.size()));
    qsizetype rejected = 0;
    for (const auto& entry : list) {
        // The type must match exactly; no QVariant conversion is tried, so a null or a plain map
        // counts as skipped.
        if (entry.metaType() == QMetaType::fromType<TrackValue>()) {
            result.push_back(entry.value<TrackValue>().track());
        } else {
            ++rejected;
        }
    }
    // Written even when nothing was skipped, so the caller's variable need not be set beforehand.
    if (skipped != nullptr) {
        *skipped = rejected;
    }
    return result;
}

} // namespace skelda
