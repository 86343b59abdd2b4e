// `skelda-nlos monitor` as a user runs it: the built binary against the in-process simulator, the
// simulator's CA added to the user's anchors in a private data folder, the token on stdin.

#include "core/wire/NLOSValidationError.h"
#include "platform/stream/TrustAnchorStore.h"
#include "tests/support/MessageBuilders.h"
#include "tests/support/SecretServiceFixture.h"
#include "tests/support/SimulatorFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace skelda {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::SimulatorFixture;

// Runs the built monitor command against a simulator living in the test's own process and checks
// its exit code, its output lines and what the simulator saw of it. The fixture starts a server,
// puts the server's CA into a private data folder and points the child there through
// XDG_DATA_HOME. Its run() feeds the token on standard input, spins the event loop until the child
// ends and returns a MonitorRun. Simulator and tests share one thread, so a wait that blocks it
// would also stop the server. Exit codes fall into three groups: 0 when the user's limit or signal
// ended the watch, 1 when the stream or a check ended it, and 2 for wrong usage.
struct MonitorRun {
    int exitCode = -1;
    std::string out;
    std::string err;

    // Splits standard output at newlines. A final newline adds no empty entry, so "a\nb\n" gives
    // "a" and "b", while a blank line in the middle is kept as an empty string.
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::size_t start = 0;
        while (start < out.size()) {
            const std::size_t end = out.find('\n', start);
            // Without a closing newline, end is npos and the length is far too large; substr cuts
            // it to what is left.
            result.push_back(out.substr(start, end - start));
            start = end == std::string::npos ? out.size() : end + 1;
        }
        return result;
    }
};

// GoogleTest builds a new fixture object for each test, so the trust folder, the recorded
// handshakes and the close codes start afresh.
class MonitorCommandTest : public ::testing::Test {
protected:
    static sim::PipelineSimulator::Options options() {
        auto o = SimulatorFixture::manualOptions();
        // In this scenario the server sends frames by itself; the manual one would leave the child
        // waiting for a frame.
        o.scenario = QStringLiteral("synthetic");
        // Frames well apart: Qt 6.4 ends TCP right after its close frame, and a server that is
        // sending at that instant is reset before it reads the close code.
        o.rateHz = 8;
        return o;
    }

    void SetUp() override {
        ASSERT_TRUE(server.started()) << server.error().toStdString();
        // The path must be the one the binary derives from XDG_DATA_HOME, which run() sets to the
        // same dataHome. Otherwise the child would not trust the simulator's certificate and no
        // stream would open.
        TrustAnchorStore anchors(dataHome.path() + QStringLiteral("/skelda-nlos/trusted-ca"));
        ASSERT_TRUE(anchors.add(server.caCertificatePath()).has_value());
    }

    // Runs the binary while this thread's event loop keeps the simulator serving.
    MonitorRun run(const QStringList& arguments, const std::string& input) {
        QProcess process;
        // The rest of the environment is passed on, which lets the child inherit settings such as
        // those of the private keyring; only the data folder is replaced.
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(SKELDA_NLOS_TOOL), QStringList{QStringLiteral("monitor")} + arguments);
        EXPECT_TRUE(process.waitForStarted());
        process.write(QByteArray::fromStdString(input));
        // Closing the channel gives the child an end of file once the input is written, so a read
        // of standard input ends even when the input is empty.
        process.closeWriteChannel();
        // waitForFinished would block this thread and with it the simulator, leaving the child
        // waiting for a handshake that cannot proceed. waitFor handles events for both, for up to
        // 20 seconds.
        EXPECT_TRUE(
            SimulatorFixture::waitFor([&] { return process.state() == QProcess::NotRunning; }, 20'000));
        MonitorRun result;
        // A crash or a kill by signal becomes -1, which no test expects.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput().toStdString();
        result.err = process.readAllStandardError().toStdString();
        return result;
    }

    std::string token() { return server.pairingToken().toStdString(); }
    QString endpoint() { return server.endpoint().toString(); }

    QTemporaryDir dataHome;
    // The server starts while the fixture is being constructed, so SetUp only has to check the
    // outcome.
    SimulatorFixture server{options()};
};

TEST_F(MonitorCommandTest, PrintsOneJsonObjectPerEventAndStopsAfterTheRequestedFrames) {
    const MonitorRun result = run({endpoint(), "--json", "--frames", "3", "--token-stdin"}, token() + "\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto lines = result.lines();
    // Six lines are the three frames asked for plus connecting, connected and disconnected.
    ASSERT_EQ(lines.size(), 6U) << result.out;
    std::vector<std::string> kinds;
    for (const std::string& line : lines) {
        kinds.push_back(nlohmann::json::parse(line).at("event").get<std::string>());
    }
    EXPECT_THAT(kinds, ElementsAre("connecting", "connected", "frame", "frame", "frame", "disconnected"));
    const auto frame = nlohmann::json::parse(lines[2]).at("frame");
    EXPECT_EQ(frame.at("source"), "synthetic");
    EXPECT_EQ(frame.at("watermark"), "SYNTHETIC");
    EXPECT_LT(frame.at("sequence").get<std::uint64_t>(),
              nlohmann::json::parse(lines[4]).at("frame").at("sequence").get<std::uint64_t>());
    EXPECT_EQ(nlohmann::json::parse(lines[5]).at("message"), "Disconnected; all tracks are hidden.");
    // The key is left out altogether when an event has no message; it is not written as null.
    EXPECT_FALSE(nlohmann::json::parse(lines[0]).contains("message"));
    EXPECT_THAT(result.out + result.err, Not(HasSubstr(token())));
    // 1000 is the WebSocket code for a normal closure. A single entry means that the limit ended
    // the stream with one proper close.
    EXPECT_THAT(server.simulator().closeCodesReceived(), ElementsAre(1000));
}

TEST_F(MonitorCommandTest, AStreamThatEndsByItselfExitsWithOne) {
    // Forty visible characters pass the client's own token rules (32 to 512 bytes), but this is
    // not the simulator's token. The refusal therefore comes from the server, and no connected
    // line appears.
    const MonitorRun result = run({endpoint(), "--token-stdin"}, std::string(40, 'w') + "\n");
    EXPECT_EQ(result.exitCode, 1);
    // The reason is printed on an indented line of its own under both closing events, so it is
    // expected twice.
    const std::string reason = "  reason: The pipeline refused the pairing token (HTTP 401).";
    EXPECT_THAT(result.lines(),
                ElementsAre("connecting", "failClosed: Secure stream ended; all tracks were hidden.", reason,
                            "disconnected: Disconnected; all tracks are hidden.", reason));
}

TEST_F(MonitorCommandTest, AStreamThatEndsByItselfSaysWhyInJson) {
    const MonitorRun result = run({endpoint(), "--json", "--token-stdin"}, std::string(40, 'w') + "\n");
    EXPECT_EQ(result.exitCode, 1);
    const auto lines = result.lines();
    ASSERT_EQ(lines.size(), 3U) << result.out;
    // nlohmann turns a list of pairs that start with strings into an object, here one with three
    // keys.
    const nlohmann::json expected = {{"kind", "upgradeRefused"},
                                     {"code", 401},
                                     {"text", "The pipeline refused the pairing token (HTTP 401)."}};
    for (const std::size_t i : {1U, 2U}) {
        const auto line = nlohmann::json::parse(lines[i]);
        EXPECT_EQ(line.at("reason"), expected) << lines[i];
    }
    EXPECT_EQ(nlohmann::json::parse(lines[1]).at("message"), "Secure stream ended; all tracks were hidden.");
    // failClosedReason says why the tracks were hidden, while reason above says why the stream
    // ended. The two are separate keys on the same line.
    EXPECT_EQ(nlohmann::json::parse(lines[1]).at("failClosedReason"),
              nlohmann::json({{"kind", "streamEnded"}}));
    EXPECT_FALSE(nlohmann::json::parse(lines[2]).contains("failClosedReason")) << "a disconnected has none";
}

TEST_F(MonitorCommandTest, ATokenThePipelineEchoesIsNeverPrinted) {
    // A pipeline that names its session, its sensor and a track after the token, so the frame
    // line and its expiry ("Frame <session>#3 expired") would carry it.
    auto options = SimulatorFixture::manualOptions();
    // The fixture's token is the same constant, so the session id the server sends equals the
    // secret the client sends.
    options.sessionId = QString::fromLatin1(SimulatorFixture::defaultToken);
    SimulatorFixture echo(options);
    ASSERT_TRUE(echo.started()) << echo.error().toStdString();
    // Each simulator has its own CA, so the second one must be added to the trust folder as well.
    TrustAnchorStore anchors(dataHome.path() + QStringLiteral("/skelda-nlos/trusted-ca"));
    ASSERT_TRUE(anchors.add(echo.caCertificatePath()).has_value());
    // This local hides the fixture's token() method, which belongs to the other server.
    const std::string token = SimulatorFixture::defaultToken;
    // The frame is built when a client connects, with the time of that moment. One built in
    // advance would already be older than its lifetime when the second run connects.
    QObject::connect(&echo.simulator(), &sim::PipelineSimulator::clientConnected, &echo.simulator(), [&] {
        auto envelope = messages::validEnvelope(
            {.nowUnixMs = static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch()),
             .sessionId = token,
             .sequence = 3,
             .trackCount = 1});
        envelope = messages::withMember(std::move(envelope), "provenance.sensorId", token);
        envelope = messages::withMember(std::move(envelope), "tracks.0.trackId", token);
        echo.simulator().sendText(QByteArray::fromStdString(messages::serialize(envelope)));
    });

    // The frame lives 1.8 s: both runs see it, then its expiry, then their own end.
    const QString echoEndpoint = echo.endpoint().toString();
    const MonitorRun text = run({echoEndpoint, "--seconds", "2.5", "--token-stdin"}, token + "\n");
    const MonitorRun json = run({echoEndpoint, "--seconds", "2.5", "--json", "--token-stdin"}, token + "\n");
    // An expired frame hides the tracks but does not end the stream. The seconds limit ends it, so
    // the exit code is 0 despite the failClosed line.
    ASSERT_EQ(text.exitCode, 0) << text.err;
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // All four streams are searched at once, so an echo in an error message would count as well.
    EXPECT_THAT(text.out + text.err + json.out + json.err, Not(HasSubstr(token)));

    EXPECT_THAT(text.lines(),
                ElementsAre("connecting", "connected", "frame [token]#3 1 track live l2_calibrated",
                            "failClosed: Frame [token]#3 expired; all tracks were hidden.",
                            "disconnected: Disconnected; all tracks are hidden."));
    const auto lines = json.lines();
    // The five events are connecting, connected, frame, failClosed and disconnected.
    ASSERT_EQ(lines.size(), 5U) << json.out;
    const auto frame = nlohmann::json::parse(lines[2]).at("frame");
    EXPECT_EQ(frame.at("sessionId"), "[token]");
    EXPECT_EQ(frame.at("provenance").at("sensorId"), "[token]");
    EXPECT_EQ(frame.at("tracks").at(0).at("trackId"), "[token]");
    EXPECT_EQ(nlohmann::json::parse(lines[3]).at("message"),
              "Frame [token]#3 expired; all tracks were hidden.");
    // The replacement reaches the structured reason as well as the sentence, and the sequence
    // stays a number.
    EXPECT_EQ(nlohmann::json::parse(lines[3]).at("failClosedReason"),
              nlohmann::json({{"kind", "frameExpired"}, {"sessionId", "[token]"}, {"sequence", 3}}));
}

TEST_F(MonitorCommandTest, TextLinesAndTheSecondsLimit) {
    // The token line ends in "\r\n" here. The carriage return has to go with the newline, since a
    // control character left in the token would have it refused.
    const MonitorRun result = run({endpoint(), "--seconds", "0.5", "--token-stdin"}, token() + "\r\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto lines = result.lines();
    // Half a second at 8 frames a second gives about four frames, but a slow start may cost some.
    // The test asks for just one frame between the two opening lines and the closing one.
    ASSERT_GE(lines.size(), 4U);
    EXPECT_EQ(lines[0], "connecting");
    EXPECT_EQ(lines[1], "connected");
    EXPECT_THAT(lines[2], ::testing::MatchesRegex(
                              "frame [^ ]+#[0-9]+ [0-9]+ tracks? synthetic l0_synthetic SYNTHETIC"));
    EXPECT_EQ(lines.back(), "disconnected: Disconnected; all tracks are hidden.");
}

TEST_F(MonitorCommandTest, ASecondsLimitBeyondQTimersRangeKeepsTheStreamOpen) {
    // 4294967.3 s is 2^32 ms and a little: it once wrapped to a few milliseconds and exited 0.
    QProcess process;
    // The process is started by hand because run() returns only after the child has ended, and
    // this child must still be running when it is checked.
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome.path());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(SKELDA_NLOS_TOOL),
                  {"monitor", endpoint(), "--seconds", "4294967.3", "--token-stdin"});
    ASSERT_TRUE(process.waitForStarted());
    process.write(QByteArray::fromStdString(token() + "\n"));
    process.closeWriteChannel();
    std::string out;
    // Each call adds the new output to the text so far and counts again from the start, so a line
    // cut in two by a read is not missed. The leading newline limits the count to lines that begin
    // with "frame "; connecting comes first, so each frame line has one before it.
    const auto frameLines = [&] {
        out += process.readAllStandardOutput().toStdString();
        std::size_t frames = 0;
        for (std::size_t at = out.find("\nframe "); at != std::string::npos;
             at = out.find("\nframe ", at + 1)) {
            ++frames;
        }
        return frames;
    };
    // Frames keep arriving well past the wrapped deadline; the user ends the watch.
    SimulatorFixture::waitFor([&] { return frameLines() >= 8 || process.state() == QProcess::NotRunning; },
                              20'000);
    // 4294967.3 s is 4294967300 ms, and 2^32 is 4294967296, so a wrapped deadline would come after
    // 4 ms. Eight frames at 8 a second take about one second, far beyond that.
    EXPECT_EQ(process.state(), QProcess::Running) << out;
    // On Linux this sends SIGTERM, which the command must treat as the user ending the watch: a
    // normal exit with code 0 and a last disconnected line.
    process.terminate();
    // The event loop has to keep turning here too, so that the simulator can take part in the
    // closing handshake.
    ASSERT_TRUE(SimulatorFixture::waitFor([&] { return process.state() == QProcess::NotRunning; }, 20'000));
    out += process.readAllStandardOutput().toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_THAT(out, ::testing::EndsWith("disconnected: Disconnected; all tracks are hidden.\n"));
}

TEST_F(MonitorCommandTest, AnUnreadableTrustFolderIsRefusedBeforeConnecting) {
    // A file where the anchor folder should be: permissions would not stop root, this stops anyone.
    const QString folder = dataHome.path() + QStringLiteral("/skelda-nlos/trusted-ca");
    // SetUp has already put the CA in this folder, so it must be removed before a file can take
    // its name.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    // Opening for writing creates the file. Reading it as a folder then fails with "Not a
    // directory", the text expected below.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));

    const MonitorRun result = run({endpoint(), "--token-stdin"}, token() + "\n");

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.out, IsEmpty());
    EXPECT_THAT(result.err, HasSubstr("The trust anchor folder could not be read (Not a directory); no "
                                      "connection was opened."));
    // The simulator saw no handshake, so the refusal came before the token could be sent.
    EXPECT_TRUE(server.simulator().handshakes().isEmpty());
}

// The simulator's CA stays trusted, but someone else could have added one: no connection at all.
TEST_F(MonitorCommandTest, AnAnchorFolderOthersCouldChangeIsRefusedBeforeConnecting) {
    const QString folder = dataHome.path() + QStringLiteral("/skelda-nlos/trusted-ca");
    const QByteArray native = QFile::encodeName(folder);
    const struct {
        const char* name;
        // A failed ASSERT inside one of these lambdas leaves only the lambda. The failure is
        // recorded, and the loop goes on with the case.
        std::function<void()> arrange;
        std::function<void()> undo;
        std::string message;
    } cases[] = {
        {"a folder everyone can write", [&] { ASSERT_EQ(::chmod(native.constData(), 0777), 0); },
         [&] { ASSERT_EQ(::chmod(native.constData(), 0700), 0); },
         "The trust anchor folder can be written by other users; no connection was opened."},
        {"a file everyone can write",
         [&] {
             ASSERT_TRUE(QFile::copy(server.caCertificatePath(), folder + "/open.pem"));
             // The mode is set explicitly because the permissions of the copy depend on the source
             // file.
             ASSERT_EQ(::chmod(QFile::encodeName(folder + "/open.pem").constData(), 0666), 0);
         },
         [&] { ASSERT_TRUE(QFile::remove(folder + "/open.pem")); },
         "The trust anchor folder holds a file that other users can write (open.pem); no connection was "
         "opened."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();

        const MonitorRun result = run({endpoint(), "--token-stdin"}, token() + "\n");

        // The checks up to undo() are EXPECTs on purpose: an ASSERT would leave the test before
        // the folder is put right, and the next case needs a folder with a single thing wrong.
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_THAT(result.out, IsEmpty());
        EXPECT_THAT(result.err, HasSubstr(c.message));
        EXPECT_TRUE(server.simulator().handshakes().isEmpty());
        c.undo();
    }
    // Put right, the same folder connects.
    const MonitorRun fixed = run({endpoint(), "--frames", "1", "--token-stdin"}, token() + "\n");
    // The same endpoint and token now work, which shows that the refusals above came from the
    // permissions alone.
    EXPECT_EQ(fixed.exitCode, 0) << fixed.err;
}

TEST_F(MonitorCommandTest, RefusesBadEndpointsAndTokensBeforeConnecting) {
    // Most of the bad endpoints carry the real port, so a connection made in spite of the refusal
    // could reach the simulator and show up in its handshakes.
    const std::string port = std::to_string(server.simulator().port());
    // Rows with exit code 1 break a rule for the endpoint or the token; rows with 2 are command
    // line mistakes. An expected text that starts with "allowed." or "characters." is the tail of
    // the fixed sentence, so the match also proves that the rule follows on the next line. The
    // token with a blank before its newline shows that only the line ending is removed.
    // 31536000.001 lies just over the limit, and nan needs its own row because it compares false
    // with both bounds.
    const struct {
        QStringList arguments;
        std::string input;
        int exitCode;
        std::string error;
    } cases[] = {
        // The validator's fixed sentence, then the rule it broke.
        {{QString::fromStdString("ws://localhost:" + port + "/api/v1/nlos/ws"), "--token-stdin"},
         token() + "\n",
         1,
         NLOSValidationError::insecureEndpoint(EndpointRule::schemeNotWss).errorDescription() +
             "\n  rule: The scheme must be wss.\n"},
        {{QString::fromStdString("wss://user:pw@localhost:" + port + "/api/v1/nlos/ws"), "--token-stdin"},
         token() + "\n",
         1,
         "allowed.\n  rule: Remove the user name and password from the endpoint.\n"},
        {{QString::fromStdString("wss://localhost:" + port + "/api/v2/nlos/ws"), "--token-stdin"},
         token() + "\n",
         1,
         "allowed.\n  rule: The path must be /api/v1/nlos/ws.\n"},
        {{QString::fromStdString("wss://localhost:70000/api/v1/nlos/ws"), "--token-stdin"},
         token() + "\n",
         1,
         "allowed.\n  rule: The port must be between 1 and 65535.\n"},
        {{QString::fromStdString("localhost/api/v1/nlos/ws"), "--token-stdin"},
         token() + "\n",
         1,
         "allowed.\n  rule: The endpoint must start with wss://.\n"},
        {{QString::fromStdString("wss://local host/api/v1/nlos/ws"), "--token-stdin"},
         token() + "\n",
         1,
         NLOSValidationError::insecureEndpoint(EndpointRule::tooLong).errorDescription() +
             "\n  rule: The endpoint is not a URL.\n"},
        {{endpoint(), "--token-stdin"},
         "short\n",
         1,
         NLOSValidationError::invalidPairingToken(TokenRule::tooShort).errorDescription() +
             "\n  rule: The token is shorter than 32 bytes.\n"},
        {{endpoint(), "--token-stdin"},
         token() + " \n",
         1,
         "characters.\n  rule: The token holds a blank, a control character or a byte beyond visible "
         "ASCII.\n"},
        {{endpoint(), "--token-stdin"},
         std::string(600, 'x') + "\n",
         1,
         "rule: The token is longer than 512 bytes."},
        {{"--json"}, "", 2, "missing ENDPOINT"},
        {{endpoint(), "--store"}, "", 2, "--store"},
        {{endpoint(), "--frames", "0", "--token-stdin"}, "", 2, "--frames"},
        {{endpoint(), endpoint()}, "", 2, "one ENDPOINT"},
        {{endpoint(), "--seconds", "0", "--token-stdin"}, "", 2, "--seconds"},
        {{endpoint(), "--seconds", "31536000.001", "--token-stdin"}, "", 2, "at most 31536000"},
        {{endpoint(), "--seconds", "nan", "--token-stdin"}, "", 2, "--seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const MonitorRun result = run(c.arguments, c.input);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_THAT(result.out, IsEmpty());
        EXPECT_THAT(result.err, HasSubstr(c.error));
    }
    // The handshake list covers the whole loop, so one check at the end is enough for all the
    // rows.
    EXPECT_TRUE(server.simulator().handshakes().isEmpty());
}

TEST_F(MonitorCommandTest, StoresTheTokenWhenAskedAndUsesTheStoredOneWithoutStdin) {
    auto secrets = testing::SecretServiceFixture::shared(); // a private keyring the binary inherits
    ASSERT_TRUE(secrets) << secrets.error();

    // Without --token-stdin the command looks for a stored token. This run must come before the
    // one that stores it, and its error names the host and port the lookup was for.
    const MonitorRun missing = run({endpoint(), "--frames", "1"}, "");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_THAT(missing.err, HasSubstr("no pairing token is stored for localhost:" +
                                       std::to_string(server.simulator().port())));

    const MonitorRun stored = run({endpoint(), "--frames", "1", "--token-stdin", "--store"}, token() + "\n");
    ASSERT_EQ(stored.exitCode, 0) << stored.err;

    // Standard input is empty this time, so a connection the simulator accepts can only have used
    // the stored token.
    const MonitorRun reused = run({endpoint(), "--frames", "1", "--json"}, "");
    ASSERT_EQ(reused.exitCode, 0) << reused.err;
    // With one frame asked for, the lines are connecting, connected, frame and disconnected.
    ASSERT_EQ(reused.lines().size(), 4U) << reused.out;
    // Neither storing the token nor reading it back may show it in the output.
    EXPECT_THAT(reused.out + reused.err + stored.out + stored.err, Not(HasSubstr(token())));
}

} // namespace
} // namespace skelda
