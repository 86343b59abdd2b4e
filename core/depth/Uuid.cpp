/*
 * Converts between sixteen bytes and their 36-character hyphenated hex text. Writing and reading
 * share one table of hyphen positions, so both agree on the layout.
 */
#include "core/depth/Uuid.h"

namespace skelda {
namespace {

// Offsets in the finished text, earlier hyphens included: eight digits put the first at 8, and
// four more digits put the next at 8 + 1 + 4 = 13.
constexpr std::array<std::size_t, 4> hyphenPositions{8, 13, 18, 23};

bool isHyphenPosition(std::size_t index) noexcept {
    for (const std::size_t h : hyphenPositions) {
        if (index == h) {
            return true;
        }
    }
    return false;
}

int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::string Uuid::canonicalText() const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The length so far is the index of the next character.
        if (isHyphenPosition(text.size())) {
            text.push_back('-');
        }
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

std::optional<Uuid> Uuid::fromText(std::string_view text) noexcept {
    // With four hyphens, this length leaves 32 digits, so nibble / 2 stays below 16.
    if (text.size() != 36) {
        return std::nullopt;
    }
    Uuid uuid;
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            continue;
        }
        const int value = hexValue(text[i]);
        if (value < 0) {
            return std::nullopt;
        }
        // The high digit comes first: "e6" stores 0xE0, then ORs in 6.
        auto& byte = uuid.bytes[nibble / 2];
        byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? value << 4 : byte | value);
        ++nibble;
    }
    return uuid;
}

} // namespace skelda
