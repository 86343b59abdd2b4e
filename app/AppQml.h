#pragma once

// What every QML engine showing the screen needs: the bundled fonts registered and the import
// path under which the Skelda.App module's qmldir is embedded. Programs link skelda_app_runtime,
// which imports the module's static plugin.

#include "core/Expected.h"

#include <QString>

class QQmlEngine;

namespace skelda {

inline constexpr const char* appModuleUri = "Skelda.App";

// Fails with the resource path of a font face that could not be registered.
Expected<void, QString> prepareQmlEngine(QQmlEngine& engine);

} // namespace skelda
