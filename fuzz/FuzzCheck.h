#pragma once

// What every fuzz target shares: a check that aborts (so libFuzzer keeps the input as a crash) and
// the split of an input into a clock value and a message.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace skelda::fuzz {

[[noreturn]] inline void invariantFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "fuzz invariant failed: %s (%s:%d)\n", condition, file, line);
    std::abort();
}

// A wall-clock time inside the range every seed is built around.
inline constexpr std::uint64_t referenceNowUnixMs = 1'700'000'000'000ULL;

inline std::uint64_t readLittleEndian64(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8U) | bytes[i];
    }
    return value;
}

struct TimedMessage {
    std::uint64_t nowUnixMs = referenceNowUnixMs;
    std::string_view message;
};

// The first eight bytes are the clock (little endian); the rest is the message. Inputs shorter than
// the header are a message judged at the reference time.
inline TimedMessage splitTimedMessage(const std::uint8_t* data, std::size_t size) {
    if (size < 8) {
        return {referenceNowUnixMs, std::string_view(reinterpret_cast<const char*>(data), size)};
    }
    return {readLittleEndian64(data), std::string_view(reinterpret_cast<const char*>(data) + 8, size - 8)};
}

} // namespace skelda::fuzz

#define SKELDA_FUZZ_CHECK(condition)                                                                         \
    ((condition) ? static_cast<void>(0) : ::skelda::fuzz::invariantFailed(#condition, __FILE__, __LINE__))
