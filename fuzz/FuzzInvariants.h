#pragma once

// Invariants the targets check on every result, written from the wire rules and the fixed error
// texts rather than from the code under test.

#include "core/wire/EvidenceWireModel.h"
#include "core/wire/NLOSValidationError.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skelda::fuzz {

enum class ErrorSource : std::uint8_t { decode, decodeAuthenticated, processingStep };

// The error is a case its source may raise, carries only that case's data, and reads the one
// fixed sentence of its case; frameTooLarge reports exactly the message size against the limit.
void checkErrorShape(const NLOSValidationError& error, std::size_t messageBytes, ErrorSource source);

// Every envelope rule holds at the time of judging; visible tracks and watermark are derived right.
void checkAcceptedEnvelope(const ValidatedTrackEnvelope& validated, std::uint64_t nowUnixMs);

// The members of a display frame, as the reference builds them (only the guard makes a
// TrackDisplayFrame itself).
struct DisplayFrameMembers {
    std::string sessionId;
    std::uint64_t sequence = 0;
    std::uint64_t capturedAtUnixMs = 0;
    std::uint64_t expiresAtUnixMs = 0;
    NLOSSource source = NLOSSource::synthetic;
    EvidenceLevel evidenceLevel = EvidenceLevel::l0Synthetic;
    std::string algorithmVersion;
    NLOSProvenance provenance;
    std::vector<NLOSTrack> tracks;
    std::optional<std::string> watermark;
    bool operator==(const DisplayFrameMembers&) const = default;
};

DisplayFrameMembers membersOf(const TrackDisplayFrame& frame);

// The display frame the stream guard must build from an accepted envelope.
DisplayFrameMembers expectedDisplayFrame(const NLOSTrackEnvelope& envelope);

} // namespace skelda::fuzz
