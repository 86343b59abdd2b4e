#pragma once

// A 128-bit identifier in network byte order (the RFC 4122 layout), written as the canonical
// 8-4-4-4-12 text in lower-case hex.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace skelda {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"
    std::string canonicalText() const;
    // Reads the canonical 36-character text; hex digits in either case.
    static std::optional<Uuid> fromText(std::string_view text) noexcept;

    bool operator==(const Uuid&) const = default;
};

} // namespace skelda
