#include "app/model/DiagnosticExportDirectory.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace skelda {
namespace {

constexpr mode_t privateFolderMode = S_IRWXU;
constexpr mode_t privateFileMode = S_IRUSR | S_IWUSR;
constexpr mode_t groupAndOtherBits = S_IRWXG | S_IRWXO;

// lstat, so a symbolic link is judged as itself and not by what it points to.
bool isPrivateFolderOfThisUser(const QByteArray& path) {
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0) {
        return false;
    }
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
           (status.st_mode & groupAndOtherBits) == 0;
}

} // namespace

QString DiagnosticExportDirectory::defaultBase() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && runtime.startsWith('/') && isPrivateFolderOfThisUser(runtime)) {
        return QFile::decodeName(runtime);
    }
    return QDir::tempPath();
}

QString DiagnosticExportDirectory::folderName() {
    return QStringLiteral("skelda-nlos-") + QString::number(::geteuid());
}

DiagnosticExportDirectory::DiagnosticExportDirectory(QString base)
    : base_(std::move(base)), path_(base_ + QLatin1Char('/') + folderName()) {}

Expected<void, DiagnosticFileError> DiagnosticExportDirectory::prepare() const {
    auto folder = open();
    if (!folder) {
        return unexpected(folder.error());
    }
    return {};
}

Expected<FolderHandle, DiagnosticFileError> DiagnosticExportDirectory::open() const {
    const QByteArray native = QFile::encodeName(path_);
    const bool created = ::mkdir(native.constData(), privateFolderMode) == 0;
    if (!created && errno != EEXIST) {
        return unexpected(DiagnosticFileError::folderUnavailable(errno));
    }
    // Judged by the opened folder, which every later step uses: a link or another user's folder
    // put in its place after this look is never written into.
    auto folder = FolderHandle::open(path_, FolderHandle::LastLink::refuse);
    if (!folder) {
        if (folder.error() == ELOOP || folder.error() == ENOTDIR) {
            return unexpected(DiagnosticFileError::folderNotPrivate());
        }
        return unexpected(DiagnosticFileError::folderUnavailable(folder.error()));
    }
    if (!folder->isOwnedByThisUser()) {
        return unexpected(DiagnosticFileError::folderNotPrivate());
    }
    // The umask may have taken bits away from a folder just made; the mode is exactly 0700 then.
    if (created && ::fchmod(folder->descriptor(), privateFolderMode) != 0) {
        return unexpected(DiagnosticFileError::folderUnavailable(errno));
    }
    if (!created && (folder->status().st_mode & groupAndOtherBits) != 0) {
        return unexpected(DiagnosticFileError::folderNotPrivate());
    }
    return std::move(*folder);
}

Expected<QString, DiagnosticFileError> DiagnosticExportDirectory::write(const QString& fileName,
                                                                        std::string_view bytes) const {
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName == QLatin1String(".") ||
        fileName == QLatin1String("..")) {
        return unexpected(DiagnosticFileError::writeFailed(EINVAL));
    }
    auto folder = open();
    if (!folder) {
        return unexpected(folder.error());
    }
    // Written aside and renamed into place within the opened folder: a symbolic link at the
    // file's place is replaced itself, never followed, and a folder there fails with EISDIR.
    const QByteArray name = QFile::encodeName(fileName);
    if (auto written = folder->writeFileAtomically(name.toStdString(), bytes, privateFileMode); !written) {
        return unexpected(DiagnosticFileError::writeFailed(written.error()));
    }
    return path_ + QLatin1Char('/') + fileName;
}

} // namespace skelda
