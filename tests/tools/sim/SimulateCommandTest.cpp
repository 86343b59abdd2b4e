// `skelda-nlos simulate` run as a user runs it: the built binary, its printed pairing details, a
// real client on them, and a stop by signal.

#include "core/stream/FrameProcessingStep.h"
#include "tests/support/SimulatorFixture.h"
#include "tests/tools/ToolProcess.h"

#include <QDateTime>
#include <QFile>
#include <QNetworkRequest>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace skelda::tools {
namespace {

using skelda::testing::SimulatorFixture;

// A running `simulate` and what it printed on standard output.
class RunningSimulator {
public:
    explicit RunningSimulator(const QStringList& arguments) {
        process.start(QStringLiteral(SKELDA_NLOS_TOOL), QStringList{QStringLiteral("simulate")} + arguments);
        started = process.waitForStarted(30'000) && readDetails();
    }
    ~RunningSimulator() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10'000);
        }
    }

    bool readDetails() {
        QByteArray out;
        while (!out.contains("Pairing token: ") || !out.endsWith('\n')) {
            if (!process.waitForReadyRead(30'000)) {
                return false;
            }
            out += process.readAllStandardOutput();
        }
        for (const QByteArray& line : out.split('\n')) {
            const qsizetype colon = line.indexOf(": ");
            if (colon > 0) {
                details[line.left(colon).toStdString()] = QString::fromUtf8(line.mid(colon + 2));
            }
        }
        return details.size() == 3;
    }

    // SIGINT, then the exit status; -1 when it did not exit normally in time.
    int interrupt() {
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        if (!process.waitForFinished(20'000) || process.exitStatus() != QProcess::NormalExit) {
            return -1;
        }
        return process.exitCode();
    }

    QProcess process;
    std::map<std::string, QString> details;
    bool started = false;
};

TEST(SimulateCommand, PrintedDetailsOpenAStreamTheClientAcceptsUntilInterrupted) {
    SimulatorFixture::ensureApplication();
    QTemporaryDir folder;
    const QString dir = folder.path() + QStringLiteral("/sim");
    RunningSimulator simulator(
        {QStringLiteral("--dir"), dir, QStringLiteral("--rate"), QStringLiteral("50")});
    ASSERT_TRUE(simulator.started) << simulator.process.readAllStandardError().toStdString();
    EXPECT_EQ(simulator.details["CA certificate"], dir + QStringLiteral("/ca.pem"));
    const QUrl endpoint(simulator.details["Endpoint"]);
    EXPECT_EQ(endpoint.scheme(), QStringLiteral("wss"));
    EXPECT_EQ(endpoint.host(), QStringLiteral("localhost"));
    EXPECT_EQ(endpoint.path(), QStringLiteral("/api/v1/nlos/ws"));
    const QByteArray token = simulator.details["Pairing token"].toLatin1();
    EXPECT_GE(token.size(), 43);

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(simulator.details["CA certificate"]));
    QWebSocket socket;
    socket.setSslConfiguration(tls);
    std::vector<QByteArray> messages;
    QObject::connect(&socket, &QWebSocket::textMessageReceived,
                     [&messages](const QString& text) { messages.push_back(text.toUtf8()); });
    bool disconnected = false;
    QObject::connect(&socket, &QWebSocket::disconnected, [&disconnected] { disconnected = true; });
    QNetworkRequest request(endpoint);
    request.setRawHeader("Authorization", "Bearer " + token);
    QWebSocketHandshakeOptions options;
    options.setSubprotocols({QStringLiteral("skelda.nlos.track.v1")});
    socket.open(request, options);
    ASSERT_TRUE(SimulatorFixture::waitFor([&] { return messages.size() >= 4; }, 15'000));

    FrameProcessingStep step;
    for (const QByteArray& message : messages) {
        const auto result = step.process(message.toStdString(),
                                         static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch()));
        ASSERT_TRUE(result) << result.error().errorDescription();
    }

    // Interrupting is a clean stop that tells the client the server is going away.
    ::kill(static_cast<pid_t>(simulator.process.processId()), SIGINT);
    ASSERT_TRUE(SimulatorFixture::waitFor([&] { return disconnected; }, 15'000));
    EXPECT_EQ(socket.closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
    ASSERT_TRUE(simulator.process.waitForFinished(20'000));
    EXPECT_EQ(simulator.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(simulator.process.exitCode(), 0);
}

TEST(SimulateCommand, ReusesItsCaButNeverItsToken) {
    QTemporaryDir folder;
    const QStringList arguments{QStringLiteral("--dir"), folder.path() + QStringLiteral("/sim")};
    RunningSimulator first(arguments);
    ASSERT_TRUE(first.started);
    const QByteArray ca = [&] {
        QFile file(first.details["CA certificate"]);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    EXPECT_EQ(first.interrupt(), 0);

    RunningSimulator second(arguments);
    ASSERT_TRUE(second.started);
    QFile file(second.details["CA certificate"]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), ca);
    EXPECT_NE(second.details["Pairing token"], first.details["Pairing token"]);
    // SIGTERM stops it as cleanly as Ctrl-C.
    ::kill(static_cast<pid_t>(second.process.processId()), SIGTERM);
    ASSERT_TRUE(second.process.waitForFinished(20'000));
    EXPECT_EQ(second.process.exitCode(), 0);
}

TEST(SimulateCommand, LiveClaimingScenariosWarnThatTheirFramesAreNotEvidence) {
    QTemporaryDir folder;
    RunningSimulator simulator({QStringLiteral("--dir"), folder.path() + QStringLiteral("/sim"),
                                QStringLiteral("--scenario=test-live-calibrated")});
    ASSERT_TRUE(simulator.started);
    EXPECT_EQ(simulator.interrupt(), 0);
    const std::string err = simulator.process.readAllStandardError().toStdString();
    EXPECT_NE(err.find("warning: scenario test-live-calibrated"), std::string::npos) << err;
    EXPECT_NE(err.find("not real evidence"), std::string::npos) << err;
}

struct UsageCase {
    const char* name;
    QStringList arguments;
    const char* message;
};

class SimulateCommandUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(SimulateCommandUsage, ExitsTwoWithAClearMessage) {
    const auto run = testing::runTool(QStringList{QStringLiteral("simulate")} + GetParam().arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimulateCommandUsage,
    ::testing::Values(
        UsageCase{"UnknownScenarioListsTheNames",
                  {QStringLiteral("--scenario"), QStringLiteral("nope")},
                  "unknown scenario \"nope\"; scenarios: synthetic, replay, stale"},
        UsageCase{"ManualIsForTestsOnly",
                  {QStringLiteral("--scenario"), QStringLiteral("manual")},
                  "unknown scenario"},
        UsageCase{"PortOutOfRange", {QStringLiteral("--port"), QStringLiteral("65536")}, "--port takes"},
        UsageCase{"PortNotANumber", {QStringLiteral("--port=80a")}, "--port takes"},
        UsageCase{"RateZero", {QStringLiteral("--rate"), QStringLiteral("0")}, "--rate takes"},
        UsageCase{"RateNotFinite", {QStringLiteral("--rate"), QStringLiteral("inf")}, "--rate takes"},
        UsageCase{
            "RateAboveTheLimit", {QStringLiteral("--rate"), QStringLiteral("20000.5")}, "at most 20000"},
        UsageCase{"MissingValue", {QStringLiteral("--dir")}, "needs a value"},
        UsageCase{"GivenTwice",
                  {QStringLiteral("--rate"), QStringLiteral("5"), QStringLiteral("--rate=6")},
                  "given twice"},
        UsageCase{"UnknownOption",
                  {QStringLiteral("--token"), QStringLiteral("x")},
                  "unknown argument \"--token\""}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(SimulateCommand, HelpNamesEveryScenario) {
    const auto run = testing::runTool({QStringLiteral("simulate"), QStringLiteral("--help")});
    EXPECT_EQ(run.exitCode, 0);
    for (const QString& name : sim::PipelineSimulator::scenarioNames()) {
        EXPECT_NE(run.out.find(name.toStdString()), std::string::npos) << name.toStdString();
    }
}

TEST(SimulateCommand, AFolderOpenToOthersIsRefused) {
    QTemporaryDir folder;
    ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
    const auto run = testing::runTool({QStringLiteral("simulate"), QStringLiteral("--dir"), folder.path()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("0700"), std::string::npos) << run.err;
}

} // namespace
} // namespace skelda::tools
