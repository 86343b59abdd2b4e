// skelda-nlos: the companion command-line tool of the field client. Each subcommand is one function
// in its own files; this table maps their names to them, and tools/CommandLine describes them.

#include "tools/CommandLine.h"
#include "tools/DepthCheckCommand.h"
#include "tools/MonitorCommand.h"
#include "tools/SimulateCommand.h"
#include "tools/TrustCommand.h"
#include "tools/ValidateCommand.h"

#include <iostream>
#include <span>
#include <string_view>
#include <vector>

namespace {

using namespace skelda::tools;

struct Subcommand {
    std::string_view name;
    int (*run)(std::span<const std::string_view> arguments);
};

constexpr Subcommand subcommands[] = {
    {"validate", runValidateCommand},      {"trust", runTrustCommand},
    {"simulate", runSimulateCommand},      {"monitor", runMonitorCommand},
    {"depth-check", runDepthCheckCommand},
};

constexpr int exitUsage = 2;

void printUsage(std::ostream& out) {
    out << CommandLine::programHelp();
}

} // namespace

int main(int argc, char** argv) {
    // With argc 0 there is no program name to skip, so the range starts at argv itself and never
    // runs past its end. For `skelda-nlos trust x` the vector holds "trust" and "x".
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // A bare call is a usage error: the help goes to stderr with status 2, whereas requested help
    // goes to stdout with status 0.
    if (arguments.empty()) {
        printUsage(std::cerr);
        return exitUsage;
    }
    const std::string_view name = arguments.front();
    if (name == "--help" || name == "-h" || name == "help") {
        printUsage(std::cout);
        return 0;
    }
    if (name == "--version") {
        std::cout << CommandLine::versionLine() << '\n';
        return 0;
    }
    for (const Subcommand& command : subcommands) {
        if (command.name == name) {
            // The name was found, so there is at least one argument and subspan(1) is valid,
            // possibly empty. The views point into argv, which lives as long as the process.
            return command.run(std::span(arguments).subspan(1));
        }
    }
    std::cerr << "skelda-nlos: unknown command \"" << name << "\"\n";
    printUsage(std::cerr);
    return exitUsage;
}
