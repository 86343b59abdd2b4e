/*
 * Builds the emblem from a size and an accent colour, and repaints it when the accent changes. The
 * satellite keeps its own green, so a new accent recolours everything but that dot.
 */
#include "app/canvas/OrbitalSignatureView.h"

#include "app/style/InstrumentPalette.h"

#include <algorithm>

namespace skelda {

CanvasScene orbitalSignatureScene(QSizeF size, const QColor& accent) {
    const double width = size.width();
    const double height = size.height();
    const QPointF c(width / 2, height / 2);
    // Taken from the shorter side so that the circles fit an oblong item: at 100 by 60 the
    // diameters are 18.6, 33 and 49.2.
    const double m = std::min(width, height);
    const auto faded = [&](double opacity) { return InstrumentPalette::withOpacity(accent, opacity); };

    CanvasScene scene{size, 0, 0, {}};
    scene.primitives.emplace_back(CanvasCircle{c, 0.31 * m, {faded(0.36), 1, {}}});
    scene.primitives.emplace_back(CanvasCircle{c, 0.55 * m, {faded(0.36), 1, {}}});
    scene.primitives.emplace_back(CanvasCircle{c, 0.82 * m, {faded(0.2), 1, {}}});
    scene.primitives.emplace_back(CanvasLines{
        {QLineF(c.x(), 5, c.x(), height - 5), QLineF(5, c.y(), width - 5, c.y())}, {faded(0.2), 0.5, {}}});
    // Both dots have fixed sizes, and the satellite a fixed offset from the centre, so neither
    // scales with the item.
    scene.primitives.emplace_back(CanvasDot{c, 6, accent});
    // The satellite's bounding box starts at (c.x + 21, c.y - 20).
    scene.primitives.emplace_back(
        CanvasDot{QPointF(c.x() + 21 + 2.5, c.y() - 20 + 2.5), 5, InstrumentPalette::verifiedGreen()});
    return scene;
}

OrbitalSignatureView::OrbitalSignatureView(QQuickItem* parent)
    : CanvasSceneItem(parent), accent_(InstrumentPalette::signalCyan()) {}

void OrbitalSignatureView::setAccent(const QColor& accent) {
    if (accent == accent_) {
        return;
    }
    accent_ = accent;
    emit accentChanged();
    update();
}

} // namespace skelda
