#pragma once

// The static emblem of the header: three orbits, a cross, a centre dot in the accent and a green
// satellite dot whatever the accent.

#include "app/canvas/CanvasSceneItem.h"

#include <QColor>
#include <QtQml/qqmlregistration.h>

namespace skelda {

CanvasScene orbitalSignatureScene(QSizeF size, const QColor& accent);

class OrbitalSignatureView : public CanvasSceneItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY accentChanged)

public:
    explicit OrbitalSignatureView(QQuickItem* parent = nullptr);

    QColor accent() const { return accent_; }
    void setAccent(const QColor& accent);

    CanvasScene scene() const override { return orbitalSignatureScene(size(), accent_); }

signals:
    void accentChanged();

private:
    QColor accent_;
};

} // namespace skelda
