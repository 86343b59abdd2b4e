#pragma once

// `skelda-nlos depth-check`: the field client's 45-second visible depth validation, headless, for
// rigs without a screen. The same session as the monitor's panel, on a depth camera: the
// phase, the seconds left and the live metrics once a second on standard error, then the aggregate
// diagnostic (always direct depth, never NLOS evidence) as JSON or a summary on standard output.
// Nothing is written to disk unless --export names a file.

#include <span>
#include <string_view>

namespace skelda::tools {

// `arguments` are those after the subcommand name. Exit status: 0 the run completed; 1 it failed
// or was cancelled (Ctrl-C), the reason on standard error, or the export could not be written;
// 2 usage error.
int runDepthCheckCommand(std::span<const std::string_view> arguments);

} // namespace skelda::tools
