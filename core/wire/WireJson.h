#pragma once

// The records as JSON, written by their field tables (core/wire/WireField.h): members under their wire
// names in table order (an nlohmann::ordered_json keeps it; nlohmann::json sorts them),
// enumerations as their wire values, an absent optional member left out as on the wire (or null
// where its row says NullWhenAbsent). The simulator and the message builders write messages this
// way, and the tools report display frames so.

#include "core/wire/EvidenceWireModel.h"
#include "core/wire/WireField.h"

#include <string>
#include <string_view>
#include <type_traits>

namespace skelda::wire {

template <class Json, class Record> Json toJson(const Record& record);

template <class Json, class T> Json valueToJson(const T& value) {
    if constexpr (std::is_enum_v<T>) {
        return Json(std::string(wireValue(value)));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return Json(std::string(std::string_view(value)));
    } else if constexpr (isOptional<T>) {
        return value ? valueToJson<Json>(*value) : Json(nullptr);
    } else if constexpr (isVector<T>) {
        Json list = Json::array();
        for (const auto& element : value) {
            list.push_back(valueToJson<Json>(element));
        }
        return list;
    } else if constexpr (isRecord<T>) {
        return toJson<Json>(value);
    } else {
        static_assert(std::is_arithmetic_v<T>, "a member kind of the field tables");
        return Json(value);
    }
}

template <class Json, class Record> Json toJson(const Record& record) {
    Json object = Json::object();
    forEachField<Record>([&](auto i) {
        constexpr auto field = fieldAt<Record, decltype(i)::value>;
        const auto& value = record.*field.member;
        if constexpr (isOptional<std::remove_cvref_t<decltype(value)>> &&
                      !std::is_same_v<std::remove_cvref_t<decltype(field.rule)>, NullWhenAbsent>) {
            if (!value) {
                return;
            }
        }
        object[std::string(field.name)] = valueToJson<Json>(value);
    });
    return object;
}

} // namespace skelda::wire
