// Build-time generator of skelda-nlos's manual page and bash completion, from the command-line
// table that also prints its --help. Not installed.
//   usage: skelda-nlos-manual MANUAL_PAGE COMPLETION_SCRIPT

#include "platform/commandline/BashCompletion.h"
#include "platform/commandline/ManualPage.h"
#include "platform/system/ApplicationVersion.h"
#include "tools/CommandLine.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Replaces the file with text, unchanged by the binary mode; on failure it names the path on
// standard error and returns false.
bool write(const char* path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closed before the test because buffered text may fail only when it is flushed. A failed open
    // shows here too, since the stream stays in its failed state.
    file.close();
    if (!file) {
        std::fprintf(stderr, "skelda-nlos-manual: cannot write %s\n", path);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: skelda-nlos-manual MANUAL_PAGE COMPLETION_SCRIPT\n");
        return 2;
    }
    using namespace skelda;
    const ProgramHelp& program = tools::CommandLine::program();
    const ManualPage::Heading heading{
        .section = "1",
        .date = std::string(ApplicationVersion::sourceDate()),
        .source = tools::CommandLine::versionLine(),
        .manual = "User Commands",
    };
    // The completion is not attempted once the page has failed, and either failure gives status 1,
    // distinct from 2 for a wrong argument count.
    return write(argv[1], ManualPage::render(program, heading)) &&
                   write(argv[2], BashCompletion::render(program))
               ? 0
               : 1;
}
