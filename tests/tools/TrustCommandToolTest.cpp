// `skelda-nlos trust` as a user runs it: the built binary, with the anchors under XDG_DATA_HOME.

#include "tests/support/TestCertificateFiles.h"
#include "tests/tools/ToolProcess.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace skelda::testing {
namespace {

// Goes through the built binary from an empty folder to add, list, a refusal and a usage error.
// The steps depend on each other, since each run is a new process and only the data folder carries
// the anchor from one to the next.
TEST(TrustCommandToolTest, KeepsAnchorsInTheUsersDataFolder) {
    TestCertificateFiles certificates;
    QTemporaryDir data;
    // Set before the first run because the child process inherits the environment of this one.
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    const std::string folder = data.path().toStdString() + "/skelda-nlos/trusted-ca";

    const auto empty = runTool({"trust", "list"});
    EXPECT_EQ(empty.exitCode, 0) << empty.err;
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, "skelda-nlos trust: no private trust anchors in " + folder + "\n");

    const auto added = runTool({"trust", "add", certificates.path("ca.pem")});
    EXPECT_EQ(added.exitCode, 0) << added.err;
    const std::string fingerprint = certificates.opensslFingerprint("ca.pem").toStdString();
    EXPECT_EQ(added.out.rfind("added " + fingerprint + "  CN=Skelda Test CA", 0), 0u) << added.out;

    const auto listed = runTool({"trust", "list"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    // Stops the test when the count is wrong, since the next line indexes the first element.
    ASSERT_EQ(listed.outLines().size(), 1u) << listed.out;
    EXPECT_EQ(listed.outLines()[0].rfind(fingerprint, 0), 0u);
    // An anchor's file is named after its fingerprint in lower case without colons, plus ".pem".
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(folder) + u'/' +
                                  QString::fromStdString(fingerprint).remove(u':').toLower() + ".pem"));

    const auto refused = runTool({"trust", "add", certificates.path("leaf.pem")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("not a certificate authority"), std::string::npos) << refused.err;

    // Leaving out the action gives status 2 and the usage text, while the refused certificate
    // above gave 1.
    const auto usage = runTool({"trust"});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find("usage: skelda-nlos trust"), std::string::npos);
}

} // namespace
} // namespace skelda::testing
