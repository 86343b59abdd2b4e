/*
 * Runs the trust command inside the test process by calling runTrustCommand with a
 * TrustAnchorStore on a temporary folder and two string streams. Certificates are generated once
 * for the suite, while each test gets a new fixture object and so starts with an empty store. The
 * tests read the returned status, standard output and standard error separately, and several
 * compare them with a fingerprint obtained through opensslFingerprint. Within a test the runs
 * share one store, so their order matters: a removal or a repeated add depends on the add before
 * it.
 */
#include "tools/TrustCommand.h"

#include "platform/stream/TrustAnchorStore.h"
#include "tests/support/TestCertificateFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace skelda::tools {
namespace {

class TrustCommandTest : public ::testing::Test {
protected:
    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so all three
    // are static rather than locals of this function. The application is built before the
    // certificate files.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "skelda_trust_command_tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
        certificates = new testing::TestCertificateFiles();
    }
    static void TearDownTestSuite() {
        delete certificates;
        certificates = nullptr;
    }

    struct Run {
        int status;
        std::string out;
        std::string err;
    };

    // The views point into the by-value arguments vector, which lives until this function returns,
    // so they stay valid for the whole command. The braces fill Run in declaration order: status,
    // out, err.
    Run run(std::vector<std::string> arguments) {
        std::vector<std::string_view> views(arguments.begin(), arguments.end());
        std::ostringstream out;
        std::ostringstream err;
        const int status = runTrustCommand(views, store, out, err);
        return {status, out.str(), err.str()};
    }

    static std::string file(const char* name) { return certificates->path(name).toStdString(); }

    static testing::TestCertificateFiles* certificates;
    // Must stay above store: members are initialised in declaration order, and store's path is
    // computed from this folder. The folder is deleted with the fixture, so nothing carries over
    // to the next test.
    QTemporaryDir data;
    TrustAnchorStore store{data.filePath(QStringLiteral("skelda-nlos/trusted-ca"))};
};

testing::TestCertificateFiles* TrustCommandTest::certificates = nullptr;

TEST_F(TrustCommandTest, AddListRemove) {
    const std::string fingerprint = certificates->opensslFingerprint("ca.pem").toStdString();
    // The text stops after "expires " because the date depends on when the certificate was made.
    // That is why the checks below use rfind(text, 0) == 0, which holds exactly when the output
    // begins with the text.
    const std::string line = fingerprint + "  CN=Skelda Test CA, O=Brinor Field  expires ";

    auto added = run({"add", file("ca.pem")});
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out.rfind("added " + line, 0), 0u) << added.out;

    // Adding the same certificate twice succeeds with a different word in front, and the listing
    // below still has one line for it.
    auto again = run({"add", file("ca.pem")});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out.rfind("already trusted " + line, 0), 0u) << again.out;

    auto listed = run({"list"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out.rfind(line, 0), 0u) << listed.out;
    // The first line break is also the last character, so there is exactly one line and it is
    // terminated.
    EXPECT_EQ(listed.out.find('\n'), listed.out.size() - 1) << "one line per anchor";

    // The fingerprint is given without colons and in lower case, unlike the printed form, so
    // removal has to accept that spelling too.
    auto removed = run({"remove", QString::fromStdString(fingerprint).remove(u':').toLower().toStdString()});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out.rfind("removed " + line, 0), 0u) << removed.out;

    // An empty store is not an error: the status is 0, standard output stays empty, and the remark
    // goes to standard error.
    auto empty = run({"list"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "");
    EXPECT_NE(empty.err.find("no private trust anchors"), std::string::npos);
}

TEST_F(TrustCommandTest, RefusalsAndUsageErrors) {
    // Status 1 marks a well-formed request that was refused, such as a leaf certificate or an
    // unknown fingerprint; status 2 marks a wrong command line. "../ca" is turned down for not
    // being 64 hexadecimal digits.
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    } cases[] = {
        {{"add", file("leaf.pem")},
         1,
         file("leaf.pem") +
             ": The certificate is not a certificate authority (basicConstraints CA:TRUE is missing)."},
        {{"add", file("garbage.pem")}, 1, "The file is not a PEM certificate."},
        {{"remove", std::string(64, 'a')}, 1, "No trusted certificate has this fingerprint."},
        {{"remove", "../ca"}, 1, "A fingerprint is 64 hexadecimal digits"},
        {{}, 2, "missing action"},
        {{"trust-me"}, 2, "unknown action"},
        {{"add"}, 2, "add takes one FILE"},
        {{"add", file("ca.pem"), file("second-ca.pem")}, 2, "add takes one FILE"},
        {{"remove"}, 2, "remove takes one FINGERPRINT"},
        {{"list", "extra"}, 2, "list takes no arguments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto result = run(c.arguments);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    // All cases ran against the same store, so one check at the end shows that no refused add left
    // an anchor behind.
    EXPECT_TRUE(store.list().isEmpty());
}

// list names each refused file and why, beside the anchors still usable, and fails while one is
// there, since no connection is opened then; a refused folder lists nothing.
TEST_F(TrustCommandTest, ListShowsWhatIsRefusedAndWhy) {
    ASSERT_EQ(run({"add", file("ca.pem")}).status, 0);
    const QString folder = store.directory();
    // Three files are put into the folder directly, bypassing add: a symbolic link, a copy made
    // writable for everyone by mode 0666, and a certificate that is not a CA.
    ASSERT_TRUE(QFile::link(certificates->path("second-ca.pem"), folder + "/linked.pem"));
    ASSERT_TRUE(QFile::copy(certificates->path("second-ca.pem"), folder + "/open.pem"));
    ASSERT_EQ(::chmod(QFile::encodeName(folder + "/open.pem").constData(), 0666), 0);
    ASSERT_TRUE(QFile::copy(certificates->path("leaf.pem"), folder + "/leaf.pem"));

    const auto listed = run({"list"});
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.out.rfind(certificates->opensslFingerprint("ca.pem").toStdString(), 0), 0u)
        << listed.out;
    EXPECT_EQ(listed.out.find('\n'), listed.out.size() - 1) << "only the usable anchor";
    // The whole text is compared, so wording and order both count. The linked and writable files
    // are "refusing" lines that block connections, while the leaf certificate is only "ignoring".
    EXPECT_EQ(listed.err,
              "skelda-nlos trust: refusing linked.pem: it is a symbolic link; no connection is opened while "
              "it is there\n"
              "skelda-nlos trust: refusing open.pem: it can be written by other users; no connection is "
              "opened while it is there\n"
              "skelda-nlos trust: ignoring leaf.pem: not a single PEM CA certificate\n");

    // Mode 0757 gives other users write access to the folder itself. Even ca.pem, listed a moment
    // ago, is then no longer shown.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0757), 0);
    const auto open = run({"list"});
    EXPECT_EQ(open.status, 1);
    EXPECT_EQ(open.out, "");
    EXPECT_EQ(open.err, "skelda-nlos trust: the trust anchor folder " + folder.toStdString() +
                            " can be written by other users; no anchor in it is trusted and no connection "
                            "is opened\n");
    // Removal is refused as well, although the fingerprint belongs to an anchor that was added
    // above.
    const auto removed = run({"remove", certificates->opensslFingerprint("ca.pem").toStdString()});
    EXPECT_EQ(removed.status, 1);
    EXPECT_EQ(removed.err, "skelda-nlos trust: the trust anchor folder " + folder.toStdString() +
                               " can be written by other users; nothing was removed\n");
}

} // namespace
} // namespace skelda::tools
