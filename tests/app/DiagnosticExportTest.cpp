// Exporting the validation run's diagnostic: consent first, at most one file alive, exactly the
// encoded bytes, written privately into a folder that must be this user's alone.

#include "app/model/AppModel.h"
#include "app/model/DiagnosticExportDirectory.h"
#include "tests/app/AppModelHarness.h"
#include "tests/support/SmallFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTemporaryDir>
#include <QVariantMap>
#include <csignal>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace skelda {
namespace {

using testing::AppModelHarness;
using ::testing::ElementsAre;
using testing::FakeCameraAccess;
using testing::FakeCapabilitySource;
using ::testing::IsEmpty;

using Status = CameraAccess;

// A device without scene depth: every start fails at once and leaves a diagnostic to export.
AppModelHarness failingRunHarness() {
    return AppModelHarness(
        testing::onDevice(std::make_shared<FakeCapabilitySource>(true, false, false, false)));
}

// Reads the mode with lstat, so a symbolic link would report itself instead of its target. The
// mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits: 0100600
// comes back as 0600. When lstat fails the zeroed struct yields 0 and the test goes on, with the
// failure recorded.
mode_t modeOf(const QString& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 07777;
}

// Uses EXPECT because a function that returns a value cannot contain ASSERT. A file that will not
// open gives an empty string and a recorded failure.
std::string contentsOf(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll().toStdString();
}

// Hidden and System are asked for so that dot files and dangling links count too; a leftover
// temporary file would otherwise go unnoticed. Names come back sorted, and a missing folder gives
// the same empty list as an empty one.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// The name depends on the session id alone, so two exports of one run share a path while exports
// of two runs do not.
std::string expectedName(const VisibleDepthDiagnostic& diagnostic) {
    return "skelda-visible-depth-" + diagnostic.sessionId() + ".json";
}

// Gives each test its own harness whose runs fail on start, so a single
// startVisibleDepthValidation() call is enough to have something to export.
class DiagnosticExportTest : public ::testing::Test {
protected:
    DiagnosticExportTest() : harness(failingRunHarness()) {}

    // The export folder the model writes into.
    QString folder() const { return DiagnosticExportDirectory(harness.exportBase.path()).path(); }

    AppModelHarness harness;
    // Bound to an object owned by the harness, so it has to be declared after it: members are
    // initialised in declaration order.
    AppModel& model = *harness.model;
};

// A refused export must leave the session's diagnostic, the disk, the published location and the
// recorded notifications as they were.
TEST_F(DiagnosticExportTest, WithoutConsentNothingIsTouched) {
    model.startVisibleDepthValidation();
    const auto before = harness.session().diagnostic();
    ASSERT_TRUE(before.has_value());
    // Moves time on so that a rebuilt diagnostic would carry a different createdAt and fail the
    // equality check below.
    harness.clock.advance(3'000);
    // Drops what the run itself announced; whatever is recorded from here on comes from the
    // export.
    harness.recorder->clear();

    const auto result = model.exportDiagnostic(false);

    ASSERT_FALSE(result.has_value());
    ASSERT_NE(result.error().exportError(), nullptr);
    EXPECT_EQ(*result.error().exportError(), DiagnosticExportError::consentRequired);
    EXPECT_EQ(result.error().errorDescription(), "Explicit export consent is required.");
    EXPECT_EQ(harness.session().diagnostic(), before); // not rebuilt: same createdAt, consent false
    EXPECT_FALSE(QFileInfo::exists(folder()));
    EXPECT_TRUE(model.diagnosticFileURL().isEmpty());
    EXPECT_THAT(harness.recorder->take(), IsEmpty());

    // The map variant reports the same refusal as an ok flag and the error's text instead of a
    // typed error.
    const QVariantMap forQml = model.prepareDiagnosticExport(false);
    EXPECT_EQ(forQml.value("ok"), false);
    EXPECT_EQ(forQml.value("error"), QStringLiteral("Explicit export consent is required."));
}

TEST(DiagnosticExportWithoutRunTest, BeforeARunEndsNothingIsWrittenButTheConsentIsRecorded) {
    // The camera prompt is open: a run is in progress and there is no diagnostic yet.
    AppModelHarness harness(testing::withCamera(std::make_shared<FakeCameraAccess>(Status::undecided)));
    // With the permission still undecided the run stops at the prompt, which keeps it in progress
    // without a diagnostic.
    harness.model->startVisibleDepthValidation();
    ASSERT_EQ(harness.session().state(), VisibleDepthRunState::requestingPermission);

    const auto result = harness.model->exportDiagnostic(true);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), ExportError(DiagnosticExportError::noDiagnostic));
    EXPECT_EQ(result.error().errorDescription(), "Complete or cancel a validation run before exporting.");
    EXPECT_FALSE(QFileInfo::exists(DiagnosticExportDirectory(harness.exportBase.path()).path()));

    // The consent stayed: the diagnostic published when the run ends carries it.
    harness.session().cancel();
    // The run was started without consent and cancelled after the refused export, so the consent
    // seen here can only come from that exportDiagnostic(true) call.
    ASSERT_TRUE(harness.session().diagnostic().has_value());
    EXPECT_TRUE(harness.session().diagnostic()->consent().diagnosticExport());
}

// Consent changes the diagnostic itself: the export rebuilds it with the consent flag and a new
// createdAt, then writes that version. The file is therefore compared with what the session holds
// after the call, not before it.
TEST_F(DiagnosticExportTest, WritesExactlyTheRebuiltDiagnosticReadableOnlyByTheUser) {
    model.startVisibleDepthValidation();
    ASSERT_FALSE(harness.session().diagnostic()->consent().diagnosticExport());
    // Puts 5000 ms between the end of the run and the export, so createdAt shows which of the two
    // moments was used.
    harness.clock.advance(5'000);
    harness.recorder->clear();

    const auto result = model.exportDiagnostic(true);

    ASSERT_TRUE(result.has_value()) << result.error().errorDescription();
    const auto& diagnostic = *harness.session().diagnostic();
    EXPECT_TRUE(diagnostic.consent().diagnosticExport());
    EXPECT_EQ(diagnostic.createdAt(),
              std::chrono::system_clock::time_point(std::chrono::milliseconds(harness.clock.nowUnixMs())));
    const QString path = result->toLocalFile();
    EXPECT_EQ(QFileInfo(path).fileName().toStdString(), expectedName(diagnostic));
    EXPECT_EQ(QFileInfo(path).absolutePath(), folder());
    // Compares raw bytes, so an added newline or a different key order would fail even though the
    // JSON meant the same.
    EXPECT_EQ(contentsOf(path), *diagnostic.encodedJSON());
    // Exact modes are required: no group or other bits, and no setuid, setgid or sticky bit
    // either, since modeOf keeps those.
    EXPECT_EQ(modeOf(folder()), 0700U);
    EXPECT_EQ(modeOf(path), 0600U);
    EXPECT_EQ(model.diagnosticFileURL(), *result);
    // Exactly one change is announced, and it is recorded under the bare file name without the
    // folder.
    EXPECT_THAT(harness.recorder->take(), ElementsAre("diagnosticFileURL=" + expectedName(diagnostic)));
    // Reads the location again by property name, the way QML reaches it.
    EXPECT_EQ(model.property("diagnosticFileURL").toUrl(), *result);
}

// How a run on the fake depth device ends, from its start.
struct RunEnding {
    const char* name;
    const char* completionStatus;
    // Takes a run that is already in calibration to its end. It must leave the session no longer
    // in progress, which the test asserts before exporting.
    std::function<void(AppModelHarness&)> end;
};

class ExportedRunTest : public ::testing::TestWithParam<RunEnding> {};

// Whatever way the run ended, the file says direct depth and never NLOS evidence.
TEST_P(ExportedRunTest, IsLabelledDirectDepth) {
    AppModelHarness harness;
    harness.model->startVisibleDepthValidation();
    // The endings below rely on this starting point; a run that had failed on start would make all
    // of them look alike.
    ASSERT_EQ(harness.session().state(), VisibleDepthRunState::calibration);
    GetParam().end(harness);
    ASSERT_FALSE(harness.session().isInProgress());

    const auto result = harness.model->exportDiagnostic(true);

    ASSERT_TRUE(result.has_value()) << result.error().errorDescription();
    // Parsing the file from disk, instead of asking the diagnostic object, checks the labels a
    // reader of the export would see.
    QJsonParseError error{};
    const QJsonDocument json =
        QJsonDocument::fromJson(QByteArray::fromStdString(contentsOf(result->toLocalFile())), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(json["completionStatus"].toString().toStdString(), GetParam().completionStatus);
    EXPECT_EQ(json["evidenceLabel"].toString(), QStringLiteral("direct_depth"));
}

// The three endings cover each completionStatus expected here. The last lambda turns the name
// field into the test's name, so names must be unique and free of spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Endings, ExportedRunTest,
    ::testing::Values(RunEnding{"Completed", "completed", [](AppModelHarness& h) { h.runValidation(); }},
                      // No frame arrives: the calibration phase ends empty.
                      RunEnding{"Failed", "failed", [](AppModelHarness& h) { h.clock.advance(15'250); }},
                      RunEnding{"Cancelled", "cancelled", [](AppModelHarness& h) { h.session().cancel(); }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The session id is unchanged between the two exports, so the second lands on the same path and
// overwrites the first. Only the content differs, because the diagnostic is rebuilt each time.
TEST_F(DiagnosticExportTest, ExportingTheSameRunTwiceReplacesItsFile) {
    model.startVisibleDepthValidation();
    const auto first = model.exportDiagnostic(true);
    ASSERT_TRUE(first.has_value());
    // Has to be read now: the second export replaces the file at this very path.
    const std::string firstBytes = contentsOf(first->toLocalFile());
    harness.clock.advance(2'000);
    harness.recorder->clear();

    const QVariantMap second = model.prepareDiagnosticExport(true);

    ASSERT_EQ(second.value("ok"), true) << second.value("error").toString().toStdString();
    // Both entry points agree on the location: the first export went through exportDiagnostic,
    // this one through the map variant.
    EXPECT_EQ(second.value("url").toUrl(), *first);
    const std::string secondBytes = contentsOf(first->toLocalFile());
    EXPECT_NE(secondBytes, firstBytes); // rebuilt with the later createdAt
    EXPECT_EQ(secondBytes, *harness.session().diagnostic()->encodedJSON());
    EXPECT_EQ(filesIn(folder()).size(), 1);
    EXPECT_THAT(harness.recorder->take(), IsEmpty()); // the location did not change
}

// At most one exported file exists at a time. The second run has a new session id and so a new
// file name, which means the older file disappears only because the export removes it.
TEST_F(DiagnosticExportTest, ANewerRunsExportRemovesTheOlderFile) {
    model.startVisibleDepthValidation();
    const auto older = model.exportDiagnostic(true);
    ASSERT_TRUE(older.has_value());
    model.startVisibleDepthValidation();
    const auto& newer = *harness.session().diagnostic();
    EXPECT_FALSE(newer.consent().diagnosticExport()); // a new run starts without consent

    const auto result = model.exportDiagnostic(true);

    ASSERT_TRUE(result.has_value());
    EXPECT_NE(*result, *older);
    // Fetches the diagnostic from the session again, since the export has just rebuilt it.
    EXPECT_EQ(result->fileName().toStdString(), expectedName(*harness.session().diagnostic()));
    EXPECT_FALSE(QFileInfo::exists(older->toLocalFile()));
    EXPECT_THAT(filesIn(folder()), ElementsAre(result->fileName()));
}

// Pins the order inside an export: the previous file is removed first, then the new one is
// written. A failure in the second step therefore leaves neither file, while the published
// location still names the removed one.
TEST_F(DiagnosticExportTest, AFailedWriteLeavesThePreviousFileRemovedAndTheLocationAsItWas) {
    model.startVisibleDepthValidation();
    const auto older = model.exportDiagnostic(true);
    ASSERT_TRUE(older.has_value());
    model.startVisibleDepthValidation();
    // Something that is not a file stands where the new one must go.
    const QString blocked =
        folder() + "/" + QString::fromStdString(expectedName(*harness.session().diagnostic()));
    // Works without preparing the folder because the first export has already created it. A
    // directory at the exact target path makes the write fail with EISDIR, whoever runs the test.
    ASSERT_TRUE(QDir().mkdir(blocked));
    harness.recorder->clear();

    const auto result = model.exportDiagnostic(true);

    ASSERT_FALSE(result.has_value());
    ASSERT_NE(result.error().fileError(), nullptr);
    EXPECT_EQ(result.error().fileError()->errorCase(), DiagnosticFileError::Case::writeFailed);
    EXPECT_EQ(result.error().errorDescription(), "The diagnostic file could not be written: Is a directory.");
    EXPECT_FALSE(QFileInfo::exists(older->toLocalFile()));
    EXPECT_EQ(model.diagnosticFileURL(), *older);
    EXPECT_THAT(harness.recorder->take(), IsEmpty());
}

// A symbolic link at the file's place (a dangling one too) is replaced by the file itself; what
// it points to is never written.
TEST_F(DiagnosticExportTest, ALinkAtTheFilesPlaceIsReplacedAndItsTargetLeftAlone) {
    // Stands outside the export base, so a write that followed the link would show up here.
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath("victim.txt");
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the user's own file");
    }
    // Two passes: a link to an existing file, then one to a path that does not exist. Each pass
    // starts a new run and so gets a new session id and a new place for its link.
    for (const QString& target : {victim, elsewhere.filePath("not-there.json")}) {
        SCOPED_TRACE(target.toStdString());
        model.startVisibleDepthValidation();
        // The link is made before the first export, so the folder must be created by hand. On the
        // second pass it already exists and prepare() accepts it.
        ASSERT_TRUE(DiagnosticExportDirectory(harness.exportBase.path()).prepare().has_value());
        const QString place =
            folder() + "/" + QString::fromStdString(expectedName(*harness.session().diagnostic()));
        ASSERT_TRUE(QFile::link(target, place));

        const auto result = model.exportDiagnostic(true);

        ASSERT_TRUE(result.has_value()) << result.error().errorDescription();
        EXPECT_EQ(result->toLocalFile(), place);
        // QFileInfo::exists would follow a link, so the entry itself is tested for being one.
        EXPECT_FALSE(QFileInfo(place).isSymLink());
        EXPECT_EQ(modeOf(place), 0600U);
        EXPECT_EQ(contentsOf(place), *harness.session().diagnostic()->encodedJSON());
    }
    EXPECT_EQ(contentsOf(victim), "the user's own file");
    // A write through the dangling link would have created not-there.json next to the victim.
    EXPECT_THAT(filesIn(elsewhere.path()), ElementsAre("victim.txt"));
}

// The process's file size limit at `bytes` while it lives, SIGXFSZ ignored so that a write past it
// fails with EFBIG instead of ending the process.
class FileSizeLimit {
public:
    // The signal is ignored before the limit drops, so no write can meet the limit while SIGXFSZ
    // still has its default, fatal action. Only the soft limit changes; keeping the hard limit is
    // what lets an unprivileged process raise the soft one again. `bytes` must not exceed that
    // hard limit.
    explicit FileSizeLimit(rlim_t bytes) {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &previous_), 0);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limited{bytes, previous_.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    // A copy would restore the limit and the handler a second time, possibly while another
    // instance still needs them lowered.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // Undoes the constructor in reverse: the limit is lifted first, and only then does the signal
    // get its old handler back.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    // Both the soft and the hard limit as found, put back unchanged on destruction.
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

// The disk itself failing: the operating system's reason reaches the panel's text, the previous
// file is handled as always (removed first, the removal's own failure ignored), and nothing
// half-written is left in the folder.
TEST_F(DiagnosticExportTest, AFullDiskNamesItsReasonAndLeavesNoPartFile) {
    auto mounted = testing::SmallFileSystem::mountOver(harness.exportBase.path(), 64 * 1024);
    // The variant holds either the mounted disk or the text saying why none could be made. Without
    // a mount the test is skipped, since nothing else here can produce ENOSPC.
    if (const auto* why = std::get_if<std::string>(&mounted)) {
        GTEST_SKIP() << *why << "; the file size limit case still fails a real write";
    }
    // Refers into `mounted`, which must stay alive for as long as the disk is used.
    const auto& disk = *std::get<0>(mounted);
    model.startVisibleDepthValidation();
    ASSERT_TRUE(disk.fill());

    const QVariantMap shown = model.prepareDiagnosticExport(true);

    // The expected text is the one for a failed write, not the one for a folder that could not be
    // created: the export gets as far as the file before space runs out.
    EXPECT_EQ(shown.value("ok"), false);
    EXPECT_EQ(shown.value("error").toString(),
              "The diagnostic file could not be written: No space left on device.");
    EXPECT_THAT(filesIn(folder()), IsEmpty());
    EXPECT_TRUE(model.diagnosticFileURL().isEmpty());
}

// Needs no mount and no privileges, so it exercises a failing write wherever the disk tests are
// skipped. Deleting a file is not subject to the size limit, which is why the older export still
// goes away.
TEST_F(DiagnosticExportTest, AWritePastTheFileSizeLimitRemovesThePreviousFileAndNamesTheReason) {
    model.startVisibleDepthValidation();
    const auto older = model.exportDiagnostic(true);
    ASSERT_TRUE(older.has_value());
    model.startVisibleDepthValidation();
    harness.recorder->clear();

    // The limit applies to the whole process, test output to a file included, so the lambda
    // confines it to the export. At 0 bytes the very first byte written is already too much.
    const auto result = [&] {
        FileSizeLimit nothing(0);
        return model.exportDiagnostic(true);
    }();

    ASSERT_FALSE(result.has_value());
    ASSERT_NE(result.error().fileError(), nullptr);
    EXPECT_EQ(result.error().fileError()->systemError(), EFBIG);
    EXPECT_EQ(result.error().errorDescription(), "The diagnostic file could not be written: File too large.");
    EXPECT_FALSE(QFileInfo::exists(older->toLocalFile()));
    EXPECT_THAT(filesIn(folder()), IsEmpty());
    EXPECT_EQ(model.diagnosticFileURL(), *older);
    EXPECT_THAT(harness.recorder->take(), IsEmpty());
}

// Here the removal of the previous file fails as well. That failure is ignored, the write then
// fails for the same cause, and the old file survives with its bytes and its published location
// intact.
TEST_F(DiagnosticExportTest, AReadOnlyDiskKeepsThePreviousFileItCannotRemoveAndNamesTheReason) {
    auto mounted = testing::SmallFileSystem::mountOver(harness.exportBase.path(), 64 * 1024);
    // Null when no disk could be mounted. An ordinary user then falls back to a folder without
    // write permission; root cannot, because permission bits do not hold it back.
    const auto* disk = std::get_if<0>(&mounted);
    if (disk == nullptr && ::geteuid() == 0) {
        GTEST_SKIP() << std::get<std::string>(mounted)
                     << "; as root nothing else makes a folder read-only (permissions do not stop root)";
    }
    model.startVisibleDepthValidation();
    const auto older = model.exportDiagnostic(true);
    ASSERT_TRUE(older.has_value());
    const std::string olderBytes = contentsOf(older->toLocalFile());
    // A read-only mount where one can be made; else a folder this user may not write into.
    const bool remounted = disk != nullptr && (*disk)->remountReadOnly();
    // Once a disk is mounted its remount has to succeed; falling back to chmod here would prove
    // nothing when running as root.
    if (disk != nullptr) {
        ASSERT_TRUE(remounted);
    } else {
        // Mode 0500 lets the owner list and enter the folder but not add or remove entries. Group
        // and others still have no access, so the folder counts as private and the refusal comes
        // from the write.
        ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0500), 0);
    }
    model.startVisibleDepthValidation();
    harness.recorder->clear();

    const auto result = model.exportDiagnostic(true);
    // Second attempt under the same conditions: it must give the same text, and neither attempt
    // may disturb the old file.
    const QVariantMap shown = model.prepareDiagnosticExport(true);

    // Done before the first ASSERT, which would leave the test early and keep the folder
    // unwritable when the temporary base is cleaned up.
    if (!remounted) {
        ::chmod(QFile::encodeName(folder()).constData(), 0700);
    }
    ASSERT_FALSE(result.has_value());
    const std::string reason = remounted ? "Read-only file system" : "Permission denied";
    EXPECT_EQ(result.error().errorDescription(), "The diagnostic file could not be written: " + reason + ".");
    EXPECT_EQ(shown.value("error").toString().toStdString(), result.error().errorDescription());
    EXPECT_EQ(contentsOf(older->toLocalFile()), olderBytes);
    EXPECT_THAT(filesIn(folder()), ElementsAre(older->fileName()));
    EXPECT_EQ(model.diagnosticFileURL(), *older);
    EXPECT_THAT(harness.recorder->take(), IsEmpty());
}

// What may already stand at the export folder's place, made by `arrange(folder, elsewhere)`.
struct UnsafeFolderCase {
    // Doubles as the test's name and as the key by which the test recognises the case that needs
    // root.
    const char* name;
    std::function<void(const QString& folder, const QString& elsewhere)> arrange;
};

// Each case spoils one property of the folder; all must end in the same folderNotPrivate error
// with nothing written and no location published.
class UnsafeExportFolderTest : public ::testing::TestWithParam<UnsafeFolderCase> {};

TEST_P(UnsafeExportFolderTest, IsRefusedAndNothingIsWrittenThroughIt) {
    if (std::string(GetParam().name) == "OtherUsersFolder" && ::geteuid() != 0) {
        GTEST_SKIP() << "handing a folder to another user needs root";
    }
    AppModelHarness harness = failingRunHarness();
    QTemporaryDir elsewhere;
    const QString folder = DiagnosticExportDirectory(harness.exportBase.path()).path();
    // Runs before any export, while the folder's path is still free, so the arranged object is the
    // first thing the model finds there.
    GetParam().arrange(folder, elsewhere.path());
    harness.model->startVisibleDepthValidation();

    const auto result = harness.model->exportDiagnostic(true);

    ASSERT_FALSE(result.has_value());
    ASSERT_NE(result.error().fileError(), nullptr);
    EXPECT_EQ(result.error().fileError()->errorCase(), DiagnosticFileError::Case::folderNotPrivate);
    EXPECT_EQ(result.error().errorDescription(),
              "The diagnostic export folder is not private to this user; nothing was written.");
    // Matters most for the link case, where a followed link would have put the file in this
    // directory.
    EXPECT_THAT(filesIn(elsewhere.path()), IsEmpty());
    EXPECT_TRUE(harness.model->diagnosticFileURL().isEmpty());
}

// mkdir's mode is cut down by the umask: 0777 under umask 022 would give 0755. The chmod sets the
// exact bits. Returns void because ASSERT needs it.
void makeFolder(const QString& path, mode_t mode) {
    ASSERT_EQ(::mkdir(QFile::encodeName(path).constData(), mode), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsafeExportFolderTest,
    ::testing::Values(
        UnsafeFolderCase{"SymbolicLinkToAPrivateFolder",
                         [](const QString& folder, const QString& elsewhere) {
                             // The target is private and owned by this user, which leaves the link
                             // itself as the only ground for refusal.
                             ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0700), 0);
                             ASSERT_TRUE(QFile::link(elsewhere, folder));
                         }},
        UnsafeFolderCase{"GroupReadableFolder",
                         [](const QString& folder, const QString&) { makeFolder(folder, 0750); }},
        UnsafeFolderCase{"WorldWritableFolder",
                         [](const QString& folder, const QString&) { makeFolder(folder, 0777); }},
        UnsafeFolderCase{"OtherUsersFolder",
                         [](const QString& folder, const QString&) {
                             // The mode is as strict as that of an accepted folder, so only the
                             // ownership differs. It is handed over last, after the mode has been
                             // set.
                             makeFolder(folder, 0700);
                             ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
                         }},
        UnsafeFolderCase{"FileInItsPlace",
                         [](const QString& folder, const QString&) {
                             // Opening for writing creates an empty regular file at the folder's
                             // path.
                             QFile file(folder);
                             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                         }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Only the export folder itself is created, never a missing base above it, so the system's ENOENT
// text ends up in the message.
TEST(DiagnosticExportDirectoryTest, AMissingBaseIsReportedAsAnUnavailableFolder) {
    QTemporaryDir root;
    const DiagnosticExportDirectory directory(root.filePath("gone"));
    const auto prepared = directory.prepare();
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(prepared.error().errorCase(), DiagnosticFileError::Case::folderUnavailable);
    EXPECT_EQ(prepared.error().errorDescription(),
              "The diagnostic export folder could not be created: No such file or directory.");
}

// An existing folder with mode 0700 is used as it stands. Writing leaves unrelated files alone, so
// clearing away an older export is not something write() does by emptying the folder.
TEST(DiagnosticExportDirectoryTest, AnExistingPrivateFolderIsKeptAsItIs) {
    QTemporaryDir base;
    const DiagnosticExportDirectory directory(base.path());
    makeFolder(directory.path(), 0700);
    QFile other(directory.path() + "/keep.txt");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    ASSERT_TRUE(directory.write("a.json", "{}").has_value());
    EXPECT_EQ(filesIn(directory.path()), (QStringList{"a.json", "keep.txt"}));
    // The effective user id is part of the name, for example skelda-nlos-1000, so users who share
    // a base get separate folders.
    EXPECT_EQ(directory.path(), base.path() + "/skelda-nlos-" + QString::number(::geteuid()));
}

// Tries a private folder, a shared one, a relative path and no variable at all; only the first is
// taken, the others fall back to the temporary directory.
TEST(DiagnosticExportDirectoryTest, TheRuntimeFolderIsTheBaseOnlyWhenItIsPrivateToTheUser) {
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    // qgetenv returns an empty array both for an unset variable and for an empty one, so the
    // difference is kept separately.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    QTemporaryDir root;
    const QString privateFolder = root.filePath("private");
    const QString sharedFolder = root.filePath("shared");
    makeFolder(privateFolder, 0700);
    makeFolder(sharedFolder, 0755);

    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(privateFolder));
    EXPECT_EQ(DiagnosticExportDirectory::defaultBase(), privateFolder);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(sharedFolder));
    EXPECT_EQ(DiagnosticExportDirectory::defaultBase(), QDir::tempPath());
    qputenv("XDG_RUNTIME_DIR", "relative/folder");
    EXPECT_EQ(DiagnosticExportDirectory::defaultBase(), QDir::tempPath());
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(DiagnosticExportDirectory::defaultBase(), QDir::tempPath());

    // The checks above use EXPECT, so a failing one still reaches this restore. If the variable
    // was not set at the start, the qunsetenv above has already put that back.
    if (wasSet) {
        qputenv("XDG_RUNTIME_DIR", saved);
    }
}

} // namespace
} // namespace skelda
