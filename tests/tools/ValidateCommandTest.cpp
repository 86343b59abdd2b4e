/*
 * Runs the built binary's validate command on example files, temporary files and piped input, and
 * checks its verdicts, messages and exit codes. With --json each output line is parsed as one
 * verdict object; without it the text is compared literally. Most runs pass a fixed --now so that
 * the stamped examples do not age. Exit code 0 means everything was accepted, 1 that a message was
 * rejected, and 2 that the command line or the input could not be used. The later tests cover the
 * size limit and a stream judged line by line with state kept between lines.
 */
#include "tests/tools/ToolProcess.h"

#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace skelda {
namespace {

using nlohmann::json;
using testing::runProgram;
using testing::runTool;
using testing::ToolInput;

// The examples are stamped for this judging time (2026-01-01T00:00:00Z); see examples/README.md.
constexpr std::uint64_t examplesNowUnixMs = 1'767'225'600'000ULL;
const QString examplesNow = QString::number(examplesNowUnixMs);
// The largest accepted message, 256 * 1024 bytes. The limit itself is allowed; one byte more,
// 262,145, is rejected.
constexpr std::size_t maximumFrameBytes = 262'144;

// The directory macro must expand to a string literal, because it is joined to "/" at compile
// time.
QString example(const char* name) {
    return QStringLiteral(SKELDA_EXAMPLES_DIR "/") + name;
}

// Binary mode keeps the bytes as they are, so sizes and line breaks reach the tool unchanged. A
// file that cannot be opened gives an empty string, which then makes json::parse throw in
// exampleJson.
std::string readText(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

json exampleJson(const char* name) {
    return json::parse(readText(example(name)));
}

// std::getline drops the "\n" and also returns a last line that has none, so callers must add
// their own line breaks when they join lines again.
std::vector<std::string> exampleLines(const char* name) {
    std::vector<std::string> lines;
    std::istringstream in(readText(example(name)));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// json::parse throws on a line that is not a complete JSON document, so stray text on standard
// output fails the test here.
std::vector<json> verdicts(const testing::ToolRun& run) {
    std::vector<json> parsed;
    for (const auto& line : run.outLines()) {
        parsed.push_back(json::parse(line));
    }
    return parsed;
}

// A message of exactly `bytes` bytes: valid JSON padded with trailing blanks.
std::string padded(std::string message, std::size_t bytes) {
    // resize would also cut a longer message, so the message must not exceed the requested size.
    // Blanks after a JSON value are allowed, which changes the length without changing the
    // content.
    message.resize(bytes, ' ');
    return message;
}

// Holds a temporary directory that is removed together with the object, so it has to outlive every
// run that reads from it.
class TempFiles {
public:
    QString write(const QString& name, const std::string& bytes) {
        const QString path = dir_.filePath(name);
        // The stream is a temporary that is flushed and closed at the end of this statement, so
        // the file is complete before its path is handed to the tool.
        std::ofstream(path.toStdString(), std::ios::binary) << bytes;
        return path;
    }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

TEST(ValidateCommandTest, JudgesTheExamplesAsTheClientWould) {
    struct Case {
        const char* file;
        QStringList options;
        int exitCode;
        const char* verdict;
        const char* kind;
        const char* error; // rejected only
        const char* field; // invalidField only
    };
    // The same files appear with and without --ack: an acknowledgement judged as an envelope is
    // malformed, and so is an envelope judged as an acknowledgement. The option, not the content,
    // decides the reported kind.
    const Case cases[] = {
        {"synthetic-envelope.json", {}, 0, "accepted", "envelope", nullptr, nullptr},
        {"replay-envelope.json", {}, 0, "accepted", "envelope", nullptr, nullptr},
        {"acknowledgement.json", {"--ack"}, 0, "accepted", "acknowledgement", nullptr, nullptr},
        {"rejected-envelope.json", {}, 1, "rejected", "envelope", "invalidField", "tracks.confidence"},
        {"acknowledgement.json", {}, 1, "rejected", "envelope", "malformedEnvelope", nullptr},
        {"synthetic-envelope.json",
         {"--ack"},
         1,
         "rejected",
         "acknowledgement",
         "malformedEnvelope",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.options.join(' ').toStdString());
        const auto run = runTool(QStringList{"validate", "--json", "--now", examplesNow} + c.options +
                                 QStringList{example(c.file)});
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err, "");
        const auto out = verdicts(run);
        // Ends the test unless there is exactly one verdict, because the checks below index
        // out[0].
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0]["verdict"], c.verdict);
        EXPECT_EQ(out[0]["kind"], c.kind);
        if (c.error != nullptr) {
            EXPECT_EQ(out[0]["error"], c.error);
            // A rejected verdict must not carry the content that was refused, neither as a frame
            // nor as a session.
            EXPECT_FALSE(out[0].contains("frame") || out[0].contains("session"));
        } else {
            EXPECT_FALSE(out[0].contains("error"));
        }
        // Checked in both directions: the field has to be there for invalidField and absent for
        // the other outcomes.
        EXPECT_EQ(out[0].contains("field"), c.field != nullptr);
        if (c.field != nullptr) {
            EXPECT_EQ(out[0]["field"], c.field);
            EXPECT_EQ(out[0]["message"], std::string("Frame failed validation for ") + c.field + ".");
        }
    }
}

// The display frame is the envelope without schema and calibration hash, with the unknown tracks
// left out and the watermark added.
json expectedFrame(json envelope, const json& watermark) {
    // The envelope was passed by value, so erasing members leaves the caller's test case
    // untouched.
    envelope.erase("schema");
    envelope.erase("calibrationHash");
    json visible = json::array();
    for (const auto& track : envelope["tracks"]) {
        if (track["state"] != "unknown") {
            visible.push_back(track);
        }
    }
    envelope["tracks"] = visible;
    // For live data the watermark is JSON null, and the member is still set, so a frame that
    // leaves it out does not compare equal.
    envelope["watermark"] = watermark;
    return envelope;
}

TEST(ValidateCommandTest, DisplayFrameCarriesEveryMemberUnderItsOwnName) {
    const json live = json::parse(exampleLines("stream.jsonl").at(1));
    TempFiles files;
    const struct {
        QString file;
        json envelope;
        json watermark;
        std::size_t visibleTracks;
    } cases[] = {
        {example("synthetic-envelope.json"), exampleJson("synthetic-envelope.json"), "SYNTHETIC", 1},
        {example("replay-envelope.json"), exampleJson("replay-envelope.json"), "REPLAY", 2},
        {files.write("live.json", live.dump()), live, nullptr, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const auto run = runTool({"validate", "--json", "--now", examplesNow, c.file});
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        // at() throws when the verdict or its frame is missing, instead of quietly producing a
        // null value to compare.
        const json frame = verdicts(run).at(0).at("frame");
        EXPECT_EQ(frame, expectedFrame(c.envelope, c.watermark));
        // The literal count checks the filter in expectedFrame independently: if that function
        // dropped the wrong tracks in the same way as the tool, the comparison above would still
        // pass.
        EXPECT_EQ(frame["tracks"].size(), c.visibleTracks);
    }

    // The session expires 3,600,000 ms, one hour, after the judging time: 1767225600000 + 3600000
    // = 1767229200000, the number the plain output test spells out.
    const auto ack =
        runTool({"validate", "--ack", "--json", "--now", examplesNow, example("acknowledgement.json")});
    EXPECT_EQ(verdicts(ack).at(0).at("session"),
              json({{"sessionId", "demo-session-1"}, {"expiresAtUnixMs", examplesNowUnixMs + 3'600'000}}));
}

TEST(ValidateCommandTest, PlainOutputIsASummaryOrExactlyTheErrorText) {
    // A rejection prints its message alone, without a prefix. In the stream case the repeated
    // sequence is refused, yet 5 is accepted after 2, so a gap is allowed; the single refusal
    // still makes the exit code 1.
    const struct {
        QStringList arguments;
        int exitCode;
        std::string out;
    } cases[] = {
        {{example("synthetic-envelope.json")},
         0,
         "accepted envelope session=demo-session-1 sequence=1 source=synthetic evidenceLevel=l0_synthetic "
         "visibleTracks=1 watermark=SYNTHETIC\n"},
        {{example("replay-envelope.json")},
         0,
         "accepted envelope session=demo-session-1 sequence=7 source=replay evidenceLevel=l1_measured "
         "visibleTracks=2 watermark=REPLAY\n"},
        {{"--ack", example("acknowledgement.json")},
         0,
         "accepted acknowledgement session=demo-session-1 expiresAtUnixMs=1767229200000\n"},
        {{example("rejected-envelope.json")}, 1, "Frame failed validation for tracks.confidence.\n"},
        {{"--stream", example("stream.jsonl")},
         1,
         "accepted acknowledgement session=demo-session-1 expiresAtUnixMs=1767229200000\n"
         "accepted envelope session=demo-session-1 sequence=1 source=live evidenceLevel=l2_calibrated "
         "visibleTracks=1 watermark=none\n"
         "accepted envelope session=demo-session-1 sequence=2 source=live evidenceLevel=l2_calibrated "
         "visibleTracks=2 watermark=none\n"
         "Frame sequence was repeated or moved backwards.\n"
         "accepted envelope session=demo-session-1 sequence=5 source=live evidenceLevel=l2_calibrated "
         "visibleTracks=1 watermark=none\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const auto run = runTool(QStringList{"validate", "--now", examplesNow} + c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
    }
}

TEST(ValidateCommandTest, JudgesAtTheGivenTimeOrTheWallClock) {
    const auto file = example("synthetic-envelope.json");
    // Moving only the judging time changes the verdict on one unchanged file: 2,800 ms later it is
    // stale, and 1,201 ms earlier its timestamp lies too far in the future. Both "--now value" and
    // "--now=value" are accepted.
    const auto later = QString::number(examplesNowUnixMs + 2'800);
    EXPECT_EQ(runTool({"validate", "--now", later, file}).out, "Frame is stale and was hidden.\n");
    EXPECT_EQ(runTool({"validate", "--now=" + later, file}).out, "Frame is stale and was hidden.\n");
    EXPECT_EQ(runTool({"validate", "--now", QString::number(examplesNowUnixMs - 1'201), file}).out,
              "Frame timestamp is outside the allowed clock skew.\n");

    // Stamped from the real clock: fresh for the tool's own reading of it, unless told otherwise.
    const auto wallNow = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        std::chrono::system_clock::now().time_since_epoch())
                                                        .count());
    // The capture and expiry times both have to move; with the example's own stamps the result
    // would depend on the day the test runs.
    json fresh = exampleJson("synthetic-envelope.json");
    fresh["capturedAtUnixMs"] = wallNow;
    fresh["expiresAtUnixMs"] = wallNow + 5'000;
    // "-" stands for standard input, and no --now is given, so the tool has to read the clock
    // itself.
    const auto run = runTool({"validate", "-"}, ToolInput::pipe(fresh.dump()));
    EXPECT_EQ(run.exitCode, 0) << run.out;
    // Zero counts as a given time and not as "unset": the same message is then stamped far in the
    // future and is rejected.
    EXPECT_EQ(runTool({"validate", "--now", "0"}, ToolInput::pipe(fresh.dump())).exitCode, 1);
}

TEST(ValidateCommandTest, UsageAndInputErrorsExitWithTwoAndSayWhy) {
    TempFiles files;
    // The --now rows probe the number parser: a sign is refused even in "+5", so is an empty
    // value, and 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer can hold.
    // A directory can be opened but not read, which gives a different message from a missing file.
    const struct {
        QStringList arguments;
        std::string stderrFragment;
    } cases[] = {
        {{}, "usage: skelda-nlos <command>"},
        {{"frobnicate"}, "unknown command \"frobnicate\""},
        {{"validate", "--bogus"}, "unknown option --bogus"},
        {{"validate", "-x"}, "unknown option -x"},
        {{"validate", "--ack", "--stream"}, "--ack and --stream cannot be combined"},
        {{"validate", "--now"}, "--now needs a time in Unix milliseconds"},
        {{"validate", "--now", "12x"}, "--now takes whole Unix milliseconds"},
        {{"validate", "--now", "-5"}, "--now takes whole Unix milliseconds"},
        {{"validate", "--now", "+5"}, "--now takes whole Unix milliseconds"},
        {{"validate", "--now", "18446744073709551616"}, "--now takes whole Unix milliseconds"},
        {{"validate", "--now="}, "--now takes whole Unix milliseconds"},
        {{"validate", "a.json", "b.json"}, "only one FILE may be given"},
        {{"validate", files.path() + "/missing.json"},
         "cannot open " + files.path().toStdString() + "/missing.json"},
        {{"validate", files.path()}, "cannot read " + files.path().toStdString() + ": Is a directory"},
        {{"validate", "--stream", files.path()},
         "cannot read " + files.path().toStdString() + ": Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // No input is passed, so runProgram closes the pipe at once and a command that did read
        // standard input would see its end instead of waiting.
        const auto run = runTool(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        // Complaints belong on standard error, so a caller that parses standard output never finds
        // one there.
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.stderrFragment), std::string::npos) << run.err;
    }

    const auto help = runTool({"validate", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: skelda-nlos validate"), std::string::npos);
    // "--" ends the options, so a file may be named like one.
    const auto dashed = files.write("--json", readText(example("synthetic-envelope.json")));
    EXPECT_EQ(runTool({"validate", "--now", examplesNow, "--", dashed}).exitCode, 0);
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value and cannot
// be used in a function that returns one. An empty result gives JSON null, which avoids indexing
// an empty vector.
json onlyVerdict(const testing::ToolRun& run) {
    const auto out = verdicts(run);
    EXPECT_EQ(out.size(), 1u) << run.out << run.err;
    return out.empty() ? json() : out[0];
}

TEST(ValidateCommandTest, OversizedInputIsRejectedWithoutReadingPastTheLimit) {
    const std::string envelope = exampleJson("synthetic-envelope.json").dump();
    TempFiles files;
    // Both files hold the same valid envelope and differ only in padding, so size alone separates
    // the accepted one from the rejected one.
    const auto atLimit = files.write("at-limit.json", padded(envelope, maximumFrameBytes));
    const auto big = files.write("big.json", padded(envelope, 300'000));
    const QStringList judge{"validate", "--json", "--now", examplesNow};

    EXPECT_EQ(onlyVerdict(runTool(judge + QStringList{atLimit}))["verdict"], "accepted");

    // The reported size depends on the source. For a file, given by name or by redirection, it is
    // the full 300,000 bytes; for a pipe it is 262,145, whether 300,000 or just 262,145 bytes were
    // sent. Rows without a file argument read standard input by default.
    const struct {
        const char* how;
        QStringList arguments;
        ToolInput input;
        std::int64_t actualBytes;
    } cases[] = {
        {"file argument", {big}, ToolInput(), 300'000},
        {"stdin redirected from the file", {}, ToolInput::redirect(big), 300'000},
        // A pipe is not read to its end: the size is the most that was read, limit + 1.
        {"stdin pipe", {"-"}, ToolInput::pipe(padded(envelope, 300'000)), 262'145},
        {"stdin pipe one byte over", {}, ToolInput::pipe(padded(envelope, maximumFrameBytes + 1)), 262'145},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // In the larger pipe case the tool may exit with data still unread, which is why
        // runProgram ignores SIGPIPE.
        const auto run = runTool(judge + c.arguments, c.input);
        EXPECT_EQ(run.exitCode, 1);
        const json verdict = onlyVerdict(run);
        EXPECT_EQ(verdict["error"], "frameTooLarge");
        EXPECT_EQ(verdict["actualBytes"], c.actualBytes);
        EXPECT_EQ(verdict["maximumBytes"], 262'144);
        EXPECT_EQ(verdict["message"],
                  "Frame is " + std::to_string(c.actualBytes) + " bytes; the limit is 262144 bytes.");
    }

    // Sharing the shell's standard input shows how much the tool consumed: limit + 1 bytes, no more.
    const auto shared =
        runProgram("/bin/sh", {"-c", "\"$0\" validate --now 0 >/dev/null; wc -c", SKELDA_NLOS_TOOL},
                   ToolInput::redirect(big));
    // stoll skips leading blanks, which some versions of wc print, and stops at the line break.
    EXPECT_EQ(std::stoll(shared.out), 300'000 - 262'145);
}

TEST(ValidateCommandTest, StreamIsJudgedAsOneConnection) {
    const auto lines = exampleLines("stream.jsonl");
    const std::string& ack = lines.at(0);
    const std::string& first = lines.at(1);
    // Another valid acknowledgement that differs only in its session. If the tool adopted it, the
    // envelope that follows in that case would no longer match the session.
    json otherAck = json::parse(ack);
    otherAck["sessionId"] = "other-session";
    // Parsing and dumping again gives compact JSON on one line, so the padded message stays a
    // single line of 300,000 bytes.
    const std::string huge = padded(json::parse(lines.at(2)).dump(), 300'000);

    // Each case is one connection with its own process, so no session or sequence carries over
    // from the case before. Until an acknowledgement is accepted, lines are judged as one; after
    // that they are judged as envelopes. An empty third entry means that no error is expected.
    const struct {
        const char* name;
        std::string input;
        int exitCode;
        // verdict, kind, error
        std::vector<std::array<const char*, 3>> expected;
    } cases[] = {
        {"replayed sequence",
         readText(example("stream.jsonl")),
         1,
         {{"accepted", "acknowledgement", ""},
          {"accepted", "envelope", ""},
          {"accepted", "envelope", ""},
          {"rejected", "envelope", "replayedSequence"},
          {"accepted", "envelope", ""}}},
        // A second acknowledgement is judged as an envelope and does not replace the session.
        {"second acknowledgement",
         ack + "\n" + otherAck.dump() + "\n" + first + "\n",
         1,
         {{"accepted", "acknowledgement", ""},
          {"rejected", "envelope", "malformedEnvelope"},
          {"accepted", "envelope", ""}}},
        {"envelope before the acknowledgement",
         first + "\n" + ack + "\n" + first + "\n",
         1,
         {{"rejected", "acknowledgement", "malformedEnvelope"},
          {"accepted", "acknowledgement", ""},
          {"accepted", "envelope", ""}}},
        // The "\r" of a CRLF break is not part of the message, so a line at the limit still passes.
        {"clean stream, CRLF, no final line break",
         ack + "\r\n" + padded(first, maximumFrameBytes) + "\r\n" + lines.at(2),
         0,
         {{"accepted", "acknowledgement", ""}, {"accepted", "envelope", ""}, {"accepted", "envelope", ""}}},
        // Every line is a message: an oversized one and an empty one are judged and rejected, and
        // the lines after them are still judged on their own.
        {"oversized and empty lines",
         ack + "\n" + huge + "\n\n" + first + "\n",
         1,
         {{"accepted", "acknowledgement", ""},
          {"rejected", "envelope", "frameTooLarge"},
          {"rejected", "envelope", "malformedEnvelope"},
          {"accepted", "envelope", ""}}},
        {"empty input", "", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run =
            runTool({"validate", "--stream", "--json", "--now", examplesNow}, ToolInput::pipe(c.input));
        // One rejected line is enough for 1, even when later lines are accepted. Empty input has
        // no rejected line and gives 0 with no verdicts.
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err, "");
        const auto out = verdicts(run);
        // Has to stop here on a mismatch, since the loop uses the same index for both lists.
        ASSERT_EQ(out.size(), c.expected.size()) << run.out;
        for (std::size_t i = 0; i < out.size(); ++i) {
            SCOPED_TRACE(i + 1);
            EXPECT_EQ(out[i]["line"], i + 1);
            EXPECT_EQ(out[i]["verdict"], c.expected[i][0]);
            EXPECT_EQ(out[i]["kind"], c.expected[i][1]);
            // value() returns the empty string when the member is absent, which matches the empty
            // entry of accepted lines.
            EXPECT_EQ(out[i].value("error", ""), c.expected[i][2]);
            if (out[i].value("error", "") == "frameTooLarge") {
                EXPECT_EQ(out[i]["actualBytes"], 300'000); // a line is read to its end, so its size is known
            }
        }
    }
}

} // namespace
} // namespace skelda
