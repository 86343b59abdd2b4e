/*
 * Holds the help of the command-line tool as one data table and turns it into text. makeProgram
 * fills the table with the program's own entry, its commands, environment, files and examples;
 * program builds it on first use and hands out the same object from then on. programHelp and
 * commandHelp pass it to CommandLineHelp for layout, and versionLine takes the program's name from
 * it. Nothing here parses arguments, so the options, limits and exit codes in the table are
 * descriptions that have to be kept in step with the code that acts on them.
 */
#include "tools/CommandLine.h"

#include "platform/depth/DepthDeviceChoice.h"
#include "platform/system/ApplicationVersion.h"
#include "tools/sim/SimulatorScenario.h"

#include <cstdlib>
#include <iostream>

namespace skelda::tools::CommandLine {
namespace {

using CommandLineHelp::flag;
using CommandLineHelp::operand;
using CommandLineHelp::withValue;

// Puts the separator before a name once text holds something: {"a", "b"} gives "a, b", a single
// name stays as it is, and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

// Builds the whole table in one go and returns it by value; the commands are stored in the order
// in which they are pushed. The designated initialisers must follow the order in which the struct
// declares its members, so a new field goes in at its declared place. Lists that do not apply to a
// command are written out as empty.
ProgramHelp makeProgram() {
    ProgramHelp p;
    // versionLine reads this name, but the notes, the examples and the error text in commandHelp
    // spell it out, so a rename has to touch those too.
    p.name = "skelda-nlos";
    p.summary = "companion command-line tool of the Skelda NLOS field client";
    // The entry for the program called without a command. Its own name and summary stay empty,
    // since p.name and p.summary already hold them.
    p.program = {
        .name = "",
        .summary = "",
        .synopsis = "<command> [options]",
        .description = {"The companion tool of the Skelda NLOS field client (skelda-nlos-monitor) for "
                        "pipeline and field "
                        "engineers: it judges messages as the client would, watches a pipeline's stream "
                        "headless, serves a "
                        "local stand-in pipeline, manages the private certificate authorities trusted for "
                        "wss and runs the "
                        "depth camera's self-check without a window."},
        .actions = {},
        .options =
            {
                flag("-h, --help", "print the list of commands; after a command, that command's help"),
                flag("--version", "print the program's version"),
            },
        .operands = {},
        .notes = {"\"skelda-nlos <command> --help\" describes a command."},
        .exitStatus = {{0, "help or version printed"}, {2, "unknown or missing command"}},
    };

    // The exit codes separate a verdict from a failure to judge: 1 means that a message was
    // rejected, 2 that the arguments or the input were at fault. The note on sizes matches the way
    // readMessage and LineReader work: a regular file has its size in the file system and a line
    // is counted to its end, while a pipe is left after the limit plus one byte. A change in that
    // reading has to be carried over to this text.
    p.commands.push_back({
        .name = "validate",
        .summary = "would the field client accept this message?",
        .synopsis = "[--ack | --stream] [--now MS] [--json] [FILE|-]",
        .description = {"Judges messages as the field client would and prints one verdict per message. By "
                        "default FILE holds one track envelope (skelda.nlos.track.v1)."},
        .actions = {},
        .options =
            {
                flag("--ack", "FILE holds one authentication acknowledgement (skelda.nlos.authenticated.v1)"),
                flag("--stream",
                     "FILE holds JSON Lines, one message a line, judged as one connection: the first "
                     "accepted line is the acknowledgement, every later line an envelope of its session"),
                withValue("--now", "MS",
                          "judge at this time, in Unix milliseconds (default: the wall clock, read once per "
                          "message)"),
                flag("--json", "print one JSON object per judged message instead of a line of text"),
            },
        .operands = {operand("FILE or -", "where to read; standard input when absent or \"-\"",
                             ValueCompletion::file)},
        .notes =
            {"A message is read up to its size limit plus one byte, never further. When a larger message "
             "comes from a regular file (or a line of a stream), frameTooLarge reports its true size; from "
             "a pipe, reading stops there and the size reported is the limit plus one byte, the least it can "
             "be."},
        .exitStatus = {{0, "every message accepted"}, {1, "any rejected"}, {2, "usage or input error"}},
    });

    // The one command that fills actions: add, list and remove are plain words placed after trust,
    // not dashed options. list takes no value and is therefore built with flag, the other two with
    // withValue. add asks for file completion, while remove requests no completion for its
    // fingerprint. The folder named in the description appears again under p.environment and
    // p.files, so a new location means editing all three.
    p.commands.push_back({
        .name = "trust",
        .summary = "manage the private certificate authorities trusted for wss",
        .synopsis = "add FILE | list | remove FINGERPRINT",
        .description =
            {"Manages the private certificate authorities that the monitor and this tool trust for "
             "wss connections beside the system's CA store. They are kept in "
             "$XDG_DATA_HOME/skelda-nlos/trusted-ca/ (~/.local/share/skelda-nlos/trusted-ca/ when "
             "XDG_DATA_HOME is unset)."},
        .actions =
            {
                withValue(
                    "add", "FILE",
                    "trust the CA certificate in FILE: PEM, one certificate, basicConstraints CA:TRUE; only "
                    "the certificate is kept, never the rest of the file",
                    ValueCompletion::file),
                flag("list",
                     "print each anchor: fingerprint, subject, expiry date; and each file refused because it "
                     "is a symbolic link, another user's or writable by others (while one is there, no "
                     "connection is opened)"),
                withValue("remove", "FINGERPRINT", "stop trusting the anchor with this fingerprint"),
            },
        .options = {},
        .operands = {},
        .notes =
            {"A fingerprint is the SHA-256 of the certificate, printed as 32 upper-case hex pairs separated "
             "by colons, as `openssl x509 -noout -fingerprint -sha256` prints it; remove also accepts the "
             "64 hex digits without colons, in either letter case.",
             "The folder and every file in it must be your own, writable by no one else and not symbolic "
             "links; otherwise no connection is opened."},
        .exitStatus =
            {{0, "done"},
             {1, "refused (not a CA certificate, unknown fingerprint, folder not writable; for list: a "
                 "folder or file that is refused)"},
             {2, "usage error"}},
    });

    // The names come from the simulator itself and feed three places below: the default shown for
    // --scenario, the choices offered by completion and the list in the last note. A scenario
    // added there shows up in the help without an edit here. The first name is presented as the
    // default, so the order of the list matters and the list must not be empty, as front() needs
    // an element.
    const std::vector<std::string>& scenarios = sim::SimulatorScenario::names();
    // The figures for --rate belong together: the default of 10 means a frame every 100 ms, and
    // the maximum of 20000 means 20 frames in each millisecond. Above 1000 a millisecond has to
    // carry more than one frame, which is why the text speaks of several leaving together.
    p.commands.push_back({
        .name = "simulate",
        .summary = "a local pipeline on wss://localhost with synthetic frames or a fault scenario",
        .synopsis = "[--port N] [--dir DIR] [--scenario NAME] [--rate HZ]",
        .description =
            {"Serves a local stand-in for the imaging pipeline on "
             "wss://localhost:PORT/api/v1/nlos/ws (127.0.0.1 only) until Ctrl-C. Frames are "
             "synthetic or replay unless a test-live-* scenario is chosen, whose frames only claim to "
             "be live."},
        .actions = {},
        .options =
            {
                withValue("--port", "N", "TCP port, 0 for any free one (default 0)"),
                withValue(
                    "--dir", "DIR",
                    "folder of the simulator's CA and server certificate, created 0700 and reused while "
                    "valid (default $XDG_DATA_HOME/skelda-nlos/simulator)",
                    ValueCompletion::directory),
                withValue("--scenario", "NAME",
                          "what to send (default " + scenarios.front() + "); see the list below",
                          ValueCompletion::choices, scenarios),
                withValue(
                    "--rate", "HZ",
                    "frames per second, above 0 and at most 20000 (default 10); above 1000 several frames "
                    "leave together each millisecond"),
            },
        .operands = {},
        .notes =
            {"Prints the CA certificate's path, the endpoint and a fresh pairing token on standard output.",
             "scenarios: " + joined(scenarios)},
        .exitStatus = {{0, "stopped by Ctrl-C"}, {1, "the simulator could not start"}, {2, "usage error"}},
    });

    // The upper bound of --seconds is 365 days of 86400 seconds, which gives 31536000. --store
    // goes with --token-stdin because it keeps the token that was just read; without --token-stdin
    // the stored token is used instead. An end asked for by --frames, --seconds or Ctrl-C exits
    // with 0 and a stream that ended by itself with 1, so a script can tell a planned end from a
    // lost stream.
    p.commands.push_back({
        .name = "monitor",
        .summary = "watch a pipeline stream headless, one line per stream event",
        .synopsis = "ENDPOINT [--json] [--frames N] [--seconds S] [--token-stdin] [--store]",
        .description =
            {"Connects to the pipeline's wss ENDPOINT as the field client does and prints one line "
             "per stream event: connecting, connected, frame, failClosed, disconnected. When the stream "
             "ended by itself an indented line \"reason: ...\" follows its message. The pairing token is "
             "never "
             "printed: where the pipeline echoes it, \"[token]\" stands instead."},
        .actions = {},
        .options =
            {
                flag("--json",
                     "one JSON object per line: \"event\", and \"message\" or \"frame\" as they apply; "
                     "\"failClosedReason\" ({\"kind\", ...}) on every failClosed, for example "
                     "{\"kind\": \"messageRejected\", \"error\": \"staleFrame\"}; \"reason\" "
                     "({\"kind\", \"text\", ...}) when the stream ended by itself"),
                withValue("--frames", "N", "disconnect after N frames"),
                withValue("--seconds", "S",
                          "disconnect after S seconds (above 0, at most 31536000: 365 days)"),
                flag("--token-stdin", "read the pairing token as one line from standard input"),
                flag("--store", "with --token-stdin: also store the token for the endpoint's authority"),
            },
        .operands = {operand("ENDPOINT", "the pipeline's secure WebSocket endpoint, such as "
                                         "wss://localhost:8443/api/v1/nlos/ws")},
        .notes = {"Without --token-stdin the token stored for the endpoint's authority is used. The server's "
                  "certificate must chain to a system CA or to one added with `skelda-nlos trust add`."},
        .exitStatus = {{0, "ended by --frames, --seconds or Ctrl-C"},
                       {1, "the stream ended by itself, or the endpoint or token was refused"},
                       {2, "usage error"}},
    });

    // The accepted device forms, the synopsis and the named devices come from DepthDeviceChoice,
    // so a change there reaches this help by itself. The explicit std::string gives operator+ a
    // string to work on, as a literal cannot be joined directly to another character pointer or a
    // string view. The 45 seconds are the 15 of calibration plus the 30 of the wall scan. Progress
    // and diagnostic go to different streams, so the JSON can be piped while the progress stays
    // visible.
    p.commands.push_back({
        .name = "depth-check",
        .summary = "the 45-second visible depth validation on a depth camera, headless",
        .synopsis = "[--device " + std::string(DepthDeviceChoice::synopsis) + "] [--json] [--export FILE]",
        .description =
            {"Runs the field client's 45-second visible depth validation (15 s calibration, 30 s "
             "wall scan) on a depth camera, without a screen. Once a second the phase, the "
             "seconds left and the live metrics go to standard error; at the end the aggregate "
             "diagnostic goes to standard output. Its results are direct depth, never NLOS evidence. "
             "Ctrl-C cancels the run."},
        .actions = {},
        .options =
            {
                // The shell offers the named devices; an .oni recording as a file beside them.
                withValue("--device", "URI", "the depth camera: " + std::string(DepthDeviceChoice::forms),
                          ValueCompletion::choices, DepthDeviceChoice::namedDevices(), "oni"),
                flag("--json", "the diagnostic as JSON instead of a summary"),
                withValue(
                    "--export", "FILE",
                    "also write the diagnostic JSON to FILE (mode 0600), with export consent; written "
                    "beside FILE and renamed over it, never through a symbolic link: a FILE that is one "
                    "is refused, before the run and again when writing",
                    ValueCompletion::file),
            },
        .operands = {},
        .notes = {"Nothing else is written."},
        .exitStatus =
            {{0, "the run completed"},
             {1, "it failed or was cancelled (the reason on standard error) or the export failed or was "
                 "refused"},
             {2, "usage error"}},
    });

    // Pairs of a variable and its meaning. XDG_DATA_HOME moves both data folders at once: set to
    // /data, it puts them at /data/skelda-nlos/trusted-ca/ and /data/skelda-nlos/simulator/.
    p.environment = {
        {"XDG_DATA_HOME", "where the private trust anchors (skelda-nlos/trusted-ca/) and the simulator's "
                          "certificates (skelda-nlos/simulator/) are kept; ~/.local/share when unset"},
        {"HOME", "the home folder, which holds the default data folder"},
        {"DBUS_SESSION_BUS_ADDRESS",
         "the session bus on which monitor reaches the Secret Service (GNOME Keyring, KWallet, KeePassXC) "
         "that "
         "holds the pairing tokens: one item per host:port under the service org.brinor.SkeldaNLOS.pairing"},
    };
    // Pairs of a path and its use. The trust and simulator folders are also described in the
    // entries of their commands, so a changed location or mode has to be edited in both places.
    p.files = {
        {"$XDG_DATA_HOME/skelda-nlos/trusted-ca/",
         "the private certificate authorities: one PEM certificate a file, written by trust add (folder "
         "0700, "
         "files 0600), removed by trust remove, read by trust list, monitor and the field client, and used "
         "only "
         "while the folder and each file are yours, writable by no one else and not symbolic links"},
        {"$XDG_DATA_HOME/skelda-nlos/simulator/", "the simulator's CA certificate and its server certificate "
                                                  "and key (folder 0700), unless simulate --dir "
                                                  "names another folder"},
        {"/etc/openni2/OpenNI.ini",
         "OpenNI2's configuration, read by depth-check; it names the drivers' folder "
         "(/usr/lib/x86_64-linux-gnu/OpenNI2/Drivers/ on Debian)"},
        {"/sys/class/thermal/", "the thermal zones depth-check judges the thermal state by"},
        {"/sys/class/dmi/id/product_name", "the computer's model name, recorded in the diagnostic"},
        {"/usr/share/doc/skelda-nlos/examples/",
         "example messages for validate, with what each should yield"},
    };
    // Each entry pairs a sentence with the shell text to type. "\\n" in the printf format reaches
    // the shell as a backslash and an n, which printf turns into the end of the token's line,
    // whereas a bare "\n" breaks the example itself into lines. A line that ends in | lets the
    // shell carry on with the next one. The first example passes --now because a stored envelope
    // has fixed times, which the wall clock would have left behind.
    p.examples = {
        {"Judge an example envelope at the time it was stamped for:",
         "skelda-nlos validate --now 1767225600000 "
         "/usr/share/doc/skelda-nlos/examples/synthetic-envelope.json"},
        {"Trust a pipeline's certificate authority, then watch 20 frames, storing the pairing token for "
         "later "
         "watches of the same host and port:",
         "skelda-nlos trust add field-ca.pem\n"
         "printf '%s\\n' \"$PAIRING_TOKEN\" |\n"
         "    skelda-nlos monitor wss://localhost:8443/api/v1/nlos/ws --token-stdin --store --frames 20"},
        {"Run the self-check on OpenNI2's test device and keep its diagnostic:",
         "skelda-nlos depth-check --device Dummy --json --export diagnostic.json"},
    };
    p.seeAlso = {"skelda-nlos-monitor(1)"};
    return p;
}

} // namespace

// The table is built at the first call and lives until the program exits, so the reference may be
// kept. C++ makes the initialisation of a local static thread-safe, and the const return keeps
// callers from changing the shared object.
const ProgramHelp& program() {
    static const ProgramHelp table = makeProgram();
    return table;
}

std::string programHelp() {
    return CommandLineHelp::programText(program());
}

// command must be the name of an entry in the table, such as "depth-check". Text typed by a user
// has to be matched against the known commands first, because a name without an entry ends the
// process here instead of returning an error.
std::string commandHelp(const std::string& command) {
    const CommandHelp* found = CommandLineHelp::find(program(), command);
    if (found == nullptr) {
        // A command without its table entry is a programming error, found by every --help test.
        std::cerr << "skelda-nlos: no help for \"" << command << "\"\n";
        std::abort();
    }
    return CommandLineHelp::commandText(program(), *found);
}

// Joins the program's name, a space and the version label, and adds no line break of its own.
std::string versionLine() {
    return program().name + " " + ApplicationVersion::current().label();
}

} // namespace skelda::tools::CommandLine
