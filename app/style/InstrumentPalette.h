#pragma once

// The instrument palette: sRGB colours at opacity 1, created once and shared by C++ (evidence
// presentation, canvases) and QML (the InstrumentPalette singleton; views read them through Style).

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace skelda {

class InstrumentPalette : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor panel READ panel CONSTANT)
    Q_PROPERTY(QColor panelRaised READ panelRaised CONSTANT)
    Q_PROPERTY(QColor well READ well CONSTANT)
    Q_PROPERTY(QColor signalCyan READ signalCyan CONSTANT)
    Q_PROPERTY(QColor verifiedGreen READ verifiedGreen CONSTANT)
    Q_PROPERTY(QColor syntheticOrange READ syntheticOrange CONSTANT)
    Q_PROPERTY(QColor cautionAmber READ cautionAmber CONSTANT)
    Q_PROPERTY(QColor blockedRed READ blockedRed CONSTANT)
    Q_PROPERTY(QColor replayBlue READ replayBlue CONSTANT)
    Q_PROPERTY(QColor mutedGrey READ mutedGrey CONSTANT)
    Q_PROPERTY(QColor detailGrey READ detailGrey CONSTANT)
    Q_PROPERTY(QColor hairline READ hairline CONSTANT)
    Q_PROPERTY(QColor white READ white CONSTANT)
    Q_PROPERTY(QColor black READ black CONSTANT)
    Q_PROPERTY(QColor systemCyan READ systemCyan CONSTANT)

public:
    using QObject::QObject;

    static QColor background() { return rgb(0.043, 0.055, 0.075); }
    static QColor panel() { return rgb(0.078, 0.094, 0.122); }
    static QColor panelRaised() { return rgb(0.094, 0.114, 0.145); }
    static QColor well() { return rgb(0.113, 0.129, 0.169); }
    static QColor signalCyan() { return rgb(0.098, 0.831, 0.902); }
    static QColor verifiedGreen() { return rgb(0.149, 0.851, 0.408); }
    static QColor syntheticOrange() { return rgb(1.0, 0.612, 0.231); }
    static QColor cautionAmber() { return rgb(1.0, 0.827, 0.318); }
    static QColor blockedRed() { return rgb(1.0, 0.353, 0.384); }
    static QColor replayBlue() { return rgb(0.49, 0.584, 1.0); }
    static QColor mutedGrey() { return rgb(0.482, 0.537, 0.616); }
    // Same value as mutedGrey, kept apart: captions and body text may diverge later.
    static QColor detailGrey() { return rgb(0.482, 0.537, 0.616); }
    static QColor hairline() { return rgb(0.153, 0.173, 0.208); }
    static QColor white() { return rgb(1.0, 1.0, 1.0); }
    static QColor black() { return rgb(0.0, 0.0, 0.0); }
    // The platform's standard cyan in dark appearance (#64D2FF); the track canvas frame uses it.
    static QColor systemCyan() { return QColor(100, 210, 255); }

    // A colour at opacity a: its alpha multiplied by a.
    static QColor withOpacity(QColor color, double opacity) {
        color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
        return color;
    }

private:
    static QColor rgb(double red, double green, double blue) {
        return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue));
    }
};

} // namespace skelda
