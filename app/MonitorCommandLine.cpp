/*
 * Holds the monitor's command line as one table of texts and derives the help, usage and version
 * lines from it. makeProgram fills the table, program() builds it on first use and keeps it, and
 * the three text functions read it from there. ManualGenerator renders the same table as the
 * manual page, so a change made here reaches both outputs.
 */
#include "app/MonitorCommandLine.h"

#include "platform/depth/DepthDeviceChoice.h"
#include "platform/system/ApplicationVersion.h"

namespace skelda::MonitorCommandLine {
namespace {

using CommandLineHelp::flag;
using CommandLineHelp::operand;
using CommandLineHelp::withValue;

// The long texts are adjacent literals that the compiler joins, so each piece must carry its own
// space at the break. In the description a comma ends a paragraph: losing one would run two
// paragraphs together.
ProgramHelp makeProgram() {
    ProgramHelp p;
    p.name = "skelda-nlos-monitor";
    p.summary = "field client of an NLOS imaging pipeline: validated tracks on one instrument screen";
    // Designated initialisers must follow the order in which the fields are declared. The forms
    // accepted by the depth camera option come from DepthDeviceChoice, in the synopsis as well as
    // in the option's help, so the two do not have to be edited separately.
    p.program = {
        .name = "",
        .summary = "",
        .synopsis = "[--depth-device " + std::string(DepthDeviceChoice::synopsis) + "]",
        .description =
            {"Shows the validated, fresh tracks of an external non-line-of-sight (NLOS) imaging pipeline on "
             "one "
             "dark instrument screen, with their provenance and evidence level. It connects to the "
             "pipeline's "
             "authenticated secure WebSocket (wss) with a pairing token kept in the Secret Service, "
             "validates "
             "every message fail-closed (exact schema, freshness, one session, strictly rising sequence) and "
             "hides every track, showing the reason instead, when a message is rejected or a frame expires.",
             "Nothing connects and nothing runs until you act: enter the endpoint and the pairing token in "
             "\"05 / "
             "TRANSPORT\" and press \"Connect secure stream\". When the window leaves your view (minimised, "
             "hidden, closed, or the session locked) the stream closes and a validation run is cancelled; "
             "there "
             "is no automatic reconnect.",
             "\"Start 45 second validation\" runs a self-check of a depth camera (15 s calibration, 30 s "
             "wall "
             "scan); after the tester's consent its aggregate diagnostic is exported as a JSON file. Its "
             "results "
             "are direct depth, never NLOS evidence."},
        .actions = {},
        .options =
            {
                withValue("--depth-device", "URI",
                          "the depth camera of the self-check: " + std::string(DepthDeviceChoice::forms)),
                flag("-h, --help", "print this help"),
                flag("--version", "print the program's version"),
            },
        .operands = {},
        .notes = {"Qt's standard options, such as -platform NAME, are taken as well; the monitor has no "
                  "configuration file of its own."},
        .exitStatus = {{0, "the window was closed"},
                       {1, "the screen could not be loaded"},
                       {2, "usage error"}},
    };
    // The defaults given here complete the paths in the file list below. With XDG_CONFIG_HOME
    // unset, for example, the window's settings are at ~/.config/skelda-nlos-monitor.conf.
    p.environment = {
        {"XDG_CONFIG_HOME", "where the window's size and position are remembered; ~/.config when unset"},
        {"XDG_DATA_HOME", "where the private certificate authorities trusted for wss are kept "
                          "(skelda-nlos/trusted-ca/); ~/.local/share when unset"},
        {"XDG_RUNTIME_DIR",
         "where the exported diagnostic is written, when it is a folder of this user that "
         "no one else may open; otherwise the system's temporary folder (TMPDIR, else /tmp)"},
        {"DBUS_SESSION_BUS_ADDRESS", "the session bus: the Secret Service (GNOME Keyring, KWallet, "
                                     "KeePassXC) that holds the pairing tokens, "
                                     "and the screen saver, whose lock ends the stream"},
        {"DISPLAY, WAYLAND_DISPLAY", "the display the window opens on"},
        {"QT_QPA_PLATFORM", "Qt's platform plugin, such as xcb, wayland or offscreen"},
    };
    // These entries describe paths and permissions that other code applies, so they have to be
    // edited along with it. Mode 0700 opens the folder to its owner alone, and 0600 lets only the
    // owner read and write the file.
    p.files = {
        {"$XDG_CONFIG_HOME/skelda-nlos-monitor.conf", "the window's size and position; nothing else is kept"},
        {"$XDG_DATA_HOME/skelda-nlos/trusted-ca/",
         "the private certificate authorities trusted beside the system's CA store, managed with skelda-nlos "
         "trust; while the folder or a file in it is another user's, writable by others or a symbolic link, "
         "no "
         "connection is opened"},
        {"$XDG_RUNTIME_DIR/skelda-nlos-UID/skelda-visible-depth-RUN.json",
         "the exported diagnostic (folder 0700, file 0600), written only after consent; each export removes "
         "the "
         "previous file"},
        {"/etc/openni2/OpenNI.ini", "OpenNI2's configuration, which names the depth camera drivers' folder"},
        {"/sys/class/thermal/", "the thermal zones the self-check judges the thermal state by"},
    };
    p.seeAlso = {"skelda-nlos(1)"};
    return p;
}

} // namespace

// The table is built at the first call, not at program start, so it does not depend on the order
// in which globals are initialised. The returned reference stays valid until the program exits,
// and concurrent first calls still build one table.
const ProgramHelp& program() {
    static const ProgramHelp table = makeProgram();
    return table;
}

std::string help() {
    return CommandLineHelp::programText(program());
}

std::string usageLine() {
    // The program's name is in the table itself and the synopsis in its program entry, so both are
    // passed.
    return CommandLineHelp::usageLine(program(), program().program);
}

// ManualGenerator also uses this line as the source in the manual page's heading, so its format
// shows up there too.
std::string versionLine() {
    return program().name + " " + ApplicationVersion::current().label();
}

} // namespace skelda::MonitorCommandLine
