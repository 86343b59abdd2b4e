#pragma once

// The command line of skelda-nlos-monitor as one table (no Qt): its option, exit statuses, the
// environment and files it uses. --help and the usage error print it; the build makes the manual
// page skelda-nlos-monitor(1) from it (ManualGenerator.cpp).

#include "platform/commandline/CommandLineHelp.h"

#include <string>

namespace skelda::MonitorCommandLine {

const ProgramHelp& program();

std::string help();
// "usage: skelda-nlos-monitor [--depth-device URI|Dummy|FILE.oni]"
std::string usageLine();
// "skelda-nlos-monitor 0.1.0 (0e23a2f)": what --version prints.
std::string versionLine();

} // namespace skelda::MonitorCommandLine
