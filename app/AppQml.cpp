#include "app/AppQml.h"

#include "app/style/AppFonts.h"

#include <QQmlEngine>

namespace skelda {

Expected<void, QString> prepareQmlEngine(QQmlEngine& engine) {
    // The module is embedded at qrc:/Skelda/App; Qt 6.4 does not search the resource root itself.
    engine.addImportPath(QStringLiteral("qrc:/"));
    return AppFonts::load();
}

} // namespace skelda
