// GoogleTest main for tests that need a QGuiApplication (fonts, SVG, Qt Quick). The tests set
// QT_QPA_PLATFORM=offscreen in their environment.

#include "app/style/AppFonts.h"
#include "app/style/TextScale.h"

#include <QFont>
#include <QGuiApplication>
#include <cstdio>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery runs the binary without the tests' environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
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
