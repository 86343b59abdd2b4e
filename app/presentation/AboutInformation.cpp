#include "app/presentation/AboutInformation.h"

#include "app/style/AppFonts.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QVariantMap>
#include <algorithm>

namespace skelda {
namespace {

// One paragraph's fields, each value's lines in order (the first line's text, then each
// continuation line without its leading space; " ." stands for an empty line).
using Paragraph = QHash<QString, QStringList>;

// Walks the lines once, with `last` naming the field that a continuation line extends. A line that
// is neither blank, indented nor a field is ignored and leaves `last` as it was.
QList<Paragraph> paragraphs(const QString& text) {
    static const QRegularExpression field(QStringLiteral("^([A-Za-z][A-Za-z0-9-]*):[ \\t]?(.*)$"));
    QList<Paragraph> result;
    Paragraph current;
    QString last;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty()) {
            // Several blank lines in a row add no empty paragraphs.
            if (!current.isEmpty()) {
                result.append(current);
            }
            current.clear();
            last.clear();
        } else if (line.front().isSpace()) {
            // An indented line before the paragraph's first field has nothing to extend and is
            // dropped.
            if (!last.isEmpty()) {
                const QString continued = line.trimmed();
                current[last].append(continued == QLatin1String(".") ? QString() : continued);
            }
        } else if (const auto match = field.match(line); match.hasMatch()) {
            last = match.captured(1);
            // A field repeated within one paragraph replaces the earlier value.
            current[last] = QStringList{match.captured(2).trimmed()};
        }
    }
    // Text that ends without a blank line still has its last paragraph pending here.
    if (!current.isEmpty()) {
        result.append(current);
    }
    return result;
}

// The leading slash makes the match cover whole path parts: "Mono.ttf" does not match a path
// ending in "/OtherMono.ttf". A file that is not among the bundled faces is shown by its own name.
QString familyOfFontFile(const QString& fileName) {
    for (const BundledFace& face : AppFonts::faces()) {
        if (QString::fromLatin1(face.resourcePath).endsWith(QLatin1Char('/') + fileName)) {
            return QString::fromLatin1(face.family);
        }
    }
    return fileName;
}

// "Material Symbols (npm …), embedded in" → "Material Symbols".
QString commentLead(const QString& comment) {
    // The earliest stop wins: "Name, part (x)" is cut at the comma and gives "Name". A stop at
    // position 0 is ignored, as it would leave an empty name.
    qsizetype end = comment.size();
    for (const QString& stop : {QStringLiteral(" ("), QStringLiteral(",")}) {
        if (const qsizetype at = comment.indexOf(stop); at > 0) {
            end = std::min(end, at);
        }
    }
    return comment.left(end).trimmed();
}

QString kindWord(BundledComponent::Kind kind) {
    switch (kind) {
    case BundledComponent::Kind::font:
        return QStringLiteral("font");
    case BundledComponent::Kind::icons:
        return QStringLiteral("icons");
    case BundledComponent::Kind::library:
        break;
    }
    return QStringLiteral("library");
}

} // namespace

QList<BundledComponent> AboutInformation::parse(const QString& copyrightText) {
    QList<BundledComponent> components;
    for (const Paragraph& paragraph : paragraphs(copyrightText)) {
        // The patterns may run over several lines, so the lines are joined before splitting at
        // spaces.
        const QStringList files = paragraph.value(QStringLiteral("Files"))
                                      .join(QLatin1Char(' '))
                                      .split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Paragraphs without files, such as a header or a licence text standing alone, are not
        // components.
        if (files.isEmpty() || files.first() == QLatin1String("*")) {
            continue;
        }
        BundledComponent component;
        const QString& first = files.first();
        // Only the first pattern decides the kind and the name, so the order within "Files:"
        // matters.
        if (first.endsWith(QLatin1String(".ttf")) || first.endsWith(QLatin1String(".otf"))) {
            component.kind = BundledComponent::Kind::font;
            component.name = familyOfFontFile(first);
        } else {
            component.kind = first.endsWith(QLatin1String(".svg")) ? BundledComponent::Kind::icons
                                                                   : BundledComponent::Kind::library;
            const QStringList comment = paragraph.value(QStringLiteral("Comment"));
            component.name = comment.isEmpty() ? first : commentLead(comment.first());
        }
        for (const QString& line : paragraph.value(QStringLiteral("Copyright"))) {
            // The first entry is empty when the field's text starts on the line below its name.
            if (line.isEmpty()) {
                continue;
            }
            // A line such as "2021 Some Authors" gets the word in front; one that already starts
            // with it or with the © sign stays as written.
            const bool marked = line.startsWith(QLatin1String("Copyright"), Qt::CaseInsensitive) ||
                                line.startsWith(QChar(0x00a9));
            component.copyright.append(marked ? line : QStringLiteral("Copyright ") + line);
        }
        const QStringList licence = paragraph.value(QStringLiteral("License"));
        // The first line holds the short name; lines after it are the licence's text.
        component.licence = licence.isEmpty() ? QString() : licence.first();
        component.licenceName = licenceName(component.licence);
        components.append(component);
    }
    return components;
}

QString AboutInformation::licenceName(const QString& shortName) {
    static const QHash<QString, QString> names{
        {QStringLiteral("OFL-1.1"), QStringLiteral("SIL Open Font License 1.1")},
        {QStringLiteral("Apache-2.0"), QStringLiteral("Apache License 2.0")},
        {QStringLiteral("MIT"), QStringLiteral("MIT License")},
    };
    // An unlisted short name is shown unchanged.
    return names.value(shortName, shortName);
}

QString AboutInformation::licenceTexts() {
    QFile file(QString::fromLatin1(copyrightResource));
    if (!file.open(QIODevice::ReadOnly)) {
        // An unreadable resource gives empty text, from which parse() makes an empty list.
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

QList<BundledComponent> AboutInformation::components() {
    return parse(licenceTexts());
}

QVariantList AboutInformation::componentValues() const {
    QVariantList values;
    for (const BundledComponent& component : components()) {
        values.append(QVariantMap{
            {QStringLiteral("kind"), kindWord(component.kind)},
            {QStringLiteral("name"), component.name},
            {QStringLiteral("copyright"), component.copyright.join(QLatin1Char('\n'))},
            {QStringLiteral("licenceName"), component.licenceName},
        });
    }
    return values;
}

} // namespace skelda
