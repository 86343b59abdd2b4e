#pragma once

// The state the evidence banner shows; AppModel::ConnectionState names this type.

#include <QObject>

namespace skelda {
Q_NAMESPACE

enum class ConnectionState { disconnected, connecting, connected, blocked };
Q_ENUM_NS(ConnectionState)

} // namespace skelda
