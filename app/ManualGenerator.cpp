// Build-time generator of skelda-nlos-monitor's manual page, from the command-line table that also
// prints its --help. Not installed.
//   usage: skelda-nlos-monitor-manual MANUAL_PAGE

#include "app/MonitorCommandLine.h"
#include "platform/commandline/ManualPage.h"
#include "platform/system/ApplicationVersion.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: skelda-nlos-monitor-manual MANUAL_PAGE\n");
        return 2;
    }
    using namespace skelda;
    const ManualPage::Heading heading{
        .section = "1",
        .date = std::string(ApplicationVersion::sourceDate()),
        .source = MonitorCommandLine::versionLine(),
        .manual = "User Commands",
    };
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << ManualPage::render(MonitorCommandLine::program(), heading);
    file.close();
    if (!file) {
        std::fprintf(stderr, "skelda-nlos-monitor-manual: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
