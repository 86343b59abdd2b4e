/*
 * Keeps the tracks, the mode and the watermark, and computes a fresh scene from them when asked.
 * The setters for QML convert loose values and pass them to the typed setters, which ignore a
 * value equal to the current one. A new set of tracks or a new mode then goes through changed(),
 * because both show in the accessible label.
 */
#include "app/canvas/TrackCanvas.h"

#include "app/canvas/TrackCanvasScene.h"
#include "app/model/TrackValue.h"

#include <QtQml/qqmlinfo.h>

namespace skelda {

TrackCanvas::TrackCanvas(QQuickItem* parent) : CanvasSceneItem(parent) {
    // Only stored at this point: the base applies the name in componentComplete().
    setAccessibleGraphic(accessibleLabel());
}

void TrackCanvas::setTracks(std::vector<NLOSTrack> tracks) {
    if (tracks == tracks_) {
        return;
    }
    // Stored before the signal, so a handler that reads the property back gets the new value.
    tracks_ = std::move(tracks);
    emit tracksChanged();
    changed();
}

void TrackCanvas::setMode(TrackCanvasMode mode) {
    if (mode == mode_) {
        return;
    }
    mode_ = mode;
    emit modeChanged();
    changed();
}

QVariantList TrackCanvas::trackValues() const {
    return TrackValue::list(tracks_);
}

void TrackCanvas::setTrackValues(const QVariantList& values) {
    qsizetype skipped = 0;
    // Entries that fail to convert are counted and left out; the rest still replace the current
    // tracks.
    auto tracks = TrackValue::tracks(values, &skipped);
    if (skipped > 0) {
        qmlWarning(this)
            << QStringLiteral("%1 tracks entries are not TrackValue and are not drawn").arg(skipped);
    }
    setTracks(std::move(tracks));
}

QString TrackCanvas::modeText() const {
    const std::string_view raw = wireValue(mode_);
    return QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size()));
}

void TrackCanvas::setModeText(const QString& text) {
    const auto mode = trackCanvasModeFromWire(text.toStdString());
    if (!mode) {
        qmlWarning(this) << QStringLiteral("unknown track canvas mode \"%1\"; the mode stays \"%2\"")
                                .arg(text, modeText());
        return;
    }
    setMode(*mode);
}

QString TrackCanvas::accessibleLabel() const {
    return trackCanvasAccessibilityLabel(mode_, tracks_.size());
}

void TrackCanvas::setWatermark(const QString& watermark) {
    if (watermark == watermark_) {
        return;
    }
    watermark_ = watermark;
    // The watermark is not part of the accessible label, so this path skips changed().
    emit watermarkChanged();
    update();
}

double TrackCanvas::textScale() const {
    return TrackCanvasGeometry::textScale(size());
}

QPointF TrackCanvas::watermarkCentre() const {
    return TrackCanvasGeometry::watermarkCentre(size());
}

void TrackCanvas::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    CanvasSceneItem::geometryChange(newGeometry, oldGeometry);
    // A move without a resize emits nothing: the text scale and the watermark's centre are
    // computed from the size alone.
    if (newGeometry.size() != oldGeometry.size()) {
        emit geometryChanged();
    }
}

CanvasScene TrackCanvas::scene() const {
    return trackCanvasScene(tracks_, mode_, size(), watermark_);
}

void TrackCanvas::changed() {
    // The attached name is renewed before the signal, so listeners find both in step.
    setAccessibleGraphic(accessibleLabel());
    emit accessibleLabelChanged();
    update();
}

} // namespace skelda
