#pragma once

// Texts of the monitor screen that are built from values: track rows and their accessibility
// labels, the STREAM cell, and the check that a configured link address may be shown. Numbers are
// formatted as printf does in the C locale, whatever the user's locale.

#include "app/ScenePhase.h"
#include "app/model/ConnectionState.h"
#include "core/wire/EvidenceWireModel.h"

#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace skelda {

// "OFFLINE", "OPENING", "SECURE" or "BLOCKED".
QString streamValueText(ConnectionState state);

// The window's title: "Skelda NLOS — connected to host:port", "— connecting to host:port",
// "— blocked", "— disconnected". `authority` is the stream's "host:port".
QString windowTitleText(ConnectionState state, const QString& authority);
// The transport section's line beside its controls: "Connected to host:port" while a transport is
// open past its handshake, "Connecting to host:port…" during it, "Not connected" otherwise.
QString transportStateText(ConnectionState state, bool transportActive, const QString& authority);
// The status bar's rate while frames may arrive: "12.5 fps".
QString framesPerSecondText(double framesPerSecond);
// Why the stream is closed after the window was out of view, said when it is back: "The stream
// closed while the window was minimised; reconnect to resume." (and the same for a hidden window
// and a locked session); empty for none.
QString foregroundNoticeText(ScenePhase::Absence absence);

// confidence × 100 truncated toward zero (0.999 → 99).
int truncatedPercent(double fraction);

// "x 1.25  y -0.50  z 3.00 m": two decimals, two spaces between the axes.
QString trackPositionText(const Vector3& position);

// "Track t-1, tracking, confidence 82 percent, position x 1.250000 y -0.500000 z 3.000000 meters".
QString trackAccessibilityLabel(const NLOSTrack& track);

// The texts of one track row (TrackRow.qml), made here so the row holds no formatting of its own:
// a text the row gains is one member here and one line in trackRowText.
struct TrackRowText {
    Q_GADGET
    QML_VALUE_TYPE(trackRowText)
    Q_PROPERTY(QString position MEMBER position CONSTANT)
    Q_PROPERTY(int percent MEMBER percent CONSTANT)
    Q_PROPERTY(QString accessibilityLabel MEMBER accessibilityLabel CONSTANT)

public:
    QString position;           // trackPositionText of its position
    int percent = 0;            // truncatedPercent of its confidence
    QString accessibilityLabel; // trackAccessibilityLabel

    bool operator==(const TrackRowText&) const = default;
};

TrackRowText trackRowText(const NLOSTrack& track);

// A link is shown only for an absolute http or https address with a host.
bool isLinkAddress(const QString& address);

// `value` with `decimals` digits after the point, as printf "%.Nf" in the C locale.
QString fixedDecimal(double value, int decimals);

} // namespace skelda
