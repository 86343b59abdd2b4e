/*
 * Translates the screen's symbol names into resource paths of embedded SVG icons. A constexpr
 * table holds the pairs; mappings() exposes it as a whole and resourcePath() searches it for one
 * name. The table has static storage, so the returned span stays valid for the life of the
 * program.
 */
#include "app/style/SymbolCatalog.h"

#include <array>

namespace skelda {
namespace {

// Keep one mapping per line in this exact form: app/CMakeLists.txt reads the file names from it.
constexpr std::array symbolTable{
    // clang-format off
    SymbolMapping{"antenna.radiowaves.left.and.right.slash", "wifi_tethering_off"},
    SymbolMapping{"arrow.counterclockwise.circle.fill", "replay"},
    SymbolMapping{"bubble.left.and.exclamationmark.bubble.right", "feedback"},
    SymbolMapping{"checkmark.circle.fill", "check_circle-fill"},
    SymbolMapping{"checkmark.shield.fill", "verified_user-fill"},
    SymbolMapping{"ellipsis", "more_horiz"},
    SymbolMapping{"exclamationmark.octagon.fill", "report-fill"},
    SymbolMapping{"exclamationmark.shield", "gpp_maybe"},
    SymbolMapping{"iphone.gen3.radiowaves.left.and.right", "mobile_vibrate"},
    SymbolMapping{"lock.shield", "shield_lock"},
    SymbolMapping{"lock.shield.fill", "shield_lock-fill"},
    SymbolMapping{"safari", "explore"},
    SymbolMapping{"scope", "my_location"},
    SymbolMapping{"sensor.tag.radiowaves.forward", "sensors"},
    SymbolMapping{"shield.lefthalf.filled", "security"},
    SymbolMapping{"square.and.arrow.up", "ios_share"},
    SymbolMapping{"testtube.2", "labs"},
    SymbolMapping{"waveform.path.ecg.rectangle", "monitor_heart"},
    SymbolMapping{"xmark.circle.fill", "cancel-fill"},
    // clang-format on
};

} // namespace

std::span<const SymbolMapping> SymbolCatalog::mappings() noexcept {
    return symbolTable;
}

// Walks the table in order and returns at the first exact, case-sensitive match, so a duplicate
// name further down would never be reached. "checkmark.shield.fill" gives
// ":/skelda/icons/verified_user-fill.svg".
QString SymbolCatalog::resourcePath(std::string_view symbolName) {
    for (const auto& mapping : symbolTable) {
        if (mapping.name == symbolName) {
            // The length is passed along because a string_view does not promise a terminating
            // null.
            return QStringLiteral(":/skelda/icons/%1.svg")
                .arg(QString::fromUtf8(mapping.materialIcon.data(),
                                       static_cast<qsizetype>(mapping.materialIcon.size())));
        }
    }
    // The empty path is the signal for an unknown name; SymbolIcon tests for it before drawing.
    return {};
}

} // namespace skelda
