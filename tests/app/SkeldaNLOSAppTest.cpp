// The application entry: one model, one phone-sized resizable window showing ContentView bound to
// it, the dark palette tinted with the field accent; and the built program itself starting up.

#include "app/SkeldaNLOSApp.h"

#include "QtPrinters.h"
#include "app/style/InstrumentPalette.h"
#include "platform/depth/DepthServicesFactory.h"
#include "tests/support/InMemorySecureItemStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QProcess>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cmath>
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

    // First start: as large as the screen allows, up to 1280 × 900 (the offscreen screen is 800 wide).
    const QSize available = window->screen()->availableGeometry().size();
    EXPECT_EQ(window->size(), SkeldaNLOSApp::firstStartSize(available));
    EXPECT_EQ(window->width(), 800);
    EXPECT_EQ(window->minimumWidth(), 320);
    EXPECT_LT(window->minimumSize().width(), window->maximumSize().width());
    EXPECT_EQ(window->title(), "Skelda NLOS — disconnected");
    EXPECT_EQ(window->color(), InstrumentPalette::background());
    EXPECT_EQ(QQuickStyle::name(), "Basic");
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Highlight), InstrumentPalette::signalCyan());
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), InstrumentPalette::background());

    QQuickItem* view = findItem(window->contentItem(), QStringLiteral("contentView"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->property("model").value<AppModel*>(), &(*app)->model());
    EXPECT_EQ(view->width(), 800);

    // This machine offers no scene depth: a validation run fails at once and says why.
    QQuickItem* start = findItem(window->contentItem(), QStringLiteral("startValidationButton"));
    ASSERT_NE(start, nullptr);
    QMetaObject::invokeMethod(start, "clicked");
    QTest::qWait(20);
    EXPECT_EQ((*app)->model().visibleDepthSession()->state(), VisibleDepthRunState::failed);
    EXPECT_EQ(findItem(window->contentItem(), QStringLiteral("runStateWord"))->property("text").toString(),
              "FAILED");

    // Resizable: a wide window lays the sections out in two columns over its width.
    window->resize(1280, 800);
    QTest::qWait(20);
    QQuickItem* content = findItem(window->contentItem(), QStringLiteral("content"));
    EXPECT_EQ(content->width(), 1280 - 32);
    EXPECT_TRUE(content->property("wide").toBool());
}

// Two columns where the screen allows, never larger than what it has free: the available geometry
// is in device-independent pixels whatever the scale factor (a 1920 × 1080 screen at twice the
// scale offers 960 × 540 less its panels).
TEST(SkeldaNLOSApp, FirstStartOpensTwoColumnWithinTheScreen) {
    const struct {
        QSize available;
        QSize window;
    } cases[] = {
        {{1920, 1040}, {1280, 900}}, {{2560, 1400}, {1280, 900}}, {{1366, 728}, {1280, 688}},
        {{960, 508}, {960, 468}},    {{1280, 940}, {1280, 900}},  {{800, 560}, {800, 520}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SkeldaNLOSApp::firstStartSize(c.available), c.window) << c.available.width();
    }
}

// The window icon is the bundled symbol, drawn at every size a desktop asks for.
TEST(SkeldaNLOSApp, WindowIconIsTheBundledSymbolAtEverySize) {
    const QIcon icon = QGuiApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_GE(icon.availableSizes().size(), 6);
    const QImage large = icon.pixmap(QSize(256, 256)).toImage();
    ASSERT_EQ(large.size(), QSize(256, 256));
    int cyan = 0;
    for (int y = 0; y < large.height(); y += 2) {
        for (int x = 0; x < large.width(); x += 2) {
            cyan += large.pixelColor(x, y).rgb() == InstrumentPalette::signalCyan().rgb() ? 1 : 0;
        }
    }
    EXPECT_GT(cyan, 200);
    EXPECT_EQ(large.pixelColor(128, 4).rgb(), InstrumentPalette::background().rgb());
}

// The installed icon is the window icon's look as an SVG a desktop can render.
TEST(SkeldaNLOSApp, InstalledIconRendersTheSymbolOnItsPlate) {
    QSvgRenderer renderer(QStringLiteral(SKELDA_BINARY_DIR "/app/skelda-nlos-monitor.svg"));
    ASSERT_TRUE(renderer.isValid());
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    EXPECT_EQ(image.pixelColor(64, 4).rgb(), InstrumentPalette::background().rgb());
    int cyan = 0;
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            cyan += image.pixelColor(x, y).rgb() == InstrumentPalette::signalCyan().rgb() ? 1 : 0;
        }
    }
    EXPECT_GT(cyan, 300);
}

// Size and position survive a restart, kept in the program's own file under XDG_CONFIG_HOME
// (a temporary folder for these tests).
TEST(SkeldaNLOSApp, RemembersTheWindowGeometryBetweenRuns) {
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    ASSERT_FALSE(configHome.isEmpty());
    ASSERT_FALSE(configHome.startsWith(QDir::homePath() + QStringLiteral("/.config")));
    QTemporaryDir exportBase;
    const auto launch = [&] {
        AppModelServices services;
        services.secureItems = std::make_shared<testing::InMemorySecureItemStore>();
        services.exportBaseDirectory = exportBase.path();
        auto app = SkeldaNLOSApp::create(std::move(services));
        EXPECT_TRUE(app) << app.error().toStdString();
        return std::move(*app);
    };
    {
        auto app = launch();
        app->window()->setGeometry(QRect(40, 30, 700, 600));
        QTest::qWait(20);
    }
    EXPECT_TRUE(QFile::exists(configHome + QStringLiteral("/skelda-nlos-monitor.conf")));
    {
        auto app = launch();
        EXPECT_EQ(app->window()->size(), QSize(700, 600));
        EXPECT_EQ(app->window()->position(), QPoint(40, 30));
        // A size below the minimum is not restored as such.
        app->window()->resize(100, 100);
        QTest::qWait(20);
    }
    {
        auto app = launch();
        EXPECT_GE(app->window()->width(), 320);
    }
    QFile::remove(configHome + QStringLiteral("/skelda-nlos-monitor.conf"));
}

// The last endpoint is offered at the next start beside the geometry; never the token, and
// never an address the validator refuses (one with a user name and password in it).
TEST(SkeldaNLOSApp, OffersTheLastEndpointAtTheNextStartButNeverTheToken) {
    const QString file =
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/skelda-nlos-monitor.conf");
    QFile::remove(file);
    QTemporaryDir exportBase;
    const auto launch = [&] {
        AppModelServices services;
        services.secureItems = std::make_shared<testing::InMemorySecureItemStore>();
        services.exportBaseDirectory = exportBase.path();
        auto app = SkeldaNLOSApp::create(std::move(services));
        EXPECT_TRUE(app) << app.error().toStdString();
        return std::move(*app);
    };
    const QString endpoint = QStringLiteral("wss://pipeline.example.org:8443/api/v1/nlos/ws");
    const QString token = QStringLiteral("pairing-token-0123456789abcdef-0123456789");
    {
        auto app = launch();
        EXPECT_EQ(app->model().endpointText(), QString());
        app->model().setEndpointText(QStringLiteral("  ") + endpoint + QStringLiteral(" "));
        app->model().setPairingToken(token);
    }
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray contents = saved.readAll();
    EXPECT_FALSE(contents.contains(token.toLatin1()));
    {
        auto app = launch();
        EXPECT_EQ(app->model().endpointText(), endpoint);
        EXPECT_EQ(app->model().pairingToken(), QString());
        app->model().setEndpointText(QStringLiteral("wss://user:secret@pipeline.example.org/api/v1/nlos/ws"));
    }
    {
        auto app = launch();
        EXPECT_EQ(app->model().endpointText(), endpoint) << "a refused address is not remembered";
    }
    for (const char* refused : {"wss://user:secret@pipeline.example.org/api/v1/nlos/ws",
                                "ws://pipeline.example.org/api/v1/nlos/ws", "pipeline.example.org", ""}) {
        EXPECT_FALSE(SkeldaNLOSApp::rememberableEndpoint(QString::fromLatin1(refused))) << refused;
    }
    QFile::remove(file);
}

TEST(SkeldaNLOSApp, DepthDeviceOption) {
    struct Row {
        QStringList arguments;
        std::optional<std::string> device;
    };
    const QString program = QStringLiteral("skelda-nlos-monitor");
    for (const Row& row : {
             Row{{program}, std::string()},
             Row{{program, "--depth-device", "Dummy"}, std::string("Dummy")},
             Row{{program, "--depth-device=/rig/run 1.oni"}, std::string("/rig/run 1.oni")},
             Row{{program, "--depth-device"}, std::nullopt},
             Row{{program, "--depth-device="}, std::nullopt},
             Row{{program, "--depth-device", "Dummy", "--depth-device", "Dummy"}, std::nullopt},
             Row{{program, "--verbose"}, std::nullopt},
         }) {
        QString problem;
        EXPECT_EQ(SkeldaNLOSApp::depthDeviceOption(row.arguments, problem), row.device)
            << row.arguments.join(' ').toStdString();
        EXPECT_EQ(problem.isEmpty(), row.device.has_value());
    }
}

// The panel names the device a run uses, so the test device is never taken for a camera.
TEST(SkeldaNLOSApp, ThePanelNamesTheDepthDeviceItRunsOn) {
    QTemporaryDir exportBase;
    const auto chosen = makeDepthServices(*DepthDeviceChoice::parse("Dummy"));
    if (!chosen) {
        GTEST_SKIP() << chosen.error();
    }
    const DepthServices& depth = *chosen;
    AppModelServices services;
    services.secureItems = std::make_shared<testing::InMemorySecureItemStore>();
    services.exportBaseDirectory = exportBase.path();
    services.visibleDepth.capabilities = depth.capabilities;
    services.visibleDepth.access = depth.access;
    services.visibleDepth.frames = depth.frames;
    auto app = SkeldaNLOSApp::create(std::move(services));
    ASSERT_TRUE(app) << app.error().toStdString();
    QQuickItem* root = (*app)->window()->contentItem();
    EXPECT_EQ(findItem(root, QStringLiteral("depthDevice"))->property("text").toString(),
              "Depth camera: Dummy (OpenNI2 test device)");
    QMetaObject::invokeMethod(findItem(root, QStringLiteral("startValidationButton")), "clicked");
    EXPECT_EQ(findItem(root, QStringLiteral("runStateWord"))->property("text").toString(), "CALIBRATION 15S");
    VisibleDepthValidationSession& session = *(*app)->model().visibleDepthSession();
    QElapsedTimer waited;
    waited.start();
    // The first frame of a phase reads 60 fps (an assumed 1/60 s before it); later ones the stream's 30.
    while (std::abs(session.metrics().fps - 30) > 1 && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    EXPECT_NEAR(session.metrics().fps, 30, 1) << "frames from the Dummy stream";
    EXPECT_GT(session.metrics().depthCoverage, 0.0);
    session.cancel();
}

// The built program starts, shows its screen without a QML warning and keeps running.
TEST(SkeldaNLOSMonitorProgram, StartsAndRunsWithoutWarnings) {
    QTemporaryDir home;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(SKELDA_MONITOR_PROGRAM),
                  {QStringLiteral("--depth-device"), QStringLiteral("Dummy")});
    ASSERT_TRUE(program.waitForStarted());
    EXPECT_FALSE(program.waitForFinished(3000)) << program.readAllStandardError().toStdString();
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    program.kill();
    program.waitForFinished();
    for (const QString& line : errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        ADD_FAILURE() << line.toStdString();
    }

    QProcess misused;
    misused.setProcessEnvironment(environment);
    misused.start(QStringLiteral(SKELDA_MONITOR_PROGRAM), {QStringLiteral("--depth")});
    ASSERT_TRUE(misused.waitForFinished(10'000));
    EXPECT_EQ(misused.exitCode(), 2);
    EXPECT_TRUE(misused.readAllStandardError().contains("usage: skelda-nlos-monitor [--depth-device"));
}

} // namespace
} // namespace skelda
