#pragma once

// Lets GoogleTest print NLOSValidationError (and optionals and Expecteds of it) by case and text.

#include "core/wire/NLOSValidationError.h"

#include <ostream>

namespace skelda {

inline void PrintTo(const NLOSValidationError& error, std::ostream* os) {
    *os << error.caseName() << " \"" << error.errorDescription() << '"';
}

} // namespace skelda
