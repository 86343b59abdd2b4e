// skelda-nlos-monitor: the field client's one instrument screen.

#include "app/SkeldaNLOSApp.h"

int main(int argc, char** argv) {
    return skelda::SkeldaNLOSApp::run(argc, argv);
}
