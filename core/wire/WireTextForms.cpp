#include "core/wire/WireTextForms.h"

#include "core/wire/TrackEnvelopeDecoder.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace skelda::wire {
namespace {

constexpr std::size_t calibrationDigestBytes = 64;

// Identifier characters, one table lookup per byte: identifiers are short, where a word at a time
// costs more than it saves.
constexpr std::array<bool, 256> identifierCharacters = [] {
    std::array<bool, 256> allowed{};
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        allowed[static_cast<std::size_t>(c)] =
            letter || digit || c == '-' || c == '.' || c == ':' || c == '_';
    }
    return allowed;
}();

// No early exit, so the loop stays branch-free.
bool allIdentifierCharacters(std::string_view text) noexcept {
    bool all = true;
#pragma GCC unroll 8
    for (const char c : text) {
        all &= identifierCharacters[static_cast<unsigned char>(c)];
    }
    return all;
}

// A digest is read eight bytes at a time, as one word: the high bit of each byte of the result is
// set when that byte lies within [low, high]. Exact when no byte of `w` has its high bit set (such
// words are refused separately): then no sum carries into the next byte.
constexpr std::uint64_t eachByte = 0x0101010101010101ULL;
constexpr std::uint64_t highBits = 0x8080808080808080ULL;

constexpr std::uint64_t bytesWithin(std::uint64_t w, unsigned char low, unsigned char high) noexcept {
    const std::uint64_t atLeastLow = w + eachByte * (0x80U - low);
    const std::uint64_t aboveHigh = w + eachByte * (0x7FU - high);
    return atLeastLow & ~aboveHigh & highBits;
}

std::uint64_t loadWord(const char* at) noexcept {
    std::uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
}

// The high bit of each byte that is not a digest character.
constexpr std::uint64_t notDigestBytes(std::uint64_t w) noexcept {
    const std::uint64_t allowed = bytesWithin(w, '0', '9') | bytesWithin(w, 'a', 'f');
    return (w & highBits) | (~allowed & highBits);
}

static_assert(notDigestBytes(0x3039616630396166ULL) == 0 && notDigestBytes(0x3039616630394166ULL) != 0);

} // namespace

bool isBoundedIdentifier(std::string_view text) noexcept {
    if (text.empty() || text.size() > TrackEnvelopeDecoder::maximumIdentifierBytes) {
        return false;
    }
    return allIdentifierCharacters(text);
}

bool isCalibrationDigest(std::string_view text) noexcept {
    if (text.size() != calibrationDigestBytes) {
        return false;
    }
    std::uint64_t refused = 0;
    for (std::size_t at = 0; at < calibrationDigestBytes; at += 8) {
        refused |= notDigestBytes(loadWord(text.data() + at));
    }
    return refused == 0;
}

bool isZeroCalibrationHash(std::string_view digest) noexcept {
    return digest.find_first_not_of('0') == std::string_view::npos;
}

} // namespace skelda::wire
