/*
 * Formats help text from the tables that describe a program and its commands, and answers lookups
 * on them. programText and commandText assemble a page from the same parts: usage line,
 * paragraphs, aligned rows, exit status. Each optional part brings its own leading blank line and
 * writes nothing when empty, so pages have no stray gaps. Line breaking goes through wrapped,
 * which counts the text alone and leaves the indentation to its caller. spellings splits the
 * combined option names for users of the table that need them one by one.
 */
#include "platform/commandline/CommandLineHelp.h"

#include <algorithm>
#include <utility>

namespace skelda::CommandLineHelp {
namespace {

// A row's term wider than this puts its text on the next line.
constexpr std::size_t widestTerm = 22;
constexpr std::size_t rowIndent = 2;

std::string term(const OptionHelp& row) {
    return row.value.empty() ? row.name : row.name + " " + row.value;
}

// Rows as two columns: the term, then its text wrapped beside it.
void appendRows(std::string& out, const std::vector<OptionHelp>& rows) {
    std::size_t column = 0;
    for (const OptionHelp& row : rows) {
        // Terms over the limit count as 22, so one long term cannot push all the texts to the
        // right. With terms of 10 and 30 characters the column is 22 and the texts start at 26.
        column = std::max(column, std::min(term(row).size(), widestTerm));
    }
    const std::size_t textIndent = rowIndent + column + 2;
    for (const OptionHelp& row : rows) {
        const std::string name = term(row);
        out += std::string(rowIndent, ' ') + name;
        // Only a term over the limit can exceed the column. For the others the padding is column +
        // 2 - size, at least two spaces, so the unsigned subtraction cannot wrap.
        if (name.size() > column) {
            out += "\n" + std::string(textIndent, ' ');
        } else {
            out += std::string(textIndent - rowIndent - name.size(), ' ');
        }
        out += wrapped(row.text, width - textIndent, textIndent) + "\n";
    }
}

void appendParagraphs(std::string& out, const std::vector<std::string>& paragraphs) {
    for (const std::string& paragraph : paragraphs) {
        out += "\n" + wrapped(paragraph, width) + "\n";
    }
}

void appendBlock(std::string& out, const std::vector<OptionHelp>& rows) {
    if (!rows.empty()) {
        out += "\n";
        appendRows(out, rows);
    }
}

void appendExitStatus(std::string& out, const CommandHelp& command) {
    if (!command.exitStatus.empty()) {
        out += "\n" + wrapped("Exit status: " + exitStatusText(command) + ".", width) + "\n";
    }
}

} // namespace

OptionHelp flag(std::string name, std::string text) {
    return withValue(std::move(name), {}, std::move(text));
}

OptionHelp withValue(std::string name, std::string value, std::string text, ValueCompletion completion,
                     std::vector<std::string> choices, std::string fileExtension) {
    OptionHelp row;
    row.name = std::move(name);
    row.value = std::move(value);
    row.text = std::move(text);
    row.completion = completion;
    row.choices = std::move(choices);
    row.fileExtension = std::move(fileExtension);
    return row;
}

// The value stays empty, so the help shows the bare name; what to complete is carried by
// completion alone.
OptionHelp operand(std::string name, std::string text, ValueCompletion completion) {
    return withValue(std::move(name), {}, std::move(text), completion);
}

// Fills lines greedily and collapses runs of spaces into one. Only later lines get the indent,
// since the caller has already placed the first. A word longer than columns is kept whole on its
// own line. With columns 7, "one two three" breaks after "two": 3 + 1 + 3 fits, 7 + 1 + 5 does
// not.
std::string wrapped(const std::string& text, std::size_t columns, std::size_t indent) {
    std::string out;
    std::size_t lineLength = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t start = text.find_first_not_of(' ', position);
        if (start == std::string::npos) {
            break;
        }
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::size_t length = end - start;
        // The extra 1 is the space that would join the word to the line; the lineLength test
        // avoids a break before the very first word.
        if (lineLength > 0 && lineLength + 1 + length > columns) {
            out += "\n" + std::string(indent, ' ');
            lineLength = 0;
        } else if (lineLength > 0) {
            out += ' ';
            ++lineLength;
        }
        out.append(text, start, length);
        lineLength += length;
        position = end;
    }
    return out;
}

std::string usageLine(const ProgramHelp& program, const CommandHelp& command) {
    std::string line = "usage: " + program.name;
    // An empty name is skipped, which lets programText use this function for the program's own
    // entry.
    if (!command.name.empty()) {
        line += " " + command.name;
    }
    if (!command.synopsis.empty()) {
        line += " " + command.synopsis;
    }
    return line;
}

// Joins the entries in table order, for example "0 success; 2 bad usage"; the closing full stop is
// added by appendExitStatus.
std::string exitStatusText(const CommandHelp& command) {
    std::string text;
    for (const ExitStatusHelp& status : command.exitStatus) {
        if (!text.empty()) {
            text += "; ";
        }
        text += std::to_string(status.code) + " " + status.meaning;
    }
    return text;
}

std::string programText(const ProgramHelp& program) {
    const CommandHelp& self = program.program;
    std::string out = usageLine(program, self) + "\n";
    appendParagraphs(out, self.description);
    if (!program.commands.empty()) {
        // Unlike in appendRows the column has no cap, so each name fits beside its summary. Names
        // must stay short enough that indent is below width, because width - indent is unsigned.
        std::size_t column = 0;
        for (const CommandHelp& command : program.commands) {
            column = std::max(column, command.name.size());
        }
        out += "\ncommands:\n";
        for (const CommandHelp& command : program.commands) {
            const std::size_t indent = rowIndent + column + 2;
            out += std::string(rowIndent, ' ') + command.name +
                   std::string(indent - rowIndent - command.name.size(), ' ') +
                   wrapped(command.summary, width - indent, indent) + "\n";
        }
    }
    // Options and operands are separate blocks here, each with its own column width.
    appendBlock(out, self.options);
    appendBlock(out, self.operands);
    appendParagraphs(out, self.notes);
    appendExitStatus(out, self);
    return out;
}

std::string commandText(const ProgramHelp& program, const CommandHelp& command) {
    std::string out = usageLine(program, command) + "\n";
    appendParagraphs(out, command.description);
    appendBlock(out, command.actions);
    // Options and operands in one block, so their texts share a column.
    std::vector<OptionHelp> rows = command.options;
    rows.insert(rows.end(), command.operands.begin(), command.operands.end());
    appendBlock(out, rows);
    appendParagraphs(out, command.notes);
    appendExitStatus(out, command);
    return out;
}

// Returns the first exact match, or null. The pointer leads into program.commands, so it is valid
// only while that table lives and its vector is not changed.
const CommandHelp* find(const ProgramHelp& program, const std::string& name) {
    const auto found = std::find_if(program.commands.begin(), program.commands.end(),
                                    [&](const CommandHelp& command) { return command.name == name; });
    return found == program.commands.end() ? nullptr : &*found;
}

// Splits on comma plus space: "-d, --device" yields "-d" from positions 0 to 2, then continues at
// 4 and yields "--device".
std::vector<std::string> spellings(const OptionHelp& option) {
    std::vector<std::string> names;
    std::size_t position = 0;
    while (position <= option.name.size()) {
        const std::size_t comma = option.name.find(", ", position);
        const std::size_t end = comma == std::string::npos ? option.name.size() : comma;
        // Skips empty pieces, so an empty name gives an empty list.
        if (end > position) {
            names.push_back(option.name.substr(position, end - position));
        }
        if (comma == std::string::npos) {
            break;
        }
        position = comma + 2;
    }
    return names;
}

} // namespace skelda::CommandLineHelp
