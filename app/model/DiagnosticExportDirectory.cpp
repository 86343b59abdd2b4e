#include "app/model/DiagnosticExportDirectory.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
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
    const QByteArray native = QFile::encodeName(path_);
    if (::mkdir(native.constData(), privateFolderMode) == 0) {
        // The umask may have taken bits away; the mode is exactly 0700 either way.
        if (::chmod(native.constData(), privateFolderMode) != 0) {
            return unexpected(DiagnosticFileError::folderUnavailable(errno));
        }
    } else if (errno != EEXIST) {
        return unexpected(DiagnosticFileError::folderUnavailable(errno));
    }
    if (!isPrivateFolderOfThisUser(native)) {
        return unexpected(DiagnosticFileError::folderNotPrivate());
    }
    return {};
}

Expected<QString, DiagnosticFileError> DiagnosticExportDirectory::write(const QString& fileName,
                                                                        std::string_view bytes) const {
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName == QLatin1String(".") ||
        fileName == QLatin1String("..")) {
        return unexpected(DiagnosticFileError::writeFailed(EINVAL));
    }
    if (auto prepared = prepare(); !prepared) {
        return unexpected(prepared.error());
    }
    const QString target = path_ + QLatin1Char('/') + fileName;
    // QSaveFile refuses a folder in the file's place by a check of its own, with no errno to show.
    struct stat existing {};
    if (::lstat(QFile::encodeName(target).constData(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        return unexpected(DiagnosticFileError::writeFailed(EISDIR));
    }
    // Unbuffered, so a full or read-only disk fails the write call itself and errno is its reason,
    // not whatever a later flush and clean-up left behind.
    QSaveFile file(target);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return unexpected(DiagnosticFileError::writeFailed(errno));
    }
    // The file written aside takes the final file's place, so it gets the final mode before any byte.
    if (::fchmod(file.handle(), privateFileMode) != 0) {
        const int error = errno;
        file.cancelWriting();
        return unexpected(DiagnosticFileError::writeFailed(error));
    }
    const auto size = static_cast<qint64>(bytes.size());
    errno = 0;
    if (file.write(bytes.data(), size) != size) {
        const int error = errno;
        file.cancelWriting();
        return unexpected(DiagnosticFileError::writeFailed(error));
    }
    errno = 0;
    if (!file.commit()) {
        return unexpected(DiagnosticFileError::writeFailed(errno));
    }
    return target;
}

} // namespace skelda
