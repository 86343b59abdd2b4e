#pragma once

// The user's private TLS trust anchors: PEM certificate-authority certificates in
// $XDG_DATA_HOME/skelda-nlos/trusted-ca/ (~/.local/share when unset), shared by the monitor and the
// CLI; the desktop stand-in for root certificates a user installs on a phone. Connections trust
// the system's CA store plus these anchors, with no pinning and no ignored certificate errors.
//
// Each anchor is stored as "<sha256 of the DER, lower-case hex>.pem" holding only the certificate
// re-encoded by us, so neither the user's file name nor anything else in the user's file (a private
// key, say) reaches the folder. The folder is created 0700 and every file 0600.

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
    };

    explicit TrustAnchorError(Case c, int systemError = 0) : case_(c), systemError_(systemError) {}
    Case errorCase() const noexcept { return case_; }
    // errno of the failed call, where one applies; its description is part of the text.
    int systemError() const noexcept { return systemError_; }
    QString errorDescription() const;

    bool operator==(const TrustAnchorError&) const = default;

private:
    Case case_;
    int systemError_;
};

class TrustAnchorStore {
public:
    static constexpr qint64 maximumFileBytes = 64 * 1024;

    // <generic data location>/skelda-nlos/trusted-ca; empty when the location is unknown.
    static QString defaultDirectory();

    explicit TrustAnchorStore(QString directory = defaultDirectory());

    const QString& directory() const noexcept { return directory_; }

    // The usable anchors, ordered by fingerprint.
    QList<TrustAnchor> list() const;
    // Files in the folder that are not a single PEM CA certificate; they are never trusted.
    QStringList unusableFiles() const;
    std::optional<TrustAnchor> find(QStringView fingerprint) const;

    // Adds the CA certificate in `pemFile`; adding one already present succeeds and changes nothing.
    Expected<TrustAnchor, TrustAnchorError> add(const QString& pemFile);
    // Removes the anchor with this fingerprint (colon-separated or plain hex, any letter case).
    Expected<TrustAnchor, TrustAnchorError> remove(QStringView fingerprint);

    // Whether the folder can be read: an anchor folder that exists but cannot be listed would
    // silently trust fewer authorities, so connecting refuses instead. No folder yet is fine.
    Expected<void, TrustAnchorError> checkReadable() const;

    // The system's CA certificates plus the anchors; peers are always verified.
    QSslConfiguration sslConfiguration() const;

    // Reads 64 hex digits, optionally in colon-separated pairs; none for anything else.
    static std::optional<QByteArray> parseFingerprint(QStringView text);
    static QString formatFingerprint(const QByteArray& sha256);

private:
    struct Scan {
        QList<TrustAnchor> anchors;
        QStringList unusable;
    };
    Scan scan() const;

    QString directory_;
};

} // namespace skelda
