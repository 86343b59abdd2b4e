// The screen laid out from the narrowest phone to a wide desktop window, in a state that shows
// nearly every part: nothing may overlap, leave its card or be cut off, and the content stays a
// centred column of at most 560 points.

#include "ScreenHarness.h"

#include <gtest/gtest.h>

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

    const double expectedWidth = std::min(width - 32.0, 560.0);
    const auto* content = screen.find("content");
    EXPECT_DOUBLE_EQ(content->width(), expectedWidth);
    EXPECT_NEAR(content->x(), (width - expectedWidth) / 2, 0.5);
    screen.screenshot(QStringLiteral("layout-%1").arg(width));
}

INSTANTIATE_TEST_SUITE_P(Widths, ScreenLayout, ::testing::Values(320, 430, 1280),
                         [](const auto& param) { return std::to_string(param.param); });

} // namespace
} // namespace skelda
