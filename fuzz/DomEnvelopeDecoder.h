#pragma once

// The decoder as it was before the one-pass reading, over simdjson's DOM: a differential oracle
// for fuzz_decode_differential while the two readings are compared.

#include "core/EvidenceWireModel.h"
#include "core/Expected.h"
#include "core/NLOSValidationError.h"

#include <cstdint>
#include <string_view>

namespace skelda::fuzz {

Expected<NLOSTrackEnvelope, NLOSValidationError> domDecode(std::string_view bytes, std::uint64_t nowUnixMs);
Expected<NLOSAuthenticatedSession, NLOSValidationError> domDecodeAuthenticated(std::string_view bytes,
                                                                               std::uint64_t nowUnixMs);

} // namespace skelda::fuzz
