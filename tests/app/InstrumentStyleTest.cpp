/*
 * Checks the values and resources the screen is styled with: palette components, embedded fonts
 * and symbols, text scaling, and the scenes of two decorative views. The fixture loads the fonts
 * once for all tests, since several of them ask for faces by name. Scenes are examined as lists of
 * drawing primitives without being painted, so their tests depend on the order in which primitives
 * are emitted. The application font is state shared by the whole process; the tests that change it
 * put the original back at their end.
 */
#include "QtPrinters.h"
#include "app/AppQml.h"
#include "app/canvas/InstrumentGrid.h"
#include "app/canvas/OrbitalSignatureView.h"
#include "app/canvas/TrackCanvasScene.h"
#include "app/style/AppFonts.h"
#include "app/style/InstrumentPalette.h"
#include "app/style/SymbolCatalog.h"
#include "app/style/SymbolIcon.h"
#include "app/style/TextScale.h"

#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRawFont>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QtEndian>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace skelda {
namespace {

// 16-bit colour channels hold each component to within 1/65535.
constexpr double channelTolerance = 1.0 / 65535 + 1e-9;

// Pairs a palette colour with its expected components, written out as literals so that a changed
// palette value is noticed here.
struct PaletteRow {
    const char* name;
    QColor color;
    double red, green, blue;
};

// The two greys are listed separately although their components are equal, so either can be
// changed without the other and still be checked.
const PaletteRow paletteRows[] = {
    {"background", InstrumentPalette::background(), 0.043, 0.055, 0.075},
    {"panel", InstrumentPalette::panel(), 0.078, 0.094, 0.122},
    {"panelRaised", InstrumentPalette::panelRaised(), 0.094, 0.114, 0.145},
    {"well", InstrumentPalette::well(), 0.113, 0.129, 0.169},
    {"signalCyan", InstrumentPalette::signalCyan(), 0.098, 0.831, 0.902},
    {"verifiedGreen", InstrumentPalette::verifiedGreen(), 0.149, 0.851, 0.408},
    {"syntheticOrange", InstrumentPalette::syntheticOrange(), 1.0, 0.612, 0.231},
    {"cautionAmber", InstrumentPalette::cautionAmber(), 1.0, 0.827, 0.318},
    {"blockedRed", InstrumentPalette::blockedRed(), 1.0, 0.353, 0.384},
    {"replayBlue", InstrumentPalette::replayBlue(), 0.49, 0.584, 1.0},
    {"mutedGrey", InstrumentPalette::mutedGrey(), 0.482, 0.537, 0.616},
    {"detailGrey", InstrumentPalette::detailGrey(), 0.482, 0.537, 0.616},
    {"hairline", InstrumentPalette::hairline(), 0.153, 0.173, 0.208},
};

// The PostScript name (name ID 6) from a font's 'name' table.
QString postScriptName(const QRawFont& font) {
    // The table starts with a 6-byte header holding the record count at byte 2 and the start of
    // the string area at byte 4, followed by 12-byte records. Values are big-endian.
    const QByteArray table = font.fontTable("name");
    if (table.size() < 6) {
        return {};
    }
    const auto* data = reinterpret_cast<const uchar*>(table.constData());
    const auto u16 = [&](qsizetype at) { return qFromBigEndian<quint16>(data + at); };
    const quint16 count = u16(2);
    const quint16 strings = u16(4);
    for (quint16 i = 0; i < count; ++i) {
        // Record 2, for example, starts at 6 + 12 * 2 = 30.
        const qsizetype record = 6 + 12 * qsizetype{i};
        // The bounds test must come first, because || then keeps u16() from reading past the
        // table. Bytes 6 and 7 of a record hold its name ID.
        if (record + 12 > table.size() || u16(record + 6) != 6) {
            continue;
        }
        const quint16 platform = u16(record);
        const qsizetype length = u16(record + 8);
        // A record's offset counts from the string area, not from the start of the table.
        const qsizetype offset = strings + qsizetype{u16(record + 10)};
        // A record pointing outside the table is skipped, and a later one may still supply the
        // name.
        if (offset + length > table.size()) {
            continue;
        }
        const QByteArray bytes = table.mid(offset, length);
        // Platform 1 is Macintosh, read here as one byte per character; records of other platforms
        // are decoded as big-endian UTF-16 below.
        if (platform == 1) {
            return QString::fromLatin1(bytes);
        }
        QString text;
        // Two bytes make one code unit; an odd last byte is ignored.
        for (qsizetype at = 0; at + 1 < bytes.size(); at += 2) {
            text.append(QChar(qFromBigEndian<quint16>(bytes.constData() + at)));
        }
        return text;
    }
    return {};
}

class InstrumentStyleTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, not before each one.
    static void SetUpTestSuite() { ASSERT_TRUE(AppFonts::load().has_value()); }
};

TEST_F(InstrumentStyleTest, PaletteHoldsTheExactComponentsAtOpacityOne) {
    for (const auto& row : paletteRows) {
        SCOPED_TRACE(row.name);
        // The tolerance also rules out 8-bit rounding: 0.043 would become 11/255 = 0.04314, off by
        // 0.00014, while the limit is about 0.000015.
        EXPECT_NEAR(row.color.redF(), row.red, channelTolerance);
        EXPECT_NEAR(row.color.greenF(), row.green, channelTolerance);
        EXPECT_NEAR(row.color.blueF(), row.blue, channelTolerance);
        EXPECT_EQ(row.color.alphaF(), 1.0f);
    }
}

// Compares two routes to each face: the embedded file read directly, and the font that Qt's
// matching picks for a family and weight.
TEST_F(InstrumentStyleTest, EachBundledFaceRendersFromItsEmbeddedFile) {
    std::set<std::string> names;
    for (const auto& face : AppFonts::faces()) {
        SCOPED_TRACE(face.postScriptName);
        names.insert(face.postScriptName);
        QFile file(QString::fromLatin1(face.resourcePath));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Built straight from the file's bytes, bypassing font matching, so it is the reference
        // for the comparison below.
        const QRawFont embedded(file.readAll(), 16);
        ASSERT_TRUE(embedded.isValid());
        EXPECT_EQ(postScriptName(embedded), face.postScriptName);

        // What a view gets when it asks by family and weight.
        const QFont font = AppFonts::font(face, 16);
        const QRawFont resolved = QRawFont::fromFont(font);
        EXPECT_EQ(postScriptName(resolved), face.postScriptName);
        EXPECT_EQ(QFontInfo(font).family(), face.family);
        // A matching name is not proof enough, since an installed copy of the family could answer
        // to it. Equal header and outline tables show that the glyphs are those of the embedded
        // file.
        EXPECT_EQ(resolved.fontTable("head"), embedded.fontTable("head"));
        EXPECT_EQ(resolved.fontTable("glyf"), embedded.fontTable("glyf"));
    }
    // Equality of the sets catches a missing face as well as an unexpected one.
    EXPECT_EQ(names, (std::set<std::string>{"Outfit-Regular", "Outfit-Medium", "Outfit-Bold",
                                            "JetBrainsMono-Regular", "JetBrainsMono-Medium"}));
}

// The canvas lays out its labels from JetBrains Mono's fixed advance and line height, without a
// font: the real face must agree.
TEST_F(InstrumentStyleTest, CanvasTextBoxesMatchTheMonospacedFace) {
    for (const double size : {9.0, 11.0, 14.0}) {
        SCOPED_TRACE(size);
        // Measured at each of three sizes, because the constants are multiples of the font size
        // and have to hold for all of them.
        const QFontMetricsF metrics(AppFonts::font(AppFonts::face("JetBrainsMono-Medium"), size));
        for (const QString& text :
             {QStringLiteral("T-0007  83%"), QStringLiteral("RELAY ORIGIN"), QStringLiteral("WWWWiiii++")}) {
            // Never wider than the box, and short of it by less than a point.
            const double box = double(text.size()) * TrackCanvasGeometry::monoAdvance * size;
            // The box is character count * advance * size, so "T-0007  83%" counts as 11
            // characters, spaces included. The text mixing W with i fits these limits only if wide
            // and narrow letters advance alike.
            EXPECT_LE(metrics.horizontalAdvance(text), box);
            EXPECT_GT(metrics.horizontalAdvance(text), box - 1);
        }
        EXPECT_NEAR(metrics.height(), TrackCanvasGeometry::monoLineHeight * size, 0.5);
    }
}

TEST_F(InstrumentStyleTest, EverySymbolResolvesToAnEmbeddedSvgThatRenders) {
    std::set<std::string_view> names;
    for (const auto& mapping : SymbolCatalog::mappings()) {
        SCOPED_TRACE(std::string(mapping.name));
        // insert() reports false for a name already seen. The set is used again below to look up
        // the screen's symbols.
        EXPECT_TRUE(names.insert(mapping.name).second) << "duplicate symbol name";
        const QString path = SymbolCatalog::resourcePath(mapping.name);
        ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
        QSvgRenderer renderer(path);
        EXPECT_TRUE(renderer.isValid());
        // Tinted, the glyph has coverage in the tint and nothing else.
        const QImage image =
            SymbolIcon::render(QString::fromUtf8(mapping.name.data(), qsizetype(mapping.name.size())),
                               InstrumentPalette::blockedRed(), QSize(48, 48));
        ASSERT_FALSE(image.isNull());
        int covered = 0;
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Antialiased edge pixels count as covered but not as opaque. Only opaque ones are
                // compared with the tint, as they carry it without blending.
                covered += pixel.alpha() > 0 ? 1 : 0;
                if (pixel.alpha() == 255) {
                    ++opaque;
                    EXPECT_EQ(pixel.rgb(), InstrumentPalette::blockedRed().rgb());
                }
            }
        }
        // Integer division makes the limit 2304 / 50 = 46, so a glyph must touch at least 47
        // pixels, about two percent of the image.
        EXPECT_GT(covered, 48 * 48 / 50);
        // If no pixel were opaque, the tint comparison above would never have run.
        EXPECT_GT(opaque, 0);
    }
    // Every symbol the screen names.
    const char* screenSymbols[] = {"antenna.radiowaves.left.and.right.slash",
                                   "arrow.counterclockwise.circle.fill",
                                   "bubble.left.and.exclamationmark.bubble.right",
                                   "checkmark.circle.fill",
                                   "checkmark.shield.fill",
                                   "ellipsis",
                                   "exclamationmark.octagon.fill",
                                   "exclamationmark.shield",
                                   "iphone.gen3.radiowaves.left.and.right",
                                   "lock.shield",
                                   "lock.shield.fill",
                                   "safari",
                                   "scope",
                                   "sensor.tag.radiowaves.forward",
                                   "shield.lefthalf.filled",
                                   "square.and.arrow.up",
                                   "testtube.2",
                                   "waveform.path.ecg.rectangle",
                                   "xmark.circle.fill"};
    // The loop above starts from the catalog and cannot notice an entry that is absent; this one
    // starts from the names that are needed.
    for (const char* name : screenSymbols) {
        EXPECT_TRUE(names.contains(name)) << name;
    }
    // An unknown name gives an empty path.
    EXPECT_TRUE(SymbolCatalog::resourcePath("not.a.symbol").isEmpty());
}

TEST_F(InstrumentStyleTest, TextScaleFollowsTheApplicationFontFromAStockDesktopSize) {
    struct Case {
        double pointSize;
        int pixelSize;
        double factor;
    };
    // Sizes from 9 to 11 pt count as normal and give 1. Larger ones are divided by 11, as in 13.75
    // / 11 = 1.25, and smaller ones by 9, as in 7.2 / 9 = 0.8. The last two rows go beyond the
    // limits and are clamped.
    const Case cases[] = {
        {9, 0, 1.0},
        {10, 0, 1.0},
        {11, 0, 1.0}, // Qt's fallback, KDE's and GNOME's stock sizes
        {13.75, 0, 1.25},
        {16.5, 0, 1.5},
        {7.2, 0, 0.8},
        {0, 22, 2.0}, // a font sized in pixels: 1 pt per pixel
        {1, 0, TextScale::minimumFactor},
        {60, 0, TextScale::maximumFactor},
    };
    for (const auto& c : cases) {
        QFont font;
        // A QFont has either a point or a pixel size, so a positive pixelSize selects which one
        // the case sets.
        if (c.pixelSize > 0) {
            font.setPixelSize(c.pixelSize);
        } else {
            font.setPointSizeF(c.pointSize);
        }
        EXPECT_DOUBLE_EQ(TextScale::factorFor(font), c.factor)
            << c.pointSize << " pt, " << c.pixelSize << " px";
    }

    const QFont original = QGuiApplication::font();
    TextScale scale;
    // The spy has to be attached before the font changes, or the signal would be missed.
    QSignalSpy changed(&scale, &TextScale::factorChanged);
    QFont larger = original;
    larger.setPointSizeF(original.pointSizeF() * 1.5);
    QGuiApplication::setFont(larger);
    // Exactly one signal is expected, and it must have arrived by now, as no event loop runs in
    // between.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_DOUBLE_EQ(scale.factor(), TextScale::factorFor(larger));
    // Later tests in the same process would otherwise start from the enlarged font.
    QGuiApplication::setFont(original);
}

// Style.qml: text styles scale with the application font; heroFontSize with the large title.
TEST_F(InstrumentStyleTest, StyleSingletonScalesTextStylesAndHeroSize) {
    const QFont original = QGuiApplication::font();
    QFont base = original;
    // Fixes the starting point at factor 1, whatever font size the machine running the test has.
    base.setPointSizeF(TextScale::stockMaximumPointSize);
    QGuiApplication::setFont(base);

    QQmlEngine engine;
    // Must come before the component is created, whose QML imports the application's module.
    ASSERT_TRUE(prepareQmlEngine(engine).has_value());
    QQmlComponent component(&engine);
    // The object's properties are bindings to the singleton, so one object is enough to observe
    // every later font change.
    component.setData("import QtQuick\nimport Skelda.App\nQtObject {\n"
                      "  property real largeTitle: Style.largeTitleSize\n"
                      "  property real hero: Style.heroFontSize\n"
                      "  property var sizes: [Style.largeTitleSize, Style.title2Size, Style.bodySize,"
                      "    Style.subheadlineSize, Style.captionSize, Style.caption2Size]\n"
                      "  property string family: Style.systemFamily\n"
                      "  property color background: Style.background\n"
                      "  property color detail: Style.detailGrey\n}\n",
                      QUrl());
    // create() returns null when the QML has an error; errorString() then says why.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();

    // Reads the bound list afresh on each call, so it can be used again after each font change.
    const auto sizes = [&] {
        std::vector<double> values;
        for (const auto& v : object->property("sizes").toList()) {
            values.push_back(v.toDouble());
        }
        return values;
    };
    // A stock 11 pt desktop: the phone's sizes.
    EXPECT_THAT(sizes(), ::testing::ElementsAre(34, 22, 17, 15, 12, 11));
    EXPECT_DOUBLE_EQ(object->property("hero").toDouble(), 42);
    EXPECT_EQ(object->property("family").toString(), base.family());
    EXPECT_EQ(object->property("background").value<QColor>(), InstrumentPalette::background());
    EXPECT_EQ(object->property("detail").value<QColor>(), InstrumentPalette::detailGrey());

    QFont larger = base;
    larger.setPointSizeF(TextScale::stockMaximumPointSize * 1.25);
    QGuiApplication::setFont(larger);
    // Every text size is multiplied by 1.25, as in 34 * 1.25 = 42.5, and the hero size follows
    // with 42 * 1.25 = 52.5, which is just where its cap lies.
    EXPECT_THAT(sizes(), ::testing::ElementsAre(42.5, 27.5, 21.25, 18.75, 15, 13.75));
    EXPECT_DOUBLE_EQ(object->property("hero").toDouble(), 52.5);

    // Twice the stock size doubles the text styles; the hero stops at 1.25.
    larger.setPointSizeF(TextScale::stockMaximumPointSize * 2);
    QGuiApplication::setFont(larger);
    EXPECT_THAT(sizes(), ::testing::ElementsAre(68, 44, 34, 30, 24, 22));
    EXPECT_DOUBLE_EQ(object->property("hero").toDouble(), 42 * TextScale::heroCap);
    QGuiApplication::setFont(original);
}

TEST_F(InstrumentStyleTest, GridLinesStartOnTheEdgesAndReachWOnlyOnAMultipleOf28) {
    struct Case {
        QSizeF size;
        std::size_t vertical;
        std::size_t horizontal;
    };
    // Lines stand at 0, 28, 56 and so on, giving floor(size / 28) + 1 of them. A width of 56 has
    // 3, with the last on the edge; 55 has only 2; 390 has 14, the last at 364.
    for (const auto& c : {Case{{56, 28}, 3, 2}, Case{{55, 27}, 2, 1}, Case{{390, 844}, 14, 31}}) {
        const auto scene = instrumentGridScene(c.size);
        ASSERT_EQ(scene.primitives.size(), 2U);
        // std::get throws if the primitive is of another kind, so a changed order in the scene
        // shows up as a failure.
        const auto& grid = std::get<CanvasLines>(scene.primitives[0]);
        ASSERT_EQ(grid.lines.size(), c.vertical + c.horizontal);
        EXPECT_EQ(grid.lines.front(), QLineF(0, 0, 0, c.size.height()));
        // The vertical lines come first in the list, so index vertical - 1 is the last of them and
        // index vertical the first horizontal one.
        EXPECT_EQ(grid.lines[c.vertical - 1].x1(), 28.0 * double(c.vertical - 1));
        EXPECT_EQ(grid.lines[c.vertical], QLineF(0, 0, c.size.width(), 0));
        EXPECT_DOUBLE_EQ(grid.stroke.width, 0.5);
        EXPECT_NEAR(grid.stroke.color.alphaF(), 0.045, 1e-3);
        // rgb() leaves the opacity out, which is why alpha has its own check.
        EXPECT_EQ(grid.stroke.color.rgb(), InstrumentPalette::signalCyan().rgb());
        const auto& rule = std::get<CanvasLines>(scene.primitives[1]);
        EXPECT_THAT(rule.lines, ::testing::ElementsAre(QLineF(0, 1, c.size.width(), 1)));
        EXPECT_NEAR(rule.stroke.color.alphaF(), 0.8, 1e-3);
        EXPECT_DOUBLE_EQ(rule.stroke.width, 1);
    }
}

TEST_F(InstrumentStyleTest, OrbitalSignatureKeepsItsGreenSatelliteWhateverTheAccent) {
    const auto scene = orbitalSignatureScene(QSizeF(78, 78), InstrumentPalette::blockedRed());
    // Expected order: three orbits from the inside out, the cross, the centre dot and the
    // satellite. The checks below address them by index.
    ASSERT_EQ(scene.primitives.size(), 6U);
    // For a side of 78 these come to 24.18, 42.9 and 63.96; the outermost orbit is the faintest.
    const double diameters[] = {0.31 * 78, 0.55 * 78, 0.82 * 78};
    const double opacities[] = {0.36, 0.36, 0.2};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& orbit = std::get<CanvasCircle>(scene.primitives[i]);
        EXPECT_EQ(orbit.centre, QPointF(39, 39));
        EXPECT_DOUBLE_EQ(orbit.diameter, diameters[i]);
        EXPECT_NEAR(orbit.stroke.color.alphaF(), opacities[i], 1e-3);
        EXPECT_EQ(orbit.stroke.color.rgb(), InstrumentPalette::blockedRed().rgb());
    }
    const auto& cross = std::get<CanvasLines>(scene.primitives[3]);
    // Both arms reach 34 units either way from the centre at 39, which leaves 5 units free at each
    // edge.
    EXPECT_THAT(cross.lines, ::testing::ElementsAre(QLineF(39, 5, 39, 73), QLineF(5, 39, 73, 39)));
    EXPECT_DOUBLE_EQ(cross.stroke.width, 0.5);
    EXPECT_EQ(std::get<CanvasDot>(scene.primitives[4]),
              (CanvasDot{QPointF(39, 39), 6, InstrumentPalette::blockedRed()}));
    // The satellite's box starts at (c.x + 21, c.y − 20).
    EXPECT_EQ(std::get<CanvasDot>(scene.primitives[5]),
              (CanvasDot{QPointF(39 + 21 + 2.5, 39 - 20 + 2.5), 5, InstrumentPalette::verifiedGreen()}));
}

} // namespace
} // namespace skelda
