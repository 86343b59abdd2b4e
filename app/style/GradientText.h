#pragma once

// One line of text filled with a left-to-right linear gradient across its own width (the hero
// title's "MONITOR"). Painted on the CPU, so it renders in every scene-graph backend.

#include <QColor>
#include <QFont>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace skelda {

class GradientText : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(QColor startColor READ startColor WRITE setStartColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor endColor READ endColor WRITE setEndColor NOTIFY colorsChanged)

public:
    explicit GradientText(QQuickItem* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    QFont font() const { return font_; }
    void setFont(const QFont& font);
    QColor startColor() const { return startColor_; }
    void setStartColor(const QColor& color);
    QColor endColor() const { return endColor_; }
    void setEndColor(const QColor& color);

    void paint(QPainter* painter) override;

signals:
    void textChanged();
    void fontChanged();
    void colorsChanged();

private:
    void updateImplicitSize();

    QString text_;
    QFont font_;
    QColor startColor_;
    QColor endColor_;
};

} // namespace skelda
