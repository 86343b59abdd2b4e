/*
 * Paints a single line of text with a horizontal two-colour gradient and sizes the item to fit it.
 * Setters ignore unchanged values; otherwise they store the value, emit the signal and schedule a
 * repaint. Text and font also determine the implicit size, while the colours affect only the
 * painting.
 */
#include "app/style/GradientText.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

namespace skelda {

GradientText::GradientText(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void GradientText::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    // Resized before the signal, so a textChanged handler already reads the new implicit size.
    updateImplicitSize();
    emit textChanged();
    update();
}

void GradientText::setFont(const QFont& font) {
    if (font == font_) {
        return;
    }
    font_ = font;
    updateImplicitSize();
    emit fontChanged();
    update();
}

void GradientText::setStartColor(const QColor& color) {
    if (color == startColor_) {
        return;
    }
    startColor_ = color;
    emit colorsChanged();
    update();
}

void GradientText::setEndColor(const QColor& color) {
    if (color == endColor_) {
        return;
    }
    endColor_ = color;
    emit colorsChanged();
    update();
}

void GradientText::updateImplicitSize() {
    const QFontMetricsF metrics(font_);
    setImplicitSize(metrics.horizontalAdvance(text_), metrics.height());
}

void GradientText::paint(QPainter* painter) {
    const QFontMetricsF metrics(font_);
    const double advance = metrics.horizontalAdvance(text_);
    // Empty text has an advance of 0; the minimum of 1 keeps the gradient's start and end points
    // apart.
    QLinearGradient gradient(QPointF(0, 0), QPointF(std::max(advance, 1.0), 0));
    gradient.setColorAt(0, startColor_);
    gradient.setColorAt(1, endColor_);
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setFont(font_);
    // Text is drawn with the pen, so the gradient has to be the pen's brush.
    painter->setPen(QPen(QBrush(gradient), 0));
    // drawText takes the baseline position; one ascent down puts the top of the line at y = 0.
    painter->drawText(QPointF(0, metrics.ascent()), text_);
}

} // namespace skelda
