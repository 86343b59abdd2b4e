#pragma once

// `skelda-nlos simulate`: a local pipeline on wss://localhost for demos and field-client tests.
// Creates (or reuses) its own CA, prints the CA's path, the endpoint and a fresh pairing token,
// then serves synthetic frames or a fault scenario until SIGINT or SIGTERM.

#include <span>
#include <string_view>

namespace skelda::tools {

// `arguments` are those after the subcommand name. Exit status: 0 after a clean stop by signal
// (or --help), 1 when the server cannot start, 2 for a usage error.
int runSimulateCommand(std::span<const std::string_view> arguments);

} // namespace skelda::tools
