/*
 * Runs one visible depth validation on a Qt event loop without a window and turns how it ended
 * into an exit status. Arguments are parsed and the export target is tried before anything is
 * started; then the services for the chosen device are made and handed to the session. While the
 * session runs, its signals and a timer write to standard error, and the state change that ends it
 * also ends the loop. The diagnostic is then read from the session, printed, and written to the
 * export file if one was named.
 */
#include "tools/DepthCheckCommand.h"

#include "platform/depth/DepthDeviceChoice.h"
#include "platform/depth/DepthServicesFactory.h"
#include "platform/depth/ThermalStateSource.h"
#include "platform/depth/VisibleDepthValidationSession.h"
#include "platform/system/ApplicationVersion.h"
#include "platform/system/DeviceInfo.h"
#include "platform/system/FolderHandle.h"
#include "platform/system/PlatformWords.h"
#include "tools/CommandLine.h"
#include "tools/InterruptSignals.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace skelda::tools {

namespace {

constexpr int exitCompleted = 0;
constexpr int exitNotCompleted = 1;
constexpr int exitUsage = 2;

// From the command line's one table, which also makes the manual page and the completion.
const std::string usage = CommandLine::commandHelp("depth-check");

struct Arguments {
    DepthDeviceChoice device;
    bool json = false;
    // Unset means no export was asked for; parse also goes by it to notice a second --export.
    std::optional<std::string> exportFile;
};

int usageError(std::string_view message) {
    std::cerr << "skelda-nlos depth-check: " << message << "\n\n" << usage;
    return exitUsage;
}

// Returns the error text, or nothing when all arguments were accepted. After an error, parsed may
// be partly filled and must not be used. A repeated --json is harmless, while a repeated --device
// or --export is refused.
std::optional<std::string> parse(std::span<const std::string_view> arguments, Arguments& parsed) {
    bool deviceGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // Takes the next argument and moves i onto it, so that the loop does not read it again as
        // an option. An empty value counts as missing. A value is not checked for leading dashes:
        // "--export --json" names a file called "--json".
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                return std::nullopt;
            }
            return std::string(arguments[++i]);
        };
        if (argument == "--json") {
            parsed.json = true;
        } else if (argument == "--device") {
            // parsed.device holds a choice from the start, so only a separate flag can tell
            // whether one was given.
            if (deviceGiven) {
                return "--device is given twice";
            }
            auto device = value();
            if (!device) {
                return "--device needs one " + std::string(DepthDeviceChoice::synopsis);
            }
            auto choice = DepthDeviceChoice::parse(*device);
            if (!choice) {
                return "--device: " + choice.error();
            }
            parsed.device = std::move(*choice);
            deviceGiven = true;
        } else if (argument == "--export") {
            if (parsed.exportFile) {
                return "--export is given twice";
            }
            parsed.exportFile = value();
            if (!parsed.exportFile) {
                return "--export needs a file";
            }
        } else {
            return "unknown argument \"" + std::string(argument) + "\"";
        }
    }
    return std::nullopt;
}

// The switch has no default, so a compiler can warn when a new state lacks a word here; the return
// after it covers a value outside the enumeration.
const char* phaseName(VisibleDepthRunState state) {
    switch (state) {
    case VisibleDepthRunState::idle:
        return "idle";
    case VisibleDepthRunState::requestingPermission:
        return "permission";
    case VisibleDepthRunState::calibration:
        return "calibration";
    case VisibleDepthRunState::wallScan:
        return "wall_scan";
    case VisibleDepthRunState::completed:
        return "completed";
    case VisibleDepthRunState::cancelled:
        return "cancelled";
    case VisibleDepthRunState::failed:
        return "failed";
    }
    return "unknown";
}

// The pattern must take exactly one double. Longer results are cut to 63 characters; "%.1f" with
// 29.97 gives "30.0".
std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Cuts instead of rounding, so that 100% appears only once the fraction reaches 1: 0.999 becomes
// 99.9 and prints as "99%".
std::string percent(double fraction) {
    return std::to_string(static_cast<long long>(std::trunc(fraction * 100))) + "%";
}

std::string progressLine(const VisibleDepthValidationSession& session) {
    const VisibleDepthLiveMetrics& m = session.metrics();
    return std::string(phaseName(session.state())) + "  " + std::to_string(m.phaseSecondsRemaining) +
           " s left  fps " + format("%.1f", m.fps) + "  depth coverage " + percent(m.depthCoverage) +
           "  tracking " + m.trackingState + "  movement " + format("%.3f m/s", m.movementMetersPerSecond) +
           "  thermal " + m.thermalState;
}

// The reason line appears only when the diagnostic has one, and a diagnostic without phases simply
// has no phase lines. Each phase shows observed against planned seconds, which makes a phase that
// was cut short visible.
std::string summary(const VisibleDepthDiagnostic& diagnostic) {
    std::string text = "completion: " + diagnostic.completionStatus() + "\n";
    if (diagnostic.failureReason()) {
        text += "reason: " + *diagnostic.failureReason() + "\n";
    }
    text += "evidence: " + std::string(wireValue(diagnostic.evidenceLabel())) +
            " (never NLOS evidence); physical NLOS: " + diagnostic.physicalNLOSStatus() + "\n";
    text += "permission: " + diagnostic.cameraPermission() + "\n";
    for (const VisibleDepthPhaseSummary& phase : diagnostic.phases()) {
        text += std::string(wireValue(phase.phase)) + ": " + std::to_string(phase.frameCount) +
                " frames in " + format("%.1f", phase.observedDurationSeconds) + " of " +
                std::to_string(phase.plannedDurationSeconds) + " s, " + format("%.1f fps", phase.averageFPS) +
                ", depth coverage " + percent(phase.averageDepthCoverage) + ", movement " +
                format("%.3f m/s", phase.averageMovementMetersPerSecond) + ", tracking " +
                phase.finalTrackingState + ", peak thermal " + phase.peakThermalState + "\n";
    }
    text += "run: " + diagnostic.sessionId() + "\n";
    return text;
}

// The GNU call gives the untranslated description, such as "No such file or directory" for ENOENT,
// and null for a number it does not know; the number itself is then shown.
std::string systemReason(int error) {
    const char* reason = ::strerrordesc_np(error);
    return reason != nullptr ? reason : "error " + std::to_string(error);
}

// Where --export writes: FILE's folder as the path names it, held open, and FILE's own name in
// it. FILE itself is never followed: a symbolic link there (one planted in a shared /tmp, say)
// would have the diagnostic replace whatever file it points to.
struct ExportTarget {
    FolderHandle folder;
    std::string name;
};

// Splits at the last slash: "run.json" gives "." and "run.json", "/run.json" gives "/" and
// "run.json", "out/run.json" gives "out" and "run.json". The error text leaves out the path, which
// the caller puts in front.
Expected<ExportTarget, std::string> openExportTarget(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folderPath = slash == std::string::npos ? std::string(".")
                                   : slash == 0               ? std::string("/")
                                                              : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // "out/" leaves an empty name and "out/.." leaves "..": neither can be the name of a file to
    // write.
    if (name.empty() || name == "." || name == "..") {
        return unexpected(std::string("it names a folder, not a file"));
    }
    // Links are accepted in the folder part, so an export into a linked folder works; the refusal
    // below concerns FILE alone.
    auto folder = FolderHandle::open(QFile::decodeName(QByteArray::fromStdString(folderPath)),
                                     FolderHandle::LastLink::follow);
    if (!folder) {
        return unexpected(systemReason(folder.error()));
    }
    // No status, as for a file yet to be created, leaves nothing to refuse. An existing regular
    // file passes too and is replaced by the write.
    if (const auto entry = folder->entryStatus(name)) {
        if (S_ISLNK(entry->st_mode)) {
            return unexpected(
                std::string("it is a symbolic link, and the diagnostic is never written through one"));
        }
        if (S_ISDIR(entry->st_mode)) {
            return unexpected(std::string("it is a folder"));
        }
    }
    return ExportTarget{std::move(*folder), std::move(name)};
}

// The diagnostic file as the monitor writes its export: whole or not at all, 0600 before the
// first byte, renamed over FILE (a link that appeared since the check is replaced, not followed).
std::optional<std::string> writeExport(const std::string& path, const std::string& bytes) {
    auto target = openExportTarget(path);
    if (!target) {
        return target.error();
    }
    if (auto written = target->folder.writeFileAtomically(target->name, bytes, S_IRUSR | S_IWUSR); !written) {
        return systemReason(written.error());
    }
    return std::nullopt;
}

QString qtext(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

int runDepthCheckCommand(std::span<const std::string_view> arguments) {
    // Help is recognised only as the first argument; in "--json --help" the second word is an
    // unknown argument and the status is 2.
    if (!arguments.empty() && (arguments.front() == "--help" || arguments.front() == "-h")) {
        std::cout << usage;
        return 0;
    }
    Arguments parsed;
    if (const auto problem = parse(arguments, parsed)) {
        return usageError(*problem);
    }
    // A FILE that cannot be written is said now, not after the 45 seconds; the write checks again.
    if (parsed.exportFile) {
        // Only the failure matters here: the opened target is dropped at once, and writeExport
        // opens its own after the run.
        if (auto target = openExportTarget(*parsed.exportFile); !target) {
            std::cerr << "skelda-nlos depth-check: could not write " << *parsed.exportFile << ": "
                      << target.error() << "; nothing was run\n";
            return exitNotCompleted;
        }
    }

    // QCoreApplication keeps references to argc and argv, so these must outlive it; being declared
    // first, they are destroyed last.
    int argc = 1;
    char name[] = "skelda-nlos";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> application;
    // Qt allows one application object per process. One that already exists is used and left alive
    // on return.
    if (QCoreApplication::instance() == nullptr) {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }

    auto services = makeDepthServices(parsed.device);
    // A failure here is put down to the device choice, so it ends like a bad argument, with the
    // usage text and status 2.
    if (!services) {
        return usageError("--device: " + services.error());
    }
    const DepthServices& depth = *services;
    const std::string deviceName = depth.capabilities->depthDeviceName();
    // Declared after the application and the services, so it is destroyed before them.
    VisibleDepthValidationSession session(VisibleDepthServices{
        .capabilities = depth.capabilities,
        .access = depth.access,
        .frames = depth.frames,
        .thermal = std::make_shared<LinuxThermalStateSource>(),
        .uptime = {},
        .wallClock = {},
        .scheduler = nullptr,
    });
    std::cerr << "depth-check: " << PlatformWords::depthCameraLine
              << (deviceName.empty() ? PlatformWords::noDepthCameraName : deviceName) << std::endl;

    bool reported = false;
    // Runs at every state change but asks the loop to exit once, at the first state that is not in
    // progress. The value given to exit is what exec returns below.
    const auto report = [&] {
        if (!session.isInProgress() && !reported) {
            reported = true;
            QCoreApplication::exit(session.state() == VisibleDepthRunState::completed ? exitCompleted
                                                                                      : exitNotCompleted);
        }
    };
    // The instructions of a run in progress; how it ended is reported once it has.
    QObject::connect(&session, &VisibleDepthValidationSession::statusMessageChanged, &session, [&] {
        if (session.isInProgress()) {
            std::cerr << "depth-check: " << session.statusMessage().toStdString() << std::endl;
        }
    });
    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, &session, [&] {
        // The timer can still fire between the end of the run and the loop's return; the test
        // keeps out a late progress line.
        if (session.isInProgress()) {
            std::cerr << "depth-check: " << progressLine(session) << std::endl;
        }
    });

    // Installed before the start, so that a signal arriving during it waits in the socket pair
    // until the loop runs. The signal does not end the loop itself: the state change that follows
    // the cancel does.
    auto interrupts = std::make_unique<InterruptSignals>(&session, [&] { session.cancel(); });

    const LinuxDeviceInfo device;
    const std::string version = ApplicationVersion::current().text();
    // Connected before start, or a change made inside start would go unseen.
    QObject::connect(&session, &VisibleDepthValidationSession::stateChanged, &session, report);
    session.start(qtext(device.modelName()), qtext(device.systemName() + " " + device.systemVersion()),
                  qtext(version));
    int status = exitNotCompleted;
    // A run can end within start itself. The exit requested by report then has no effect, because
    // no loop is running yet, and exec would wait for an end already past; so the status is taken
    // from the state instead.
    if (session.isInProgress()) {
        progress.start(1000);
        status = QCoreApplication::exec();
    } else {
        status = session.state() == VisibleDepthRunState::completed ? exitCompleted : exitNotCompleted;
    }
    progress.stop();

    // Gives both signals their default action back before the output is written: with the loop
    // gone, nothing would read the pair, and Ctrl-C would do nothing.
    interrupts.reset();

    // Consent is given only when a file was asked for, and before the diagnostic is read and
    // encoded.
    if (parsed.exportFile) {
        session.setExportConsent(true);
    }
    const std::optional<VisibleDepthDiagnostic>& diagnostic = session.diagnostic();
    if (!diagnostic) {
        std::cerr << "skelda-nlos depth-check: the run left no diagnostic\n";
        return exitNotCompleted;
    }
    // No return here: a failed or cancelled run still has its diagnostic printed and exported, and
    // the status stays 1.
    if (status != exitCompleted) {
        std::cerr << "skelda-nlos depth-check: " << session.statusMessage().toStdString() << "\n";
    }
    // Encoded once for both uses, so the file holds the same JSON as standard output, less the
    // final newline. The summary does not need it, so a failed encoding matters only with --json
    // or --export.
    const auto encoded = diagnostic->encodedJSON();
    if (parsed.json) {
        if (encoded) {
            std::cout << *encoded << "\n";
        } else {
            std::cerr << "skelda-nlos depth-check: " << encoded.error().errorDescription() << "\n";
            status = exitNotCompleted;
        }
    } else {
        std::cout << summary(*diagnostic);
    }
    std::cout.flush();
    if (parsed.exportFile) {
        if (!encoded) {
            std::cerr << "skelda-nlos depth-check: " << encoded.error().errorDescription() << "\n";
            return exitNotCompleted;
        }
        // A failed write makes the status 1 even after a completed run, so a script can rely on
        // the file when it sees 0.
        if (const auto failed = writeExport(*parsed.exportFile, *encoded)) {
            std::cerr << "skelda-nlos depth-check: could not write " << *parsed.exportFile << ": " << *failed
                      << "\n";
            return exitNotCompleted;
        }
        std::cerr << "depth-check: diagnostic written to " << *parsed.exportFile << "\n";
    }
    return status;
}

} // namespace skelda::tools
