/*
 * Checks the folder of extra certificate authorities on real files in a temporary directory.
 * Certificates go in through add(), come back through list() and sslConfiguration(), and leave
 * through remove(), with fingerprints compared to those openssl reports. The generated certificate
 * files are shared by the fixture's tests, while each test has its own store and starts without a
 * folder. Several tests also look at the folder directly, for file modes, names and leftovers,
 * because the store's own answers would not show them.
 */
#include "platform/TrustAnchorStore.h"

#include "tests/support/TestCertificateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslSocket>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

// GoogleTest finds PrintTo through the namespace of its argument. Qt can be built inside a
// namespace of its own, and these macros place the overload there with QString.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace skelda {
namespace {

class TrustAnchorStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt loads its TLS backend through the application object.
        static int argc = 1;
        static char name[] = "skelda_trust_anchor_store_tests";
        static char* argv[] = {name, nullptr};
        // QCoreApplication keeps referring to argc and argv for as long as it lives, so they must
        // be static like the application itself.
        static QCoreApplication application(argc, argv);
        certificates = new testing::TestCertificateFiles();
    }
    static void TearDownTestSuite() {
        // Shared by the whole suite and freed after its last test; a test must not keep a path
        // from it beyond that.
        delete certificates;
        certificates = nullptr;
    }

    static mode_t modeOf(const QString& path) {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        // Drops the file type and keeps the permission bits together with setuid, setgid and
        // sticky, so a comparison with 0700 also shows that none of those three is set.
        return info.st_mode & 07777;
    }

    static testing::TestCertificateFiles* certificates;
    // Must stay ahead of folder and store, whose initialisers use it in this order.
    QTemporaryDir data;
    // Missing until the first anchor is added.
    QString folder = data.filePath(QStringLiteral("skelda-nlos/trusted-ca"));
    TrustAnchorStore store{folder};
};

testing::TestCertificateFiles* TrustAnchorStoreTest::certificates = nullptr;

TEST_F(TrustAnchorStoreTest, AddsACertificateAuthorityUnderItsFingerprintInAPrivateFolder) {
    EXPECT_TRUE(store.list().isEmpty());
    const auto added = store.add(certificates->path("ca.pem"));
    ASSERT_TRUE(added.has_value()) << added.error().errorDescription().toStdString();

    const QString fingerprint = certificates->opensslFingerprint("ca.pem");
    // 32 pairs of hex digits and 31 colons: 64 + 31 = 95 characters.
    ASSERT_EQ(fingerprint.size(), 95);
    EXPECT_EQ(added->fingerprint(), fingerprint);
    EXPECT_EQ(added->subject(), QStringLiteral("CN=Skelda Test CA, O=Brinor Field"));
    // The file name is the fingerprint in lower case without its colons, 64 digits, followed by
    // ".pem".
    const QString expectedPath = folder + u'/' + fingerprint.toLower().remove(u':') + QStringLiteral(".pem");
    EXPECT_EQ(added->path, expectedPath);

    EXPECT_EQ(modeOf(folder), 0700u);
    // The parent folder was missing as well, so add() creates both levels and both must be
    // private.
    EXPECT_EQ(modeOf(data.filePath(QStringLiteral("skelda-nlos"))), 0700u);
    EXPECT_EQ(modeOf(expectedPath), 0600u);
    EXPECT_EQ(store.list(), QList<TrustAnchor>{*added});

    // Adding it again changes nothing.
    ASSERT_TRUE(store.add(certificates->path("ca.pem")).has_value());
    // Hidden files are counted too, so a leftover temporary file starting with a dot would fail
    // the test.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_EQ(store.list().size(), 1);
}

TEST_F(TrustAnchorStoreTest, StoresOnlyTheCertificateAndNeverTheUsersFileName) {
    // A file named to escape the folder, also holding a private key.
    QDir(certificates->path(".")).mkpath(QStringLiteral("nested"));
    // The percent signs are literal characters of the name. Decoded, the name would point out of
    // its folder, which is why the store must not build a path from it.
    const QString odd = certificates->path(QStringLiteral("nested/..%2f..%2fevil name.pem"));
    QFile::copy(certificates->path("key-and-ca.pem"), odd);

    const auto added = store.add(odd);
    ASSERT_TRUE(added.has_value()) << added.error().errorDescription().toStdString();
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.front(), QFileInfo(added->path).fileName());
    QFile stored(added->path);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray content = stored.readAll();
    EXPECT_FALSE(content.contains("PRIVATE KEY"));
    // Parsing the stored bytes must give exactly this one certificate, so nothing else from the
    // source file was kept as a second one.
    EXPECT_EQ(QSslCertificate::fromData(content, QSsl::Pem), QList<QSslCertificate>{added->certificate});
}

TEST_F(TrustAnchorStoreTest, RefusesWhatIsNotOnePemCertificateAuthority) {
    using Case = TrustAnchorError::Case;
    const std::pair<QString, Case> cases[] = {
        {"leaf.pem", Case::notCertificateAuthority},
        {"plain.pem", Case::notCertificateAuthority},
        {"ca.der", Case::notPemCertificate},
        {"ca.key", Case::notPemCertificate},
        {"garbage.pem", Case::notPemCertificate},
        {"empty.pem", Case::notPemCertificate},
        {"two.pem", Case::multipleCertificates},
        {"missing.pem", Case::unreadable},
        {".", Case::unreadable},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(store.add(certificates->path(name)), unexpected(TrustAnchorError(expected)));
    }
    // The certificate is a valid authority and the newlines after it are harmless, so size is the
    // only reason left to refuse the file. The padding alone equals the limit, and the certificate
    // pushes it over.
    certificates->write("large.pem",
                        certificates->read("ca.pem") + QByteArray(TrustAnchorStore::maximumFileBytes, '\n'));
    EXPECT_EQ(store.add(certificates->path("large.pem")), unexpected(TrustAnchorError(Case::tooLarge)));
    // Holds for all the refusals above together, as they share one store: each file is judged
    // before anything is written.
    EXPECT_FALSE(QFileInfo::exists(folder)) << "a refused file must not create the folder";
    EXPECT_EQ(TrustAnchorError(Case::notCertificateAuthority).errorDescription(),
              QStringLiteral(
                  "The certificate is not a certificate authority (basicConstraints CA:TRUE is missing)."));
}

TEST_F(TrustAnchorStoreTest, RemovesByFingerprintInEitherSpelling) {
    const auto first = store.add(certificates->path("ca.pem"));
    const auto second = store.add(certificates->path("second-ca.pem"));
    ASSERT_TRUE(first && second);
    ASSERT_EQ(store.list().size(), 2);

    using Case = TrustAnchorError::Case;
    // Each entry breaks the form in one way, such as a digit missing (94 or 63 characters), a 33rd
    // pair, another separator, a letter that is no hex digit or a stray colon. These are told
    // apart from well-formed fingerprints that match no anchor.
    const QString malformed[] = {
        "",
        "../../etc/passwd",
        first->fingerprint().left(94),
        first->fingerprint() + ":00",
        first->fingerprint().remove(u':').left(63),
        first->fingerprint().replace(u':', u'-'),
        first->fingerprint().remove(u':').replace(0, 1, u'g'),
        u':' + first->fingerprint().remove(u':'),
    };
    for (const QString& text : malformed) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(store.remove(text), unexpected(TrustAnchorError(Case::invalidFingerprint)));
    }
    // 64 digits without colons, then 32 pairs with them: both spellings are well formed, so the
    // answer is "unknown" and not "invalid".
    EXPECT_EQ(store.remove(QString(64, u'0')), unexpected(TrustAnchorError(Case::unknownFingerprint)));
    EXPECT_EQ(store.remove(QStringList(32, QStringLiteral("0a")).join(u':')),
              unexpected(TrustAnchorError(Case::unknownFingerprint)));

    EXPECT_EQ(store.remove(first->fingerprint()), *first);
    EXPECT_EQ(store.list(), QList<TrustAnchor>{*second});
    // The second spelling, lower case without colons, must find the same anchor that the first one
    // would.
    EXPECT_EQ(store.remove(second->fingerprint().remove(u':').toLower()), *second);
    EXPECT_TRUE(store.list().isEmpty());
    EXPECT_EQ(store.remove(first->fingerprint()), unexpected(TrustAnchorError(Case::unknownFingerprint)));
}

TEST_F(TrustAnchorStoreTest, NeverTrustsFilesThatAreNotCertificateAuthorities) {
    ASSERT_TRUE(store.add(certificates->path("ca.pem")).has_value());
    // Dropped in by hand: a leaf, junk, and a copy of the CA under another name.
    QFile::copy(certificates->path("leaf.pem"), folder + QStringLiteral("/leaf.pem"));
    QFile::copy(certificates->path("garbage.pem"), folder + QStringLiteral("/junk.pem"));
    QFile::copy(certificates->path("ca.pem"), folder + QStringLiteral("/copy.pem"));
    // Holds a valid authority, yet it is expected among the unusable files: its contents alone do
    // not make a file an anchor.
    QFile::copy(certificates->path("second-ca.pem"), folder + QStringLiteral("/notes.txt"));

    const auto anchors = store.list();
    // copy.pem holds the same certificate as the stored file, so the two count as one anchor, and
    // the copy is not reported as unusable either.
    ASSERT_EQ(anchors.size(), 1);
    EXPECT_EQ(anchors.front().fingerprint(), certificates->opensslFingerprint("ca.pem"));
    EXPECT_EQ(store.unusableFiles(), (QStringList{"junk.pem", "leaf.pem", "notes.txt"}));

    // Removing the anchor removes every file holding it.
    ASSERT_TRUE(store.remove(anchors.front().fingerprint()).has_value());
    // If the copy stayed, the next list() would find the authority in it and trust it again.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/copy.pem")));
    EXPECT_TRUE(store.list().isEmpty());
}

TEST_F(TrustAnchorStoreTest, SslConfigurationTrustsTheSystemStorePlusTheAnchors) {
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    // With no anchors the list equals the system's, so a missing folder is not an error.
    EXPECT_EQ(store.sslConfiguration().caCertificates(), system);

    const auto added = store.add(certificates->path("ca.pem"));
    ASSERT_TRUE(added.has_value());
    const QSslConfiguration configuration = store.sslConfiguration();
    // The comparison includes the order: system certificates first, then the added ones.
    EXPECT_EQ(configuration.caCertificates(), system + QList<QSslCertificate>{added->certificate});
    EXPECT_EQ(configuration.peerVerifyMode(), QSslSocket::VerifyPeer);
}

TEST(TrustAnchorStoreLocationTest, FollowsTheGenericDataLocation) {
    // The variable belongs to the whole process, so it has to be put back for later tests. qgetenv
    // returns an empty array both for an unset and for an empty variable, so only this flag tells
    // them apart.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/tmp/skelda-data-home");
    EXPECT_EQ(TrustAnchorStore::defaultDirectory(),
              QStringLiteral("/tmp/skelda-data-home/skelda-nlos/trusted-ca"));
    EXPECT_EQ(TrustAnchorStore().directory(), TrustAnchorStore::defaultDirectory());
    if (wasSet) {
        qputenv("XDG_DATA_HOME", previous);
    } else {
        qunsetenv("XDG_DATA_HOME");
    }
}

} // namespace
} // namespace skelda
