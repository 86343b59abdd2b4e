#pragma once

// Drawing mode of the track canvas, with its text raw values ("targets", "pointCloud").

#include <array>
#include <optional>
#include <string_view>

namespace skelda {

enum class TrackCanvasMode { targets, pointCloud };

inline constexpr std::array allTrackCanvasModes{TrackCanvasMode::targets, TrackCanvasMode::pointCloud};

constexpr std::string_view rawValue(TrackCanvasMode mode) noexcept {
    switch (mode) {
    case TrackCanvasMode::targets:
        return "targets";
    case TrackCanvasMode::pointCloud:
        return "pointCloud";
    }
    return "targets";
}

// No mode for any text but the two raw values (compared exactly).
constexpr std::optional<TrackCanvasMode> trackCanvasModeFromRawValue(std::string_view text) noexcept {
    for (auto mode : allTrackCanvasModes) {
        if (rawValue(mode) == text) {
            return mode;
        }
    }
    return std::nullopt;
}

} // namespace skelda
