#pragma once

// `skelda-nlos monitor`: the field client's stream client, headless. One line per stream event
// (text, or one JSON object per line with --json) until the stream ends, a limit is reached or
// the user interrupts. The pairing token comes from the token store for the endpoint's authority,
// or with --token-stdin as one line of standard input; it never appears in any output.

#include <span>
#include <string_view>

namespace skelda::tools {

// `arguments` are those after the subcommand name. Exit status: 0 ended by --frames, --seconds
// or Ctrl-C; 1 the stream ended by itself, or the endpoint or token was refused; 2 usage error.
int runMonitorCommand(std::span<const std::string_view> arguments);

} // namespace skelda::tools
