/*
 * Chooses the banner's label, detail, colour and icon from the connection state and, once
 * connected, from the frame's source and level. Cases that return no row of their own leave the
 * switch and end in the blocked row, so an unexpected value is shown as a failure. The stream
 * colour and the level text are worked out separately from the banner.
 */
#include "app/presentation/EvidencePresentation.h"

#include "app/style/InstrumentPalette.h"

namespace skelda {
namespace {

EvidencePresentation row(const char* label, const char* detail, QColor color, const char* icon) {
    return {QString::fromUtf8(label), QString::fromUtf8(detail), std::move(color), QString::fromUtf8(icon)};
}

// The message is tested before the transport, so "Session expired" gives STALE even while the
// transport is active. Rewording status messages can therefore change the label.
const char* blockedLabel(const QString& statusMessage, bool transportActive) {
    // A substring test under case folding (so "Stale", "EXPIRED", "unexpired" all match).
    if (statusMessage.contains(QStringLiteral("stale"), Qt::CaseInsensitive) ||
        statusMessage.contains(QStringLiteral("expired"), Qt::CaseInsensitive)) {
        return "STALE";
    }
    return transportActive ? "LIVE UNVERIFIED" : "DISCONNECTED";
}

} // namespace

EvidencePresentation evidencePresentation(ConnectionState state,
                                          const std::optional<TrackDisplayFrame>& frame,
                                          const QString& statusMessage, bool transportActive) {
    switch (state) {
    case ConnectionState::disconnected:
        return row("DISCONNECTED", "No authenticated transport is active and no track evidence is displayed.",
                   InstrumentPalette::mutedGrey(), "antenna.radiowaves.left.and.right.slash");
    case ConnectionState::connecting:
        return row("LIVE UNVERIFIED", "The secure transport is opening. No evidence is accepted yet.",
                   InstrumentPalette::cautionAmber(), "ellipsis");
    case ConnectionState::connected:
        // Must come before the switch on the source, which dereferences the frame.
        if (!frame) {
            return row("LIVE UNVERIFIED",
                       "Transport is authenticated, but no validated evidence frame is available.",
                       InstrumentPalette::cautionAmber(), "shield.lefthalf.filled");
        }
        switch (frame->source) {
        case NLOSSource::live:
            // The same two levels let displayTracks() pass live tracks on. Change both together,
            // or the banner could say verified above an empty canvas.
            if (frame->evidenceLevel == EvidenceLevel::l2Calibrated ||
                frame->evidenceLevel == EvidenceLevel::l3Corroborated) {
                return row("LIVE VERIFIED", "A fresh calibrated live frame passed the fail closed validator.",
                           InstrumentPalette::verifiedGreen(), "checkmark.shield.fill");
            }
            return row("LIVE UNVERIFIED",
                       "A fresh measured live frame passed validation but is not calibrated.",
                       InstrumentPalette::cautionAmber(), "shield.lefthalf.filled");
        // The label reads DISCONNECTED although the transport is connected, in step with
        // displayTracks(), which withholds replayed tracks.
        case NLOSSource::replay:
            return row("DISCONNECTED",
                       "Replay provenance is retained below, but recorded tracks are withheld from the live "
                       "evidence surface.",
                       InstrumentPalette::mutedGrey(), "arrow.counterclockwise.circle.fill");
        // The level is not tested here; the row depends on the source alone.
        case NLOSSource::synthetic:
            return row("SYNTHETIC",
                       "Generated evidence is accepted only at L0 and remains visibly watermarked.",
                       InstrumentPalette::syntheticOrange(), "testtube.2");
        }
        // Only a source outside the enumeration gets here, and it falls through to the blocked
        // row.
        break;
    case ConnectionState::blocked:
        break;
    }
    // The label varies with the message and the transport, while detail, colour and icon stay the
    // same.
    return row(
        blockedLabel(statusMessage, transportActive),
        "Input failed validation and has been hidden. Reconnect only after resolving the reported cause.",
        InstrumentPalette::blockedRed(), "exclamationmark.octagon.fill");
}

// Follows the connection alone, so it can differ from the banner: connected without a frame is
// green here and amber there.
QColor streamColor(ConnectionState state) {
    switch (state) {
    case ConnectionState::disconnected:
        return InstrumentPalette::mutedGrey();
    case ConnectionState::connecting:
        return InstrumentPalette::cautionAmber();
    case ConnectionState::connected:
        return InstrumentPalette::verifiedGreen();
    case ConnectionState::blocked:
        return InstrumentPalette::blockedRed();
    }
    // A state outside the enumeration is coloured as blocked, matching the banner's fallback.
    return InstrumentPalette::blockedRed();
}

QString evidenceLevelText(const std::optional<TrackDisplayFrame>& frame) {
    if (!frame) {
        // A fixed word rather than an empty string, so a missing frame remains visible as such.
        return QStringLiteral("NONE");
    }
    const std::string_view wire = wireValue(frame->evidenceLevel);
    // The wire value in capitals: "l2_calibrated" becomes "L2_CALIBRATED", underscore included.
    return QString::fromUtf8(wire.data(), static_cast<qsizetype>(wire.size())).toUpper();
}

} // namespace skelda
