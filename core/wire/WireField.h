#pragma once

// The vocabulary of the wire records' field tables. Each record of a stream message is defined
// once, as a struct and beside it its table: one row per member, in the wire format's member
// order, with its JSON member name, the struct member it fills (whose type is its kind: a text, a
// whole number, a double, a boolean, a wire enumeration, a nested record, a list of records, or
// an optional member that may be absent) and the rule its value must keep. The table drives the
// exact member set the decoder reads, its dispatch, the copy of a decoded record into its owned
// form and the JSON the records are written as.
//
// A record exists in two forms of one template: Owned (the published records, owning their texts
// and lists) and Borrowed (what the decoder reads into, its texts and lists still in the message
// being decoded).

#include "core/wire/InlineText.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace skelda::wire {

// --- the rules a member may carry ------------------------------------------------------------
// A field's own test, run in table order; a failure names `path` (invalidField). Tests that weigh
// several fields together, or must run in another order, are the record's rules (EnvelopeRules,
// AcknowledgementRules).

struct NoRule {};
// Reads exactly `text`; an accepted record holds the constant, never a copy of the message's.
struct Fixed {
    std::string_view text;
    std::string_view path;
};
// A bounded identifier.
struct Identifier {
    std::string_view path;
};
// A calibration digest.
struct Digest {
    std::string_view path;
};
// A whole number of at most 2^53 - 1, the largest that every peer reads exactly.
struct Interoperable {
    std::string_view path;
};
// Finite and within [low, high]; for a vector each component, for an optional member only when
// present.
struct Within {
    double low;
    double high;
    std::string_view path;
};
// Finite and at least `low`.
struct AtLeast {
    double low;
    std::string_view path;
};
// Modality weights: each within [0, 1], their sum within 0.001 of one.
struct Weights {
    std::string_view path;
};

// Not a test: a record that is only written (the display frame) writes this absent optional member
// as null rather than leaving it out.
struct NullWhenAbsent {};

template <class Rule>
inline constexpr bool hasRule = !std::is_same_v<Rule, NoRule> && !std::is_same_v<Rule, NullWhenAbsent>;

// --- a row of a table ------------------------------------------------------------------------

template <class Record, class Member, class Rule> struct Field {
    using MemberType = Member;
    std::string_view name;
    Member Record::*member;
    Rule rule;
};

template <class Record, class Member, class Rule = NoRule>
constexpr Field<Record, Member, Rule> field(std::string_view name, Member Record::*member, Rule rule = {}) {
    return {name, member, rule};
}

// --- the two forms of a record ---------------------------------------------------------------

// The elements of a list read from a message, in slots the decoder keeps: the first
// `slots.size() - 1` are kept, any further one is read into the last slot for its structure only.
// `size()` counts every element the message held, so a list longer than the slots fails its rule.
template <class T> class BorrowedList {
public:
    BorrowedList() = default;
    explicit BorrowedList(std::span<T> slots) noexcept : slots_(slots) {}

    std::size_t size() const noexcept { return count_; }
    // Kept elements only: index < min(size(), slots - 1).
    const T& operator[](std::size_t index) const noexcept { return slots_[index]; }

    // The slot the element at `index` is read into.
    T& slotFor(std::size_t index) noexcept { return slots_[std::min(index, slots_.size() - 1)]; }
    void setSize(std::size_t count) noexcept { count_ = count; }

private:
    std::span<T> slots_;
    std::size_t count_ = 0;
};

struct Owned {
    using Text = std::string;
    // A calibration digest: 64 bytes once validated, kept in place.
    using Digest = InlineText<64>;
    template <class T> using List = std::vector<T>;
};

struct Borrowed {
    using Text = std::string_view;
    using Digest = std::string_view;
    template <class T> using List = BorrowedList<T>;
};

// --- reading a table -------------------------------------------------------------------------

// The table of `Record`, found by argument-dependent lookup of `wireFields` beside the record.
template <class Record> inline constexpr auto fieldsOf = wireFields(std::type_identity<Record>{});

template <class T> inline constexpr bool isRecord = requires {
    wireFields(std::type_identity<T>{});
};

template <class Record>
inline constexpr std::size_t fieldCount = std::tuple_size_v<decltype(fieldsOf<Record>)>;

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> inline constexpr bool isOptional = IsOptional<T>::value;

// Calls `visit(field)` for each row of the table in order, the row as a constant expression.
template <class Record, class Visit> constexpr void forEachField(Visit&& visit) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (visit(std::integral_constant<std::size_t, I>{}), ...);
    }
    (std::make_index_sequence<fieldCount<Record>>{});
}

template <class Record, std::size_t I> inline constexpr auto fieldAt = std::get<I>(fieldsOf<Record>);

template <class Record, std::size_t I>
using MemberTypeAt = typename std::remove_cvref_t<decltype(fieldAt<Record, I>)>::MemberType;

template <class T> inline constexpr bool isBorrowedList = false;
template <class T> inline constexpr bool isBorrowedList<BorrowedList<T>> = true;

template <class T> inline constexpr bool isVector = false;
template <class T> inline constexpr bool isVector<std::vector<T>> = true;

// --- the owned form of a borrowed record ---------------------------------------------------------

template <class From, class To> void materializeInto(const From& from, To& to);

template <class From, class To, class Rule>
void materializeMember(const From& from, To& to, const Rule& rule) {
    static_assert(!std::is_same_v<To, std::string_view> || std::is_same_v<Rule, Fixed>,
                  "an owned record holds a view only of a constant");
    if constexpr (std::is_same_v<Rule, Fixed>) {
        to = rule.text;
    } else if constexpr (isOptional<To> && !std::is_same_v<From, To>) {
        if (from) {
            materializeMember(*from, to.emplace(), rule);
        } else {
            to.reset();
        }
    } else if constexpr (std::is_same_v<From, std::string_view>) {
        to = from; // a text, owned or in place
    } else if constexpr (isVector<To>) {
        // Called once every rule passed, so the list holds no more elements than its kept slots.
        to.clear();
        to.reserve(from.size());
        for (std::size_t i = 0; i < from.size(); ++i) {
            // Built in place: a temporary element would cost a move of each of its texts.
            materializeInto(from[i], to.emplace_back());
        }
    } else if constexpr (!std::is_same_v<From, To>) {
        materializeInto(from, to);
    } else {
        to = from; // numbers, booleans, enumerations and records without texts
    }
}

// Copies a record read from a message into its owned form, texts and lists copied and each Fixed
// member set to the rule's constant: the message's buffers can then be reused.
template <class From, class To> void materializeInto(const From& from, To& to) {
    forEachField<To>([&](auto i) {
        constexpr std::size_t index = decltype(i)::value;
        materializeMember(from.*fieldAt<From, index>.member, to.*fieldAt<To, index>.member,
                          fieldAt<To, index>.rule);
    });
}

} // namespace skelda::wire
