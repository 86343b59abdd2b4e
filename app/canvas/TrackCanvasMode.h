#pragma once

// Drawing mode of the track canvas, with the texts QML sets it by ("targets", "pointCloud").

#include "core/wire/WireTable.h"

#include <optional>
#include <string_view>

namespace skelda {

enum class TrackCanvasMode { targets, pointCloud };

inline constexpr auto trackCanvasModeTable = makeWireTable<TrackCanvasMode>({
    {TrackCanvasMode::targets, "targets"},
    {TrackCanvasMode::pointCloud, "pointCloud"},
});
static_assert(trackCanvasModeTable.isOneToOne());

inline constexpr auto allTrackCanvasModes = trackCanvasModeTable.cases();

constexpr std::string_view wireValue(TrackCanvasMode mode) noexcept {
    return trackCanvasModeTable.wireValue(mode);
}

// No mode for any text but the two wire values (compared exactly).
constexpr std::optional<TrackCanvasMode> trackCanvasModeFromWire(std::string_view text) noexcept {
    return trackCanvasModeTable.fromWire(text);
}

} // namespace skelda
