#pragma once

// The screen names its icons in one symbol vocabulary ("checkmark.shield.fill"); each name maps to
// a Material Symbols icon of the same meaning, embedded as an SVG resource.

#include <QString>
#include <span>
#include <string_view>

namespace skelda {

struct SymbolMapping {
    std::string_view name;         // symbol name used by the screen
    std::string_view materialIcon; // Material Symbols (outlined, weight 400) file stem
};

class SymbolCatalog {
public:
    // Every symbol the screen uses, in one table built from app/style/Symbols.txt (the build
    // embeds exactly the files that list names).
    static std::span<const SymbolMapping> mappings() noexcept;

    // ":/skelda/icons/<materialIcon>.svg", or an empty string for a name outside the table.
    static QString resourcePath(std::string_view symbolName);
};

} // namespace skelda
