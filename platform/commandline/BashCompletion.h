#pragma once

// A program's bash completion script (for bash-completion's completions folder) made from its
// command-line table: command names, each command's options and action words, and for values and
// operands what their ValueCompletion offers (files, folders, the listed choices).

#include "platform/commandline/CommandLineHelp.h"

#include <string>

namespace skelda::BashCompletion {

std::string render(const ProgramHelp& program);

} // namespace skelda::BashCompletion
