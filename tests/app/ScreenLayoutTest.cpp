// The screen laid out from the narrowest phone to a wide desktop window, in a state that shows
// nearly every part: nothing may overlap, leave its card or be cut off. Below 900 points the
// content is one centred phone column of at most 560; from 900 it is two columns under a compact
// hero, the evidence, a canvas that grows with the window, the flight plan and the validation on
// the left, the transport, capability and boundary on the right; from 1280 the track rows sit
// beside the canvas. The status bar spans the window's bottom edge at every width.

#include "ScreenHarness.h"

#include <QFontInfo>
#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace skelda {
namespace {

using testing::ScreenHarness;
using testing::ScreenOptions;

class ScreenLayout : public ::testing::TestWithParam<int> {};

TEST_P(ScreenLayout, EveryTextStaysInsideItsCard) {
    const int width = GetParam();
    ScreenOptions options;
    options.width = width;
    options.explainerAddress = QStringLiteral("https://skelda.example.org/explainer");
    options.feedbackAddress = QStringLiteral("https://github.com/example/skelda/issues/1690");
    options.capabilities = std::make_shared<testing::FakeCapabilitySource>(false, false, false, false);
    ScreenHarness screen(options);

    auto check = [&](const QString& state) {
        SCOPED_TRACE(state.toStdString());
        const QStringList problems = screen.layoutProblems();
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QStringLiteral("\n")).toStdString();
    };
    check(QStringLiteral("fresh"));

    // A frame with tracks of both states and a long identifier, a stored token, an open
    // transport, a failed validation run with its preview, consent and a prepared file.
    screen.connectToServer();
    auto message = screen.envelope(NLOSSource::synthetic, 1, 3);
    message = messages::withMember(message, "tracks.1.state", "degraded");
    message = messages::withMember(message, "tracks.2.trackId", std::string(64, 'h'));
    message = messages::withMember(message, "provenance.sensorModel",
                                   "skelda-tof-1-long-range-transient-array-north-stairwell-09.rev-c");
    screen.send(message);
    ASSERT_TRUE(screen.model->frame().present()) << screen.model->statusMessage().toStdString();
    screen.click("startValidationButton");
    screen.click("exportConsentToggle");
    screen.click("prepareExportButton");
    ASSERT_TRUE(screen.shown("shareButton"));
    check(QStringLiteral("streaming"));

    // The endpoint field, unfocused, shows the whole endpoint (wrapped where it must be) and no
    // scrolled single line; focused, it is the plain input again.
    const auto* idleEndpoint = screen.find("endpointFieldIdleText");
    EXPECT_TRUE(idleEndpoint->isVisible());
    EXPECT_EQ(idleEndpoint->property("text").toString(), screen.server.endpoint().toString());
    EXPECT_LE(idleEndpoint->property("lineCount").toInt(), 2);
    screen.click("endpointField");
    EXPECT_FALSE(idleEndpoint->isVisible());
    EXPECT_EQ(screen.find("endpointField")->property("color").value<QColor>(), QColor(Qt::white));
    screen.click("tokenField");
    EXPECT_TRUE(idleEndpoint->isVisible());

    // One type system: every text renders in one of the two bundled families (the platform text
    // styles in the desktop's UI font, which these tests pin to Outfit).
    std::set<QString> families;
    const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (!item->isVisible()) {
            return;
        }
        if ((item->inherits("QQuickText") || item->inherits("QQuickTextEdit") ||
             item->inherits("QQuickTextInput")) &&
            !item->property("text").toString().isEmpty()) {
            families.insert(QFontInfo(item->property("font").value<QFont>()).family());
        }
        for (auto* child : item->childItems()) {
            collect(child);
        }
    };
    collect(screen.window->contentItem());
    EXPECT_EQ(families, (std::set<QString>{QStringLiteral("Outfit"), QStringLiteral("JetBrains Mono")}));

    const bool wide = width >= 900;
    const double expectedWidth = std::min(width - 32.0, wide ? 1600.0 : 560.0);
    const auto* content = screen.find("content");
    EXPECT_DOUBLE_EQ(content->width(), expectedWidth);
    EXPECT_NEAR(content->x(), (width - expectedWidth) / 2, 0.5);

    // Each column reads in the sections' order: 01 to 04 on the left and 05 to 07 then the legend
    // on the right in the wide layout, all of them in one column otherwise.
    const auto sectionsAt = [&](const QStringList& names) {
        SCOPED_TRACE(names.join(' ').toStdString());
        for (qsizetype i = 1; i < names.size(); ++i) {
            const auto* above = screen.find(names[i - 1]);
            const auto* below = screen.find(names[i]);
            EXPECT_NEAR(below->x(), names[i] == "evidenceLegend" ? above->x() + 4 : above->x(), 0.5);
            EXPECT_GT(below->y(), above->y() + above->height());
        }
    };
    const auto* evidence = screen.find("section01");
    const auto* spatial = screen.find("section02");
    const auto* transport = screen.find("section05");
    const auto* canvas = screen.find("spatialPanel");
    const auto* rows = screen.find("trackRowColumn");
    if (wide) {
        sectionsAt({"section01", "section02", "section03", "section04"});
        sectionsAt({"section05", "section06", "section07", "evidenceLegend"});
        // Transport at the top of the right column, beside the evidence.
        EXPECT_GT(transport->x(), spatial->x() + spatial->width());
        EXPECT_EQ(transport->y(), evidence->y());
        // The compact hero: one band no taller than the two metric cells and the privacy strip.
        EXPECT_LT(screen.find("heroTitle")->height(), 40);
        EXPECT_LT(evidence->y(), 190);
        // The canvas grows with the column, square here (the window is tall).
        EXPECT_GT(canvas->height(), 310);
        EXPECT_NEAR(canvas->height(), canvas->width(), 1);
        const QRectF canvasArea = canvas->mapRectToScene(QRectF(0, 0, canvas->width(), canvas->height()));
        const QRectF rowArea = rows->mapRectToScene(QRectF(0, 0, rows->width(), rows->height()));
        if (width >= 1280) {
            // The rows beside the canvas, from its top.
            EXPECT_GT(rowArea.left(), canvasArea.right());
            EXPECT_NEAR(rowArea.top(), canvasArea.top(), 0.5);
        } else {
            EXPECT_GT(rowArea.top(), canvasArea.bottom());
        }
    } else {
        sectionsAt({"section01", "section02", "section03", "section04", "section05", "section06", "section07",
                    "evidenceLegend"});
        EXPECT_EQ(canvas->height(), 310);
        EXPECT_GT(rows->y(), canvas->y() + canvas->height());
    }
    // The status bar lies along the window's bottom edge, over the whole width.
    const auto* bar = screen.find("statusBar");
    EXPECT_EQ(bar->y() + bar->height(), screen.window->height());
    EXPECT_EQ(bar->width(), width);
    screen.screenshot(QStringLiteral("layout-%1").arg(width));
}

// A wide window lower than the canvas would be square: the canvas takes at most 60 % of the
// window's height, so the rows beside it and the page under it stay in reach.
TEST(ScreenLayoutWide, CanvasTakesAtMostSixtyPercentOfTheWindowHeight) {
    for (const QSize size : {QSize(1920, 900), QSize(1280, 600), QSize(1000, 600)}) {
        SCOPED_TRACE(size.width());
        ScreenOptions options;
        options.width = size.width();
        options.height = size.height();
        ScreenHarness screen(options);
        const auto* canvas = screen.find("spatialPanel");
        EXPECT_GT(canvas->height(), 310);
        EXPECT_NEAR(canvas->height(), 0.6 * size.height(), 0.5);
        EXPECT_GT(canvas->width(), canvas->height());
    }
}

// The page does not move under the pointer: against the demo pipeline's stream, the control just
// clicked stays where it was (within 2 points) through connect, the frames that follow,
// disconnect and forget, while what appears and disappears above it (frame tags, provenance,
// track rows) comes and goes. In a window of a laptop's height, scrolled to the transport section
// where the narrow layout puts it far down the page.
class PageStaysUnderThePointer : public ::testing::TestWithParam<int> {};

TEST_P(PageStaysUnderThePointer, ThroughConnectFramesDisconnectAndForget) {
    ScreenOptions options;
    options.width = GetParam();
    options.height = 900;
    options.scenario = QStringLiteral("synthetic");
    ScreenHarness screen(options);
    screen.scrollTo(QStringLiteral("section05"));
    screen.type(QStringLiteral("endpointField"), screen.server.endpoint().toString());
    screen.type(QStringLiteral("tokenField"), QString::fromLatin1(screen.server.pairingToken()));
    const QRectF primary = screen.placeOf(QStringLiteral("connectButton"));
    ASSERT_GT(primary.top(), 0);
    ASSERT_LT(primary.bottom(), screen.find(QStringLiteral("statusBar"))->y());
    const auto stays = [&](const QString& objectName, const QRectF& place, const char* when) {
        SCOPED_TRACE(when);
        const QRectF now = screen.placeOf(objectName);
        EXPECT_NEAR(now.top(), place.top(), 2) << objectName.toStdString();
        EXPECT_NEAR(now.left(), place.left(), 2) << objectName.toStdString();
        EXPECT_NEAR(now.height(), place.height(), 2) << objectName.toStdString();
    };

    const double pageBefore = screen.find(QStringLiteral("content"))->height();
    screen.click(QStringLiteral("connectButton"));
    ASSERT_TRUE(screen.waitFor([&] { return screen.all(QStringLiteral("trackRow-")).size() >= 3; }));
    screen.settle(100);
    // Frame tags, provenance and rows now lie above the transport in the narrow layout.
    if (GetParam() < 900) {
        EXPECT_GT(screen.find(QStringLiteral("content"))->height(), pageBefore + 200);
    }
    stays(QStringLiteral("disconnectButton"), primary, "connected");
    const QRectF forget = screen.placeOf(QStringLiteral("forgetButton"));
    // Frame after frame.
    for (int i = 0; i < 5; ++i) {
        screen.settle(120);
        stays(QStringLiteral("disconnectButton"), primary, "streaming");
        stays(QStringLiteral("forgetButton"), forget, "streaming");
    }
    screen.screenshot(QStringLiteral("stability-%1-connected").arg(GetParam()));

    screen.click(QStringLiteral("disconnectButton"));
    ASSERT_TRUE(screen.waitFor([&] { return !screen.model->transportActive(); }));
    screen.settle(100);
    EXPECT_TRUE(screen.all(QStringLiteral("trackRow-")).isEmpty());
    stays(QStringLiteral("connectButton"), primary, "disconnected");

    screen.click(QStringLiteral("forgetButton"));
    EXPECT_EQ(screen.text(QStringLiteral("statusMessage")), "Pairing token removed from the keyring.");
    stays(QStringLiteral("connectButton"), primary, "forgotten");
    screen.screenshot(QStringLiteral("stability-%1-forgotten").arg(GetParam()));
}

// A validation run that ends does not scroll the page: the panel's head stays where it was from the
// press on Start to the end, and the focus, handed from Start to Cancel and from Cancel to "Run
// validation again", stays in view without the page moving to it.
TEST_P(PageStaysUnderThePointer, ThroughAValidationRunToItsEnd) {
    ScreenOptions options;
    options.width = GetParam();
    options.height = 900;
    ScreenHarness screen(options);
    screen.window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.window.get()));
    screen.scrollTo(QStringLiteral("section04"));
    const auto* scroller = screen.find(QStringLiteral("scroller"));
    const double contentY = scroller->property("contentY").toDouble();
    const QRectF head = screen.placeOf(QStringLiteral("section04"));
    screen.click(QStringLiteral("startValidationButton"));
    ASSERT_TRUE(screen.session().isInProgress());

    // Frames at 30 per second, all depth valid, until the run ends.
    const auto map = testing::uniformDepthMap(64, 48, 1.2F);
    for (int frame = 1; frame <= 47 * 30 && screen.session().isInProgress(); ++frame) {
        screen.clock.advance(1000 / 30);
        screen.frames->deliver(testing::depthFrame(500.0 + frame / 30.0,
                                                   {0.0002F * static_cast<float>(frame), 1.5F, -0.25F}, map));
        QCoreApplication::processEvents();
    }
    screen.settle(100);
    ASSERT_EQ(screen.text(QStringLiteral("runStateWord")), "COMPLETED");
    EXPECT_EQ(scroller->property("contentY").toDouble(), contentY);
    const QRectF now = screen.placeOf(QStringLiteral("section04"));
    EXPECT_NEAR(now.top(), head.top(), 2);
    EXPECT_NEAR(now.left(), head.left(), 2);
    QQuickItem* focused = screen.window->activeFocusItem();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->objectName(), "startValidationButton");
    EXPECT_EQ(screen.text(QStringLiteral("startValidationButton")), "Run validation again");
    const QRectF again = screen.placeOf(QStringLiteral("startValidationButton"));
    EXPECT_GE(again.top(), 0);
    EXPECT_LE(again.bottom(), screen.find(QStringLiteral("statusBar"))->y());
    screen.screenshot(QStringLiteral("stability-%1-validated").arg(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Widths, PageStaysUnderThePointer, ::testing::Values(430, 1280),
                         [](const auto& param) { return std::to_string(param.param); });

INSTANTIATE_TEST_SUITE_P(Widths, ScreenLayout, ::testing::Values(320, 430, 900, 1280, 1920),
                         [](const auto& param) { return std::to_string(param.param); });

} // namespace
} // namespace skelda
