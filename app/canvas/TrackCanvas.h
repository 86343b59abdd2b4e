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
    // The frame's watermark, drawn under every text of the drawing; empty for none.
    Q_PROPERTY(QString watermark READ watermark WRITE setWatermark NOTIFY watermarkChanged)
    // How much the drawing's texts and the watermark grow with its size, and where the
    // watermark's centre lies: the panel places what lies over the drawing by them.
    Q_PROPERTY(double textScale READ textScale NOTIFY geometryChanged)
    Q_PROPERTY(QPointF watermarkCentre READ watermarkCentre NOTIFY geometryChanged)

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
    const QString& watermark() const noexcept { return watermark_; }
    void setWatermark(const QString& watermark);
    double textScale() const;
    QPointF watermarkCentre() const;

    CanvasScene scene() const override;

signals:
    void tracksChanged();
    void modeChanged();
    void accessibleLabelChanged();
    void watermarkChanged();
    void geometryChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void changed();

    std::vector<NLOSTrack> tracks_;
    TrackCanvasMode mode_ = TrackCanvasMode::targets;
    QString watermark_;
};

} // namespace skelda
