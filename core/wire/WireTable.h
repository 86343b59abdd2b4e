#pragma once

// The texts of a closed enumeration, read both ways from one table: the case's wire value for
// output, and for input the case whose wire value matches the text exactly (case-sensitive, no
// surrounding blanks) or none. Every label that leaves the program is spelt in one such table.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace skelda {

template <class E, std::size_t N> class WireTable {
public:
    using Entry = std::pair<E, std::string_view>;

    constexpr explicit WireTable(const Entry (&entries)[N]) noexcept {
        for (std::size_t i = 0; i < N; ++i) {
            entries_[i] = entries[i];
        }
    }

    // Empty for a value outside the table (a cast from an integer no case holds).
    constexpr std::string_view wireValue(E value) const noexcept {
        for (const auto& [e, text] : entries_) {
            if (e == value) {
                return text;
            }
        }
        return {};
    }

    constexpr std::optional<E> fromWire(std::string_view text) const noexcept {
        for (const auto& [e, wire] : entries_) {
            if (wire == text) {
                return e;
            }
        }
        return std::nullopt;
    }

    // The cases in table order.
    constexpr std::array<E, N> cases() const noexcept {
        std::array<E, N> all{};
        for (std::size_t i = 0; i < N; ++i) {
            all[i] = entries_[i].first;
        }
        return all;
    }

    // No case or text twice and no empty text, so both directions are well defined.
    constexpr bool isOneToOne() const noexcept {
        for (std::size_t i = 0; i < N; ++i) {
            if (entries_[i].second.empty()) {
                return false;
            }
            for (std::size_t j = i + 1; j < N; ++j) {
                if (entries_[i].first == entries_[j].first || entries_[i].second == entries_[j].second) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    std::array<Entry, N> entries_{};
};

// makeWireTable<E>({{E::a, "a"}, {E::b, "b"}}): the case type named once, the size counted.
template <class E, std::size_t N>
constexpr WireTable<E, N> makeWireTable(const std::pair<E, std::string_view> (&entries)[N]) noexcept {
    return WireTable<E, N>(entries);
}

} // namespace skelda
