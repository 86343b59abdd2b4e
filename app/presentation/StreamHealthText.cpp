/*
 * Builds the ordered lines of the stream health card from one health value. The typed list is made
 * first, with a key, a label and a formatted value per line; the QML list is then derived from it,
 * adding the accessible name. Rejection kinds have two separate texts, a key that identifies the
 * line and a word that the user reads. Figures that may be absent are tested before they are read
 * and get a placeholder text instead.
 */
#include "app/presentation/StreamHealthText.h"

#include "app/presentation/StreamStatusText.h"

#include <QDateTime>
#include <QVariantMap>

namespace skelda {
namespace {

// The order here is the order in which the per-kind lines appear on the card.
constexpr FrameRejection allRejections[] = {
    FrameRejection::frameTooLarge,    FrameRejection::invalidField,     FrameRejection::malformedEnvelope,
    FrameRejection::staleFrame,       FrameRejection::futureDatedFrame, FrameRejection::excessiveLifetime,
    FrameRejection::replayedSequence, FrameRejection::sessionChanged,   FrameRejection::nonUtf8Frame,
    FrameRejection::processingFailed,
};
// Stops the build when the list and the number of kinds differ in length. It compares lengths
// only, so a kind listed twice in place of another would pass.
static_assert(std::size(allRejections) == frameRejectionCount);

// These strings become part of a line's key and are kept apart from the displayed words, so
// rewording the screen does not change a line's identity.
QString rejectionKey(FrameRejection kind) {
    switch (kind) {
    case FrameRejection::frameTooLarge:
        return QStringLiteral("frameTooLarge");
    case FrameRejection::invalidField:
        return QStringLiteral("invalidField");
    case FrameRejection::malformedEnvelope:
        return QStringLiteral("malformedEnvelope");
    case FrameRejection::staleFrame:
        return QStringLiteral("staleFrame");
    case FrameRejection::futureDatedFrame:
        return QStringLiteral("futureDatedFrame");
    case FrameRejection::excessiveLifetime:
        return QStringLiteral("excessiveLifetime");
    case FrameRejection::replayedSequence:
        return QStringLiteral("replayedSequence");
    case FrameRejection::sessionChanged:
        return QStringLiteral("sessionChanged");
    case FrameRejection::nonUtf8Frame:
        return QStringLiteral("nonUtf8Frame");
    case FrameRejection::processingFailed:
        return QStringLiteral("processingFailed");
    }
    return {};
}

QString count(std::uint64_t n) {
    // The cast picks one overload of number() whichever integer type std::uint64_t stands for on
    // the platform.
    return QString::number(static_cast<qulonglong>(n));
}

// "42 s", "4 min 05 s", "2 h 03 min".
QString durationText(std::int64_t ms) {
    // Whole seconds, with the fraction dropped: 59,999 ms reads "59 s".
    const std::int64_t seconds = ms / 1000;
    if (seconds < 60) {
        return QStringLiteral("%1 s").arg(seconds);
    }
    if (seconds < 3600) {
        // The second number is padded to two digits with zeros: 245,000 ms is 245 s, which gives
        // "4 min 05 s".
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    // From one hour on, the seconds are left out: 7,425 s is 2 h with 225 s over, which gives "2 h
    // 03 min".
    return QStringLiteral("%1 h %2 min")
        .arg(seconds / 3600)
        .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString frameRejectionWord(FrameRejection kind) {
    switch (kind) {
    case FrameRejection::frameTooLarge:
        return QStringLiteral("too large");
    case FrameRejection::invalidField:
        return QStringLiteral("invalid field");
    case FrameRejection::malformedEnvelope:
        return QStringLiteral("malformed envelope");
    case FrameRejection::staleFrame:
        return QStringLiteral("stale");
    case FrameRejection::futureDatedFrame:
        return QStringLiteral("future dated");
    case FrameRejection::excessiveLifetime:
        return QStringLiteral("lifetime too long");
    case FrameRejection::replayedSequence:
        return QStringLiteral("replayed sequence");
    case FrameRejection::sessionChanged:
        return QStringLiteral("session changed");
    case FrameRejection::nonUtf8Frame:
        return QStringLiteral("not UTF-8");
    case FrameRejection::processingFailed:
        return QStringLiteral("validation failed");
    }
    return {};
}

QString clockTimeText(std::uint64_t unixMs) {
    // The count of milliseconds is in UTC terms; fromMSecsSinceEpoch yields a local date-time, so
    // the text follows the machine's time zone.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(unixMs)).toString(QStringLiteral("HH:mm:ss"));
}

// Six lines are present in any case, and each rejection kind seen adds one after the total. With
// stale and replayed frames seen, the list has eight lines, so a line is better found by its key
// than by its position.
std::vector<StreamHealthLine> streamHealthLines(const StreamHealthValue& value) {
    const StreamHealth& health = value.health();
    std::vector<StreamHealthLine> lines;
    lines.push_back(
        {QStringLiteral("accepted"), QStringLiteral("Frames accepted"), count(health.framesAccepted())});
    lines.push_back(
        {QStringLiteral("rejected"), QStringLiteral("Frames rejected"), count(health.framesRejected())});
    for (const FrameRejection kind : allRejections) {
        const StreamHealth::Tally& tally = health.rejected(kind);
        // A kind without rejections has no meaningful last time, so it gets no line.
        if (tally.count > 0) {
            lines.push_back(
                {QStringLiteral("rejected-") + rejectionKey(kind),
                 QStringLiteral("Rejected as ") + frameRejectionWord(kind),
                 count(tally.count) + QStringLiteral(", last at ") + clockTimeText(tally.lastAtUnixMs)});
        }
    }
    lines.push_back(
        {QStringLiteral("lastRejection"), QStringLiteral("Last rejection"),
         health.lastRejection() ? failClosedStatusText(*health.lastRejection()) : QStringLiteral("none")});
    // One decimal: 12.34 reads "12.3".
    lines.push_back({QStringLiteral("framesPerSecond"), QStringLiteral("Frames per second"),
                     QString::number(value.framesPerSecond(), 'f', 1)});
    lines.push_back({QStringLiteral("latency"), QStringLiteral("Capture → shown"),
                     health.lastLatencyMs() ? QStringLiteral("%1 ms").arg(*health.lastLatencyMs())
                                            : QStringLiteral("no frame yet")});
    lines.push_back(
        {QStringLiteral("sessionLeft"), QStringLiteral("Session time left"),
         value.sessionMsLeft() ? durationText(*value.sessionMsLeft()) : QStringLiteral("no session")});
    return lines;
}

// Joins label and value into the accessible name, so both are spoken together and cannot differ
// from what is displayed.
QVariantList streamHealthLineList(const StreamHealthValue& value) {
    QVariantList list;
    for (const StreamHealthLine& line : streamHealthLines(value)) {
        list.append(
            QVariantMap{{QStringLiteral("key"), line.key},
                        {QStringLiteral("label"), line.label},
                        {QStringLiteral("value"), line.value},
                        {QStringLiteral("accessibleName"), line.label + QStringLiteral(", ") + line.value}});
    }
    return list;
}

} // namespace skelda
