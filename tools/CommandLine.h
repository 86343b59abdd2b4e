#pragma once

// The command line of skelda-nlos as one table: every command with its options, operands and exit
// statuses, the environment and files it uses. Each command's --help prints its part; the build
// makes the manual page skelda-nlos(1) and the bash completion from the whole (ManualGenerator.cpp).
// A new option goes here and into its command's parser.

#include "platform/commandline/CommandLineHelp.h"

#include <string>

namespace skelda::tools::CommandLine {

const ProgramHelp& program();

// The --help text of the program, and of one of its commands (which must be in the table).
std::string programHelp();
std::string commandHelp(const std::string& command);

// "skelda-nlos 0.1.0 (0e23a2f)": what --version prints.
std::string versionLine();

} // namespace skelda::tools::CommandLine
