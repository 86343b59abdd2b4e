#pragma once

// What the About dialog says of the third-party parts the program carries: read from the
// package's copyright file (machine-readable Debian format), which the build embeds at
// :/skelda/licences/copyright, so the dialog and /usr/share/doc/skelda-nlos/copyright never
// differ. One entry per "Files:" paragraph other than the program's own ("Files: *").

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace skelda {

struct BundledComponent {
    enum class Kind { font, icons, library };
    Kind kind = Kind::library;
    // The font family ("JetBrains Mono"), or the comment's lead ("Material Symbols").
    QString name;
    // Each copyright line, as "Copyright 2021 The Outfit Project Authors (…)".
    QStringList copyright;
    // The licence's short name ("OFL-1.1") and its full name ("SIL Open Font License 1.1").
    QString licence;
    QString licenceName;

    bool operator==(const BundledComponent&) const = default;
};

class AboutInformation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // [{kind: "font" | "icons" | "library", name, copyright (lines joined by "\n"), licenceName}]
    Q_PROPERTY(QVariantList components READ componentValues CONSTANT)
    // The copyright file whole: every licence's full text.
    Q_PROPERTY(QString licenceTexts READ licenceTexts CONSTANT)

public:
    static constexpr const char* copyrightResource = ":/skelda/licences/copyright";

    using QObject::QObject;

    // The third-party paragraphs of a copyright file's text, in its order.
    static QList<BundledComponent> parse(const QString& copyrightText);
    static QString licenceName(const QString& shortName);

    static QString licenceTexts();
    static QList<BundledComponent> components();
    QVariantList componentValues() const;
};

} // namespace skelda
