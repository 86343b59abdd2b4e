/*
 * Derives a text scale factor from the application font at construction and again on each
 * application font change, and emits factorChanged only when the factor differs.
 */
#include "app/style/TextScale.h"

#include <QEvent>
#include <QGuiApplication>
#include <algorithm>

namespace skelda {

TextScale::TextScale(QObject* parent) : QObject(parent) {
    refresh();
    // QGuiApplication announces a changed application font with this event on itself.
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->installEventFilter(this);
    }
}

double TextScale::factorFor(const QFont& applicationFont) {
    // QFont returns -1 for the unit it was not sized in, so a pixel-sized font falls through to
    // pixelSize().
    double size = applicationFont.pointSizeF();
    if (size <= 0) {
        size = applicationFont.pixelSize();
    }
    if (size <= 0) {
        return 1.0;
    }
    // Sizes from 9 to 11 keep 1.0; 22 gives 22 / 11 = 2.0, and 44 gives 4.0, which is cut to 3.0.
    double factor = 1.0;
    if (size > stockMaximumPointSize) {
        factor = size / stockMaximumPointSize;
    } else if (size < stockMinimumPointSize) {
        factor = size / stockMinimumPointSize;
    }
    return std::clamp(factor, minimumFactor, maximumFactor);
}

QString TextScale::systemFamily() const {
    return QGuiApplication::font().family();
}

bool TextScale::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application object also sees events bound for other objects, hence the check
    // on watched.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationFontChange) {
        refresh();
    }
    return QObject::eventFilter(watched, event);
}

void TextScale::refresh() {
    const double next = factorFor(QGuiApplication::font());
    if (next != factor_) {
        factor_ = next;
        emit factorChanged();
    }
}

} // namespace skelda
