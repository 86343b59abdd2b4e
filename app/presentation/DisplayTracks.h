#pragma once

// Which tracks of the current frame the screen may show as evidence. The same list feeds the track
// canvas, its empty state and the track rows; the watermark, frame tags and provenance follow the
// frame alone.

#include "app/model/ConnectionState.h"
#include "core/wire/EvidenceWireModel.h"

#include <optional>
#include <vector>

namespace skelda {

// Empty unless connected with a frame that is live at a calibrated level (l2, l3) or synthetic;
// measured-only live frames and replayed frames are never drawn.
std::vector<NLOSTrack> displayTracks(ConnectionState state, const std::optional<TrackDisplayFrame>& frame);

} // namespace skelda
