#pragma once

// The typed, exact-member-set reader of one JSON object of a stream message, over simdjson's
// On-Demand parser: each member of the object is visited once, in document order, its name
// matched against the object's fixed member set, and its value read with its exact JSON type.
// A member missing, one too many or one named twice, a `null`, a value of another type and a
// number the member cannot hold all fail the object. Nothing is skipped, so every byte of an
// accepted object has been validated. Used by the decoder only; it holds no data.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <simdjson.h>
#include <string_view>

namespace skelda::wire {

namespace ondemand = simdjson::ondemand;

template <std::size_t N> using MemberNames = std::array<std::string_view, N>;

// Where each member of the previous object of the same kind sat in its name table. Objects of one
// message (the tracks, their vectors) almost always list their members in one order, so after the
// first object each name is found at its first try. Only a hint: a miss falls back to a search.
template <std::size_t N> struct MemberOrder {
    std::array<std::uint8_t, N> indexAt = [] {
        std::array<std::uint8_t, N> identity{};
        for (std::size_t i = 0; i < N; ++i) {
            identity[i] = static_cast<std::uint8_t>(i);
        }
        return identity;
    }();
};

// The index in `names` of the member name `key`, or N. The name is compared as written first:
// the member set holds no name that needs an escape, so a name written with one is unescaped
// (which also validates its escapes) and compared again.
template <std::size_t N>
[[gnu::always_inline]] inline std::size_t memberIndex(ondemand::field& field, const MemberNames<N>& names,
                                                      std::size_t hint) {
    const ondemand::raw_json_string key = field.key();
    if (key.unsafe_is_equal(names[hint])) {
        return hint;
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (key.unsafe_is_equal(names[i])) {
            return i;
        }
    }
    std::string_view unescaped;
    if (field.unescaped_key().get(unescaped) != simdjson::SUCCESS) {
        return N;
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (unescaped == names[i]) {
            return i;
        }
    }
    return N;
}

// Visits the members of the object `value` in document order, handing `visit` each member's index
// in `names` and its value. Fails on a value that is not an object, on a member missing, one too
// many or one named twice, and as soon as `visit` refuses a value.
template <std::size_t N, class Visit>
[[gnu::always_inline]] inline bool readMembers(ondemand::object object, const MemberNames<N>& names,
                                               MemberOrder<N>& order, Visit&& visit) {
    static_assert(N < 32);
    std::uint32_t seen = 0;
    std::size_t position = 0;
    for (auto member : object) {
        ondemand::field field;
        if (position == N || std::move(member).get(field) != simdjson::SUCCESS) {
            return false;
        }
        const std::size_t i = memberIndex(field, names, order.indexAt[position]);
        if (i == N) {
            return false;
        }
        order.indexAt[position] = static_cast<std::uint8_t>(i);
        const std::uint32_t bit = std::uint32_t{1} << i;
        if ((seen & bit) != 0 || !visit(i, field.value())) {
            return false;
        }
        seen |= bit;
        ++position;
    }
    return seen == (std::uint32_t{1} << N) - 1;
}

template <std::size_t N, class Visit>
[[gnu::always_inline]] inline bool readObject(ondemand::value value, const MemberNames<N>& names,
                                              MemberOrder<N>& order, Visit&& visit) {
    ondemand::object object;
    return value.get_object().get(object) == simdjson::SUCCESS &&
           readMembers(object, names, order, std::forward<Visit>(visit));
}

// A JSON string, unescaped; the text lives in the parser until its next message.
[[gnu::always_inline]] inline bool readText(ondemand::value value, std::string_view& out) {
    return value.get_string().get(out) == simdjson::SUCCESS;
}

inline bool readBool(ondemand::value value, bool& out) {
    return value.get_bool().get(out) == simdjson::SUCCESS;
}

// The slow paths of readDouble, for numbers its fast reader refuses or may misread. `token` is the
// number as written, followed by any blanks.
[[gnu::cold]] bool readLongExponentDouble(std::string_view token, double& out) noexcept;
[[gnu::cold]] void rereadLongFraction(std::string_view token, double& out) noexcept;

// A JSON number of any spelling, as the nearest double: an integer literal beyond 64 bits is read
// as the double it spells, a number beyond the double range is refused, and an integer spelling of
// zero ("-0") is the zero it spells, without a sign.
[[gnu::always_inline]] inline bool readDouble(ondemand::value value, double& out) {
    const std::string_view token = value.raw_json_token();
    const auto error = value.get_double().get(out);
    if (error != simdjson::SUCCESS) [[unlikely]] {
        return error == simdjson::NUMBER_ERROR && readLongExponentDouble(token, out);
    }
    // The fast reader counts the digits of "0.ddd" wrongly and, past nineteen of them, returns a
    // wrapped mantissa instead of taking its slow path.
    constexpr std::size_t longestSafeFraction = 20;
    if (token.size() > longestSafeFraction && (token[0] == '0' || (token[0] == '-' && token[1] == '0')))
        [[unlikely]] {
        rereadLongFraction(token, out);
    }
    if (out == 0 && std::signbit(out)) [[unlikely]] {
        if (token.find_first_of(".eE") == std::string_view::npos) {
            out = 0;
        }
    }
    return true;
}

// A non-negative whole number written as a plain integer of at most 64 bits: a minus sign (also
// "-0"), a fraction, an exponent and a wider value are refused.
[[gnu::always_inline]] inline bool readUnsigned(ondemand::value value, std::uint64_t& out) {
    return value.get_uint64().get(out) == simdjson::SUCCESS;
}

// A JSON string that is one of the wire values of `E`, matched exactly.
template <class E>
[[gnu::always_inline]] inline bool readEnum(ondemand::value value,
                                            std::optional<E> (*fromWire)(std::string_view) noexcept, E& out) {
    std::string_view text;
    if (!readText(value, text)) {
        return false;
    }
    const auto decoded = fromWire(text);
    if (!decoded) {
        return false;
    }
    out = *decoded;
    return true;
}

} // namespace skelda::wire
