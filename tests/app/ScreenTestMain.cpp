// GoogleTest main of the screen tests: the private Secret Service first (it must own the session
// bus address before anything in the process connects to D-Bus), then a QGuiApplication on the
// offscreen platform with the application's style and palette.

#include "app/SkeldaNLOSApp.h"
#include "app/style/AppFonts.h"
#include "app/style/TextScale.h"
#include "tests/support/SecretServiceFixture.h"

#include <QFont>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery lists the tests without the tests' environment and needs no keyring.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (!::testing::GTEST_FLAG(list_tests)) {
        if (auto secrets = skelda::testing::SecretServiceFixture::shared(); !secrets) {
            fprintf(stderr, "Secret Service fixture: %s\n", secrets.error().c_str());
            return 1;
        }
    }
    // The window's remembered geometry goes to a throwaway configuration folder, never the user's.
    QTemporaryDir configHome;
    if (!configHome.isValid()) {
        fprintf(stderr, "no temporary configuration folder\n");
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    skelda::SkeldaNLOSApp::prepareProcess();
    QGuiApplication app(argc, argv);
    skelda::SkeldaNLOSApp::prepareApplication(app);
    // Screenshots do not depend on this machine's desktop font: the platform text styles are set
    // in a bundled face at a stock desktop size.
    if (!skelda::AppFonts::load()) {
        fprintf(stderr, "bundled fonts did not load\n");
        return 1;
    }
    QFont pinned(QString::fromLatin1(skelda::AppFonts::outfitFamily));
    pinned.setPointSizeF(skelda::TextScale::stockMaximumPointSize);
    QGuiApplication::setFont(pinned);
    return RUN_ALL_TESTS();
}
