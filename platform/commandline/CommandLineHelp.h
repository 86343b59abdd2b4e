#pragma once

// What a program says about its command line, as one table per program: its commands, options,
// operands, exit statuses, environment and files. The same table prints --help and, at build time,
// makes the manual page (ManualPage.h) and the shell completion (BashCompletion.h), so the three
// never disagree. Texts are plain paragraphs, unwrapped; each output wraps or formats them itself.

#include <string>
#include <vector>

namespace skelda {

// What the shell may offer where a value or an operand is expected.
enum class ValueCompletion {
    none,      // free text (a number, an address, a fingerprint): nothing to offer
    file,      // a file name (of `fileExtension` only, when given)
    directory, // a folder name
    choices,   // one of `choices`, or a file of `fileExtension` when one is given
};

// One row of a command's help: an option ("--now"), an action word ("add") or an operand ("FILE").
struct OptionHelp {
    std::string name;  // "--device"; "-h, --help" for an option with a short form
    std::string value; // the value's placeholder ("URI"); empty when it takes none
    std::string text;  // what it does, one paragraph
    ValueCompletion completion = ValueCompletion::none;
    std::vector<std::string> choices; // the values offered for ValueCompletion::choices
    std::string fileExtension;        // "oni": only such files are offered
};

struct ExitStatusHelp {
    int code = 0;
    std::string meaning;
};

// A named entry of the manual page's ENVIRONMENT or FILES section.
struct EntryHelp {
    std::string name;
    std::string text;
};

struct ExampleHelp {
    std::string text;    // what it does
    std::string command; // the command line, as typed
};

struct CommandHelp {
    std::string name;                     // "validate"; empty for the program itself
    std::string summary;                  // one line in the program's list of commands
    std::string synopsis;                 // what follows the name on the usage line
    std::vector<std::string> description; // paragraphs
    std::vector<OptionHelp> actions;      // words that choose what the command does, in place of options
    std::vector<OptionHelp> options;
    std::vector<OptionHelp> operands;
    std::vector<std::string> notes; // paragraphs after the options
    std::vector<ExitStatusHelp> exitStatus;
};

struct ProgramHelp {
    std::string name;    // "skelda-nlos"
    std::string summary; // the manual page's NAME line, after the name
    CommandHelp program; // the program's own usage, description, options and exit status
    std::vector<CommandHelp> commands;
    std::vector<EntryHelp> environment;
    std::vector<EntryHelp> files;
    std::vector<ExampleHelp> examples;
    std::vector<std::string> seeAlso; // "skelda-nlos-monitor(1)"
};

namespace CommandLineHelp {

// Rows for the tables: an option (or action word) without a value, one with a value, an operand.
OptionHelp flag(std::string name, std::string text);
OptionHelp withValue(std::string name, std::string value, std::string text,
                     ValueCompletion completion = ValueCompletion::none,
                     std::vector<std::string> choices = {}, std::string fileExtension = {});
OptionHelp operand(std::string name, std::string text, ValueCompletion completion = ValueCompletion::none);

// Help is wrapped to this many columns.
constexpr std::size_t width = 100;

// "usage: skelda-nlos validate [--ack | --stream] ..." (no line break).
std::string usageLine(const ProgramHelp& program, const CommandHelp& command);
// The program's --help: usage, description, its commands with their summaries, options, notes,
// exit status.
std::string programText(const ProgramHelp& program);
// A command's --help: usage, description, actions, options, operands, notes, exit status.
std::string commandText(const ProgramHelp& program, const CommandHelp& command);
// The command of that name; none when the program has no such command.
const CommandHelp* find(const ProgramHelp& program, const std::string& name);
// "0 every message accepted; 1 any rejected; 2 usage or input error" (no full stop).
std::string exitStatusText(const CommandHelp& command);
// The spellings of an option: "-h, --help" is {"-h", "--help"}.
std::vector<std::string> spellings(const OptionHelp& option);
// `text` wrapped to `columns`, every line after the first indented by `indent` spaces.
std::string wrapped(const std::string& text, std::size_t columns, std::size_t indent = 0);

} // namespace CommandLineHelp

} // namespace skelda
