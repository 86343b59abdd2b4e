#pragma once

// The records as JSON, written by their field tables (core/WireField.h): members under their wire
// names in table order (an nlohmann::ordered_json keeps it; nlohmann::json sorts them),
// enumerations as their wire values. The simulator and the message builders write messages this
// way, and the tools report display frames so.

#include "core/EvidenceWireModel.h"
#include "core/WireField.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace skelda::wire {

enum class AbsentMember : std::uint8_t {
    omitted, // the wire form: an absent optional member is left out
    null,    // the tools' reports: every member is present, an absent one as null
};

template <class Json, class Record> Json toJson(const Record& record, AbsentMember absent);

template <class Json, class T> Json valueToJson(const T& value, AbsentMember absent) {
    if constexpr (std::is_enum_v<T>) {
        return Json(std::string(wireValue(value)));
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        return Json(std::string(value));
    } else if constexpr (isOptional<T>) {
        return value ? valueToJson<Json>(*value, absent) : Json(nullptr);
    } else if constexpr (isVector<T>) {
        Json list = Json::array();
        for (const auto& element : value) {
            list.push_back(valueToJson<Json>(element, absent));
        }
        return list;
    } else if constexpr (isRecord<T>) {
        return toJson<Json>(value, absent);
    } else {
        static_assert(std::is_arithmetic_v<T>, "a member kind of the field tables");
        return Json(value);
    }
}

template <class Json, class Record> Json toJson(const Record& record, AbsentMember absent) {
    Json object = Json::object();
    forEachField<Record>([&](auto i) {
        constexpr auto field = fieldAt<Record, decltype(i)::value>;
        const auto& value = record.*field.member;
        if constexpr (isOptional<std::remove_cvref_t<decltype(value)>>) {
            if (!value && absent == AbsentMember::omitted) {
                return;
            }
        }
        object[std::string(field.name)] = valueToJson<Json>(value, absent);
    });
    return object;
}

} // namespace skelda::wire
