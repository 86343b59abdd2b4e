/*
 * Runs a simulated stream server in the foreground until the user or the system asks it to stop.
 * The arguments become a Settings, which is copied into the simulator's options once the Qt
 * application object exists. Stopping crosses from signal context into the event loop: the handler
 * writes a byte to signalPipe, a notifier on the other end wakes, closes the clients and quits the
 * loop, and the simulator is then stopped. The order matters: application first, then pipe and
 * handlers, then simulator, then notifier.
 */
#include "tools/SimulateCommand.h"

#include "tools/CommandLine.h"
#include "tools/sim/PipelineSimulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>

namespace skelda::tools {
namespace {

constexpr int exitOk = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

// From the command line's one table, which also makes the manual page and the completion.
const std::string usage = CommandLine::commandHelp("simulate");

// What the command line chose. An empty directory means --dir was not given, because parse refuses
// an empty value for it; runSimulateCommand then fills in the default.
struct Settings {
    quint16 port = 0;
    QString directory;
    QString scenario = QStringLiteral("synthetic");
    double rateHz = 10.0;
};

// Prints the message and hands back the usage status, so that a caller can report and return in
// one statement.
int usageError(const std::string& message) {
    std::cerr << "skelda-nlos simulate: " << message
              << "\n\"skelda-nlos simulate --help\" shows the options.\n";
    return exitUsage;
}

// The whole text must be digits: from_chars stops at the first character it cannot use, so "80x"
// leaves end short of the text and is refused. It takes no sign for an unsigned type, which rules
// out "-1". 65536 fits in unsigned and is caught by the range test, before the cast could wrap it
// to 0.
std::optional<quint16> parsePort(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 65535) {
        return std::nullopt;
    }
    return static_cast<quint16>(value);
}

// Accepts what from_chars reads as a floating-point number, so "2.5" and "1e3" (1000) both parse.
// It also reads "inf" and "nan", hence the isfinite test; a NaN would pass both range comparisons,
// since each is false for it.
std::optional<double> parseRate(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
        value <= 0 || value > sim::PipelineSimulator::maximumRateHz) {
        return std::nullopt;
    }
    return value;
}

// Falls back to the temporary folder when Qt knows no data location. The effective user id is part
// of that name, so two users of one machine get different folders; user 1000 gets one ending in
// "-1000".
QString defaultDirectory() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty()) {
        return data + QStringLiteral("/skelda-nlos/simulator");
    }
    return QDir::tempPath() + QStringLiteral("/skelda-nlos-simulator-%1").arg(::geteuid());
}

std::string scenarioList() {
    return skelda::sim::PipelineSimulator::scenarioNames().join(QStringLiteral(", ")).toStdString();
}

// Parses `--name value` and `--name=value`; each option at most once.
std::optional<int> parse(std::span<const std::string_view> arguments, Settings& settings) {
    // An empty result means go on with the settings; a number is the exit status to return at
    // once, 0 for help and 2 for an error that has already been printed. After an error the
    // settings may be partly filled in.
    bool seenPort = false, seenDir = false, seenScenario = false, seenRate = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view option = arguments[i];
        if (option == "--help" || option == "-h") {
            std::cout << usage;
            return exitOk;
        }
        std::optional<std::string_view> value;
        // Splits at the first equals sign, so "--dir=a=b" is the option --dir with the value
        // "a=b". "--port=" has an empty value rather than a missing one, so it does not consume
        // the next argument.
        if (const auto equals = option.find('=');
            option.starts_with("--") && equals != std::string_view::npos) {
            value = option.substr(equals + 1);
            option = option.substr(0, equals);
        }
        // Yields the option's value from after the equals sign or from the next argument. It
        // prints its own error when it yields nothing, so callers just return exitUsage.
        auto take = [&](bool& seen) -> std::optional<std::string_view> {
            if (seen) {
                usageError("option " + std::string(option) + " given twice");
                return std::nullopt;
            }
            seen = true;
            if (value) {
                return value;
            }
            if (i + 1 >= arguments.size()) {
                usageError("option " + std::string(option) + " needs a value");
                return std::nullopt;
            }
            // Moving i here makes the loop skip the value. The next argument is taken whatever it
            // looks like: in "--port --dir" the text "--dir" becomes the port, and parsePort
            // refuses it.
            return arguments[++i];
        };
        if (option == "--port") {
            const auto text = take(seenPort);
            if (!text) {
                return exitUsage;
            }
            const auto port = parsePort(*text);
            if (!port) {
                return usageError("--port takes a whole number from 0 to 65535");
            }
            settings.port = *port;
        } else if (option == "--dir") {
            const auto text = take(seenDir);
            if (!text) {
                return exitUsage;
            }
            if (text->empty()) {
                return usageError("--dir needs a folder");
            }
            settings.directory = QString::fromLocal8Bit(text->data(), static_cast<qsizetype>(text->size()));
        } else if (option == "--scenario") {
            const auto text = take(seenScenario);
            if (!text) {
                return exitUsage;
            }
            settings.scenario = QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size()));
            if (!skelda::sim::PipelineSimulator::scenarioNames().contains(settings.scenario)) {
                return usageError("unknown scenario \"" + std::string(*text) +
                                  "\"; scenarios: " + scenarioList());
            }
        } else if (option == "--rate") {
            const auto text = take(seenRate);
            if (!text) {
                return exitUsage;
            }
            const auto rate = parseRate(*text);
            if (!rate) {
                return usageError("--rate takes a number above 0 and at most 20000");
            }
            settings.rateHz = *rate;
        } else {
            // Quotes the argument as typed, because option has lost any "=value" part by now.
            return usageError("unknown argument \"" + std::string(arguments[i]) + "\"");
        }
    }
    return std::nullopt;
}

// SIGINT and SIGTERM end the event loop through a pipe, the one async-signal-safe way in.
int signalPipe[2] = {-1, -1};

// Only write is called here, and errno is put back because the interrupted code may be about to
// read it. A failed write can be ignored: if the pipe is full, unread bytes are already there to
// wake the notifier.
extern "C" void onStopSignal(int) {
    const char byte = 1;
    const int saved = errno;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

bool installStopSignals() {
    // The pipe must exist before the handlers do, or an early signal would be written to
    // descriptor -1 and lost. O_NONBLOCK keeps a full pipe from blocking inside the handler.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted resume after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

} // namespace

int runSimulateCommand(std::span<const std::string_view> arguments) {
    Settings settings;
    if (const auto done = parse(arguments, settings)) {
        return *done;
    }
    if (settings.directory.isEmpty()) {
        settings.directory = defaultDirectory();
    }

    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so both
    // need storage that outlasts it. The command's own arguments are already parsed and are not
    // passed on to Qt.
    static int argc = 1;
    static char name[] = "skelda-nlos";
    static char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    if (!installStopSignals()) {
        std::cerr << "skelda-nlos simulate: cannot install the signal handlers\n";
        return exitFailure;
    }

    skelda::sim::PipelineSimulator::Options options;
    options.port = settings.port;
    options.directory = settings.directory;
    options.scenario = settings.scenario;
    options.rateHz = settings.rateHz;
    skelda::sim::PipelineSimulator simulator(options);
    QString error;
    if (!simulator.start(&error)) {
        std::cerr << "skelda-nlos simulate: " << error.toStdString() << '\n';
        return exitFailure;
    }

    if (settings.scenario.startsWith(QStringLiteral("test-live-"))) {
        std::cerr << "skelda-nlos simulate: warning: scenario " << settings.scenario.toStdString()
                  << " sends frames labelled live; they are generated here and are not real evidence.\n";
    }
    // The token goes to standard output once, as the demo's pairing code, and nowhere else.
    std::cout << "CA certificate: " << QDir::toNativeSeparators(simulator.caCertificatePath()).toStdString()
              << '\n'
              << "Endpoint: " << simulator.endpoint().toStdString() << '\n'
              << "Pairing token: " << simulator.pairingToken().toStdString() << '\n'
              << std::flush;
    // Status goes to standard error, which leaves standard output with just the three lines a
    // script may want to read. The port comes from the simulator because the requested one may be
    // 0.
    std::cerr << "skelda-nlos simulate: scenario " << settings.scenario.toStdString() << " at "
              << settings.rateHz << " Hz on 127.0.0.1:" << simulator.port() << "; Ctrl-C stops.\n";

    QObject::connect(&simulator, &skelda::sim::PipelineSimulator::clientConnected,
                     [] { std::cerr << "skelda-nlos simulate: client connected\n"; });
    QObject::connect(&simulator, &skelda::sim::PipelineSimulator::clientDisconnected, [](int code) {
        std::cerr << "skelda-nlos simulate: client disconnected (close code " << code << ")\n";
    });

    // A signal that arrived during startup has left its byte in the pipe, so the notifier fires as
    // soon as the loop runs and the stop is not missed.
    QSocketNotifier stopNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &application, [&] {
        // The byte is not read, so the pipe stays readable. Left enabled, the notifier would fire
        // again inside processEvents below and enter this function a second time.
        stopNotifier.setEnabled(false);
        // Say "going away" and give the close frames a moment to leave before the sockets go.
        simulator.closeClients(1001);
        // Events have to keep running for the close frames to go out and the client count to fall.
        // The wait ends when no client is left or after about 500 ms, so an unresponsive client
        // cannot hold up the exit.
        QElapsedTimer grace;
        grace.start();
        while (simulator.connectedClients() > 0 && grace.elapsed() < 500) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    simulator.stop();
    std::cerr << "skelda-nlos simulate: stopped\n";
    return exitOk;
}

} // namespace skelda::tools
