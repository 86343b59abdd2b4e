// Links the Skelda.App module's static plugin into the program, so `import Skelda.App` resolves.

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Skelda_AppPlugin)
