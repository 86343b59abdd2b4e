#pragma once

// Baseline for the decoder benchmark only: the same size gate, member sets and rules written the
// straightforward way on nlohmann::json (a DOM of maps and strings). Not used by the product.

#include "core/Expected.h"
#include "core/wire/EvidenceWireModel.h"
#include "core/wire/NLOSValidationError.h"

#include <cstdint>
#include <string_view>

namespace skelda::bench {

Expected<NLOSTrackEnvelope, NLOSValidationError> decodeWithNlohmann(std::string_view bytes,
                                                                    std::uint64_t nowUnixMs);
Expected<NLOSAuthenticatedSession, NLOSValidationError>
decodeAuthenticatedWithNlohmann(std::string_view bytes, std::uint64_t nowUnixMs);

} // namespace skelda::bench
