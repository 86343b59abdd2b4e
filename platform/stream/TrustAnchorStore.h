#pragma once

// The user's private TLS trust anchors: PEM certificate-authority certificates in
// $XDG_DATA_HOME/skelda-nlos/trusted-ca/ (~/.local/share when unset), shared by the monitor and the
// CLI; the desktop stand-in for root certificates a user installs on a phone. Connections trust
// the system's CA store plus these anchors, with no pinning and no ignored certificate errors.
//
// Each anchor is stored as "<sha256 of the DER, lower-case hex>.pem" holding only the certificate
// re-encoded by us, so neither the user's file name nor anything else in the user's file (a private
// key, say) reaches the folder. The folder is created 0700 and every file 0600.
//
// Whoever can write the folder or a file in it could plant an authority and intercept the stream,
// so an anchor is used only when the folder and its file are this user's own, writable by no one
// else, and not symbolic links; anything else in the folder refuses every connection, with the
// reason. Both are judged by the opened descriptors (the folder opened without following a link,
// each file opened relative to it), so what was checked is what is read. The folders above it
// are followed as the path names them (a linked ~/.local/share is common): a link there can only
// lead to another folder that passes the same checks.

#include "core/Expected.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <utility>

namespace skelda {

struct TrustAnchor {
    QSslCertificate certificate;
    // SHA-256 of the certificate's DER encoding (32 bytes).
    QByteArray sha256;
    QString path;

    // "AB:CD:…", upper-case hex in colon-separated pairs, as `openssl x509 -fingerprint -sha256`.
    QString fingerprint() const;
    // The subject's distinguished name, e.g. "CN=Field CA, O=Brinor".
    QString subject() const;

    bool operator==(const TrustAnchor&) const = default;
};

class TrustAnchorError {
public:
    enum class Case : std::uint8_t {
        unreadable,              // the file could not be opened or read
        tooLarge,                // larger than any single certificate file
        notPemCertificate,       // no PEM certificate in it (DER, garbage, empty)
        multipleCertificates,    // more than one certificate in the file
        notCertificateAuthority, // basicConstraints CA:TRUE is missing
        invalidFingerprint,      // not 64 hex digits, with or without colons
        unknownFingerprint,      // no anchor has this fingerprint
        folderNotWritable,       // the anchor folder could not be created or written
        folderUnreadable,        // the anchor folder is there but cannot be listed (or is no folder)
        // Refusals: the folder or one of its files could be changed by someone else.
        folderSymbolicLink,     // the anchor folder is a symbolic link
        folderOfAnotherUser,    // the anchor folder belongs to another user
        folderWritableByOthers, // group or others may write the anchor folder
        fileSymbolicLink,       // a file in the folder is a symbolic link (fileName says which)
        fileOfAnotherUser,      // a file in the folder belongs to another user
        fileWritableByOthers,   // group or others may write a file in the folder
    };

    explicit TrustAnchorError(Case c, int systemError = 0) : case_(c), systemError_(systemError) {}
    // A refusal of the file `fileName` in the anchor folder.
    static TrustAnchorError refusedFile(Case c, QString fileName) {
        TrustAnchorError error(c);
        error.fileName_ = std::move(fileName);
        return error;
    }

    Case errorCase() const noexcept { return case_; }
    // errno of the failed call, where one applies; its description is part of the text.
    int systemError() const noexcept { return systemError_; }
    // The refused file's name in the folder; empty for the other cases.
    const QString& fileName() const noexcept { return fileName_; }
    // Whether this is one of the refusals, which keep every connection closed.
    bool isRefusal() const noexcept;
    // What is wrong with the folder or the file, as "is a symbolic link", "belongs to another
    // user", "can be written by other users"; empty unless isRefusal().
    QString problem() const;
    // The refusals and an unreadable folder read as the reason no connection was opened:
    // "The trust anchor folder …; no connection was opened."
    QString errorDescription() const;

    bool operator==(const TrustAnchorError&) const = default;

private:
    Case case_;
    int systemError_;
    QString fileName_;
};

class TrustAnchorStore {
public:
    static constexpr qint64 maximumFileBytes = 64 * 1024;

    // <generic data location>/skelda-nlos/trusted-ca; empty when the location is unknown.
    static QString defaultDirectory();

    explicit TrustAnchorStore(QString directory = defaultDirectory());

    const QString& directory() const noexcept { return directory_; }

    // What one look at the folder found.
    struct Listing {
        // The usable anchors, ordered by fingerprint; none while the folder itself is refused.
        QList<TrustAnchor> anchors;
        // Files that are not a single PEM CA certificate (or cannot be read); never trusted.
        QStringList unusable;
        // Files refused for who could change them, by name; never trusted, and while there is
        // one no connection is opened.
        QList<TrustAnchorError> refused;
        // The folder is refused or cannot be listed; nothing in it was looked at.
        std::optional<TrustAnchorError> folder;
    };
    Listing listing() const;

    // The usable anchors, ordered by fingerprint.
    QList<TrustAnchor> list() const;
    // Files in the folder that are not a single PEM CA certificate; they are never trusted.
    QStringList unusableFiles() const;
    std::optional<TrustAnchor> find(QStringView fingerprint) const;

    // Adds the CA certificate in `pemFile`; adding one already present succeeds and changes nothing.
    // A folder of this user's that others may write is made 0700 first; a symbolic link or
    // another user's folder is refused.
    Expected<TrustAnchor, TrustAnchorError> add(const QString& pemFile);
    // Removes the anchor with this fingerprint (colon-separated or plain hex, any letter case).
    Expected<TrustAnchor, TrustAnchorError> remove(QStringView fingerprint);

    // Whether a connection may use the anchors: the folder can be read and neither it nor any
    // file in it is refused. A folder that cannot be listed would silently trust fewer
    // authorities, and a refused one may hold a planted authority, so connecting stops with the
    // first reason instead. No folder yet is fine.
    Expected<void, TrustAnchorError> checkUsable() const;

    // The system's CA certificates plus the anchors; peers are always verified.
    QSslConfiguration sslConfiguration() const;

    // Reads 64 hex digits, optionally in colon-separated pairs; none for anything else.
    static std::optional<QByteArray> parseFingerprint(QStringView text);
    static QString formatFingerprint(const QByteArray& sha256);

private:
    QString directory_;
};

} // namespace skelda
