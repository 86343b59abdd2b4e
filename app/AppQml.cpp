#include "app/AppQml.h"

#include "app/FieldAccessible.h"
#include "app/style/AppFonts.h"

#include <QQmlComponent>
#include <QQmlEngine>

namespace skelda {

Expected<void, QString> prepareQmlEngine(QQmlEngine& engine) {
    // The module is embedded at qrc:/Skelda/App; Qt 6.4 does not search the resource root itself.
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Importing QtQuick once installs its accessibility factory, so ours goes after it and is
    // asked first.
    QQmlComponent quick(&engine);
    quick.setData("import QtQuick\nQtObject {}\n", QUrl(QStringLiteral("qrc:/Skelda/App/quick-import.qml")));
    installFieldAccessible();
    return AppFonts::load();
}

} // namespace skelda
