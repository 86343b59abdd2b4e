#pragma once

// The spatial view of the validated tracks: plan view ("targets") or point-cloud rendering
// ("pointCloud"). QML passes `tracks` as a list of TrackValue (e.g. AppModel.frameTracks) and
// `mode` as a raw value; C++ may set both directly. One accessibility element naming the count.

#include "app/canvas/CanvasSceneItem.h"
#include "app/canvas/TrackCanvasMode.h"
#include "core/wire/EvidenceWireModel.h"

#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace skelda {

class TrackCanvas : public CanvasSceneItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList tracks READ trackValues WRITE setTrackValues NOTIFY tracksChanged)
    Q_PROPERTY(QString mode READ modeText WRITE setModeText NOTIFY modeChanged)
    Q_PROPERTY(QString accessibleLabel READ accessibleLabel NOTIFY accessibleLabelChanged)

public:
    explicit TrackCanvas(QQuickItem* parent = nullptr);

    const std::vector<NLOSTrack>& tracks() const noexcept { return tracks_; }
    void setTracks(std::vector<NLOSTrack> tracks);
    TrackCanvasMode mode() const noexcept { return mode_; }
    void setMode(TrackCanvasMode mode);

    QVariantList trackValues() const;
    void setTrackValues(const QVariantList& values);
    QString modeText() const;
    // Any text but "targets" or "pointCloud" is refused with a warning; the mode stays.
    void setModeText(const QString& text);

    QString accessibleLabel() const;

    CanvasScene scene() const override;

signals:
    void tracksChanged();
    void modeChanged();
    void accessibleLabelChanged();

private:
    void changed();

    std::vector<NLOSTrack> tracks_;
    TrackCanvasMode mode_ = TrackCanvasMode::targets;
};

} // namespace skelda
