/*
 * Builds the background as two primitives from the size alone: the faint lines as one path, then
 * the brighter rule, which paints over them.
 */
#include "app/canvas/InstrumentGrid.h"

#include "app/style/InstrumentPalette.h"

namespace skelda {

CanvasScene instrumentGridScene(QSizeF size) {
    const double width = size.width();
    const double height = size.height();
    CanvasScene scene{size, 0, 0, {}};
    CanvasLines grid{{}, {InstrumentPalette::withOpacity(InstrumentPalette::signalCyan(), 0.045), 0.5, {}}};
    // Both edges count: a width of 56 gives lines at 0, 28 and 56, a width of 0 still one.
    for (int i = 0; InstrumentGrid::spacing * i <= width; ++i) {
        grid.lines.emplace_back(InstrumentGrid::spacing * i, 0, InstrumentGrid::spacing * i, height);
    }
    for (int i = 0; InstrumentGrid::spacing * i <= height; ++i) {
        grid.lines.emplace_back(0, InstrumentGrid::spacing * i, width, InstrumentGrid::spacing * i);
    }
    scene.primitives.emplace_back(std::move(grid));
    // One point thick around y = 1, so it covers 0.5 to 1.5.
    scene.primitives.emplace_back(
        CanvasLines{{QLineF(0, 1, width, 1)},
                    {InstrumentPalette::withOpacity(InstrumentPalette::signalCyan(), 0.8), 1, {}}});
    return scene;
}

InstrumentGrid::InstrumentGrid(QQuickItem* parent) : CanvasSceneItem(parent) {
    setAccessibleIgnored(true);
}

} // namespace skelda
