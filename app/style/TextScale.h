#pragma once

// The desktop stand-in for the phone's text-size setting: the application font's point size
// (the desktop's UI font, Qt's general system font) relative to a stock desktop's. Stock sizes
// differ by desktop (Qt's own fallback 9 pt, KDE 10 pt, GNOME 11 pt) and all of them read as the
// phone's default size, factor 1; a larger setting scales from 11 pt, a smaller one from 9 pt.
// The platform text styles are multiplied by the factor, heroFontSize by at most
// heroMaximumFactor.

#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace skelda {

class TextScale : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double factor READ factor NOTIFY factorChanged)
    Q_PROPERTY(QString systemFamily READ systemFamily NOTIFY factorChanged)
    Q_PROPERTY(double heroMaximumFactor READ heroMaximumFactor CONSTANT)

public:
    static constexpr double stockMinimumPointSize = 9.0;
    static constexpr double stockMaximumPointSize = 11.0;
    // Keeps a broken font setting from collapsing or exploding every size.
    static constexpr double minimumFactor = 0.5;
    static constexpr double maximumFactor = 3.0;
    // The 42-point hero already fills a phone column's width.
    static constexpr double heroCap = 1.25;

    explicit TextScale(QObject* parent = nullptr);

    // The factor for an application font; a font sized in pixels counts 1 pt per pixel.
    static double factorFor(const QFont& applicationFont);

    double factor() const { return factor_; }
    double heroMaximumFactor() const { return heroCap; }
    // Family of the platform text styles: the application font, which is the desktop's UI font
    // unless the program sets its own (the tests pin a bundled face).
    QString systemFamily() const;

signals:
    void factorChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    double factor_ = 1.0;
};

} // namespace skelda
