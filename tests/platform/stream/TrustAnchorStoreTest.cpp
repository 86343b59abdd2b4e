#include "platform/stream/TrustAnchorStore.h"

#include "tests/support/TestCertificateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslSocket>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
        static QCoreApplication application(argc, argv);
        certificates = new testing::TestCertificateFiles();
    }
    static void TearDownTestSuite() {
        delete certificates;
        certificates = nullptr;
    }

    static mode_t modeOf(const QString& path) {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        return info.st_mode & 07777;
    }

    static testing::TestCertificateFiles* certificates;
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
    ASSERT_EQ(fingerprint.size(), 95);
    EXPECT_EQ(added->fingerprint(), fingerprint);
    EXPECT_EQ(added->subject(), QStringLiteral("CN=Skelda Test CA, O=Brinor Field"));
    const QString expectedPath = folder + u'/' + fingerprint.toLower().remove(u':') + QStringLiteral(".pem");
    EXPECT_EQ(added->path, expectedPath);

    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(data.filePath(QStringLiteral("skelda-nlos"))), 0700u);
    EXPECT_EQ(modeOf(expectedPath), 0600u);
    EXPECT_EQ(store.list(), QList<TrustAnchor>{*added});

    // Adding it again changes nothing.
    ASSERT_TRUE(store.add(certificates->path("ca.pem")).has_value());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_EQ(store.list().size(), 1);
}

TEST_F(TrustAnchorStoreTest, StoresOnlyTheCertificateAndNeverTheUsersFileName) {
    // A file named to escape the folder, also holding a private key.
    QDir(certificates->path(".")).mkpath(QStringLiteral("nested"));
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
    certificates->write("large.pem",
                        certificates->read("ca.pem") + QByteArray(TrustAnchorStore::maximumFileBytes, '\n'));
    EXPECT_EQ(store.add(certificates->path("large.pem")), unexpected(TrustAnchorError(Case::tooLarge)));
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
    EXPECT_EQ(store.remove(QString(64, u'0')), unexpected(TrustAnchorError(Case::unknownFingerprint)));
    EXPECT_EQ(store.remove(QStringList(32, QStringLiteral("0a")).join(u':')),
              unexpected(TrustAnchorError(Case::unknownFingerprint)));

    EXPECT_EQ(store.remove(first->fingerprint()), *first);
    EXPECT_EQ(store.list(), QList<TrustAnchor>{*second});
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
    QFile::copy(certificates->path("second-ca.pem"), folder + QStringLiteral("/notes.txt"));

    const auto anchors = store.list();
    ASSERT_EQ(anchors.size(), 1);
    EXPECT_EQ(anchors.front().fingerprint(), certificates->opensslFingerprint("ca.pem"));
    EXPECT_EQ(store.unusableFiles(), (QStringList{"junk.pem", "leaf.pem", "notes.txt"}));

    // Removing the anchor removes every file holding it.
    ASSERT_TRUE(store.remove(anchors.front().fingerprint()).has_value());
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/copy.pem")));
    EXPECT_TRUE(store.list().isEmpty());
}

// Where a case is made: the anchor folder, the name planted in it, a folder outside it and the
// authority to plant (second-ca.pem).
struct UnsafePaths {
    QString folder;
    QString planted;
    QString elsewhere;
    QString authority;
};

// What someone other than the user could have changed: the folder or a file planted in it.
// `arrange` turns a store holding ca.pem into the case; the planted authority is never trusted.
struct UnsafeAnchorCase {
    const char* name;
    TrustAnchorError::Case expected;
    bool fileCase;
    bool needsRoot;
    std::function<void(const UnsafePaths&)> arrange;

    friend void PrintTo(const UnsafeAnchorCase& c, std::ostream* out) { *out << c.name; }
};

class UnsafeTrustAnchorTest : public TrustAnchorStoreTest,
                              public ::testing::WithParamInterface<UnsafeAnchorCase> {};

constexpr uid_t nobody = 65534;

void changeMode(const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

void handToNobody(const QString& path) {
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), nobody, nobody), 0) << path.toStdString();
}

TEST_P(UnsafeTrustAnchorTest, IsNeverTrustedAndKeepsEveryConnectionClosedWithTheReason) {
    const UnsafeAnchorCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0) {
        GTEST_SKIP() << "handing a file to nobody needs root";
    }
    const auto kept = store.add(certificates->path("ca.pem"));
    ASSERT_TRUE(kept.has_value());
    ASSERT_TRUE(store.checkUsable().has_value());
    QTemporaryDir elsewhere;
    const QString planted = folder + QStringLiteral("/planted.pem");
    c.arrange({folder, planted, elsewhere.path(), certificates->path("second-ca.pem")});
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    const TrustAnchorError expected =
        c.fileCase ? TrustAnchorError::refusedFile(c.expected, QStringLiteral("planted.pem"))
                   : TrustAnchorError(c.expected);
    EXPECT_EQ(store.checkUsable(), unexpected(expected));
    const TrustAnchorStore::Listing found = store.listing();
    const QSslCertificate plantedAuthority =
        QSslCertificate::fromData(certificates->read("second-ca.pem")).front();
    for (const TrustAnchor& anchor : found.anchors) {
        EXPECT_NE(anchor.certificate, plantedAuthority);
    }
    EXPECT_FALSE(store.sslConfiguration().caCertificates().contains(plantedAuthority));
    if (c.fileCase) {
        // The rest of the folder is still read; only the refused file is left out.
        EXPECT_EQ(found.anchors, QList<TrustAnchor>{*kept});
        EXPECT_EQ(found.refused, QList<TrustAnchorError>{expected});
        EXPECT_EQ(found.folder, std::nullopt);
    } else {
        EXPECT_TRUE(found.anchors.isEmpty());
        EXPECT_EQ(found.folder, expected);
    }
    EXPECT_TRUE(found.unusable.isEmpty());
}

void plant(const UnsafePaths& paths, const QString& at) {
    ASSERT_TRUE(QFile::copy(paths.authority, at)) << at.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsafeTrustAnchorTest,
    ::testing::Values(
        UnsafeAnchorCase{"FolderWritableByEveryone", TrustAnchorError::Case::folderWritableByOthers, false,
                         false,
                         [](const UnsafePaths& p) {
                             changeMode(p.folder, 0777);
                             plant(p, p.planted);
                         }},
        UnsafeAnchorCase{"FolderWritableByTheGroup", TrustAnchorError::Case::folderWritableByOthers, false,
                         false,
                         [](const UnsafePaths& p) {
                             changeMode(p.folder, 0770);
                             plant(p, p.planted);
                         }},
        UnsafeAnchorCase{"FolderOfAnotherUser", TrustAnchorError::Case::folderOfAnotherUser, false, true,
                         [](const UnsafePaths& p) {
                             plant(p, p.planted);
                             handToNobody(p.folder);
                         }},
        UnsafeAnchorCase{"FolderASymbolicLink", TrustAnchorError::Case::folderSymbolicLink, false, false,
                         [](const UnsafePaths& p) {
                             // A private folder of the user's with an authority in it, linked in.
                             const QString target = p.elsewhere + QStringLiteral("/anchors");
                             ASSERT_TRUE(QDir().mkdir(target));
                             changeMode(target, 0700);
                             plant(p, target + QStringLiteral("/planted.pem"));
                             ASSERT_TRUE(QDir(p.folder).removeRecursively());
                             ASSERT_TRUE(QFile::link(target, p.folder));
                         }},
        UnsafeAnchorCase{"FileWritableByEveryone", TrustAnchorError::Case::fileWritableByOthers, true, false,
                         [](const UnsafePaths& p) {
                             plant(p, p.planted);
                             changeMode(p.planted, 0666);
                         }},
        UnsafeAnchorCase{"FileWritableByTheGroup", TrustAnchorError::Case::fileWritableByOthers, true, false,
                         [](const UnsafePaths& p) {
                             plant(p, p.planted);
                             changeMode(p.planted, 0620);
                         }},
        UnsafeAnchorCase{"FileOfAnotherUser", TrustAnchorError::Case::fileOfAnotherUser, true, true,
                         [](const UnsafePaths& p) {
                             plant(p, p.planted);
                             changeMode(p.planted, 0644);
                             handToNobody(p.planted);
                         }},
        UnsafeAnchorCase{"FileASymbolicLink", TrustAnchorError::Case::fileSymbolicLink, true, false,
                         [](const UnsafePaths& p) {
                             // The user's own, private authority file, reached through a link.
                             const QString target = p.elsewhere + QStringLiteral("/second-ca.pem");
                             plant(p, target);
                             changeMode(target, 0600);
                             ASSERT_TRUE(QFile::link(target, p.planted));
                         }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(TrustAnchorStoreTest, RefusalsReadAsTheReasonNoConnectionWasOpened) {
    using Case = TrustAnchorError::Case;
    const std::pair<TrustAnchorError, QString> cases[] = {
        {TrustAnchorError(Case::folderSymbolicLink),
         "The trust anchor folder is a symbolic link; no connection was opened."},
        {TrustAnchorError(Case::folderOfAnotherUser),
         "The trust anchor folder belongs to another user; no connection was opened."},
        {TrustAnchorError(Case::folderWritableByOthers),
         "The trust anchor folder can be written by other users; no connection was opened."},
        {TrustAnchorError::refusedFile(Case::fileSymbolicLink, "a.pem"),
         "The trust anchor folder holds a symbolic link (a.pem); no connection was opened."},
        {TrustAnchorError::refusedFile(Case::fileOfAnotherUser, "a.pem"),
         "The trust anchor folder holds another user's file (a.pem); no connection was opened."},
        {TrustAnchorError::refusedFile(Case::fileWritableByOthers, "a.pem"),
         "The trust anchor folder holds a file that other users can write (a.pem); no connection was "
         "opened."},
        {TrustAnchorError(Case::folderUnreadable, EACCES),
         "The trust anchor folder could not be read (Permission denied); no connection was opened."},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.errorDescription(), text);
    }
}

// The folders above the anchor folder are the user's to arrange (a linked ~/.local/share is
// common); the anchor folder itself is what must not be a link.
TEST_F(TrustAnchorStoreTest, ALinkAboveTheAnchorFolderIsFollowed) {
    QTemporaryDir elsewhere;
    const QString linked = data.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(elsewhere.path(), linked));
    TrustAnchorStore throughLink(linked + QStringLiteral("/trusted-ca"));
    const auto added = throughLink.add(certificates->path("ca.pem"));
    ASSERT_TRUE(added.has_value()) << added.error().errorDescription().toStdString();
    EXPECT_TRUE(throughLink.checkUsable().has_value());
    EXPECT_EQ(throughLink.list(), QList<TrustAnchor>{*added});
}

// `trust add` never writes through a link or into another user's folder, and closes a folder of
// the user's own that others could write.
TEST_F(TrustAnchorStoreTest, AddingRefusesALinkedOrForeignFolderAndClosesAnOpenOne) {
    using Case = TrustAnchorError::Case;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir().mkpath(data.filePath(QStringLiteral("skelda-nlos"))));
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
    EXPECT_EQ(store.add(certificates->path("ca.pem")),
              unexpected(TrustAnchorError(Case::folderSymbolicLink)));
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkdir(folder));
    changeMode(folder, 0777);
    ASSERT_TRUE(store.add(certificates->path("ca.pem")).has_value());
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_TRUE(store.checkUsable().has_value());

    if (::geteuid() == 0) {
        handToNobody(folder);
        EXPECT_EQ(store.add(certificates->path("second-ca.pem")),
                  unexpected(TrustAnchorError(Case::folderOfAnotherUser)));
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

TEST_F(TrustAnchorStoreTest, SslConfigurationTrustsTheSystemStorePlusTheAnchors) {
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    EXPECT_EQ(store.sslConfiguration().caCertificates(), system);

    const auto added = store.add(certificates->path("ca.pem"));
    ASSERT_TRUE(added.has_value());
    const QSslConfiguration configuration = store.sslConfiguration();
    EXPECT_EQ(configuration.caCertificates(), system + QList<QSslCertificate>{added->certificate});
    EXPECT_EQ(configuration.peerVerifyMode(), QSslSocket::VerifyPeer);
}

TEST(TrustAnchorStoreLocationTest, FollowsTheGenericDataLocation) {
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
