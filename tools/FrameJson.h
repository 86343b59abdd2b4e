#pragma once

// The JSON form in which the tools report judged messages: a display frame or an acknowledged
// session on acceptance, the error on rejection. Member names are those of the records, and
// enumerations appear as their wire values, so the output reads like the messages themselves.
// Shared by `validate --json` and `monitor --json`; readers rely on these names.

#include "core/wire/EvidenceWireModel.h"
#include "core/wire/NLOSValidationError.h"

#include <nlohmann/json.hpp>

namespace skelda::FrameJson {

// Every member of the frame by its field table; "watermark" is a string or null.
nlohmann::json frame(const TrackDisplayFrame& frame);
// "sessionId" and "expiresAtUnixMs".
nlohmann::json session(const NLOSAuthenticatedSession& session);
// "error" (the case name) and "message" (the user-facing text); "field" for invalidField,
// "actualBytes" and "maximumBytes" for frameTooLarge.
nlohmann::json error(const NLOSValidationError& error);

} // namespace skelda::FrameJson
