/*
 * Builds screen texts from enum values and numbers in free functions that keep no state. Numbers
 * with decimals go through fixedDecimal and confidences through truncatedPercent, so a row's
 * visible percentage and its spoken label agree. A track row is put together by trackRowText from
 * the smaller functions.
 */
#include "app/presentation/MonitorScreenText.h"

#include <QUrl>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace skelda {

QString streamValueText(ConnectionState state) {
    switch (state) {
    case ConnectionState::disconnected:
        return QStringLiteral("OFFLINE");
    case ConnectionState::connecting:
        return QStringLiteral("OPENING");
    case ConnectionState::connected:
        return QStringLiteral("SECURE");
    case ConnectionState::blocked:
        return QStringLiteral("BLOCKED");
    }
    return QStringLiteral("OFFLINE");
}

QString windowTitleText(ConnectionState state, const QString& authority) {
    switch (state) {
    case ConnectionState::connecting:
        return QStringLiteral("Skelda NLOS — connecting to %1").arg(authority);
    case ConnectionState::connected:
        return QStringLiteral("Skelda NLOS — connected to %1").arg(authority);
    case ConnectionState::blocked:
        return QStringLiteral("Skelda NLOS — blocked");
    case ConnectionState::disconnected:
        break;
    }
    return QStringLiteral("Skelda NLOS — disconnected");
}

QString transportStateText(ConnectionState state, bool transportActive, const QString& authority) {
    // Checked before the state: without an active transport or an authority, even connected reads
    // as not connected.
    if (!transportActive || authority.isEmpty()) {
        return QStringLiteral("Not connected");
    }
    if (state == ConnectionState::connecting) {
        return QStringLiteral("Connecting to %1…").arg(authority);
    }
    // Every state but connecting ends here, so blocked with an active transport still names the
    // authority.
    return QStringLiteral("Connected to %1").arg(authority);
}

QString framesPerSecondText(double framesPerSecond) {
    return fixedDecimal(framesPerSecond, 1) + QStringLiteral(" fps");
}

QString foregroundNoticeText(ScenePhase::Absence absence) {
    switch (absence) {
    case ScenePhase::Absence::minimised:
        return QStringLiteral("The stream closed while the window was minimised; reconnect to resume.");
    case ScenePhase::Absence::hidden:
        return QStringLiteral("The stream closed while the window was hidden; reconnect to resume.");
    case ScenePhase::Absence::sessionLocked:
        return QStringLiteral("The stream closed while the session was locked; reconnect to resume.");
    case ScenePhase::Absence::none:
        break;
    }
    return {};
}

int truncatedPercent(double fraction) {
    const double percent = std::trunc(fraction * 100);
    // Wire confidences are 0…1; anything else is bounded so the conversion stays defined.
    if (!std::isfinite(percent)) {
        // NaN would pass through clamp unchanged, and casting it to int is undefined.
        return 0;
    }
    // The bound fits a 32-bit int: a fraction of 1e8 gives 1e10 and is cut to 1000000000.
    return static_cast<int>(std::clamp(percent, -1e9, 1e9));
}

QString fixedDecimal(double value, int decimals) {
    // to_chars with a precision formats like printf in the C locale, rounding the exact binary value.
    std::array<char, 400> buffer{};
    // The buffer holds the longest double, 309 digits before the point, with sign, point and up to
    // 89 decimals. 2.675 with two decimals gives 2.67, as the stored double lies just below it.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    // Too many decimals for the buffer gives an empty text; NaN and infinity are no error and come
    // out as words.
    if (result.ec != std::errc()) {
        return QString();
    }
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

QString trackPositionText(const Vector3& position) {
    return QStringLiteral("x %1  y %2  z %3 m")
        .arg(fixedDecimal(position.x, 2), fixedDecimal(position.y, 2), fixedDecimal(position.z, 2));
}

QString trackAccessibilityLabel(const NLOSTrack& track) {
    const std::string_view state = wireValue(track.state);
    // One arg call fills all the places in a single pass, so a track id that contains %2 is kept
    // as it is.
    return QStringLiteral("Track %1, %2, confidence %3 percent, position x %4 y %5 z %6 meters")
        .arg(QString::fromStdString(track.trackId),
             QString::fromUtf8(state.data(), static_cast<qsizetype>(state.size())),
             QString::number(truncatedPercent(track.confidence)), fixedDecimal(track.positionM.x, 6),
             fixedDecimal(track.positionM.y, 6), fixedDecimal(track.positionM.z, 6));
}

TrackRowText trackRowText(const NLOSTrack& track) {
    TrackRowText text;
    text.position = trackPositionText(track.positionM);
    text.percent = truncatedPercent(track.confidence);
    text.accessibilityLabel = trackAccessibilityLabel(track);
    return text;
}

bool isLinkAddress(const QString& address) {
    // Strict mode rejects malformed addresses instead of repairing them.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        return false;
    }
    const QString scheme = url.scheme();
    // QUrl lowercases the scheme, so an upper-case HTTPS passes too; a scheme followed by a bare
    // path has no host and fails.
    return (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !url.host().isEmpty();
}

} // namespace skelda
