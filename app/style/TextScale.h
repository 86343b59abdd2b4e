#pragma once

// The desktop stand-in for the phone's text-size setting: the application font's point size
// relative to Qt's default application font on Linux (9 pt, what applies when no desktop setting
// is present). The platform text styles and heroFontSize are multiplied by this factor.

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
    Q_PROPERTY(QString monospaceFamily READ monospaceFamily NOTIFY factorChanged)

public:
    static constexpr double referencePointSize = 9.0;
    // Keeps a broken font setting from collapsing or exploding every size.
    static constexpr double minimumFactor = 0.5;
    static constexpr double maximumFactor = 4.0;

    explicit TextScale(QObject* parent = nullptr);

    // The factor for an application font; a font sized in pixels counts 1 pt per pixel.
    static double factorFor(const QFont& applicationFont);

    double factor() const { return factor_; }
    // Families of the platform text styles: the application font and the system fixed font.
    QString systemFamily() const;
    QString monospaceFamily() const;

signals:
    void factorChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    double factor_ = 1.0;
};

} // namespace skelda
