#pragma once

// The tests behind the rules of the field tables (core/wire/WireField.h), and a record's field rules
// run in table order. The record's own rules (EnvelopeRules, AcknowledgementRules) call these
// where their order puts each record's fields.

#include "core/wire/NLOSValidationError.h"
#include "core/wire/TrackEnvelopeDecoder.h"
#include "core/wire/WireField.h"
#include "core/wire/WireTextForms.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace skelda::wire {

// The bounds are finite, so a NaN or an infinity fails a comparison: no separate finiteness test.
[[gnu::always_inline]] inline bool within(double v, double low, double high) noexcept {
    return (v >= low) & (v <= high);
}

inline bool holds(const Fixed& rule, std::string_view text) noexcept {
    return text == rule.text;
}
inline bool holds(const Identifier&, std::string_view text) noexcept {
    return isBoundedIdentifier(text);
}
inline bool holds(const Digest&, std::string_view text) noexcept {
    return isCalibrationDigest(text);
}
inline bool holds(const Interoperable&, std::uint64_t value) noexcept {
    return value <= TrackEnvelopeDecoder::maximumInteroperableSequence;
}
[[gnu::always_inline]] inline bool holds(const Within& rule, double value) noexcept {
    return within(value, rule.low, rule.high);
}
// Branch-free: a component out of range is rare, and the three tests cost less than two branches.
[[gnu::always_inline]] inline bool holds(const Within& rule, const Vector3& v) noexcept {
    const bool x = within(v.x, rule.low, rule.high);
    const bool y = within(v.y, rule.low, rule.high);
    const bool z = within(v.z, rule.low, rule.high);
    return x & y & z;
}
inline bool holds(const AtLeast& rule, double value) noexcept {
    return std::isfinite(value) && value >= rule.low;
}
inline bool holds(const Weights&, const ModalityContributions& m) noexcept {
    return within(m.lidar, 0, 1) && within(m.csi, 0, 1) && within(m.lidar + m.csi, 0.999, 1.001);
}
// An optional member keeps its rule when present.
template <class Rule, class T> bool holds(const Rule& rule, const std::optional<T>& value) noexcept {
    return !value || holds(rule, *value);
}

// Whether the member at table index I keeps its rule; on failure `failure` names its path.
template <class Record, std::size_t I>
[[gnu::always_inline]] inline bool keepsRule(const Record& record,
                                             std::optional<NLOSValidationError>& failure) {
    constexpr auto field = fieldAt<Record, I>;
    if constexpr (hasRule<std::remove_cvref_t<decltype(field.rule)>>) {
        if (!holds(field.rule, record.*field.member)) [[unlikely]] {
            failure = NLOSValidationError::invalidField(std::string(field.rule.path));
            return false;
        }
    }
    return true;
}

// The first of the record's field rules that fails, in table order; none when all hold. Nested
// records are not entered: their rules run where the record's own rules put them.
template <class Record> std::optional<NLOSValidationError> checkFields(const Record& record) {
    std::optional<NLOSValidationError> failure;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (void)(keepsRule<Record, I>(record, failure) && ...);
    }
    (std::make_index_sequence<fieldCount<Record>>{});
    return failure;
}

} // namespace skelda::wire
