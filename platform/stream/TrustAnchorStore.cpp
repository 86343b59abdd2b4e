/*
 * Keeps a user's own certificate authorities as PEM files in one folder and adds them to the
 * system's authorities for TLS. Adding parses and checks the given file first, then prepares the
 * folder and writes the certificate under a name made from its digest. Reading goes through a
 * single pass over the folder, which sorts what it finds into usable anchors, unusable names and
 * refusals; lookup, removal, the usability check and the TLS configuration each run that pass
 * afresh. The store itself holds only the folder path, so changes on disk show up at the next
 * call. The TLS configuration reports no refusal, so a caller that must stop on one asks
 * checkUsable() first.
 */
#include "platform/stream/TrustAnchorStore.h"

#include "platform/system/FolderHandle.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificateExtension>
#include <QSslSocket>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace skelda {

namespace {

constexpr mode_t privateFolderMode = S_IRWXU;
constexpr mode_t privateFileMode = S_IRUSR | S_IWUSR;

// The certificate authority in `data`, the bytes of one file read up to one byte past the limit.
Expected<QSslCertificate, TrustAnchorError> parseCertificateAuthority(const QByteArray& data) {
    using Case = TrustAnchorError::Case;
    // Both readers stop at 65537 bytes, so that size means "over the limit" and says nothing about
    // the real length. A file of exactly 65536 bytes passes.
    if (data.size() > TrustAnchorStore::maximumFileBytes) {
        return unexpected(TrustAnchorError(Case::tooLarge));
    }
    if (!data.contains("-----BEGIN CERTIFICATE-----")) {
        return unexpected(TrustAnchorError(Case::notPemCertificate));
    }
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(data, QSsl::Pem);
    if (certificates.isEmpty() || certificates.front().isNull()) {
        return unexpected(TrustAnchorError(Case::notPemCertificate));
    }
    // The markers are counted as well as the parsed certificates, because a second block that does
    // not parse yields no certificate. Such a file would otherwise pass as holding just one.
    if (certificates.size() > 1 || data.count("-----BEGIN CERTIFICATE-----") > 1) {
        return unexpected(TrustAnchorError(Case::multipleCertificates));
    }
    const QSslCertificate& certificate = certificates.front();
    const auto extensions = certificate.extensions();
    const bool isAuthority = std::any_of(extensions.begin(), extensions.end(), [](const auto& extension) {
        return extension.oid() == QLatin1String("2.5.29.19") &&
               extension.value().toMap().value("ca").toBool();
    });
    if (!isAuthority) {
        return unexpected(TrustAnchorError(Case::notCertificateAuthority));
    }
    return certificate;
}

// The file the user names for `trust add`, wherever it is.
Expected<QSslCertificate, TrustAnchorError> readCertificateAuthority(const QString& path) {
    QFile file(path);
    // isFile() follows links, so a link to a regular file is accepted here, unlike in the anchor
    // folder. Folders and pipes are turned away before open(), which could wait on a pipe.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        return unexpected(TrustAnchorError(TrustAnchorError::Case::unreadable));
    }
    // One byte more than allowed tells a file at the limit from a larger one.
    const QByteArray data = file.read(TrustAnchorStore::maximumFileBytes + 1);
    // read() can return the bytes it got before a failure, so the error state decides, not the
    // length. Otherwise a partly read file would be reported as a bad certificate.
    if (file.error() != QFileDevice::NoError) {
        return unexpected(TrustAnchorError(TrustAnchorError::Case::unreadable));
    }
    return parseCertificateAuthority(data);
}

// Up to one byte past the limit from an opened anchor file; none when reading fails.
std::optional<QByteArray> readBounded(int descriptor) {
    // The buffer starts uninitialized; only its first `filled` bytes have meaning, and the
    // truncate() at the end cuts off the rest.
    QByteArray data(TrustAnchorStore::maximumFileBytes + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    // One read() may deliver less than asked for, so the loop goes on until the buffer is full or
    // the file ends. A signal arriving before any data (EINTR) is no failure and the read is
    // repeated.
    while (filled < data.size()) {
        const ssize_t got =
            ::read(descriptor, data.data() + filled, static_cast<std::size_t>(data.size() - filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    data.truncate(filled);
    return data;
}

// The safety of an anchor file: its own status, taken from the opened descriptor.
std::optional<TrustAnchorError::Case> refusalOf(const struct stat& file) {
    if (file.st_uid != ::geteuid()) {
        return TrustAnchorError::Case::fileOfAnotherUser;
    }
    // Only the write bits matter, since a certificate is public: 0644 passes, while 0664 and 0646
    // are refused.
    if ((file.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return TrustAnchorError::Case::fileWritableByOthers;
    }
    return std::nullopt;
}

TrustAnchor anchorFor(const QSslCertificate& certificate, const QString& path) {
    return TrustAnchor{certificate, certificate.digest(QCryptographicHash::Sha256), path};
}

// Creates every missing folder of `path` with 0700.
bool makeMissingFolders(const QString& path) {
    // An empty path is what defaultDirectory() gives when the data location is unknown. Without
    // this check it would resolve to the current working directory.
    if (path.isEmpty()) {
        return false;
    }
    QStringList missing;
    // The path is made absolute and cleaned so that each path() call below steps up exactly one
    // real level, undisturbed by ".." or a trailing slash.
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo::exists(current)) {
        // Prepending puts the outermost folder first, as mkdir() makes one level at a time. If a/b
        // exists and a/b/c/d is wanted, the list becomes a/b/c, a/b/c/d.
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        // The root is its own parent; stopping here keeps the loop from running forever.
        if (parent == current) {
            return false;
        }
        current = parent;
    }
    for (const QString& folder : missing) {
        // EEXIST is accepted because another process may create the folder between the look above
        // and this call. Whatever then stands at the last name is still judged by
        // openFolderForWriting().
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

// The anchor folder for `add`: this user's own, not a link, and made 0700 if it was more open.
Expected<FolderHandle, TrustAnchorError> openFolderForWriting(const QString& path) {
    using Case = TrustAnchorError::Case;
    if (!makeMissingFolders(path)) {
        return unexpected(TrustAnchorError(Case::folderNotWritable));
    }
    auto folder = FolderHandle::open(path, FolderHandle::LastLink::refuse);
    if (!folder) {
        return unexpected(
            TrustAnchorError(folder.error() == ELOOP ? Case::folderSymbolicLink : Case::folderNotWritable));
    }
    // Ownership is settled before the mode is touched, so another user's folder is reported as
    // such and its permissions are left alone.
    if (!folder->isOwnedByThisUser()) {
        return unexpected(TrustAnchorError(Case::folderOfAnotherUser));
    }
    // The mask 07777 takes in the set-id and sticky bits too, so any mode other than exactly 0700
    // is reset, for instance 0755 or 02700. fchmod() works on the open descriptor and so changes
    // the folder that was just checked, even if the path now leads elsewhere.
    if ((folder->status().st_mode & 07777) != privateFolderMode &&
        ::fchmod(folder->descriptor(), privateFolderMode) != 0) {
        return unexpected(TrustAnchorError(Case::folderNotWritable));
    }
    return std::move(*folder);
}

} // namespace

QString TrustAnchor::fingerprint() const {
    return TrustAnchorStore::formatFingerprint(sha256);
}

QString TrustAnchor::subject() const {
    // Most specific first, as certificate viewers show it; then anything else the subject names.
    static const QByteArray ordered[] = {"CN", "OU", "O", "L", "ST", "C"};
    QList<QByteArray> attributes(std::begin(ordered), std::end(ordered));
    for (const QByteArray& attribute : certificate.subjectInfoAttributes()) {
        if (!attributes.contains(attribute)) {
            attributes.append(attribute);
        }
    }
    QStringList parts;
    // An attribute the subject lacks gives an empty list and adds nothing; one with several values
    // adds a part for each, as in "OU=A, OU=B".
    for (const QByteArray& attribute : attributes) {
        for (const QString& value : certificate.subjectInfo(attribute)) {
            parts.append(QString::fromLatin1(attribute) + u'=' + value);
        }
    }
    return parts.join(QStringLiteral(", "));
}

QString TrustAnchorError::errorDescription() const {
    // There is no default label, so a compiler can warn when a new Case has no text; the return
    // after the switch serves values outside the enumeration.
    switch (case_) {
    case Case::unreadable:
        return QStringLiteral("The file could not be read.");
    case Case::tooLarge:
        return QStringLiteral("The file is too large to be a certificate.");
    case Case::notPemCertificate:
        return QStringLiteral("The file is not a PEM certificate.");
    case Case::multipleCertificates:
        return QStringLiteral("The file holds more than one certificate; add them one at a time.");
    case Case::notCertificateAuthority:
        return QStringLiteral(
            "The certificate is not a certificate authority (basicConstraints CA:TRUE is missing).");
    case Case::invalidFingerprint:
        return QStringLiteral("A fingerprint is 64 hexadecimal digits (SHA-256), with or without colons.");
    case Case::unknownFingerprint:
        return QStringLiteral("No trusted certificate has this fingerprint.");
    case Case::folderNotWritable:
        return QStringLiteral("The trust anchor folder could not be written.");
    // problem() supplies the middle of the sentence: "The trust anchor folder is a symbolic link;
    // no connection was opened." An unreadable folder shares this wording although isRefusal() is
    // false for it.
    case Case::folderUnreadable:
    case Case::folderSymbolicLink:
    case Case::folderOfAnotherUser:
    case Case::folderWritableByOthers:
        return QStringLiteral("The trust anchor folder %1; no connection was opened.").arg(problem());
    case Case::fileSymbolicLink:
        return QStringLiteral("The trust anchor folder holds a symbolic link (%1); no connection was opened.")
            .arg(fileName_);
    case Case::fileOfAnotherUser:
        return QStringLiteral(
                   "The trust anchor folder holds another user's file (%1); no connection was opened.")
            .arg(fileName_);
    case Case::fileWritableByOthers:
        return QStringLiteral(
                   "The trust anchor folder holds a file that other users can write (%1); no connection "
                   "was opened.")
            .arg(fileName_);
    }
    return QStringLiteral("The trust anchor folder could not be written.");
}

// An unreadable folder does not count as a refusal here, yet checkUsable() stops on it as well.
// Callers that ask whether a connection may open need checkUsable(), not this.
bool TrustAnchorError::isRefusal() const noexcept {
    switch (case_) {
    case Case::folderSymbolicLink:
    case Case::folderOfAnotherUser:
    case Case::folderWritableByOthers:
    case Case::fileSymbolicLink:
    case Case::fileOfAnotherUser:
    case Case::fileWritableByOthers:
        return true;
    default:
        return false;
    }
}

QString TrustAnchorError::problem() const {
    switch (case_) {
    case Case::folderUnreadable: {
        // Zero means no errno was recorded, and its description would read "Success", hence the
        // test. strerrordesc_np() is a glibc extension that returns null for a number it does not
        // know; the text then goes without a reason.
        const char* reason = systemError_ > 0 ? ::strerrordesc_np(systemError_) : nullptr;
        return reason == nullptr ? QStringLiteral("could not be read")
                                 : QStringLiteral("could not be read (%1)").arg(QString::fromUtf8(reason));
    }
    case Case::folderSymbolicLink:
    case Case::fileSymbolicLink:
        return QStringLiteral("is a symbolic link");
    case Case::folderOfAnotherUser:
    case Case::fileOfAnotherUser:
        return QStringLiteral("belongs to another user");
    case Case::folderWritableByOthers:
    case Case::fileWritableByOthers:
        return QStringLiteral("can be written by other users");
    default:
        return {};
    }
}

QString TrustAnchorStore::defaultDirectory() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // An unknown location must stay empty: with the suffix appended it would become an absolute
    // path right under the root. listing() treats an empty directory as having no anchors, while
    // add() fails on it.
    if (data.isEmpty()) {
        return {};
    }
    return data + QStringLiteral("/skelda-nlos/trusted-ca");
}

TrustAnchorStore::TrustAnchorStore(QString directory) : directory_(std::move(directory)) {}

TrustAnchorStore::Listing TrustAnchorStore::listing() const {
    using Case = TrustAnchorError::Case;
    Listing result;
    if (directory_.isEmpty()) {
        return result;
    }
    auto folder = FolderHandle::open(directory_, FolderHandle::LastLink::refuse);
    if (!folder) {
        // ENOENT means that nothing has been added yet, so the listing stays empty without an
        // error and checkUsable() succeeds. Other failures are recorded, because an unreadable
        // folder must not look like an empty one.
        if (folder.error() != ENOENT) {
            result.folder =
                TrustAnchorError(folder.error() == ELOOP ? Case::folderSymbolicLink : Case::folderUnreadable,
                                 folder.error() == ELOOP ? 0 : folder.error());
        }
        return result;
    }
    if (!folder->isOwnedByThisUser()) {
        result.folder = TrustAnchorError(Case::folderOfAnotherUser);
        return result;
    }
    if (folder->isWritableByOthers()) {
        result.folder = TrustAnchorError(Case::folderWritableByOthers);
        return result;
    }

    // The names, read through a copy of the checked descriptor (closedir closes the copy).
    DIR* entries = nullptr;
    // Stays 0 only if the whole folder was read. Each failure stores errno at once, before close()
    // or closedir() can overwrite it.
    int listError = 0;
    // fdopendir() takes over the descriptor it is given, and the folder's own one is still needed
    // for openat() below. If fdopendir() fails, the copy has not been taken over and is closed by
    // hand.
    if (const int copy = ::fcntl(folder->descriptor(), F_DUPFD_CLOEXEC, 0); copy < 0) {
        listError = errno;
    } else if (entries = ::fdopendir(copy); entries == nullptr) {
        listError = errno;
        ::close(copy);
    }
    QList<QByteArray> names;
    if (entries != nullptr) {
        // readdir() returns null both at the end and on an error; only an errno cleared beforehand
        // tells the two apart.
        errno = 0;
        while (const dirent* entry = ::readdir(entries)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..") {
                names.append(name);
            }
        }
        listError = errno;
        ::closedir(entries);
    }
    // A listing cut short would quietly trust fewer authorities, and might miss a planted file.
    if (listError != 0) {
        result.folder = TrustAnchorError(Case::folderUnreadable, listError);
        return result;
    }
    // Directory order is arbitrary. Sorting by name makes the refused and unusable lists
    // repeatable, so checkUsable() names the same file first as long as the folder is unchanged.
    std::sort(names.begin(), names.end(), [](const QByteArray& a, const QByteArray& b) {
        return QFile::decodeName(a) < QFile::decodeName(b);
    });

    for (const QByteArray& native : names) {
        const QString name = QFile::decodeName(native);
        const auto entry = folder->entryStatus(native.toStdString());
        if (!entry || S_ISDIR(entry->st_mode)) {
            continue; // gone meanwhile, or a folder: neither holds an anchor
        }
        if (S_ISLNK(entry->st_mode)) {
            result.refused.append(TrustAnchorError::refusedFile(Case::fileSymbolicLink, name));
            continue;
        }
        if (!S_ISREG(entry->st_mode)) {
            result.unusable.append(name); // not opened: a device or a pipe could block or act
            continue;
        }
        // The entry may have been replaced since its status was read. O_NOFOLLOW makes a link fail
        // with ELOOP, which is handled below as a refusal, and O_NONBLOCK keeps the open from
        // waiting on a pipe.
        const int file = ::openat(folder->descriptor(), native.constData(),
                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (file < 0) {
            if (errno == ELOOP) {
                result.refused.append(TrustAnchorError::refusedFile(Case::fileSymbolicLink, name));
            } else {
                result.unusable.append(name);
            }
            continue;
        }
        // Judged by what was opened: a file swapped in since the look above is the one read.
        struct stat opened {};
        std::optional<QByteArray> data;
        std::optional<Case> refusal;
        // If fstat() fails or the opened entry is no regular file, both `refusal` and `data` stay
        // empty and the name ends up among the unusable ones. The contents are read only once
        // owner and mode have passed.
        if (::fstat(file, &opened) == 0 && S_ISREG(opened.st_mode)) {
            refusal = refusalOf(opened);
            if (!refusal) {
                data = readBounded(file);
            }
        }
        ::close(file);
        if (refusal) {
            result.refused.append(TrustAnchorError::refusedFile(*refusal, name));
            continue;
        }
        // The suffix is tested after the refusal checks, so those apply to files of any name. A
        // valid certificate in "ca.crt" is merely unusable, but "ca.crt" with mode 0666 is
        // refused.
        auto certificate = data && name.endsWith(QStringLiteral(".pem"))
                               ? parseCertificateAuthority(*data)
                               : unexpected(TrustAnchorError(Case::notPemCertificate));
        if (certificate) {
            result.anchors.append(anchorFor(*certificate, directory_ + u'/' + name));
        } else {
            result.unusable.append(name);
        }
    }
    // Sorting by digest puts copies of one certificate next to each other, which the std::unique
    // in list() relies on. Being stable, it keeps copies in name order, so list() retains the one
    // whose name sorts first.
    std::stable_sort(result.anchors.begin(), result.anchors.end(),
                     [](const TrustAnchor& a, const TrustAnchor& b) { return a.sha256 < b.sha256; });
    return result;
}

// Only the anchors survive here: a refused or unreadable folder gives the same empty list as a
// missing one. Callers that need the reason use listing() or checkUsable().
QList<TrustAnchor> TrustAnchorStore::list() const {
    QList<TrustAnchor> anchors = listing().anchors;
    // Two files holding one certificate (one of them copied in by hand) count once.
    anchors.erase(
        std::unique(anchors.begin(), anchors.end(),
                    [](const TrustAnchor& a, const TrustAnchor& b) { return a.sha256 == b.sha256; }),
        anchors.end());
    return anchors;
}

QStringList TrustAnchorStore::unusableFiles() const {
    return listing().unusable;
}

// A malformed fingerprint and an unknown one both give an empty result; remove() tells them apart.
std::optional<TrustAnchor> TrustAnchorStore::find(QStringView fingerprint) const {
    const auto sha256 = parseFingerprint(fingerprint);
    if (!sha256) {
        return std::nullopt;
    }
    for (const TrustAnchor& anchor : list()) {
        if (anchor.sha256 == *sha256) {
            return anchor;
        }
    }
    return std::nullopt;
}

// The certificate is checked before the folder is opened, so a bad file neither creates the folder
// nor changes its mode. Files already in the folder are not examined here.
Expected<TrustAnchor, TrustAnchorError> TrustAnchorStore::add(const QString& pemFile) {
    auto certificate = readCertificateAuthority(pemFile);
    if (!certificate) {
        return unexpected(certificate.error());
    }
    const QByteArray sha256 = certificate->digest(QCryptographicHash::Sha256);
    const auto folder = openFolderForWriting(directory_);
    if (!folder) {
        return unexpected(folder.error());
    }
    // The digest makes the name, so the same certificate lands on the same file when added again.
    // The ".pem" ending is required for listing() to accept it.
    const QString name = QString::fromLatin1(sha256.toHex()) + QStringLiteral(".pem");
    if (!folder->writeFileAtomically(name.toStdString(), certificate->toPem().toStdString(),
                                     privateFileMode)) {
        return unexpected(TrustAnchorError(TrustAnchorError::Case::folderNotWritable));
    }
    return anchorFor(*certificate, directory_ + u'/' + name);
}

Expected<TrustAnchor, TrustAnchorError> TrustAnchorStore::remove(QStringView fingerprint) {
    const auto sha256 = parseFingerprint(fingerprint);
    if (!sha256) {
        return unexpected(TrustAnchorError(TrustAnchorError::Case::invalidFingerprint));
    }
    // Uses listing() rather than list(), which drops duplicates: a leftover copy would keep the
    // authority trusted. Refused files are not among the anchors, so they are neither matched nor
    // deleted.
    const Listing found = listing();
    if (found.folder) {
        return unexpected(*found.folder);
    }
    std::optional<TrustAnchor> removed;
    // Every file holding this certificate goes, whatever its name.
    for (const TrustAnchor& anchor : found.anchors) {
        if (anchor.sha256 == *sha256) {
            // A failure ends the call at once; copies deleted earlier in the loop stay deleted.
            if (!QFile::remove(anchor.path)) {
                return unexpected(TrustAnchorError(TrustAnchorError::Case::folderNotWritable));
            }
            removed = anchor;
        }
    }
    if (!removed) {
        return unexpected(TrustAnchorError(TrustAnchorError::Case::unknownFingerprint));
    }
    return *removed;
}

Expected<void, TrustAnchorError> TrustAnchorStore::checkUsable() const {
    const Listing found = listing();
    // The folder comes first because its lists are empty whenever it has an error. Unusable files
    // are passed over: a stray text file of the user's own, with mode 0644, does not stop a
    // connection.
    if (found.folder) {
        return unexpected(*found.folder);
    }
    if (!found.refused.isEmpty()) {
        return unexpected(found.refused.front());
    }
    return {};
}

QSslConfiguration TrustAnchorStore::sslConfiguration() const {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // setCaCertificates() replaces the whole list, so the system's authorities are gathered first
    // and the anchors appended to them. With no usable anchors, the system's authorities remain.
    QList<QSslCertificate> authorities = QSslConfiguration::systemCaCertificates();
    for (const TrustAnchor& anchor : list()) {
        authorities.append(anchor.certificate);
    }
    configuration.setCaCertificates(authorities);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}

std::optional<QByteArray> TrustAnchorStore::parseFingerprint(QStringView text) {
    QByteArray hex;
    // One colon anywhere demands the paired form throughout.
    const bool colons = text.contains(u':');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // In paired form each third character is the separator: in "AB:CD:EF" the colons sit at
        // indexes 2 and 5. A digit there, or a colon elsewhere, ends the parse with no result.
        if (colons && i % 3 == 2) {
            if (c != u':') {
                return std::nullopt;
            }
            continue;
        }
        const bool isHex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!isHex) {
            return std::nullopt;
        }
        hex.append(static_cast<char>(c.toLatin1()));
    }
    // 64 digits in 32 pairs need 31 colons, 95 characters in all. The length test catches a
    // trailing colon: it sits at index 95, where 95 % 3 is 2, so the loop lets it through, but the
    // text is then 96 long.
    if (hex.size() != 64 || (colons && text.size() != 95)) {
        return std::nullopt;
    }
    return QByteArray::fromHex(hex);
}

// The result has the paired form that parseFingerprint() reads, so a displayed fingerprint can be
// given back to find() or remove().
QString TrustAnchorStore::formatFingerprint(const QByteArray& sha256) {
    return QString::fromLatin1(sha256.toHex(':').toUpper());
}

} // namespace skelda
