/*
 * Keeps a folder of CA certificates, one PEM file each, and merges them into the CA list of a TLS
 * configuration. Nothing is cached: lookups, removal and sslConfiguration work from a fresh scan,
 * so changes made by another process count on the next call. add and scan share
 * readCertificateAuthority, so a stored file that stops passing its checks drops out of the
 * anchors. The SHA-256 digest is the identity throughout: it names the file, orders the list and
 * is what find and remove match. scan cannot tell an unlistable folder from an empty one;
 * checkReadable can, so it belongs before connecting.
 */
#include "platform/TrustAnchorStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSslCertificateExtension>
#include <QSslSocket>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace skelda {

namespace {

constexpr QFileDevice::Permissions ownerReadWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The checks run in the order readable, size, PEM, single, authority, and the first to fail
// decides the reported case. Loosening one also widens what scan accepts from the folder.
Expected<QSslCertificate, TrustAnchorError> readCertificateAuthority(const QString& path) {
    using Case = TrustAnchorError::Case;
    QFile file(path);
    // isFile turns away folders and also FIFOs, whose open could block waiting for a writer.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        return unexpected(TrustAnchorError(Case::unreadable));
    }
    // One byte more than allowed tells a file at the limit from a larger one.
    const QByteArray data = file.read(TrustAnchorStore::maximumFileBytes + 1);
    // read hands back whatever bytes it got, so only error() tells a failed read from a short or
    // empty file.
    if (file.error() != QFileDevice::NoError) {
        return unexpected(TrustAnchorError(Case::unreadable));
    }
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
    // Headers are counted as well as parsed certificates: if the parser yields only the good block
    // of a file that also has a damaged one, the file is still refused.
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

TrustAnchor anchorFor(const QSslCertificate& certificate, const QString& path) {
    return TrustAnchor{certificate, certificate.digest(QCryptographicHash::Sha256), path};
}

// Creates every missing folder of `path` with 0700, and makes the last one 0700 if it exists.
bool makePrivateDirectory(const QString& path) {
    if (path.isEmpty()) {
        return false;
    }
    // Walks up to the nearest existing folder, prepending so that parents are created first. With
    // only /a present, /a/b/c gives [/a/b, /a/b/c].
    QStringList missing;
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo::exists(current)) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        // The root is its own parent, so without this stop the loop could run forever.
        if (parent == current) {
            return false;
        }
        current = parent;
    }
    for (const QString& folder : missing) {
        // EEXIST is accepted because another process may create the folder between the check above
        // and this call.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    // mkdir sets the mode of new folders only, so a last folder that was already there is
    // tightened here, while existing parents keep their mode. isDir catches a plain file at this
    // path.
    return QFileInfo(path).isDir() && ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

} // namespace

QString TrustAnchor::fingerprint() const {
    return TrustAnchorStore::formatFingerprint(sha256);
}

QString TrustAnchor::subject() const {
    // Most specific first, as certificate viewers show it; then anything else the subject names.
    static const QByteArray ordered[] = {"CN", "OU", "O", "L", "ST", "C"};
    // Attributes outside the fixed order follow in the order Qt reports them; the contains check
    // keeps CN and the others from appearing twice.
    QList<QByteArray> attributes(std::begin(ordered), std::end(ordered));
    for (const QByteArray& attribute : certificate.subjectInfoAttributes()) {
        if (!attributes.contains(attribute)) {
            attributes.append(attribute);
        }
    }
    QStringList parts;
    for (const QByteArray& attribute : attributes) {
        // An attribute may hold several values, such as two OU entries, and each becomes its own
        // part; an absent one adds nothing.
        for (const QString& value : certificate.subjectInfo(attribute)) {
            parts.append(QString::fromLatin1(attribute) + u'=' + value);
        }
    }
    return parts.join(QStringLiteral(", "));
}

QString TrustAnchorError::errorDescription() const {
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
    case Case::folderUnreadable: {
        // strerrordesc_np returns null for a number it does not know, and systemError_ is 0 when
        // no errno was passed; both lead to the text without a reason.
        const char* reason = systemError_ > 0 ? ::strerrordesc_np(systemError_) : nullptr;
        return reason == nullptr
                   ? QStringLiteral("The trust anchor folder could not be read; no connection was opened.")
                   : QStringLiteral(
                         "The trust anchor folder could not be read (%1); no connection was opened.")
                         .arg(QString::fromUtf8(reason));
    }
    }
    return QStringLiteral("The trust anchor folder could not be written.");
}

QString TrustAnchorStore::defaultDirectory() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // An empty path carries through the class: scan finds nothing, checkReadable succeeds and add
    // fails with folderNotWritable.
    if (data.isEmpty()) {
        return {};
    }
    return data + QStringLiteral("/skelda-nlos/trusted-ca");
}

TrustAnchorStore::TrustAnchorStore(QString directory) : directory_(std::move(directory)) {}

// Keeps one entry per file even when two files hold the same certificate, because remove needs
// every path; list drops the repeats.
TrustAnchorStore::Scan TrustAnchorStore::scan() const {
    Scan result;
    // QDir takes an empty path as the working directory, whose files would then be read as
    // anchors.
    if (directory_.isEmpty()) {
        return result;
    }
    const QDir folder(directory_);
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        const QString path = folder.filePath(name);
        // The suffix test is case-sensitive, and a file failing it is reported as unusable without
        // being opened.
        auto certificate = name.endsWith(QStringLiteral(".pem"))
                               ? readCertificateAuthority(path)
                               : unexpected(TrustAnchorError(TrustAnchorError::Case::notPemCertificate));
        if (certificate) {
            result.anchors.append(anchorFor(*certificate, path));
        } else {
            result.unusable.append(name);
        }
    }
    // Sorting by digest puts copies side by side, as std::unique in list requires. Being stable,
    // it leaves copies in file-name order, so list keeps the first name.
    std::stable_sort(result.anchors.begin(), result.anchors.end(),
                     [](const TrustAnchor& a, const TrustAnchor& b) { return a.sha256 < b.sha256; });
    return result;
}

QList<TrustAnchor> TrustAnchorStore::list() const {
    QList<TrustAnchor> anchors = scan().anchors;
    // Two files holding one certificate (one of them copied in by hand) count once.
    anchors.erase(
        std::unique(anchors.begin(), anchors.end(),
                    [](const TrustAnchor& a, const TrustAnchor& b) { return a.sha256 == b.sha256; }),
        anchors.end());
    return anchors;
}

QStringList TrustAnchorStore::unusableFiles() const {
    return scan().unusable;
}

std::optional<TrustAnchor> TrustAnchorStore::find(QStringView fingerprint) const {
    const auto sha256 = parseFingerprint(fingerprint);
    // Malformed text and an unknown fingerprint look the same to the caller here; remove reports
    // them as separate cases.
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

Expected<TrustAnchor, TrustAnchorError> TrustAnchorStore::add(const QString& pemFile) {
    auto certificate = readCertificateAuthority(pemFile);
    if (!certificate) {
        return unexpected(certificate.error());
    }
    const QByteArray sha256 = certificate->digest(QCryptographicHash::Sha256);
    // The folder is created only after the user's file has passed, so a rejected file leaves the
    // disk untouched.
    if (!makePrivateDirectory(directory_)) {
        return unexpected(TrustAnchorError(TrustAnchorError::Case::folderNotWritable));
    }
    // The name follows from the certificate alone, so adding it again writes to the same path
    // instead of making a second file.
    const QString path =
        QDir(directory_).filePath(QString::fromLatin1(sha256.toHex()) + QStringLiteral(".pem"));
    // QSaveFile writes to a temporary file and renames it on commit, so no reader finds a
    // half-written certificate under the final name. Permissions are narrowed before any data goes
    // in.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(ownerReadWrite) ||
        file.write(certificate->toPem()) < 0 || !file.commit()) {
        file.cancelWriting();
        return unexpected(TrustAnchorError(TrustAnchorError::Case::folderNotWritable));
    }
    return anchorFor(*certificate, path);
}

Expected<TrustAnchor, TrustAnchorError> TrustAnchorStore::remove(QStringView fingerprint) {
    const auto sha256 = parseFingerprint(fingerprint);
    if (!sha256) {
        return unexpected(TrustAnchorError(TrustAnchorError::Case::invalidFingerprint));
    }
    std::optional<TrustAnchor> removed;
    // Every file holding this certificate goes, whatever its name.
    for (const TrustAnchor& anchor : scan().anchors) {
        if (anchor.sha256 == *sha256) {
            // A failed delete ends the call at once; copies deleted before it stay deleted, and a
            // repeated call takes up the rest.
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

Expected<void, TrustAnchorError> TrustAnchorStore::checkReadable() const {
    if (directory_.isEmpty()) {
        return {};
    }
    // opendir is used because QDir::entryList gives an empty list on failure and no errno. A plain
    // file at this path fails here too and is reported as folderUnreadable.
    DIR* folder = ::opendir(QFile::encodeName(directory_).constData());
    if (folder == nullptr) {
        const int error = errno;
        if (error == ENOENT) {
            return {};
        }
        return unexpected(TrustAnchorError(TrustAnchorError::Case::folderUnreadable, error));
    }
    ::closedir(folder);
    return {};
}

QSslConfiguration TrustAnchorStore::sslConfiguration() const {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> authorities = QSslConfiguration::systemCaCertificates();
    for (const TrustAnchor& anchor : list()) {
        authorities.append(anchor.certificate);
    }
    // setCaCertificates replaces the whole list, so the system's authorities must be in it as
    // well. The result is a snapshot: later calls to add or remove do not reach it.
    configuration.setCaCertificates(authorities);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}

std::optional<QByteArray> TrustAnchorStore::parseFingerprint(QStringView text) {
    QByteArray hex;
    // One colon anywhere demands the paired form, with colons at indexes 2, 5, 8 and so on.
    // "AB:CD" gets through the loop, while "ABC:D" fails at index 2.
    const bool colons = text.contains(u':');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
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
    // 64 digits form 32 pairs with 31 colons between them, 95 characters in all. The length test
    // refuses a trailing colon, which the loop lets pass at index 95.
    if (hex.size() != 64 || (colons && text.size() != 95)) {
        return std::nullopt;
    }
    return QByteArray::fromHex(hex);
}

QString TrustAnchorStore::formatFingerprint(const QByteArray& sha256) {
    return QString::fromLatin1(sha256.toHex(':').toUpper());
}

} // namespace skelda
