#pragma once

// The background layer of the whole screen: thin cyan lines every 28 points and a bright rule
// along the top. Ignores touches and is hidden from accessibility.

#include "app/canvas/CanvasSceneItem.h"

#include <QtQml/qqmlregistration.h>

namespace skelda {

CanvasScene instrumentGridScene(QSizeF size);

class InstrumentGrid : public CanvasSceneItem {
    Q_OBJECT
    QML_ELEMENT

public:
    static constexpr double spacing = 28;

    explicit InstrumentGrid(QQuickItem* parent = nullptr);
    CanvasScene scene() const override { return instrumentGridScene(size()); }
};

} // namespace skelda
