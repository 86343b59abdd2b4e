#pragma once

// The typed, exact-member-set reader of one JSON object of a stream message, over simdjson's
// On-Demand parser: each member of the object is visited once, in document order, its name
// matched against the object's fixed member set, and its value read with its exact JSON type.
// A member missing, one too many or one named twice, a `null`, a value of another type and a
// number the member cannot hold all fail the object. Nothing is skipped, so every byte of an
// accepted object has been validated. A record is read by its field table (core/wire/WireField.h).
// Used by the decoder only; it holds no data but each record kind's latest member order.

#include "core/wire/EvidenceWireModel.h"
#include "core/wire/WireField.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <simdjson.h>
#include <string_view>
#include <type_traits>
#include <utility>

namespace skelda::wire {

namespace ondemand = simdjson::ondemand;

static_assert(std::endian::native == std::endian::little, "member names are compared as little-endian words");

// A member name prepared for comparison with the raw bytes of a key, at compile time: its text and
// its bytes as up to three words, the first masked to the name's length and the last overlapping.
struct MemberName {
    std::string_view text;
    std::uint64_t head = 0;
    std::uint64_t headMask = 0;
    std::uint64_t middle = 0;
    std::uint64_t tail = 0;

    static constexpr std::size_t longest = 24;

    constexpr explicit MemberName(std::string_view name) : text(name) {
        if (name.empty() || name.size() > longest || name.find_first_of("\\\"") != std::string_view::npos) {
            throw "a member name is 1 to 24 bytes with no quote and no backslash";
        }
        const auto word = [&](std::size_t from, std::size_t count) {
            std::uint64_t w = 0;
            for (std::size_t i = 0; i < count; ++i) {
                w |= std::uint64_t{static_cast<unsigned char>(name[from + i])} << (8 * i);
            }
            return w;
        };
        const std::size_t n = name.size();
        head = word(0, n < 8 ? n : 8);
        headMask = n < 8 ? (std::uint64_t{1} << (8 * n)) - 1 : ~std::uint64_t{0};
        middle = n > 16 ? word(8, 8) : 0;
        tail = n > 8 ? word(n - 8, 8) : 0;
    }
};

template <std::size_t N> using MemberNames = std::array<MemberName, N>;

template <std::size_t N> consteval MemberNames<N> memberNames(const std::string_view (&texts)[N]) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return MemberNames<N>{MemberName(texts[I])...};
    }
    (std::make_index_sequence<N>{});
}

// Where each member of the previous object of the same kind sat in its name table. Objects of one
// message (the tracks, their vectors) almost always list their members in one order, so after the
// first object each name is found at its first try. Only a hint: a miss falls back to a search.
// One more entry than members: an object read past its last member fails on that next one.
template <std::size_t N> struct MemberOrder {
    std::array<std::uint8_t, N + 1> indexAt = [] {
        std::array<std::uint8_t, N + 1> identity{};
        for (std::size_t i = 0; i < N; ++i) {
            identity[i] = static_cast<std::uint8_t>(i);
        }
        return identity;
    }();
};

inline std::uint64_t loadWord(const char* at) noexcept {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Whether the key starting at `raw` (just after its opening quote) is `name`: its bytes, then the
// closing quote. A shorter key ends in a quote that no name holds, so the bytes loaded past it,
// inside the padded input, cannot make a match.
[[gnu::always_inline]] inline bool isMemberName(const char* raw, const MemberName& name) noexcept {
    const std::size_t n = name.text.size();
    if (raw[n] != '"' || (loadWord(raw) & name.headMask) != name.head) {
        return false;
    }
    if (n <= 8) {
        return true;
    }
    return (n <= 16 || loadWord(raw + 8) == name.middle) && loadWord(raw + n - 8) == name.tail;
}

// The index in `names` of the member name of `field`, or N. The name is compared as written
// first: the member set holds no name that needs an escape, so a name written with one is
// unescaped (which also validates its escapes) and compared again.
template <std::size_t N>
[[gnu::always_inline]] inline std::size_t memberIndex(ondemand::field& field, const MemberNames<N>& names,
                                                      std::size_t hint) {
    const char* raw = field.key().raw();
    if (isMemberName(raw, names[hint])) [[likely]] {
        return hint;
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (isMemberName(raw, names[i])) {
            return i;
        }
    }
    std::string_view unescaped;
    if (field.unescaped_key().get(unescaped) != simdjson::SUCCESS) {
        return N;
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (unescaped == names[i].text) {
            return i;
        }
    }
    return N;
}

// Visits the members of `object` in document order, handing `visit` each member's index in
// `names` and its value. Fails on a member not in `names`, one named twice, one of the `required`
// bits missing, and as soon as `visit` refuses a value.
template <std::size_t N, std::uint32_t required, class Visit>
[[gnu::always_inline]] inline bool readMembers(ondemand::object& object, const MemberNames<N>& names,
                                               MemberOrder<N>& order, Visit&& visit) {
    static_assert(N < 32);
    std::uint32_t seen = 0;
    std::size_t position = 0;
    for (auto member : object) {
        // The field is used where the iterator built it: copying it out costs a stall per member.
        // No position check: a member past the N-th is unknown or a repeat and fails below.
        if (member.error() != simdjson::SUCCESS) {
            return false;
        }
        ondemand::field& field = member.value_unsafe();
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
    return (seen & required) == required;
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
// The fast reader counts the digits of "0.ddd" wrongly and, past nineteen of them, returns a
// wrapped mantissa instead of taking its slow path: such a number is read again by the slow path.
// An integer spelling of zero ("-0") is read as the unsigned zero it spells.
[[gnu::cold]] void fixUpDouble(std::string_view token, double& out) noexcept;

// A JSON number of any spelling, as the nearest double: an integer literal beyond 64 bits is read
// as the double it spells, a number beyond the double range is refused, and an integer spelling of
// zero ("-0") is the zero it spells, without a sign.
[[gnu::always_inline]] inline bool readDouble(ondemand::value value, double& out) {
    const std::string_view token = value.raw_json_token();
    const auto error = value.get_double().get(out);
    if (error != simdjson::SUCCESS) [[unlikely]] {
        return error == simdjson::NUMBER_ERROR && readLongExponentDouble(token, out);
    }
    // Only a long spelling or a zero written with a minus sign needs a second look.
    constexpr std::size_t longestSafeFraction = 20;
    if (token.size() > longestSafeFraction || (out == 0 && token[0] == '-')) [[unlikely]] {
        fixUpDouble(token, out);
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

// --- records, read by their field tables ------------------------------------------------------

template <class Record> consteval MemberNames<fieldCount<Record>> memberNamesOf() {
    return []<std::size_t... I>(std::index_sequence<I...>) {
        return MemberNames<sizeof...(I)>{MemberName(fieldAt<Record, I>.name)...};
    }
    (std::make_index_sequence<fieldCount<Record>>{});
}

template <class Record>
inline constexpr MemberNames<fieldCount<Record>> memberNamesFor = memberNamesOf<Record>();

// Every member but the optional ones.
template <class Record> consteval std::uint32_t requiredMembersOf() {
    std::uint32_t required = 0;
    forEachField<Record>([&](auto i) {
        if (!isOptional<MemberTypeAt<Record, decltype(i)::value>>) {
            required |= std::uint32_t{1} << decltype(i)::value;
        }
    });
    return required;
}

// The member order of the latest object of each kind read on this thread: a pipeline lists the
// members of its messages in one order, so the hint carries from one message to the next.
template <class Record> MemberOrder<fieldCount<Record>>& memberOrderOf() noexcept {
    thread_local constinit MemberOrder<fieldCount<Record>> order;
    return order;
}

// A nested record of texts, enumerations and booleans only (the provenance) is read in its parent's
// member loop; one with numbers (a vector, the weights) or with records of its own (a track) is
// read through one call per object (readRecord).
template <class Record> consteval bool isReadInline() {
    bool inline_ = true;
    forEachField<Record>([&](auto i) {
        using Member = MemberTypeAt<Record, decltype(i)::value>;
        inline_ =
            inline_ && !std::is_floating_point_v<Member> && !isRecord<Member> && !isBorrowedList<Member>;
    });
    return inline_;
}

template <class Record> inline bool readMembersOf(ondemand::object& object, Record& out);
template <class Record> bool readRecord(ondemand::value value, Record& out);
template <class T> bool readList(ondemand::value value, BorrowedList<T>& list);

// One member's value, by the kind of the member it fills.
template <class T> [[gnu::always_inline]] inline bool readValue(ondemand::value value, T& out) {
    if constexpr (std::is_same_v<T, std::string_view>) {
        return readText(value, out);
    } else if constexpr (std::is_same_v<T, bool>) {
        return readBool(value, out);
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return readUnsigned(value, out);
    } else if constexpr (std::is_same_v<T, double>) {
        return readDouble(value, out);
    } else if constexpr (std::is_enum_v<T>) {
        return readEnum(value, fromWire<T>, out);
    } else if constexpr (isOptional<T>) {
        return readValue(value, out.emplace());
    } else if constexpr (isBorrowedList<T>) {
        return readList(value, out);
    } else if constexpr (isReadInline<T>()) {
        auto object = value.get_object();
        return object.error() == simdjson::SUCCESS && readMembersOf(object.value_unsafe(), out);
    } else {
        return readRecord(value, out);
    }
}

// The member at table index `i`, which readMembers keeps below the table's size: a chain of tests
// the compiler makes one jump, the last row taken without a test.
template <class Record, std::size_t... I>
[[gnu::always_inline]] inline bool readMemberAt(std::size_t i, ondemand::value value, Record& out,
                                                std::index_sequence<I...>) {
    bool read = false;
    (void)(((I + 1 == sizeof...(I) || i == I) &&
            ((read = readValue(value, out.*fieldAt<Record, I>.member)), true)) ||
           ...);
    return read;
}

// The members of one object into `out`, by the record's table; optional members start absent.
template <class Record>
[[gnu::always_inline]] inline bool readMembersOf(ondemand::object& object, Record& out) {
    forEachField<Record>([&](auto i) {
        if constexpr (isOptional<MemberTypeAt<Record, decltype(i)::value>>) {
            (out.*fieldAt<Record, decltype(i)::value>.member).reset();
        }
    });
    return readMembers<fieldCount<Record>, requiredMembersOf<Record>()>(
        object, memberNamesFor<Record>,
        memberOrderOf<Record>(), [&](std::size_t i, ondemand::value v) __attribute__((always_inline)) {
            return readMemberAt(i, v, out, std::make_index_sequence<fieldCount<Record>>{});
        });
}

// A nested record with numbers or records of its own, one call per object: inlined into its
// parent's member loop, its number parsing would make the loop outgrow the instruction cache (a
// track took 24 KB) and cost more time than the calls.
template <class Record> [[gnu::noinline]] bool readRecord(ondemand::value value, Record& out) {
    auto object = value.get_object();
    return object.error() == simdjson::SUCCESS && readMembersOf(object.value_unsafe(), out);
}

template <class T> bool readList(ondemand::value value, BorrowedList<T>& list) {
    auto array = value.get_array();
    if (array.error() != simdjson::SUCCESS) {
        return false;
    }
    std::size_t count = 0;
    for (auto item : array.value_unsafe()) {
        // Each value is used where the iterator built it (see readMembers).
        if (item.error() != simdjson::SUCCESS || !readValue(item.value_unsafe(), list.slotFor(count))) {
            return false;
        }
        ++count;
    }
    list.setSize(count);
    return true;
}

} // namespace skelda::wire
