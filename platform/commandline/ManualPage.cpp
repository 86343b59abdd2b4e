/*
 * Turns a program's command-line table into roff text by appending to one string, section by
 * section, in page order. Names and texts from the table pass through escaped, directly or inside
 * the bold, italic and quoted helpers, so that they print as text and do not act as requests. The
 * append helpers add only whole lines ending in a line break, because roff recognises a request
 * such as .TP only at the start of a line.
 */
#include "platform/commandline/ManualPage.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace skelda::ManualPage {
namespace {

using CommandLineHelp::exitStatusText;
using CommandLineHelp::spellings;

bool isUpper(char c) {
    return std::isupper(static_cast<unsigned char>(c)) != 0;
}

bool isLowerWord(std::string_view word) {
    for (const char c : word) {
        if (std::islower(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
    }
    return !word.empty();
}

// A placeholder the user replaces: "FILE", "N", "FILE.oni", "<command>".
bool isPlaceholder(std::string_view word) {
    // Two leading capitals are enough, so "FILE.oni" counts while "File" does not; a single
    // capital counts only when it is the whole word, as in "N".
    return (word.size() == 1 && isUpper(word[0])) ||
           (word.size() >= 2 && isUpper(word[0]) && isUpper(word[1]));
}

std::string bold(const std::string& text) {
    return "\\fB" + escaped(text) + "\\fR";
}

std::string italic(const std::string& text) {
    return "\\fI" + escaped(text) + "\\fR";
}

// A usage text in the manual's typography: options and literal words in bold, placeholders in
// italics, brackets and bars as they are. `literalsBold` false leaves other words roman (an
// operand's "FILE or -").
std::string formatted(const std::string& text, bool literalsBold = true) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '[' || c == ']' || c == '|') {
            out += c;
            ++i;
            continue;
        }
        // The character at i is no separator, so the word has at least one character: front() is
        // valid and i moves on each round.
        std::size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '[' && text[end] != ']' &&
               text[end] != '|') {
            ++end;
        }
        const std::string word = text.substr(i, end - i);
        // Brackets must touch the word on both sides: in "[file]" the word is a placeholder, but
        // in "[add | remove]" both words are literals.
        const bool bracketed = i > 0 && text[i - 1] == '[' && end < text.size() && text[end] == ']';
        // The angle brackets are dropped, so "<command>" prints as an italic command; "<>" is too
        // short and goes on to the later tests.
        if (word.size() > 2 && word.front() == '<' && word.back() == '>') {
            out += italic(word.substr(1, word.size() - 2));
        } else if (word.front() == '-') {
            out += bold(word);
        } else if (isPlaceholder(word) || (bracketed && isLowerWord(word))) {
            out += italic(word);
        } else {
            out += literalsBold ? bold(word) : escaped(word);
        }
        i = end;
    }
    return out;
}

std::string optionTerm(const OptionHelp& option) {
    std::string out;
    for (const std::string& name : spellings(option)) {
        out += (out.empty() ? "" : ", ") + bold(name);
    }
    if (!option.value.empty()) {
        out += " " + formatted(option.value);
    }
    return out;
}

void appendParagraphs(std::string& out, const std::vector<std::string>& paragraphs) {
    for (const std::string& paragraph : paragraphs) {
        out += ".PP\n" + escaped(paragraph) + "\n";
    }
}

void appendRows(std::string& out, const std::vector<OptionHelp>& rows, bool operands = false) {
    for (const OptionHelp& row : rows) {
        // An operand's name is read like a usage text: "FILE or -" gives an italic FILE, a roman
        // "or" and a bold hyphen.
        const std::string term = operands ? formatted(row.name, false) : optionTerm(row);
        // .TP takes the next input line as the term and what follows as its indented text, so the
        // term must stay on one line.
        out += ".TP\n" + term + "\n" + escaped(row.text) + "\n";
    }
}

void appendEntries(std::string& out, const std::vector<EntryHelp>& entries, bool paths) {
    for (const EntryHelp& entry : entries) {
        out += ".TP\n" + (paths ? italic(entry.name) : bold(entry.name)) + "\n" + escaped(entry.text) + "\n";
    }
}

void appendSynopsis(std::string& out, const std::string& program, const CommandHelp& command) {
    out += ".SY " + escaped(program) + "\n";
    std::string rest = command.name.empty() ? "" : bold(command.name);
    if (!command.synopsis.empty()) {
        rest += (rest.empty() ? "" : " ") + formatted(command.synopsis);
    }
    // With neither a name nor a synopsis no line is written, since a blank input line would print
    // as vertical space.
    if (!rest.empty()) {
        out += rest + "\n";
    }
    out += ".YS\n";
}

std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Holds a text with spaces together as one .TH argument; an empty one still keeps its place, so
// later arguments do not shift.
std::string quoted(const std::string& text) {
    return "\"" + escaped(text) + "\"";
}

} // namespace

std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\e";
            break;
        case '-':
            out += "\\-";
            break;
        case '\'':
            out += "\\(aq";
            break;
        case '`':
            out += "\\(ga";
            break;
        // A line break would cut a request's arguments short, or let the next character start a
        // new request.
        case '\n':
            out += ' ';
            break;
        default:
            out += c;
        }
    }
    // Only a dot can still be a control character here, as a leading apostrophe was rewritten
    // above. The zero-width \& goes in front, so ".oni" prints unchanged.
    if (!out.empty() && out.front() == '.') {
        out.insert(0, "\\&");
    }
    return out;
}

std::string render(const ProgramHelp& program, const Heading& heading) {
    const CommandHelp& self = program.program;
    std::string out = ".\\\" Generated from the program's command-line table; edit that, not this page.\n";
    out += ".TH " + escaped(upper(program.name)) + " " + heading.section + " " + quoted(heading.date) + " " +
           quoted(heading.source) + " " + quoted(heading.manual) + "\n";
    // Paths, addresses and options are copied from the page: never hyphenate them.
    out += ".nr HY 0\n.nh\n.ad l\n"; // HY: what .YS restores

    out += ".SH NAME\n" + escaped(program.name) + " \\- " + escaped(program.summary) + "\n";

    out += ".SH SYNOPSIS\n";
    appendSynopsis(out, program.name, self);
    for (const CommandHelp& command : program.commands) {
        appendSynopsis(out, program.name, command);
    }

    out += ".SH DESCRIPTION\n";
    appendParagraphs(out, self.description);

    if (!program.commands.empty()) {
        out += ".SH COMMANDS\n";
        for (const CommandHelp& command : program.commands) {
            out += ".SS " + escaped(command.name) + "\n";
            appendSynopsis(out, program.name, command);
            appendParagraphs(out, command.description);
            appendRows(out, command.actions);
            appendRows(out, command.options);
            appendRows(out, command.operands, true);
            appendParagraphs(out, command.notes);
        }
    }

    if (!self.options.empty() || !self.operands.empty()) {
        out += ".SH OPTIONS\n";
        appendRows(out, self.options);
        appendRows(out, self.operands, true);
    }
    // Notes have no heading of their own and continue the section opened last, which is OPTIONS
    // when the program has options or operands.
    appendParagraphs(out, self.notes);

    out += ".SH \"EXIT STATUS\"\n";
    if (program.commands.empty()) {
        for (const ExitStatusHelp& status : self.exitStatus) {
            out += ".TP\n" + bold(std::to_string(status.code)) + "\n" + escaped(status.meaning) + "\n";
        }
    } else {
        out += ".PP\n" +
               escaped("Without a command: " + exitStatusText(self) + ". With a command, its own:") + "\n";
        for (const CommandHelp& command : program.commands) {
            out += ".TP\n" + bold(command.name) + "\n" + escaped(exitStatusText(command) + ".") + "\n";
        }
    }

    if (!program.environment.empty()) {
        out += ".SH ENVIRONMENT\n";
        appendEntries(out, program.environment, false);
    }
    if (!program.files.empty()) {
        out += ".SH FILES\n";
        appendEntries(out, program.files, true);
    }
    if (!program.examples.empty()) {
        out += ".SH EXAMPLES\n";
        for (const ExampleHelp& example : program.examples) {
            out += ".PP\n" + escaped(example.text) + "\n.PP\n.RS 4\n.EX\n";
            std::size_t start = 0;
            // Splits before escaping, which would turn the line breaks into spaces. For "a\nb"
            // (size 3), start 0 yields "a", start 2 yields "b", with the failed search clamped to
            // 3, and start 4 ends the loop. An empty command still gives one empty line.
            while (start <= example.command.size()) {
                const std::size_t end = std::min(example.command.find('\n', start), example.command.size());
                out += escaped(example.command.substr(start, end - start)) + "\n";
                start = end + 1;
            }
            out += ".EE\n.RE\n";
        }
    }
    if (!program.seeAlso.empty()) {
        out += ".SH \"SEE ALSO\"\n";
        for (std::size_t i = 0; i < program.seeAlso.size(); ++i) {
            const std::string& page = program.seeAlso[i];
            const std::size_t open = page.find('(');
            const std::string separator = i + 1 < program.seeAlso.size() ? "," : "";
            // .BR sets its arguments in bold and roman by turns with no space between, so
            // "skelda-nlos-monitor(1)" gets a bold name and a roman "(1)", with the comma joined
            // to the latter. An empty entry fails the first test, so back() is not reached.
            if (open != std::string::npos && page.back() == ')') {
                out += ".BR " + escaped(page.substr(0, open)) + " " + escaped(page.substr(open)) + separator +
                       "\n";
            } else {
                out += escaped(page) + separator + "\n";
            }
        }
    }
    return out;
}

} // namespace skelda::ManualPage
