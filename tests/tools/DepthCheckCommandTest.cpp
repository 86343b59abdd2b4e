// skelda-nlos depth-check as a rig runs it: the built binary on OpenNI2's Dummy device (one whole
// 45-second run in real time), on a URI that names no camera, interrupted, and with bad arguments.

#include "tests/tools/ToolProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>

namespace skelda {
namespace {

using skelda::testing::runTool;

// Starts the built depth-check command as a child process and judges it from outside, by exit
// code, standard output, standard error and the files it leaves in temporary folders. Tests that
// need a real run go through depthCheck(), which drains standard error while the child works, can
// interrupt it after a given number of progress lines, and hands everything back in a CheckRun.
// Calls expected to end before a run begins use runTool instead. In a CheckRun an exit code of -1
// means the child did not start or did not exit normally, so it matches none of the codes the
// tests expect.
struct CheckRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The tool in `directory` as its working directory; `interruptAfter` sends SIGINT once standard
// error has shown that many progress lines, right after `beforeInterrupt` ran.
CheckRun depthCheck(const QStringList& arguments, const QString& directory, int interruptAfter = 0,
                    const std::function<void()>& beforeInterrupt = {}) {
    QProcess process;
    // A file the tool wrote under a relative name would land in this folder, where the tests list
    // the entries afterwards.
    process.setWorkingDirectory(directory);
    process.start(QStringLiteral(SKELDA_NLOS_TOOL), QStringList{QStringLiteral("depth-check")} + arguments);
    CheckRun run;
    // A binary that cannot be started yields the default CheckRun: exit code -1 and two empty
    // streams.
    if (!process.waitForStarted(30'000)) {
        return run;
    }
    QByteArray err;
    QElapsedTimer timer;
    timer.start();
    bool interrupted = false;
    // The 120-second cap is well above the 45 seconds of a whole run, so it only ends the loop for
    // a child that hangs.
    while (process.state() != QProcess::NotRunning && timer.elapsed() < 120'000) {
        // This waits on the current read channel, which is standard output by default. Progress
        // goes to standard error, so the 100 ms timeout is what brings the loop round to look at
        // it.
        process.waitForReadyRead(100);
        err += process.readAllStandardError();
        // The count runs over all the text gathered so far, so a progress line split between two
        // reads is counted once its marker is complete. With interruptAfter at 2, the signal goes
        // out on the first pass that finds two " s left " markers.
        if (interruptAfter > 0 && !interrupted && err.count(" s left ") >= interruptAfter) {
            // The hook comes before the signal because the tool may write its export as soon as it
            // is interrupted; whatever the hook plants has to be there by then.
            if (beforeInterrupt) {
                beforeInterrupt();
            }
            ::kill(static_cast<pid_t>(process.processId()), SIGINT);
            // Only one SIGINT is sent. The loop then goes on draining output until the child ends.
            interrupted = true;
        }
    }
    process.waitForFinished(10'000);
    // Text that came in with the end of the process, such as a closing error sentence, was not
    // seen by the loop and is picked up here.
    err += process.readAllStandardError();
    run.out = process.readAllStandardOutput().toStdString();
    run.err = err.toStdString();
    // A child killed by SIGINT instead of handling it is reported as -1, which is how a test
    // expecting 1 tells a handled cancel from a plain kill.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

TEST(DepthCheckCommandTest, DummyDeviceCompletesWithAValidDiagnostic) {
    const QTemporaryDir work;
    const QString exported = work.filePath(QStringLiteral("diagnostic.json"));
    const CheckRun run = depthCheck({"--device", "Dummy", "--json", "--export", exported}, work.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // The parser throws on anything besides one JSON value, so this also shows that no progress
    // text leaked into standard output.
    const auto diagnostic = nlohmann::json::parse(run.out);
    EXPECT_EQ(diagnostic["schema"], "skelda.ios.visible-depth-diagnostic.v1");
    EXPECT_EQ(diagnostic["completionStatus"], "completed");
    // The object is const, and operator[] on a const json has no defined result for a missing key,
    // so absence is asked for with contains.
    EXPECT_FALSE(diagnostic.contains("failureReason"));
    EXPECT_EQ(diagnostic["evidenceLabel"], "direct_depth");
    EXPECT_EQ(diagnostic["physicalNLOSStatus"], "blocked_raw_transients_unavailable");
    EXPECT_EQ(diagnostic["cameraPermission"], "granted");
    EXPECT_EQ(diagnostic["capabilities"]["sceneDepth"], true);
    EXPECT_EQ(diagnostic["capabilities"]["worldTracking"], false);
    EXPECT_EQ(diagnostic["consent"]["diagnosticExport"], true) << "--export is the consent";
    // This has to be an ASSERT: the lines below index both phases, and an index past the end of a
    // const array is undefined.
    ASSERT_EQ(diagnostic["phases"].size(), 2u);
    EXPECT_EQ(diagnostic["phases"][0]["phase"], "calibration");
    EXPECT_EQ(diagnostic["phases"][1]["phase"], "wall_scan");
    for (const auto& phase : diagnostic["phases"]) {
        // A floor and not an exact count, since the run is in real time and the frame rate can
        // vary.
        EXPECT_GE(phase["frameCount"].get<int>(), 15);
        EXPECT_GT(phase["averageDepthCoverage"].get<double>(), 0.0);
        EXPECT_EQ(phase["finalTrackingState"], "unavailable");
    }

    // Progress once a second on standard error, naming the device and both phases.
    EXPECT_NE(run.err.find("Depth camera: Dummy (OpenNI2 test device)"), std::string::npos);
    // The two counts fit phases of 15 and 30 seconds, each seen one second in, which together make
    // the 45-second run.
    EXPECT_NE(run.err.find("calibration  14 s left  fps "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("wall_scan  29 s left  fps "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("depth-check: Calibration: point at a visible textured surface"),
              std::string::npos);
    EXPECT_NE(run.err.find("depth-check: Wall scan: keep the visible wall in frame"), std::string::npos);

    // The export is the diagnostic printed, 0600, and the only file written.
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Standard output carries one newline more than the file, hence the added "\n".
    EXPECT_EQ(file.readAll().toStdString() + "\n", run.out);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(exported).constData(), &status), 0);
    // The mask drops the file type bits that st_mode also holds and leaves the permission bits.
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    // Hidden entries are listed too, so a leftover temporary file with a leading dot would fail
    // the test.
    EXPECT_EQ(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("diagnostic.json")});
}

TEST(DepthCheckCommandTest, NoCameraFailsWithTheReasonAndWritesNothing) {
    const QTemporaryDir work;
    const CheckRun run = depthCheck({"--device", "usb:0000/0000@99/99", "--json"}, work.path());
    EXPECT_EQ(run.exitCode, 1);
    // A failed run still prints a whole diagnostic, so the JSON parses although the exit code is
    // 1.
    const auto diagnostic = nlohmann::json::parse(run.out);
    EXPECT_EQ(diagnostic["completionStatus"], "failed");
    // The reason is taken from the JSON and searched for in standard error below, which ties the
    // two outputs to the same sentence.
    const std::string reason = diagnostic["failureReason"];
    EXPECT_NE(run.err.find("Depth camera: none found"), std::string::npos) << run.err;
    EXPECT_EQ(reason, "No depth camera found. Connect a depth camera (such as an Orbbec Astra, an ASUS Xtion "
                      "or a Kinect for Xbox 360) and retry.");
    EXPECT_NE(run.err.find("skelda-nlos depth-check: " + reason), std::string::npos) << run.err;
    // No --export was given here; the completed run above, which had one, expects true.
    EXPECT_EQ(diagnostic["consent"]["diagnosticExport"], false);
    EXPECT_TRUE(QDir(work.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

TEST(DepthCheckCommandTest, CtrlCCancelsTheRun) {
    const QTemporaryDir work;
    // Two progress lines show that the run is under way before the signal arrives. Without --json
    // the result is plain text, so the checks look for lines and not for keys.
    const CheckRun run = depthCheck({"--device", "Dummy"}, work.path(), /*interruptAfter=*/2);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.out.find("completion: cancelled\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("evidence: direct_depth"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("Validation cancelled."), std::string::npos) << run.err;
}

std::string contentsOf(const QString& path) {
    QFile file(path);
    // ASSERT macros need a function returning void, so a file that cannot be opened is recorded as
    // a failure and read as an empty string.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll().toStdString();
}

// A link at FILE, as one planted in a shared /tmp would be, is refused before the run: the user
// learns it at once, and neither the link's target nor anything else is written.
TEST(DepthCheckCommandTest, AnExportFileThatIsASymbolicLinkIsRefusedBeforeTheRun) {
    const QTemporaryDir work;
    const QTemporaryDir victimFolder;
    const QString victim = victimFolder.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the victim's own notes");
    }
    // The second target does not exist. Opening such a dangling link for writing would create
    // missing.json, which the listing of victimFolder at the end would show.
    for (const QString& target : {victim, victimFolder.filePath(QStringLiteral("missing.json"))}) {
        SCOPED_TRACE(target.toStdString());
        const QString exported = work.filePath(QStringLiteral("diagnostic.json"));
        // QFile::link fails when the name is taken, so the link of the previous pass goes first.
        // On the first pass there is nothing to remove, and the result is ignored.
        QFile::remove(exported);
        ASSERT_TRUE(QFile::link(target, exported));

        const auto run = runTool({"depth-check", "--device", "Dummy", "--export", exported});

        EXPECT_EQ(run.exitCode, 1);
        // Empty output shows that the refusal came before a run, since even a failed run prints
        // its diagnostic.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "skelda-nlos depth-check: could not write " + exported.toStdString() +
                               ": it is a symbolic link, and the diagnostic is never written through one; "
                               "nothing was run\n");
        EXPECT_TRUE(QFileInfo(exported).isSymLink());
    }
    EXPECT_EQ(contentsOf(victim), "the victim's own notes");
    EXPECT_EQ(QDir(victimFolder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("notes.txt")});
}

// A link planted while the run goes on is refused when the file is written; the diagnostic still
// reaches standard output.
TEST(DepthCheckCommandTest, AnExportFileThatBecameASymbolicLinkDuringTheRunIsRefusedAtTheWrite) {
    const QTemporaryDir work;
    const QString exported = work.filePath(QStringLiteral("diagnostic.json"));
    const QString victim = work.filePath(QStringLiteral("victim.txt"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the victim's own file");
    }
    // The export name must be free at the start, or the check before the run would refuse it. The
    // link appears after two progress lines, so only the check at the write can catch it.
    const CheckRun run =
        depthCheck({"--device", "Dummy", "--export", exported}, work.path(), /*interruptAfter=*/2,
                   [&] { ASSERT_TRUE(QFile::link(victim, exported)); });

    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.out.find("completion: cancelled\n"), std::string::npos) << run.out;
    // The cancel alone already gives exit code 1, so this message is what proves the refusal.
    EXPECT_NE(run.err.find("skelda-nlos depth-check: could not write " + exported.toStdString() +
                           ": it is a symbolic link, and the diagnostic is never written through one\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(contentsOf(victim), "the victim's own file");
    EXPECT_TRUE(QFileInfo(exported).isSymLink());
    // QDir sorts by name unless told otherwise, so the order of the expected list is fixed.
    EXPECT_EQ(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QStringLiteral("diagnostic.json"), QStringLiteral("victim.txt")}));
}

// Usage errors exit with 2, apart from the 1 of a run that failed. The cases are an unknown
// option, options without their value and options given twice.
TEST(DepthCheckCommandTest, UsageErrors) {
    for (const QStringList& arguments :
         {QStringList{"--bogus"}, QStringList{"--device"},
          QStringList{"--device", "Dummy", "--device", "Dummy"}, QStringList{"--export"},
          QStringList{"--export", "a.json", "--export", "b.json"}}) {
        const auto run = runTool(QStringList{"depth-check"} + arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("usage: skelda-nlos depth-check"), std::string::npos);
    }
    // Help that was asked for is a success and goes to standard output, while the usage text after
    // an error goes to standard error.
    const auto help = runTool({"depth-check", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--device URI"), std::string::npos);
}

} // namespace
} // namespace skelda
