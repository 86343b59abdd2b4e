// skelda-nlos: the companion command-line tool of the field client. Each subcommand is one function
// in its own files; this table is the only place that lists them.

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
    std::string_view summary;
    int (*run)(std::span<const std::string_view> arguments);
};

constexpr Subcommand subcommands[] = {
    {"validate", "would the field client accept this message?", runValidateCommand},
    {"trust", "manage the private certificate authorities trusted for wss", runTrustCommand},
    {"simulate", "a local pipeline on wss://localhost with synthetic frames or a fault scenario",
     runSimulateCommand},
    {"monitor", "watch a pipeline stream headless, one line per stream event", runMonitorCommand},
    {"depth-check", "the 45-second visible depth validation on an OpenNI2 depth camera, headless",
     runDepthCheckCommand},
};

constexpr int exitUsage = 2;

void printUsage(std::ostream& out) {
    out << "usage: skelda-nlos <command> [options]\n\ncommands:\n";
    for (const Subcommand& command : subcommands) {
        out << "  " << command.name
            << std::string(command.name.size() < 13 ? 13 - command.name.size() : 1, ' ') << command.summary
            << '\n';
    }
    out << "\n\"skelda-nlos <command> --help\" describes a command.\n";
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (arguments.empty()) {
        printUsage(std::cerr);
        return exitUsage;
    }
    const std::string_view name = arguments.front();
    if (name == "--help" || name == "-h" || name == "help") {
        printUsage(std::cout);
        return 0;
    }
    for (const Subcommand& command : subcommands) {
        if (command.name == name) {
            return command.run(std::span(arguments).subspan(1));
        }
    }
    std::cerr << "skelda-nlos: unknown command \"" << name << "\"\n";
    printUsage(std::cerr);
    return exitUsage;
}
