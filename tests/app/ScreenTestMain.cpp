// GoogleTest main of the screen tests: the private Secret Service first (it must own the session
// bus address before anything in the process connects to D-Bus), then a QGuiApplication on the
// offscreen platform with the application's style and palette.

#include "app/SkeldaNLOSApp.h"
#include "tests/support/SecretServiceFixture.h"

#include <QGuiApplication>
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
    skelda::SkeldaNLOSApp::prepareProcess();
    QGuiApplication app(argc, argv);
    skelda::SkeldaNLOSApp::prepareApplication(app);
    return RUN_ALL_TESTS();
}
