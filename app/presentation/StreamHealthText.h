#pragma once

// The stream-health card's lines, made from the model's typed figures: each a label and a value,
// read by a screen reader as one group ("Frames accepted, 1200"). Counts, times and the screen's
// words of the typed reasons only; nothing a rejected message carried.

#include "app/model/StreamHealthValue.h"

#include <QString>
#include <QVariantList>
#include <cstdint>
#include <vector>

namespace skelda {

struct StreamHealthLine {
    QString key; // names the line's item: "accepted", "rejected", "rejected-staleFrame", …
    QString label;
    QString value;
    bool operator==(const StreamHealthLine&) const = default;
};

// "stale", "replayed sequence", "not UTF-8", …
QString frameRejectionWord(FrameRejection kind);
// The local time of day of a wall-clock instant, "21:43:05".
QString clockTimeText(std::uint64_t unixMs);

// In this order: frames accepted, frames rejected, one line per kind seen (in the kinds' order),
// the last rejection's reason in full, frames per second, capture → shown, session time left.
std::vector<StreamHealthLine> streamHealthLines(const StreamHealthValue& value);
// The same as a QML list of {key, label, value, accessibleName}.
QVariantList streamHealthLineList(const StreamHealthValue& value);

} // namespace skelda
