#pragma once

// The two bundled typefaces, embedded as resources at build time. Views select a face by family
// and weight; the PostScript name of the face that renders is the one listed here.

#include "core/Expected.h"

#include <QFont>
#include <QString>
#include <span>
#include <string_view>

namespace skelda {

struct BundledFace {
    const char* postScriptName; // "Outfit-Medium"
    const char* resourcePath;   // ":/skelda/fonts/Outfit-Medium.ttf"
    const char* family;         // "Outfit"
    QFont::Weight weight;
};

class AppFonts {
public:
    static constexpr const char* outfitFamily = "Outfit";
    static constexpr const char* monoFamily = "JetBrains Mono";

    static std::span<const BundledFace> faces() noexcept;
    // The face with this PostScript name; one of faces(), the first one for an unknown name.
    static const BundledFace& face(std::string_view postScriptName) noexcept;

    // Registers every bundled face with the application font database (once per process).
    // Fails with the resource path of a face that could not be registered.
    static Expected<void, QString> load();

    // The font a view gets for a face at a pixel size (1 pt = 1 device-independent pixel).
    static QFont font(const BundledFace& face, double pixelSize);
};

} // namespace skelda
