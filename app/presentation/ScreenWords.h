/*
 * Exposes fixed platform texts to QML as read-only properties of a singleton. Each getter hands
 * its PlatformWords constant to one private helper, which builds a new QString on the call, so the
 * object holds no state and needs no set-up or call order.
 */
#pragma once

// This platform's words (PlatformWords) for the screen's QML, one constant property each:
//   placeholderText: ScreenWords.tokenStoredPlaceholder

#include "platform/system/PlatformWords.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace skelda {

// The properties are CONSTANT and have no notify signal, so a QML binding is not told of a later
// change. The texts must therefore stay the same for as long as the program runs.
class ScreenWords : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString tokenStoredPlaceholder READ tokenStoredPlaceholder CONSTANT)
    Q_PROPERTY(QString tokenStaysInKeyring READ tokenStaysInKeyring CONSTANT)
    Q_PROPERTY(QString capabilityProbeTitle READ capabilityProbeTitle CONSTANT)
    Q_PROPERTY(QString flightPlanDepthCheck READ flightPlanDepthCheck CONSTANT)
    Q_PROPERTY(QString depthIsContextOnly READ depthIsContextOnly CONSTANT)
    Q_PROPERTY(QString pointCloudExplanation READ pointCloudExplanation CONSTANT)
    Q_PROPERTY(QString depthCameraLine READ depthCameraLine CONSTANT)
    Q_PROPERTY(QString noDepthCameraName READ noDepthCameraName CONSTANT)

public:
    using QObject::QObject;

    static QString tokenStoredPlaceholder() { return word(PlatformWords::tokenStoredPlaceholder); }
    static QString tokenStaysInKeyring() { return word(PlatformWords::tokenStaysInKeyring); }
    static QString capabilityProbeTitle() { return word(PlatformWords::capabilityProbeTitle); }
    static QString flightPlanDepthCheck() { return word(PlatformWords::flightPlanDepthCheck); }
    static QString depthIsContextOnly() { return word(PlatformWords::depthIsContextOnly); }
    static QString pointCloudExplanation() { return word(PlatformWords::pointCloudExplanation); }
    static QString depthCameraLine() { return word(PlatformWords::depthCameraLine); }
    static QString noDepthCameraName() { return word(PlatformWords::noDepthCameraName); }

private:
    // Decodes the text as UTF-8 up to its terminating null, so the constants must be
    // null-terminated UTF-8.
    static QString word(const char* text) { return QString::fromUtf8(text); }
};

} // namespace skelda
