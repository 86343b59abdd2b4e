// The application entry: one model, one phone-sized resizable window showing ContentView bound to
// it, the dark palette tinted with the field accent; and the built program itself starting up.

#include "app/SkeldaNLOSApp.h"

#include "QtPrinters.h"
#include "app/style/InstrumentPalette.h"
#include "tests/support/InMemorySecureItemStore.h"

#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace skelda {
namespace {

QQuickItem* findItem(QQuickItem* root, const QString& objectName) {
    if (root->objectName() == objectName) {
        return root;
    }
    for (auto* child : root->childItems()) {
        if (auto* found = findItem(child, objectName)) {
            return found;
        }
    }
    return nullptr;
}

TEST(SkeldaNLOSApp, OneWindowOverTheOneModelOnThisMachinesDepthServices) {
    QTemporaryDir exportBase;
    AppModelServices services;
    services.secureItems = std::make_shared<testing::InMemorySecureItemStore>();
    services.exportBaseDirectory = exportBase.path();
    auto app = SkeldaNLOSApp::create(std::move(services));
    ASSERT_TRUE(app) << app.error().toStdString();
    QQuickWindow* window = (*app)->window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    EXPECT_EQ(window->size(), QSize(430, 932));
    EXPECT_EQ(window->minimumWidth(), 320);
    EXPECT_LT(window->minimumSize().width(), window->maximumSize().width());
    EXPECT_EQ(window->title(), "Skelda NLOS");
    EXPECT_EQ(window->color(), InstrumentPalette::background());
    EXPECT_EQ(QQuickStyle::name(), "Basic");
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Highlight), InstrumentPalette::signalCyan());
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), InstrumentPalette::background());

    QQuickItem* view = findItem(window->contentItem(), QStringLiteral("contentView"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->property("model").value<AppModel*>(), &(*app)->model());
    EXPECT_EQ(view->width(), 430);

    // This machine offers no scene depth: a validation run fails at once and says why.
    QQuickItem* start = findItem(window->contentItem(), QStringLiteral("startValidationButton"));
    ASSERT_NE(start, nullptr);
    QMetaObject::invokeMethod(start, "clicked");
    QTest::qWait(20);
    EXPECT_EQ((*app)->model().visibleDepthSession()->state(), VisibleDepthRunState::failed);
    EXPECT_EQ(findItem(window->contentItem(), QStringLiteral("runStateWord"))->property("text").toString(),
              "FAILED");

    // Resizable: a wide window keeps the centred column.
    window->resize(1280, 800);
    QTest::qWait(20);
    QQuickItem* content = findItem(window->contentItem(), QStringLiteral("content"));
    EXPECT_EQ(content->width(), 560);
    EXPECT_EQ(content->x(), 360);
}

// The built program starts, shows its screen without a QML warning and keeps running.
TEST(SkeldaNLOSMonitorProgram, StartsAndRunsWithoutWarnings) {
    QTemporaryDir home;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(SKELDA_MONITOR_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted());
    EXPECT_FALSE(program.waitForFinished(3000)) << program.readAllStandardError().toStdString();
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    program.kill();
    program.waitForFinished();
    for (const QString& line : errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        ADD_FAILURE() << line.toStdString();
    }
}

} // namespace
} // namespace skelda
