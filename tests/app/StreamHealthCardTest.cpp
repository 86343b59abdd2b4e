// The stream-health card on the rendered screen: after the transport, its lines follow what the
// stream did (frames accepted, each rejection kind with its count, the last reason in full), and a
// screen reader meets each line as one element with every text inside it hidden.

#include "QtPrinters.h"
#include "ScreenHarness.h"

#include <QAccessible>
#include <QQmlContext>
#include <QQmlProperty>
#include <gtest/gtest.h>

namespace skelda {
namespace {

using testing::ScreenHarness;

QString accessibleName(QQuickItem* item) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
    return accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
}

bool accessibilityIgnored(QQuickItem* item) {
    return QQmlProperty(item, QStringLiteral("Accessible.ignored"), qmlContext(item)).read().toBool();
}

// The card's lines as a screen reader names them, in order.
QStringList cardLines(ScreenHarness& screen) {
    QStringList names;
    for (QQuickItem* line : screen.all(QStringLiteral("health-"))) {
        if (line->isVisible()) {
            names << accessibleName(line);
        }
    }
    return names;
}

TEST(StreamHealthCard, CountsWhatTheStreamDidAndReadsAsOneGroupPerLine) {
    ScreenHarness screen;
    EXPECT_EQ(cardLines(screen),
              (QStringList{"Frames accepted, 0", "Frames rejected, 0", "Last rejection, none",
                           "Frames per second, 0.0", "Capture → shown, no frame yet",
                           "Session time left, no session"}));
    const auto* transport = screen.find("section05");
    const auto* card = screen.find("section05Health");
    EXPECT_EQ(card->property("index").toString(), "05 / STREAM HEALTH");
    EXPECT_GT(card->mapToScene(QPointF(0, 0)).y(), transport->mapToScene(QPointF(0, transport->height())).y())
        << "the card follows the transport";

    screen.connectToServer();
    screen.send(screen.envelope(NLOSSource::synthetic, 1, 2));
    screen.send(screen.envelope(NLOSSource::synthetic, 2, 2));
    screen.send(screen.envelope(NLOSSource::synthetic, 2, 2)); // the same sequence again
    screen.send(std::string("{\"schema\":"));
    screen.send(screen.envelope(NLOSSource::synthetic, 3, 2));
    screen.clock.advance(AppModel::streamHealthIntervalMs); // the card's next quarter second
    screen.settle();

    const QStringList lines = cardLines(screen);
    ASSERT_GE(lines.size(), 8) << lines.join(" | ").toStdString();
    EXPECT_EQ(lines[0], "Frames accepted, 3");
    EXPECT_EQ(lines[1], "Frames rejected, 2");
    EXPECT_TRUE(lines[2].startsWith("Rejected as malformed envelope, 1, last at ")) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].startsWith("Rejected as replayed sequence, 1, last at ")) << lines[3].toStdString();
    EXPECT_EQ(lines[4], "Last rejection, Frame is not a valid skelda.nlos.track.v1 envelope.");
    EXPECT_TRUE(lines[5].startsWith("Frames per second, ")) << lines[5].toStdString();
    EXPECT_TRUE(lines[6].startsWith("Capture → shown, ")) << lines[6].toStdString();
    EXPECT_TRUE(lines[6].endsWith(" ms")) << lines[6].toStdString();
    EXPECT_TRUE(lines[7].startsWith("Session time left, ")) << lines[7].toStdString();
    EXPECT_NE(lines[7], "Session time left, no session");

    // Each line is one element: the texts inside it are hidden, and its value is on screen.
    for (QQuickItem* line : screen.all(QStringLiteral("health-"))) {
        SCOPED_TRACE(line->objectName().toStdString());
        EXPECT_EQ(QAccessible::queryAccessibleInterface(line)->role(), QAccessible::StaticText);
        for (auto* text : line->findChildren<QQuickItem*>()) {
            if (text->inherits("QQuickText")) {
                EXPECT_TRUE(accessibilityIgnored(text));
            }
        }
    }
    EXPECT_EQ(
        screen.find("health-lastRejection")->findChild<QQuickItem*>("value")->property("text").toString(),
        "Frame is not a valid skelda.nlos.track.v1 envelope.");
    screen.screenshotOf(QStringLiteral("section05Health"), QStringLiteral("stream-health"));
}

} // namespace
} // namespace skelda
