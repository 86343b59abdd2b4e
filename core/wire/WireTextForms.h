#pragma once

// The text forms the message rules test: bounded identifiers and calibration digests.

#include <string_view>

namespace skelda::wire {

// 1 to TrackEnvelopeDecoder::maximumIdentifierBytes (64) bytes, each an ASCII letter, a digit or one of "-",
// ".", ":", "_".
bool isBoundedIdentifier(std::string_view text) noexcept;
// Exactly 64 bytes, each a digit or a lowercase letter a-f.
bool isCalibrationDigest(std::string_view text) noexcept;
// A calibration digest of 64 "0" digits: no calibration.
bool isZeroCalibrationHash(std::string_view digest) noexcept;

} // namespace skelda::wire
