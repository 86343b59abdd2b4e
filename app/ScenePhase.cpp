/*
 * Works out whether the user can currently see the window and, if not, for what reason.
 * Application state, window visibility and session lock are the three inputs, and a change in any
 * of them ends in update(), which recomputes the result and signals only real differences. Lock
 * news arrives over D-Bus from screen savers on the session bus and from logind on the system bus;
 * setLockState stores both as separate flags.
 */
#include "app/ScenePhase.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>

namespace skelda {
namespace {

constexpr const char* logindService = "org.freedesktop.login1";

} // namespace

ScenePhase::ScenePhase(QObject* parent)
    : ScenePhase(QDBusConnection::sessionBus(), QDBusConnection::systemBus(), parent) {}

ScenePhase::ScenePhase(QDBusConnection sessionBus, QDBusConnection systemBus, QObject* parent)
    : QObject(parent) {
    // The application object must exist before this constructor runs. The state is first computed
    // by setWindow or by the first signal to arrive.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &ScenePhase::update);
    listenToScreenSavers(sessionBus);
    listenToLogind(systemBus);
}

void ScenePhase::setWindow(QWindow* window) {
    if (window_ == window) {
        return;
    }
    // Without this the previous window would go on triggering updates. A null window is allowed
    // and leaves nothing connected.
    disconnect(visibility_);
    disconnect(visible_);
    window_ = window;
    if (window != nullptr) {
        visibility_ = connect(window, &QWindow::visibilityChanged, this, &ScenePhase::update);
        visible_ = connect(window, &QWindow::visibleChanged, this, &ScenePhase::update);
    }
    emit windowChanged();
    update();
}

void ScenePhase::listenToScreenSavers(QDBusConnection bus) {
    // Without a connection this source of lock news is left out and the rest keeps working.
    if (!bus.isConnected()) {
        return;
    }
    // From any sender and path: KDE serves /ScreenSaver and /org/freedesktop/ScreenSaver, GNOME
    // its own interface.
    for (const char* interface : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"}) {
        bus.connect(QString(), QString(), QString::fromLatin1(interface), QStringLiteral("ActiveChanged"),
                    this, SLOT(screenSaverActiveChanged(bool)));
    }
}

void ScenePhase::listenToLogind(QDBusConnection bus) {
    if (!bus.isConnected()) {
        return;
    }
    // The user's graphical session, whichever scope this process was started in.
    QDBusMessage query = QDBusMessage::createMethodCall(
        QString::fromLatin1(logindService), QStringLiteral("/org/freedesktop/login1/user/self"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    query << QStringLiteral("org.freedesktop.login1.User") << QStringLiteral("Display");
    // The call is asynchronous, so construction does not wait for logind. The watcher is a child
    // of this object, and no reply is handled after the object is gone.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(query), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, bus](QDBusPendingCallWatcher* call) mutable {
                call->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *call;
                if (reply.isError()) {
                    return;
                }
                QString sessionId;
                QDBusObjectPath sessionPath;
                // The property is a structure of session id and object path, and must be read in
                // that order.
                const auto display = reply.value().variant().value<QDBusArgument>();
                display.beginStructure();
                display >> sessionId >> sessionPath;
                display.endStructure();
                if (sessionId.isEmpty() || sessionPath.path().isEmpty()) {
                    return;
                }
                const QString interface = QStringLiteral("org.freedesktop.login1.Session");
                // Subscribing on this one path keeps the locking of other sessions out.
                bus.connect(QString::fromLatin1(logindService), sessionPath.path(), interface,
                            QStringLiteral("Lock"), this, SLOT(logindLock()));
                bus.connect(QString::fromLatin1(logindService), sessionPath.path(), interface,
                            QStringLiteral("Unlock"), this, SLOT(logindUnlock()));
            });
}

// After a lock request, true keeps the request and false drops it, so the flags go from (true,
// true) to (false, false) even if logind sends no Unlock.
void ScenePhase::screenSaverActiveChanged(bool active) {
    // The screen saver ending unlocks the session as well.
    setLockState(active, active && sessionLockRequested_);
}

void ScenePhase::logindLock() {
    setLockState(screenSaverActive_, true);
}

// Only the request is cleared; the screen saver flag stays as last reported.
void ScenePhase::logindUnlock() {
    setLockState(screenSaverActive_, false);
}

void ScenePhase::setLockState(bool screenSaverActive, bool lockRequested) {
    // Comparing before and after means that a second source reporting the same lock emits nothing.
    const bool wasLocked = sessionLocked();
    screenSaverActive_ = screenSaverActive;
    sessionLockRequested_ = lockRequested;
    if (sessionLocked() != wasLocked) {
        emit sessionLockedChanged();
    }
    update();
}

void ScenePhase::update() {
    const auto applicationState = QGuiApplication::applicationState();
    // An inactive application still counts as shown, so losing the focus to another window does
    // not end the foreground.
    const bool applicationShown =
        applicationState != Qt::ApplicationHidden && applicationState != Qt::ApplicationSuspended;
    const bool windowShown = window_ != nullptr && window_->isVisible() &&
                             window_->visibility() != QWindow::Minimized &&
                             window_->visibility() != QWindow::Hidden;
    const bool foreground = applicationShown && windowShown && !sessionLocked();
    // The order of the checks ranks the reasons: a minimised window in a locked session reports
    // sessionLocked. Hidden remains for everything else, including having no window.
    Absence absence = Absence::hidden;
    if (foreground) {
        absence = Absence::none;
    } else if (sessionLocked()) {
        absence = Absence::sessionLocked;
    } else if (window_ != nullptr && window_->visibility() == QWindow::Minimized) {
        absence = Absence::minimised;
    }
    // The reason is updated first, so a listener to foregroundChanged already reads the matching
    // absence.
    if (absence != absence_) {
        absence_ = absence;
        emit absenceChanged();
    }
    if (foreground != foreground_) {
        foreground_ = foreground;
        emit foregroundChanged();
    }
}

} // namespace skelda
