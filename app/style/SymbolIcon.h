#pragma once

// A symbol of the screen's vocabulary drawn from its embedded SVG and tinted with one colour.
// `size` is the text size the symbol stands beside; the icon box is 1.2 × size, so the glyph,
// which fills about 5/6 of a Material Symbols box, matches a symbol set at that text size.

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace skelda {

class SymbolIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY nameChanged)

public:
    static constexpr double boxPerTextSize = 1.2;

    explicit SymbolIcon(QQuickItem* parent = nullptr);

    QString name() const { return name_; }
    void setName(const QString& name);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    double size() const { return size_; }
    void setSize(double size);
    // The name is in the symbol table and its SVG loaded.
    bool valid() const { return valid_; }

    void paint(QPainter* painter) override;

    // The tinted symbol rendered into an image of this many device pixels (null if unknown).
    static QImage render(const QString& name, const QColor& color, QSize pixels);

signals:
    void nameChanged();
    void colorChanged();
    void sizeChanged();

private:
    QString name_;
    QColor color_;
    double size_ = 17;
    bool valid_ = false;
};

} // namespace skelda
