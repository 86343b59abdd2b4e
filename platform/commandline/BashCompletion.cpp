/*
 * Builds a bash completion script as text from a program's command table. render writes the frame
 * and the offers for the first word, then adds one case arm per command from commandCase, which
 * uses offer for values and operands. Within an arm the order matters: the value of the preceding
 * option comes first, then words starting with a dash, then actions or operands, and the earlier
 * steps return so that later ones add nothing. Names also land in the script unquoted, as patterns
 * and words, so they must not contain shell special characters.
 */
#include "platform/commandline/BashCompletion.h"

#include <cctype>

namespace skelda::BashCompletion {
namespace {

using CommandLineHelp::spellings;

// One shell word in single quotes.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        // A single quote cannot be escaped inside single quotes, so the string is closed, an
        // escaped quote added and the string reopened: it's becomes 'it'\''s'.
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// compgen -W splits this string on whitespace again, so an entry containing a space would become
// two offers.
std::string words(const std::vector<std::string>& list) {
    std::string joined;
    for (const std::string& word : list) {
        joined += (joined.empty() ? "" : " ") + word;
    }
    return quoted(joined);
}

std::string functionName(const std::string& program) {
    std::string name = "_";
    for (const char c : program) {
        // Characters outside letters and digits become underscores: "my-tool" gives "_my_tool".
        // The cast is needed because isalnum is undefined for negative char values.
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    return name;
}

// Statements that fill COMPREPLY for one value or operand, indented by `indent`.
std::string offer(const OptionHelp& row, const std::string& indent) {
    const std::string extension = row.fileExtension.empty() ? "" : " " + quoted(row.fileExtension);
    switch (row.completion) {
    case ValueCompletion::none:
        return "";
    case ValueCompletion::file:
        return indent + "_filedir" + extension + "\n";
    case ValueCompletion::directory:
        return indent + "_filedir -d\n";
    case ValueCompletion::choices: {
        // The assignment has to come before _filedir, which adds its matches to COMPREPLY; the
        // other way round the files would be lost.
        std::string out = indent + "COMPREPLY=($(compgen -W " + words(row.choices) + " -- \"$cur\"))\n";
        if (!row.fileExtension.empty()) {
            out += indent + "_filedir" + extension + "\n";
        }
        return out;
    }
    }
    return "";
}

std::string commandCase(const CommandHelp& command) {
    const std::string in = "        ";
    std::string out = "    " + command.name + ")\n";

    // A value after an option that takes one ("--device URI", also "--device=URI").
    std::string values;
    std::vector<std::string> optionNames;
    for (const OptionHelp& option : command.options) {
        const auto names = spellings(option);
        optionNames.insert(optionNames.end(), names.begin(), names.end());
        if (option.value.empty()) {
            continue;
        }
        std::string pattern;
        for (const std::string& name : names) {
            pattern += (pattern.empty() ? "" : "|") + name;
        }
        // An option whose completion is none still gets an arm that just returns, so its value is
        // not completed as an action or operand. "-d, --device" gives the pattern -d|--device.
        values += in + pattern + ")\n" + offer(option, in + "    ") + in + "    return\n" + in + "    ;;\n";
    }
    if (!values.empty()) {
        out += in + "case $prev in\n" + values + in + "esac\n";
    }
    // _init_completion -s sets split when it has cut "--name=value" apart. Still being here then
    // means no arm above took the option, so there is nothing to offer.
    out += in + "$split && return\n";

    if (!optionNames.empty()) {
        // --help is offered only directly after the command name, where cword is 2.
        out += in + "if [[ $cur == -* ]]; then\n" + in + "    COMPREPLY=($(compgen -W " + words(optionNames) +
               " -- \"$cur\"))\n" + in +
               "    ((cword == 2)) && COMPREPLY+=($(compgen -W '--help' -- \"$cur\"))\n" + in +
               "    return\n" + in + "fi\n";
    }

    if (!command.actions.empty()) {
        // The action is the first word after the command that is not an option.
        std::vector<std::string> actionNames;
        for (const OptionHelp& action : command.actions) {
            actionNames.push_back(action.name);
        }
        // The scan starts at index 2, past the program and command names, and stops before the
        // word being typed. In "prog cmd remove X" the action is found at 2, so its operand is
        // offered at cword 3.
        out += in + "local action=\"\" at i\n" + in + "for ((i = 2; i < cword; i++)); do\n" + in +
               "    [[ ${words[i]} == -* ]] || { action=${words[i]}; at=$i; break; }\n" + in + "done\n" + in +
               "if [[ -z $action ]]; then\n" + in + "    COMPREPLY=($(compgen -W " + words(actionNames) +
               " -- \"$cur\"))\n" + in +
               "    ((cword == 2)) && COMPREPLY+=($(compgen -W '--help' -- \"$cur\"))\n" + in +
               "    return\n" + in + "fi\n" + in + "case $action in\n";
        for (const OptionHelp& action : command.actions) {
            const std::string body = action.value.empty() ? "" : offer(action, in + "        ");
            out += in + action.name + ")\n";
            if (!body.empty()) {
                // Its one operand, right after the action word.
                out += in + "    if ((cword == at + 1)); then\n" + body + in + "    fi\n";
            }
            out += in + "    ;;\n";
        }
        out += in + "esac\n";
    } else {
        // Commands with options already offer --help in the block for dashes, so this line is for
        // those without any.
        if (optionNames.empty()) {
            out += in + "((cword == 2)) && COMPREPLY=($(compgen -W '--help' -- \"$cur\"))\n";
        }
        // Operands are not tied to a position: their offers are written one after another and run
        // for any later word.
        for (const OptionHelp& operand : command.operands) {
            out += offer(operand, in);
        }
    }
    return out + in + ";;\n";
}

} // namespace

std::string render(const ProgramHelp& program) {
    const std::string function = functionName(program.name);
    std::vector<std::string> first;
    for (const CommandHelp& command : program.commands) {
        first.push_back(command.name);
    }
    for (const OptionHelp& option : program.program.options) {
        for (const std::string& name : spellings(option)) {
            // Short spellings such as "-h" are left out of the first word's offers.
            if (name.starts_with("--")) {
                first.push_back(name);
            }
        }
    }

    std::string out = "# bash completion for " + program.name + "                  -*- shell-script -*-\n" +
                      "# Generated from the program's command-line table; edit that, not this file.\n\n" +
                      function + "()\n{\n" + "    local cur prev words cword split\n" +
                      // ":" is no word break here, so a device such as "freenect:0" is one word.
                      "    _init_completion -s -n : || return\n\n" + "    if ((cword == 1)); then\n" +
                      "        COMPREPLY=($(compgen -W " + words(first) + " -- \"$cur\"))\n" +
                      "        return\n" + "    fi\n\n" + "    case ${words[1]} in\n";
    // A first word that matches no arm falls through the case and gets no offers.
    for (const CommandHelp& command : program.commands) {
        out += commandCase(command);
    }
    out += "    esac\n} &&\n    complete -F " + function + " " + program.name + "\n\n# ex: filetype=sh\n";
    return out;
}

} // namespace skelda::BashCompletion
