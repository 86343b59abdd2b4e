#pragma once

// The displayable tracks as a list model for the track rows: one row per track, in order, with
// the track as its "track" role. A new list changes rows in place and adds or removes only the
// rows beyond the old count, so a new frame (ten a second) neither makes nor destroys the rows'
// items, and a layout holding them never meets an item torn down while it arranges.

#include "app/model/TrackValue.h"

#include <QAbstractListModel>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace skelda {

class TrackListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList tracks READ trackValues WRITE setTrackValues NOTIFY tracksChanged)

public:
    enum Role { TrackRole = Qt::UserRole + 1 };

    explicit TrackListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<NLOSTrack>& tracks() const noexcept { return tracks_; }
    void setTracks(std::vector<NLOSTrack> tracks);
    QVariantList trackValues() const;
    // Entries that are not TrackValue are skipped.
    void setTrackValues(const QVariantList& values);

signals:
    void tracksChanged();

private:
    std::vector<NLOSTrack> tracks_;
};

} // namespace skelda
