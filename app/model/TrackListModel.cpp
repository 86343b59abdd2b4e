/*
 * Keeps a flat list of tracks and tells attached views exactly which rows changed. C++ callers
 * enter through setTracks, QML through setTrackValues, which converts and then takes the same
 * path.
 */
#include "app/model/TrackListModel.h"

#include <algorithm>

namespace skelda {

TrackListModel::TrackListModel(QObject* parent) : QAbstractListModel(parent) {}

int TrackListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows have no children in a flat list.
    return parent.isValid() ? 0 : static_cast<int>(tracks_.size());
}

QVariant TrackListModel::data(const QModelIndex& index, int role) const {
    if (role != TrackRole ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    return QVariant::fromValue(TrackValue(tracks_[static_cast<std::size_t>(index.row())]));
}

QHash<int, QByteArray> TrackListModel::roleNames() const {
    return {{TrackRole, "track"}};
}

void TrackListModel::setTracks(std::vector<NLOSTrack> tracks) {
    // An equal list emits nothing, so bindings on the tracks property are not evaluated again.
    if (tracks == tracks_) {
        return;
    }
    const auto oldCount = static_cast<int>(tracks_.size());
    const auto newCount = static_cast<int>(tracks.size());
    if (newCount < oldCount) {
        // The surplus is cut from the end: going from 5 tracks to 3 removes rows 3 to 4. The
        // vector may change only between the begin and end calls.
        beginRemoveRows(QModelIndex(), newCount, oldCount - 1);
        tracks_.resize(tracks.size());
        endRemoveRows();
    }
    // The rows both lists have change in place, each only when its track did.
    const int kept = std::min(oldCount, newCount);
    for (int row = 0; row < kept; ++row) {
        const auto at = static_cast<std::size_t>(row);
        if (!(tracks_[at] == tracks[at])) {
            tracks_[at] = tracks[at];
            emit dataChanged(index(row), index(row), {TrackRole});
        }
    }
    if (newCount > oldCount) {
        // Going from 3 tracks to 5 inserts rows 3 to 4, after the shared rows were updated.
        beginInsertRows(QModelIndex(), oldCount, newCount - 1);
        tracks_.insert(tracks_.end(), tracks.begin() + oldCount, tracks.end());
        endInsertRows();
    }
    // Emitted last, so listeners find the complete new list.
    emit tracksChanged();
}

QVariantList TrackListModel::trackValues() const {
    return TrackValue::list(tracks_);
}

void TrackListModel::setTrackValues(const QVariantList& values) {
    setTracks(TrackValue::tracks(values));
}

} // namespace skelda
