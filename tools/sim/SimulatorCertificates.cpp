/*
 * Makes sure a folder holds a local CA certificate, a server certificate signed by it and the
 * server's private key, reusing a stored set or issuing a new one. SimulatorCertificates::ensure
 * drives it: prepareDirectory vets or creates the folder, existingSetIsUsable reads the three
 * files back and tests them together, and createSet runs only if that test fails. The folder check
 * has to come first, because everything after it relies on no other user being able to alter the
 * files. The time is passed down as a parameter, so judging and issuing use the same instant.
 * OpenSSL objects are held in unique_ptr, which frees them on every early return.
 */
#include "tools/sim/SimulatorCertificates.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace skelda::sim {
namespace {

// The deleters let unique_ptr own OpenSSL handles. unique_ptr skips the deleter for a null
// pointer, so a failed allocation needs no special cleanup.
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
struct StoreFree {
    void operator()(X509_STORE* p) const { X509_STORE_free(p); }
};
struct StoreCtxFree {
    void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); }
};
struct ExtFree {
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

constexpr const char* caFileName = "ca.pem";
constexpr const char* serverCertificateFileName = "server.pem";
constexpr const char* serverKeyFileName = "server-key.pem";

QString failure(const QString& what) {
    return QStringLiteral("simulator certificates: ") + what;
}

// Reads at most 64 KiB. A file that cannot be opened gives an empty array, which then fails to
// parse, so a missing file and an empty one both end in a new set.
QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.read(64 * 1024);
}

// The memory BIO reads straight from the bytes of pem without copying them, so pem has to outlive
// the BIO, as it does here. The result is null when the text holds no readable certificate.
X509Ptr parseCertificate(const QByteArray& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    if (!bio) {
        return nullptr;
    }
    return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

PkeyPtr parsePrivateKey(const QByteArray& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    if (!bio) {
        return nullptr;
    }
    return PkeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

QByteArray bioContents(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The pointer refers to memory owned by the BIO, so the bytes are copied into the QByteArray
    // before the caller's BioPtr frees it.
    return size > 0 ? QByteArray(data, static_cast<qsizetype>(size)) : QByteArray();
}

QByteArray certificatePem(X509* certificate) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1) {
        return {};
    }
    return bioContents(bio.get());
}

// The null cipher leaves the PEM unencrypted, so parsePrivateKey can load it again without a
// passphrase. What limits access to the key is the file mode set by writeFileAtomically and the
// mode of the folder.
QByteArray privateKeyPem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return {};
    }
    return bioContents(bio.get());
}

// Writes through a temporary file in the same folder, created 0600, then renames it into place,
// so a reader never sees half a file and a key is never readable by others, not even briefly.
bool writeFileAtomically(const QString& path, const QByteArray& bytes) {
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + ".tmp";
    // O_NOFOLLOW makes the open fail if the temporary name is a symbolic link, and O_TRUNC clears
    // what an interrupted run may have left there.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // The mode given to open applies only when the file is created. A leftover temporary file
    // keeps its old mode, so it is set again before any byte is written.
    bool ok = ::fchmod(fd, 0600) == 0;
    qsizetype written = 0;
    // write may accept fewer bytes than asked, so the loop continues from the count so far. An
    // interrupted call is repeated; any other error, or a result of zero, ends the loop as a
    // failure.
    while (ok && written < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        if (ok) {
            written += n;
        }
    }
    // The data is flushed before the rename, so that after a crash the final name does not point
    // to contents that never reached the disk.
    ok = ok && ::fsync(fd) == 0;
    // close stands on the left of && so that it runs even after an earlier failure and the
    // descriptor is not leaked.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temporary.constData(), target.constData()) == 0;
    if (!ok) {
        ::unlink(temporary.constData());
    }
    return ok;
}

// Succeeds only for a folder owned by the effective user with no permission bits for group or
// others. For example, mode 0750 masked with 077 leaves 050 and is refused, while 0700 leaves 0.
// stat follows links, so a link to a folder is judged by its target.
Expected<void, QString> prepareDirectory(const QString& directory) {
    if (directory.isEmpty()) {
        return unexpected(failure(QStringLiteral("no folder given")));
    }
    const QByteArray native = QFile::encodeName(directory);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0) {
        // Only a missing folder leads to creation. Other errors, such as a parent that may not be
        // searched, are reported as they are.
        if (errno != ENOENT) {
            return unexpected(
                failure(QStringLiteral("cannot inspect %1: %2").arg(directory, strerror(errno))));
        }
        const QFileInfo fileInfo(directory);
        if (!QDir().mkpath(fileInfo.absolutePath())) {
            return unexpected(failure(QStringLiteral("cannot create the parent of %1").arg(directory)));
        }
        // EEXIST is accepted because another process may create the folder between the stat and
        // this call. The second stat then puts that folder through the same checks as one that was
        // there from the start.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            return unexpected(
                failure(QStringLiteral("cannot create %1: %2").arg(directory, strerror(errno))));
        }
        if (::stat(native.constData(), &info) != 0) {
            return unexpected(failure(QStringLiteral("cannot inspect %1").arg(directory)));
        }
    }
    if (!S_ISDIR(info.st_mode)) {
        return unexpected(failure(QStringLiteral("%1 is not a folder").arg(directory)));
    }
    // A folder that others can read or write could leak the server key or let them swap the CA;
    // it is refused rather than re-permissioned, since it may be a folder the user shares on purpose.
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        return unexpected(failure(
            QStringLiteral("%1 must belong to the current user and be closed to group and others (mode 0700)")
                .arg(directory)));
    }
    return {};
}

// lstat does not follow links, so a symbolic link in place of the key fails the regular file test
// even if its target is private. A missing file also gives false, which leads to a new set.
bool keyFileIsPrivate(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return false;
    }
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// Builds a store with this CA as its only anchor and passes no intermediates, so the server
// certificate must be signed by the CA directly. The store takes its own reference to the CA, and
// the caller keeps its own.
bool verifiesAsServerAt(X509* ca, X509* server, std::int64_t atUnixSeconds) {
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    // Declared after the store so that it is destroyed first, since the context refers to the
    // store.
    std::unique_ptr<X509_STORE_CTX, StoreCtxFree> context(X509_STORE_CTX_new());
    if (!store || !context || X509_STORE_add_cert(store.get(), ca) != 1 ||
        X509_STORE_CTX_init(context.get(), store.get(), server, nullptr) != 1) {
        return false;
    }
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
    // Checks validity at the given time instead of the system clock, which lets the caller ask
    // about a future moment. The parameter object belongs to the context and is not freed here.
    X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(atUnixSeconds));
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    // Strict mode in OpenSSL 3 also expects key identifiers: a subject one on the CA and an
    // authority one on the issued certificate. createSet adds both; without them a fresh set would
    // fail here and be replaced on every run.
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_X509_STRICT);
    return X509_verify_cert(context.get()) == 1;
}

// The whole set must hold: the server certificate chains to the CA for TLS server use now and
// for the renewal margin, names localhost and 127.0.0.1, and matches the stored key.
bool existingSetIsUsable(const SimulatorCertificates& paths, std::int64_t now) {
    if (!keyFileIsPrivate(paths.serverKeyPath)) {
        return false;
    }
    const X509Ptr ca = parseCertificate(readSmallFile(paths.caCertificatePath));
    const X509Ptr server = parseCertificate(readSmallFile(paths.serverCertificatePath));
    const PkeyPtr key = parsePrivateKey(readSmallFile(paths.serverKeyPath));
    if (!ca || !server || !key) {
        return false;
    }
    // X509_check_ca has other nonzero results for old styles of CA certificate, so it is compared
    // with 1, which requires a proper CA extension.
    if (X509_check_ca(ca.get()) != 1 || X509_check_private_key(server.get(), key.get()) != 1) {
        return false;
    }
    if (X509_check_host(server.get(), "localhost", 0, 0, nullptr) != 1 ||
        X509_check_ip_asc(server.get(), "127.0.0.1", 0) != 1) {
        return false;
    }
    // Both times are needed. If the clock is set back two hours after issue, now lies before the
    // start of validity while now plus a day still passes. At the other end, a set valid for 365
    // days stops being reused after about 364.
    return verifiesAsServerAt(ca.get(), server.get(), now) &&
           verifiesAsServerAt(ca.get(), server.get(), now + SimulatorCertificates::renewalMarginSeconds);
}

PkeyPtr generateKey() {
    return PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
}

// The context tells OpenSSL which certificates to derive values from: "hash" uses the public key
// of certificate, and "keyid:always" copies the subject key identifier of issuer. The public key
// must therefore be set first, and the CA needs its own identifier before the server certificate
// refers to it. X509_add_ext stores a copy, so the local extension is freed here.
bool addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, ExtFree> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

bool setRandomSerial(X509* certificate) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        return false;
    }
    // The number is read with the first byte as the highest, so its top bit would be the sign in
    // DER. A first byte of 0xFE becomes 0x7E and then 0x7F; 0x00 becomes 0x01.
    bytes[0] &= 0x7F; // positive
    bytes[0] |= 0x01; // and never zero
    std::unique_ptr<BIGNUM, decltype(&BN_free)> number(BN_bin2bn(bytes, sizeof bytes, nullptr), &BN_free);
    return number && BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate)) != nullptr;
}

// Fills in what both certificates share: version, serial, validity, subject and public key. The
// issuer, the extensions and the signature are left to createSet. Version value 2 means X.509 v3,
// which extensions require.
X509Ptr newCertificate(EVP_PKEY* subjectKey, const char* commonName, std::int64_t now) {
    X509Ptr certificate(X509_new());
    if (!certificate || X509_set_version(certificate.get(), 2) != 1 || !setRandomSerial(certificate.get())) {
        return nullptr;
    }
    // An hour of back-dating absorbs clock differences between this host and a client.
    const auto from = static_cast<time_t>(now - 3600);
    const auto until = static_cast<time_t>(now + SimulatorCertificates::validitySeconds);
    if (!ASN1_TIME_set(X509_getm_notBefore(certificate.get()), from) ||
        !ASN1_TIME_set(X509_getm_notAfter(certificate.get()), until)) {
        return nullptr;
    }
    // The name is owned by the certificate, so adding entries changes it in place.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    const auto* cn = reinterpret_cast<const unsigned char*>(commonName);
    const auto* org = reinterpret_cast<const unsigned char*>("Skelda NLOS simulator");
    if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, org, -1, -1, 0) != 1 ||
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, cn, -1, -1, 0) != 1 ||
        X509_set_pubkey(certificate.get(), subjectKey) != 1) {
        return nullptr;
    }
    return certificate;
}

// Each certificate is signed last, because the signature covers the issuer and the extensions; a
// later change would invalidate it. The CA is completed first, since the server certificate takes
// its issuer name and key identifier from it.
Expected<void, QString> createSet(const SimulatorCertificates& paths, std::int64_t now) {
    const PkeyPtr caKey = generateKey();
    const PkeyPtr serverKey = generateKey();
    if (!caKey || !serverKey) {
        return unexpected(failure(QStringLiteral("key generation failed")));
    }
    // The issue time gives CAs made at different seconds different names. The text is 45
    // characters long, within the limit of 64 that OpenSSL sets for a common name.
    const QByteArray caName = QStringLiteral("Skelda NLOS simulator CA %1")
                                  .arg(QDateTime::fromSecsSinceEpoch(now).toUTC().toString(Qt::ISODate))
                                  .toUtf8();
    X509Ptr ca = newCertificate(caKey.get(), caName.constData(), now);
    // The issuer is the CA's own subject, which makes it self-signed, and pathlen:0 allows no
    // further CA below it. X509_sign returns the signature length, hence the test for <= 0.
    if (!ca || X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) != 1 ||
        !addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") ||
        !addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") ||
        X509_sign(ca.get(), caKey.get(), EVP_sha256()) <= 0) {
        return unexpected(failure(QStringLiteral("CA certificate creation failed")));
    }
    X509Ptr server = newCertificate(serverKey.get(), "localhost", now);
    if (!server || X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get())) != 1 ||
        !addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyAgreement") ||
        !addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
        !addExtension(server.get(), ca.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1") ||
        !addExtension(server.get(), ca.get(), NID_subject_key_identifier, "hash") ||
        !addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always") ||
        X509_sign(server.get(), caKey.get(), EVP_sha256()) <= 0) {
        return unexpected(failure(QStringLiteral("server certificate creation failed")));
    }
    // Everything is encoded before the first write, so an encoding failure leaves the files in the
    // folder as they were.
    const QByteArray keyPem = privateKeyPem(serverKey.get());
    const QByteArray serverPem = certificatePem(server.get());
    const QByteArray caPem = certificatePem(ca.get());
    if (keyPem.isEmpty() || serverPem.isEmpty() || caPem.isEmpty()) {
        return unexpected(failure(QStringLiteral("PEM encoding failed")));
    }
    // Key first, CA last: a set interrupted half way fails the reuse checks and is made anew.
    if (!writeFileAtomically(paths.serverKeyPath, keyPem) ||
        !writeFileAtomically(paths.serverCertificatePath, serverPem) ||
        !writeFileAtomically(paths.caCertificatePath, caPem)) {
        return unexpected(failure(QStringLiteral("cannot write the certificate files")));
    }
    return {};
}

} // namespace

// Errors from the folder check or from creation are passed on unchanged. An unusable set is not an
// error: it is overwritten, and the result then has reused left at false.
Expected<SimulatorCertificates, QString> SimulatorCertificates::ensure(const QString& directory,
                                                                       std::int64_t nowUnixSeconds) {
    if (auto prepared = prepareDirectory(directory); !prepared) {
        return unexpected(prepared.error());
    }
    const QDir dir(directory);
    SimulatorCertificates paths;
    // Absolute paths keep the result valid if the working directory changes later.
    paths.caCertificatePath = dir.absoluteFilePath(QString::fromLatin1(caFileName));
    paths.serverCertificatePath = dir.absoluteFilePath(QString::fromLatin1(serverCertificateFileName));
    paths.serverKeyPath = dir.absoluteFilePath(QString::fromLatin1(serverKeyFileName));

    if (existingSetIsUsable(paths, nowUnixSeconds)) {
        paths.reused = true;
        return paths;
    }
    if (auto created = createSet(paths, nowUnixSeconds); !created) {
        return unexpected(created.error());
    }
    return paths;
}

Expected<SimulatorCertificates, QString> SimulatorCertificates::ensure(const QString& directory) {
    return ensure(directory, QDateTime::currentSecsSinceEpoch());
}

} // namespace skelda::sim
