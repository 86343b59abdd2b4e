#pragma once

// Throwaway certificate files made by the openssl command in a temporary folder: two CA
// certificates, a leaf (CA:FALSE), one without basicConstraints, and malformed variants.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace skelda::testing {

//   ca.pem, ca.key          CN=Skelda Test CA, O=Brinor Field; basicConstraints critical CA:TRUE
//   second-ca.pem           CN=Second Test CA, CA:TRUE
//   leaf.pem                CN=pipeline.example, CA:FALSE
//   plain.pem               CN=No Constraints, no basicConstraints
//   ca.der                  ca.pem in DER
//   two.pem                 ca.pem and second-ca.pem in one file
//   key-and-ca.pem          ca.key followed by ca.pem
//   garbage.pem, empty.pem  a PEM block that is no certificate; nothing
class TestCertificateFiles {
public:
    TestCertificateFiles() {
        write("openssl.cnf",
              "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = unused\n"
              "[authority]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign\n"
              "[leaf]\nbasicConstraints = CA:FALSE\n[plain]\nsubjectKeyIdentifier = hash\n");
        makeSelfSigned("ca", "/O=Brinor Field/CN=Skelda Test CA", "authority");
        makeSelfSigned("second-ca", "/CN=Second Test CA", "authority");
        makeSelfSigned("leaf", "/CN=pipeline.example", "leaf");
        makeSelfSigned("plain", "/CN=No Constraints", "plain");
        openssl({"x509", "-in", path("ca.pem"), "-outform", "DER", "-out", path("ca.der")});
        write("two.pem", read("ca.pem") + read("second-ca.pem"));
        write("key-and-ca.pem", read("ca.key") + read("ca.pem"));
        write("garbage.pem",
              "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n");
        write("empty.pem", "");
    }

    QString path(const QString& name) const { return dir_.filePath(name); }

    // The fingerprint as openssl itself prints it: "AB:CD:…".
    QString opensslFingerprint(const QString& name) const {
        const QString out = openssl({"x509", "-in", path(name), "-noout", "-fingerprint", "-sha256"});
        return out.section(u'=', 1).trimmed();
    }

    QByteArray read(const QString& name) const {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return file.readAll();
    }

    void write(const QString& name, const QByteArray& data) const {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
    }

private:
    void makeSelfSigned(const QString& name, const QString& subject, const QString& section) {
        openssl({"req", "-x509", "-config", path("openssl.cnf"), "-extensions", section, "-newkey", "ec",
                 "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", path(name + ".key"), "-out",
                 path(name + ".pem"), "-days", "2", "-subj", subject});
    }

    QString openssl(const QStringList& arguments) const {
        QProcess process;
        process.start(QStringLiteral("openssl"), arguments);
        const bool finished = process.waitForFinished(30'000);
        EXPECT_TRUE(finished && process.exitCode() == 0)
            << arguments.join(u' ').toStdString() << ": " << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    QTemporaryDir dir_;
};

} // namespace skelda::testing
