// The desktop's scene phase over real D-Bus: a window in view is in the foreground until it is
// minimised or hidden, the screen saver starts, or logind locks the user's display session (a
// fake logind on the private bus); another session's lock and another window's focus change
// nothing.

#include "app/ScenePhase.h"

#include "tests/support/SecretServiceFixture.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// logind's User.Display: the display session's id and object path.
struct DisplaySession {
    QString id;
    QDBusObjectPath path;
};

QDBusArgument& operator<<(QDBusArgument& argument, const DisplaySession& session) {
    argument.beginStructure();
    argument << session.id << session.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DisplaySession& session) {
    argument.beginStructure();
    argument >> session.id >> session.path;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(DisplaySession)

namespace skelda {
namespace {

constexpr const char* sessionPath = "/org/freedesktop/login1/session/c2";

// Answers Properties.Get of the user's Display, as logind does for /org/freedesktop/login1/user/self.
class FakeLogindUser final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("Get")) {
            return false;
        }
        const DisplaySession display{QStringLiteral("c2"), QDBusObjectPath(QString::fromLatin1(sessionPath))};
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(display)))));
        return true;
    }
};

class ScenePhaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto secrets = testing::SecretServiceFixture::shared();
        ASSERT_TRUE(secrets) << secrets.error();
        address = QString::fromStdString((*secrets)->busAddress());
        qDBusRegisterMetaType<DisplaySession>();
        logind = QDBusConnection::connectToBus(address, QStringLiteral("fake-logind"));
        ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
        ASSERT_TRUE(logind.registerVirtualObject(QStringLiteral("/org/freedesktop/login1/user/self"), &user));
        window.resize(200, 200);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override {
        logind.unregisterObject(QStringLiteral("/org/freedesktop/login1/user/self"));
        logind.unregisterService(QStringLiteral("org.freedesktop.login1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
    }

    void sessionSignal(const char* path, const char* member) {
        ASSERT_TRUE(logind.send(QDBusMessage::createSignal(QString::fromLatin1(path),
                                                           QStringLiteral("org.freedesktop.login1.Session"),
                                                           QString::fromLatin1(member))));
    }
    void screenSaver(bool active) {
        QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/ScreenSaver"),
                                                          QStringLiteral("org.freedesktop.ScreenSaver"),
                                                          QStringLiteral("ActiveChanged"));
        changed << active;
        ASSERT_TRUE(logind.send(changed));
    }

    QString address;
    FakeLogindUser user;
    QDBusConnection logind{QString()};
    QWindow window;
};

TEST_F(ScenePhaseTest, LogindLocksOfTheDisplaySessionAndTheScreenSaverLeaveTheForeground) {
    // The fake bus plays the system bus as well.
    const QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("phase-bus"));
    ScenePhase phase(bus, bus);
    phase.setWindow(&window);
    EXPECT_TRUE(phase.foreground());

    // Locked until the display session is resolved and its Lock heard.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        sessionSignal(sessionPath, "Lock");
        QTest::qWait(20);
        return !phase.foreground();
    }));
    EXPECT_TRUE(phase.sessionLocked());
    sessionSignal(sessionPath, "Unlock");
    EXPECT_TRUE(QTest::qWaitFor([&] { return phase.foreground(); }));

    sessionSignal("/org/freedesktop/login1/session/c7", "Lock");
    QTest::qWait(100);
    EXPECT_TRUE(phase.foreground()) << "another session's lock";

    screenSaver(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !phase.foreground(); }));
    screenSaver(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return phase.foreground(); }));

    // The window itself: focus elsewhere keeps it, minimising and hiding leave.
    QWindow other;
    other.resize(100, 100);
    other.show();
    other.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_TRUE(phase.foreground());
    window.showMinimized();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !phase.foreground(); }));
    window.showNormal();
    EXPECT_TRUE(QTest::qWaitFor([&] { return phase.foreground(); }));
    window.hide();
    EXPECT_FALSE(phase.foreground());
    QDBusConnection::disconnectFromBus(QStringLiteral("phase-bus"));
}

// Without a system bus or a screen saver only the window counts.
TEST_F(ScenePhaseTest, WithoutBusesOnlyTheWindowCounts) {
    const QDBusConnection none{QString()};
    ScenePhase phase(none, none);
    EXPECT_FALSE(phase.foreground());
    phase.setWindow(&window);
    EXPECT_TRUE(phase.foreground());
    window.hide();
    EXPECT_FALSE(phase.foreground());
}

} // namespace
} // namespace skelda
