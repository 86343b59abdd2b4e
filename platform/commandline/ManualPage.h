#pragma once

// A program's manual page (man(7) roff) made from its command-line table: NAME, SYNOPSIS,
// DESCRIPTION, COMMANDS (each with its options), OPTIONS, EXIT STATUS, ENVIRONMENT, FILES,
// EXAMPLES, SEE ALSO.

#include "platform/commandline/CommandLineHelp.h"

#include <string>

namespace skelda::ManualPage {

struct Heading {
    std::string section = "1";
    std::string date;   // YYYY-MM-DD
    std::string source; // "skelda-nlos 0.1.0 (0e23a2f)"
    std::string manual = "User Commands";
};

std::string render(const ProgramHelp& program, const Heading& heading);

// `text` safe as roff text: backslashes and hyphens escaped (a "\-" stays a hyphen-minus, so
// options copy and paste), a leading control character neutralised.
std::string escaped(const std::string& text);

} // namespace skelda::ManualPage
