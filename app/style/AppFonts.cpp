/*
 * Registers the bundled font files with Qt and builds the QFont that selects one of them. A
 * constexpr table ties each face's name, resource path, family and weight together, and lookup,
 * registration and font building all work from its entries. A QFont asks for a face by family
 * name, so load() has to succeed before a font built here can resolve to an embedded file.
 */
#include "app/style/AppFonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>
#include <array>

namespace skelda {
namespace {

constexpr std::array bundledFaces{
    BundledFace{"Outfit-Regular", ":/skelda/fonts/Outfit-Regular.ttf", AppFonts::outfitFamily, QFont::Normal},
    BundledFace{"Outfit-Medium", ":/skelda/fonts/Outfit-Medium.ttf", AppFonts::outfitFamily, QFont::Medium},
    BundledFace{"Outfit-Bold", ":/skelda/fonts/Outfit-Bold.ttf", AppFonts::outfitFamily, QFont::Bold},
    BundledFace{"JetBrainsMono-Regular", ":/skelda/fonts/JetBrainsMono-Regular.ttf", AppFonts::monoFamily,
                QFont::Normal},
    BundledFace{"JetBrainsMono-Medium", ":/skelda/fonts/JetBrainsMono-Medium.ttf", AppFonts::monoFamily,
                QFont::Medium},
};

} // namespace

std::span<const BundledFace> AppFonts::faces() noexcept {
    return bundledFaces;
}

// Scans the table for an exact, case-sensitive match; an unknown name yields Outfit-Regular
// because it stands first, so reordering the table changes the fallback.
const BundledFace& AppFonts::face(std::string_view postScriptName) noexcept {
    for (const auto& candidate : bundledFaces) {
        if (candidate.postScriptName == postScriptName) {
            return candidate;
        }
    }
    return bundledFaces.front();
}

Expected<void, QString> AppFonts::load() {
    // Set only after every face has registered, so a call after a failure starts again from the
    // first face.
    static bool loaded = false;
    if (loaded) {
        return {};
    }
    for (const auto& face : bundledFaces) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(face.resourcePath));
        // A valid id is not enough: the file must also provide the family name that font() will
        // ask for.
        if (id < 0 ||
            !QFontDatabase::applicationFontFamilies(id).contains(QString::fromLatin1(face.family))) {
            return unexpected(QString::fromLatin1(face.resourcePath));
        }
    }
    loaded = true;
    return {};
}

QFont AppFonts::font(const BundledFace& face, double pixelSize) {
    QFont font(QString::fromLatin1(face.family));
    font.setWeight(face.weight);
    // QFont takes whole pixels, so 12.4 becomes 12 and 12.5 becomes 13.
    font.setPixelSize(qRound(pixelSize));
    // Metrics follow the font's own outlines; hinting would move glyphs off the stated geometry.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace skelda
