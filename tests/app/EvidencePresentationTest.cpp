/*
 * Checks how connection state, held frame, status message and transport flag are turned into the
 * evidence banner's label, detail, colour and icon. The first tests call the pure functions: a
 * table covers the banner, and short lists cover the stream colour and the evidence level text.
 * The last test drives EvidencePresenter, which keeps the same four inputs and derives its values
 * from them, and counts its change signal. The state is decisive first: a frame matters only while
 * connected, the message and the transport flag only while blocked.
 */
#include "app/presentation/EvidencePresentation.h"

#include "QtPrinters.h"
#include "app/presentation/EvidencePresenter.h"
#include "app/style/InstrumentPalette.h"
#include "tests/support/DisplayFrames.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace skelda {
namespace {

// An accepted frame of `source` at `level`, the level set even where the decoder would refuse the
// pairing: the banner has a row for every combination.
TrackDisplayFrame frameOf(NLOSSource source, EvidenceLevel level) {
    TrackDisplayFrame frame = messages::displayFrame({.source = source, .sequence = 7, .trackCount = 0});
    // Overwrites whatever level the message builder chose for the source, which is how pairings
    // such as live at L0 come about.
    frame.evidenceLevel = level;
    return frame;
}

// Shared by all blocked rows: the label varies with the cause, the detail does not.
const QString blockedDetail =
    "Input failed validation and has been hidden. Reconnect only after resolving the reported cause.";

// One combination of the four inputs with the banner it must give; `name` is printed when the row
// fails.
struct Row {
    const char* name;
    ConnectionState state;
    std::optional<TrackDisplayFrame> frame;
    QString statusMessage;
    bool transportActive;
    EvidencePresentation expected;
};

TEST(EvidencePresentationTest, EveryRowInSelectionOrder) {
    using enum ConnectionState;
    // The expected banners are built once and reused by several rows, so a row shows at a glance
    // which outcome it selects.
    const auto D = EvidencePresentation{
        "DISCONNECTED", "No authenticated transport is active and no track evidence is displayed.",
        InstrumentPalette::mutedGrey(), "antenna.radiowaves.left.and.right.slash"};
    const auto C = EvidencePresentation{"LIVE UNVERIFIED",
                                        "The secure transport is opening. No evidence is accepted yet.",
                                        InstrumentPalette::cautionAmber(), "ellipsis"};
    // Same label and colour as the connecting banner; only the detail and the icon tell the two
    // apart.
    const auto A = EvidencePresentation{
        "LIVE UNVERIFIED", "Transport is authenticated, but no validated evidence frame is available.",
        InstrumentPalette::cautionAmber(), "shield.lefthalf.filled"};
    const auto V = EvidencePresentation{"LIVE VERIFIED",
                                        "A fresh calibrated live frame passed the fail closed validator.",
                                        InstrumentPalette::verifiedGreen(), "checkmark.shield.fill"};
    const auto U = EvidencePresentation{
        "LIVE UNVERIFIED", "A fresh measured live frame passed validation but is not calibrated.",
        InstrumentPalette::cautionAmber(), "shield.lefthalf.filled"};
    // Carries the disconnected label although the transport is connected, because recorded tracks
    // must not pass for live evidence.
    const auto R = EvidencePresentation{"DISCONNECTED",
                                        "Replay provenance is retained below, but recorded tracks are "
                                        "withheld from the live evidence surface.",
                                        InstrumentPalette::mutedGrey(), "arrow.counterclockwise.circle.fill"};
    const auto S = EvidencePresentation{
        "SYNTHETIC", "Generated evidence is accepted only at L0 and remains visibly watermarked.",
        InstrumentPalette::syntheticOrange(), "testtube.2"};
    // Blocked banners differ in their label alone, hence a function of the label.
    const auto B = [](const char* label) {
        return EvidencePresentation{label, blockedDetail, InstrumentPalette::blockedRed(),
                                    "exclamationmark.octagon.fill"};
    };
    const auto live = [](EvidenceLevel level) { return frameOf(NLOSSource::live, level); };

    // While connected, the frame's source is decisive and the level counts for live frames only:
    // L2 and L3 are verified, L0 and L1 are not. While blocked, a message containing "stale" or
    // "expired" in any letter case gives STALE whatever the transport does. The match is on
    // substrings, so "unexpiredness" counts, whereas "stal e expire d" contains neither word and
    // falls through to the transport flag: active gives LIVE UNVERIFIED, inactive DISCONNECTED.
    const Row rows[] = {
        {"D", disconnected, std::nullopt, "", false, D},
        {"D ignores a held frame", disconnected, live(EvidenceLevel::l3Corroborated), "", true, D},
        {"C", connecting, std::nullopt, "", true, C},
        {"A", connected, std::nullopt, "", true, A},
        {"V at L2", connected, live(EvidenceLevel::l2Calibrated), "", true, V},
        {"V at L3", connected, live(EvidenceLevel::l3Corroborated), "", true, V},
        {"U at L1", connected, live(EvidenceLevel::l1Measured), "", true, U},
        {"U at L0", connected, live(EvidenceLevel::l0Synthetic), "", true, U},
        {"R", connected, frameOf(NLOSSource::replay, EvidenceLevel::l2Calibrated), "", true, R},
        {"S at L0", connected, frameOf(NLOSSource::synthetic, EvidenceLevel::l0Synthetic), "", true, S},
        {"S whatever the level", connected, frameOf(NLOSSource::synthetic, EvidenceLevel::l3Corroborated), "",
         true, S},
        // Blocked ignores the frame; the label is chosen from the message, then the transport.
        {"B stale", blocked, live(EvidenceLevel::l2Calibrated), "Frame is stale; all tracks were hidden.",
         true, B("STALE")},
        {"B Stale capitalised", blocked, std::nullopt, "Stale frame.", false, B("STALE")},
        {"B STALE upper case", blocked, std::nullopt, "STALE", false, B("STALE")},
        {"B expired", blocked, std::nullopt, "The session expired; all tracks are hidden.", false,
         B("STALE")},
        {"B ExPiReD mixed case", blocked, std::nullopt, "Frame ExPiReD.", true, B("STALE")},
        {"B substring, not word", blocked, std::nullopt, "unexpiredness and staleness", false, B("STALE")},
        {"B other message, transport active", blocked, std::nullopt,
         "Frame validation failed; all tracks were hidden.", true, B("LIVE UNVERIFIED")},
        {"B other message, transport closed", blocked, live(EvidenceLevel::l2Calibrated),
         "Frame validation failed; all tracks were hidden.", false, B("DISCONNECTED")},
        {"B empty message", blocked, std::nullopt, "", false, B("DISCONNECTED")},
        {"B near miss", blocked, std::nullopt, "stal e expire d", true, B("LIVE UNVERIFIED")},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(evidencePresentation(row.state, row.frame, row.statusMessage, row.transportActive),
                  row.expected)
            << row.name;
    }
}

// Takes no frame, so a connected stream is green even while the banner is still amber for want of
// evidence.
TEST(EvidencePresentationTest, StreamColorFollowsTheConnectionState) {
    EXPECT_EQ(streamColor(ConnectionState::disconnected), InstrumentPalette::mutedGrey());
    EXPECT_EQ(streamColor(ConnectionState::connecting), InstrumentPalette::cautionAmber());
    EXPECT_EQ(streamColor(ConnectionState::connected), InstrumentPalette::verifiedGreen());
    EXPECT_EQ(streamColor(ConnectionState::blocked), InstrumentPalette::blockedRed());
}

TEST(EvidencePresentationTest, EvidenceLevelTextReadsTheFrameAlone) {
    EXPECT_EQ(evidenceLevelText(std::nullopt), "NONE");
    const std::pair<EvidenceLevel, const char*> levels[] = {
        {EvidenceLevel::l0Synthetic, "L0_SYNTHETIC"},
        {EvidenceLevel::l1Measured, "L1_MEASURED"},
        {EvidenceLevel::l2Calibrated, "L2_CALIBRATED"},
        {EvidenceLevel::l3Corroborated, "L3_CORROBORATED"}};
    for (const auto& [level, text] : levels) {
        // Replay frames are used on purpose: the banner withholds their tracks, yet the level text
        // still reports what the frame says.
        EXPECT_EQ(evidenceLevelText(frameOf(NLOSSource::replay, level)), text);
    }
}

TEST(EvidencePresenterTest, RecomputesOnEveryInputChange) {
    EvidencePresenter presenter;
    // A single signal serves all four inputs, so the count below adds up changes of any kind.
    QSignalSpy changes(&presenter, &EvidencePresenter::inputsChanged);
    EXPECT_EQ(presenter.label(), "DISCONNECTED");
    EXPECT_EQ(presenter.evidenceLevelText(), "NONE");

    presenter.setConnectionState(ConnectionState::connected);
    // Connected without a frame: the icon is that of the authenticated but unproven banner.
    EXPECT_EQ(presenter.icon(), "shield.lefthalf.filled");
    presenter.setFrame(FrameValue(frameOf(NLOSSource::live, EvidenceLevel::l2Calibrated)));
    // The transport flag has not been set yet, which shows that it plays no part while connected.
    EXPECT_EQ(presenter.label(), "LIVE VERIFIED");
    EXPECT_EQ(presenter.color(), InstrumentPalette::verifiedGreen());
    EXPECT_EQ(presenter.streamColor(), InstrumentPalette::verifiedGreen());
    EXPECT_EQ(presenter.evidenceLevelText(), "L2_CALIBRATED");

    presenter.setConnectionState(ConnectionState::blocked);
    presenter.setTransportActive(true);
    // Neither cause word is in the still unset message, so the active transport decides the label.
    EXPECT_EQ(presenter.label(), "LIVE UNVERIFIED");
    // Contains "expired", so the label moves from LIVE UNVERIFIED to STALE.
    presenter.setStatusMessage("Session expired.");
    EXPECT_EQ(presenter.presentation(),
              evidencePresentation(ConnectionState::blocked, std::nullopt, "Session expired.", true));
    // The evidence cell still reads the held frame.
    EXPECT_EQ(presenter.evidenceLevelText(), "L2_CALIBRATED");
    // One signal per effective setter call so far: connected, frame, blocked, transport, message.
    EXPECT_EQ(changes.count(), 5);

    // Setting an input to its current value announces nothing.
    presenter.setStatusMessage("Session expired.");
    // A newly built frame equal to the held one: the comparison is by value, so a separate object
    // with the same content is no change.
    presenter.setFrame(FrameValue(frameOf(NLOSSource::live, EvidenceLevel::l2Calibrated)));
    EXPECT_EQ(changes.count(), 5);
}

} // namespace
} // namespace skelda
