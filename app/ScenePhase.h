#pragma once

// The desktop's scene phase: whether the monitor window is in the user's view. It is in the
// foreground while the window is shown and neither minimised nor hidden, the application is not
// hidden or suspended by the platform, and the session is not locked or under its screen saver.
// Another window taking the keyboard focus changes nothing: a visible, unfocused monitor is still
// in view beside the terminal or browser the user works in.
//
// The lock is heard over D-Bus where a desktop offers it: the screen saver's ActiveChanged on the
// session bus (org.freedesktop.ScreenSaver, org.gnome.ScreenSaver) and logind's Lock of the user's
// display session on the system bus. Without those buses only the window counts.

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace skelda {

class ScenePhase : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool foreground READ foreground NOTIFY foregroundChanged)
    Q_PROPERTY(bool sessionLocked READ sessionLocked NOTIFY sessionLockedChanged)
    Q_PROPERTY(skelda::ScenePhase::Absence absence READ absence NOTIFY absenceChanged)

public:
    // Why the window is out of the user's view; none in the foreground. A locked session counts
    // first, then a minimised window; anything else (hidden, closed, the application hidden or
    // suspended) is hidden.
    enum class Absence { none, minimised, hidden, sessionLocked };
    Q_ENUM(Absence)

    // Over this process's session and system buses.
    explicit ScenePhase(QObject* parent = nullptr);
    ScenePhase(QDBusConnection sessionBus, QDBusConnection systemBus, QObject* parent = nullptr);

    QWindow* window() const { return window_; }
    void setWindow(QWindow* window);
    bool foreground() const noexcept { return foreground_; }
    bool sessionLocked() const noexcept { return screenSaverActive_ || sessionLockRequested_; }
    Absence absence() const noexcept { return absence_; }

signals:
    void windowChanged();
    void foregroundChanged();
    // Set before foregroundChanged when both change.
    void absenceChanged();
    void sessionLockedChanged();

private slots:
    void screenSaverActiveChanged(bool active);
    void logindLock();
    void logindUnlock();

private:
    void listenToScreenSavers(QDBusConnection bus);
    void listenToLogind(QDBusConnection bus);
    void setLockState(bool screenSaverActive, bool lockRequested);
    void update();

    QPointer<QWindow> window_;
    QMetaObject::Connection visibility_;
    QMetaObject::Connection visible_;
    bool screenSaverActive_ = false;
    bool sessionLockRequested_ = false;
    bool foreground_ = false;
    Absence absence_ = Absence::hidden;
};

} // namespace skelda
