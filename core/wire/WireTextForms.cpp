#include "core/wire/WireTextForms.h"

#include "core/wire/TrackEnvelopeDecoder.h"

#include <array>
#include <cstdint>

namespace skelda::wire {
namespace {

constexpr std::size_t calibrationDigestBytes = 64;

// Character classes of the text forms, one table lookup per byte.
enum CharacterClass : std::uint8_t { identifierCharacter = 1, digestCharacter = 2 };

constexpr std::array<std::uint8_t, 256> characterClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        std::uint8_t flags = 0;
        if (letter || digit || c == '-' || c == '.' || c == ':' || c == '_') {
            flags |= identifierCharacter;
        }
        if (digit || (c >= 'a' && c <= 'f')) {
            flags |= digestCharacter;
        }
        classes[static_cast<std::size_t>(c)] = flags;
    }
    return classes;
}();

// Every byte of `text` is of class `wanted`; no early exit, so the loop stays branch-free.
bool allOfClass(std::string_view text, std::uint8_t wanted) noexcept {
    std::uint8_t all = wanted;
    for (const char c : text) {
        all &= characterClasses[static_cast<unsigned char>(c)];
    }
    return all == wanted;
}

} // namespace

bool isBoundedIdentifier(std::string_view text) noexcept {
    return !text.empty() && text.size() <= TrackEnvelopeDecoder::maximumIdentifierBytes &&
           allOfClass(text, identifierCharacter);
}

bool isCalibrationDigest(std::string_view text) noexcept {
    return text.size() == calibrationDigestBytes && allOfClass(text, digestCharacter);
}

bool isZeroCalibrationHash(std::string_view digest) noexcept {
    return digest.find_first_not_of('0') == std::string_view::npos;
}

} // namespace skelda::wire
