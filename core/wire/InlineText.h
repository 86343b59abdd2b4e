#pragma once

// A text held in place up to `capacity` bytes and on the heap beyond: a validated calibration
// digest (64 bytes) then costs its record no allocation, while any other text stays exact.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace skelda {

template <std::size_t capacity> class InlineText {
    static_assert(capacity < 255, "the size is kept in one byte");

public:
    InlineText() = default;
    // Implicit, as a std::string is from its text.
    InlineText(std::string_view text) { assign(text); }
    InlineText& operator=(std::string_view text) {
        assign(text);
        return *this;
    }

    void assign(std::string_view text) {
        if (text.size() <= capacity) {
            if (!text.empty()) {
                std::memcpy(inPlace_.data(), text.data(), text.size());
            }
            size_ = static_cast<std::uint8_t>(text.size());
            onHeap_.clear();
        } else {
            onHeap_.assign(text);
            size_ = beyondCapacity;
        }
    }

    std::string_view view() const noexcept {
        return size_ == beyondCapacity ? std::string_view(onHeap_) : std::string_view(inPlace_.data(), size_);
    }
    operator std::string_view() const noexcept { return view(); }
    std::size_t size() const noexcept { return view().size(); }

    friend bool operator==(const InlineText& a, const InlineText& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const InlineText& a, std::string_view b) noexcept { return a.view() == b; }

private:
    static constexpr std::uint8_t beyondCapacity = 255;

    std::array<char, capacity> inPlace_{};
    std::uint8_t size_ = 0;
    std::string onHeap_;
};

} // namespace skelda
