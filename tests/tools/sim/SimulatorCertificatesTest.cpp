/*
 * Tests SimulatorCertificates::ensure against real files in a temporary folder that each test gets
 * for itself. The tests call ensure to make a set, read the written files back through Qt, then
 * keep, damage or age the set and call ensure on the same folder again. The reused flag, together
 * with the bytes of the CA file, tells whether the second call kept the set or made a new one.
 * File modes are part of the contract as well: 0700 for the folder, 0600 for the server key.
 */
#include "tools/sim/SimulatorCertificates.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslCertificateExtension>
#include <QSslError>
#include <QSslKey>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace skelda::sim {
namespace {

// A file that cannot be opened gives an empty array, so a missing file and an empty one look alike
// here.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t modeOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky:
    // 0100600 becomes 0600.
    return info.st_mode & 07777;
}

class SimulatorCertificatesTest : public ::testing::Test {
protected:
    // A path below the temporary folder that does not exist at first, so ensure has to create it
    // and the test can check the mode it was given.
    QString folder() const { return temporary.path() + QStringLiteral("/certs"); }
    QTemporaryDir temporary;
};

TEST_F(SimulatorCertificatesTest, CreatesAServerCertificateForLocalhostSignedByTheCa) {
    const auto set = SimulatorCertificates::ensure(folder());
    ASSERT_TRUE(set) << set.error().toStdString();
    EXPECT_FALSE(set->reused);
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(set->serverKeyPath), 0600u);
    // With no CA key kept on disk a later run cannot sign with this CA, so a renewal brings a new
    // CA along with the new server certificate.
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/ca-key.pem")));

    const auto ca = QSslCertificate::fromPath(set->caCertificatePath);
    const auto server = QSslCertificate::fromPath(set->serverCertificatePath);
    ASSERT_EQ(ca.size(), 1);
    ASSERT_EQ(server.size(), 1);
    // Qt's own chain check against the system store: the chain up to our CA is sound and the only
    // complaint is that the CA itself is not a system anchor; the name must be localhost.
    auto errorsOf = [](const QList<QSslCertificate>& chain, const QString& host) {
        QList<QSslError::SslError> errors;
        for (const QSslError& e : QSslCertificate::verify(chain, host)) {
            errors.append(e.error());
        }
        return errors;
    };
    EXPECT_EQ(errorsOf(server + ca, QStringLiteral("localhost")),
              QList<QSslError::SslError>{QSslError::SelfSignedCertificateInChain});
    EXPECT_TRUE(errorsOf(server + ca, QStringLiteral("example.org")).contains(QSslError::HostNameMismatch));
    EXPECT_TRUE(ca.front().isSelfSigned());
    EXPECT_EQ(server.front().issuerInfo(QSslCertificate::CommonName),
              ca.front().subjectInfo(QSslCertificate::CommonName));

    const auto names = server.front().subjectAlternativeNames();
    EXPECT_TRUE(names.values(QSsl::DnsEntry).contains(QStringLiteral("localhost")));
    EXPECT_TRUE(names.values(QSsl::IpAddressEntry).contains(QStringLiteral("127.0.0.1")));
    const qint64 lifetime = server.front().effectiveDate().secsTo(server.front().expiryDate());
    EXPECT_GT(lifetime, 360LL * 24 * 3600);
    EXPECT_LT(lifetime, 370LL * 24 * 3600);
    EXPECT_FALSE(QSslKey(contents(set->serverKeyPath), QSsl::Ec).isNull());
}

TEST_F(SimulatorCertificatesTest, ReusesAValidSetUnchanged) {
    const auto first = SimulatorCertificates::ensure(folder());
    ASSERT_TRUE(first);
    // Read before the second call, since both calls name the same file and a renewal would replace
    // its contents.
    const QByteArray ca = contents(first->caCertificatePath);
    const auto second = SimulatorCertificates::ensure(folder());
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->reused);
    EXPECT_EQ(contents(second->caCertificatePath), ca);
}

// Each damage leaves a set that must not be served again; the next start makes a new CA.
TEST_F(SimulatorCertificatesTest, ReplacesABrokenMismatchedOrExposedSet) {
    const std::vector<std::pair<const char*, std::function<void(const SimulatorCertificates&)>>> damages{
        {"truncated server certificate",
         [](const SimulatorCertificates& s) {
             QFile f(s.serverCertificatePath);
             // ReadWrite keeps the contents on opening; WriteOnly alone would empty the file
             // before its size is halved.
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.resize(f.size() / 2);
         }},
        {"missing key", [](const SimulatorCertificates& s) { QFile::remove(s.serverKeyPath); }},
        {"key readable by others",
         [](const SimulatorCertificates& s) {
             ::chmod(QFile::encodeName(s.serverKeyPath).constData(), 0644);
         }},
        {"CA of another set",
         [](const SimulatorCertificates& s) {
             QTemporaryDir other;
             // This set is valid by itself but belongs to another CA. The copy has to be made
             // before `other` goes out of scope and deletes its folder.
             const auto foreign = SimulatorCertificates::ensure(other.path() + QStringLiteral("/x"));
             ASSERT_TRUE(foreign);
             // QFile::copy does not overwrite an existing file, so the old CA file has to go
             // first.
             QFile::remove(s.caCertificatePath);
             ASSERT_TRUE(QFile::copy(foreign->caCertificatePath, s.caCertificatePath));
         }},
    };
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        // Later rounds start from the set that the previous round renewed, so each damage is
        // applied to a good one.
        const auto original = SimulatorCertificates::ensure(folder());
        ASSERT_TRUE(original);
        const QByteArray ca = contents(original->caCertificatePath);
        damage(*original);
        const auto renewed = SimulatorCertificates::ensure(folder());
        ASSERT_TRUE(renewed) << renewed.error().toStdString();
        EXPECT_FALSE(renewed->reused);
        EXPECT_NE(contents(renewed->caCertificatePath), ca);
        EXPECT_EQ(modeOf(renewed->serverKeyPath), 0600u);
        EXPECT_TRUE(SimulatorCertificates::ensure(folder())->reused);
    }
}

TEST_F(SimulatorCertificatesTest, ReplacesAnExpiredOrNearlyExpiredSet) {
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    // An age of 400 days is past the lifetime of about a year. The second age leaves one hour, so
    // a set that is still valid but about to expire must be replaced too.
    for (const std::int64_t issuedAgo :
         {std::int64_t{400LL * 24 * 3600}, SimulatorCertificates::validitySeconds - 3600}) {
        SCOPED_TRACE(issuedAgo);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/c");
        ASSERT_TRUE(SimulatorCertificates::ensure(path, now - issuedAgo));
        const auto renewed = SimulatorCertificates::ensure(path, now);
        ASSERT_TRUE(renewed);
        EXPECT_FALSE(renewed->reused);
        const auto server = QSslCertificate::fromPath(renewed->serverCertificatePath);
        ASSERT_EQ(server.size(), 1);
        EXPECT_GT(server.front().expiryDate(), QDateTime::currentDateTimeUtc().addDays(360));
    }
}

TEST_F(SimulatorCertificatesTest, RefusesAFolderOpenToOthers) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    ::chmod(QFile::encodeName(folder()).constData(), 0755);
    const auto set = SimulatorCertificates::ensure(folder());
    ASSERT_FALSE(set);
    EXPECT_TRUE(set.error().contains(QStringLiteral("0700")));
    // The mode is still 0755: ensure reports the problem and does not tighten a folder it finds
    // open.
    EXPECT_EQ(modeOf(folder()), 0755u);
}

} // namespace
} // namespace skelda::sim
