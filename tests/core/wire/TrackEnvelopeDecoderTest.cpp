/*
 * Feeds serialized JSON messages to the decoder's two entry points, one for track envelopes and
 * one for session acknowledgements, and compares the outcome with an exact value or an exact
 * error. Messages start from a valid builder document, which is then altered by dotted path, by
 * raw spelling or by text replacement. Accepted messages are checked member by member or as a
 * whole; rejected ones go through tables whose rows carry a label for the failure output. The
 * tables also fix the order of judgement: size first, then structure, then the field rules one
 * after another. A row with two faults therefore expects the error of the earlier check.
 */
#include "core/wire/TrackEnvelopeDecoder.h"

#include "tests/support/MessageBuilders.h"
#include "tests/support/ValidationErrorPrinting.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace skelda {
namespace {

using nlohmann::json;
using Error = NLOSValidationError;
namespace msg = messages;

// A fixed clock. Capture and expiry times are written as offsets from it, so the window cases give
// the same verdict whenever the tests run.
constexpr std::uint64_t now = msg::defaultNowUnixMs;
// Largest integer the decoder takes for sequences and timestamps. The tables use this value as the
// last accepted one and this value plus one as the first rejected one.
constexpr std::uint64_t maxInteroperable = TrackEnvelopeDecoder::maximumInteroperableSequence;
// Inverting zero sets all 64 bits and gives 18446744073709551615. It still fits the integer type,
// so it reaches the range rules, while the next number up is already a structural fault.
constexpr std::uint64_t maxUint64 = ~std::uint64_t{0};

// The decoder's verdict: no value when the message was accepted.
std::optional<Error> envelopeError(std::string_view bytes, std::uint64_t nowUnixMs = now) {
    // A new decoder for each call, so no case can depend on what an earlier one left behind.
    const auto result = TrackEnvelopeDecoder{}.decode(bytes, nowUnixMs);
    // The error branch is wrapped explicitly because nullopt and a bare error have no common type
    // for the conditional operator. The decoded value is dropped; tests that need it call the
    // decoder directly.
    return result ? std::nullopt : std::optional<Error>(result.error());
}

// Counterpart of envelopeError for the acknowledgement entry point. The clock can be passed in
// because some acknowledgement cases need a time close to the integer limit.
std::optional<Error> acknowledgementError(std::string_view bytes, std::uint64_t nowUnixMs = now) {
    const auto result = TrackEnvelopeDecoder{}.decodeAuthenticated(bytes, nowUnixMs);
    return result ? std::nullopt : std::optional<Error>(result.error());
}

using Changes = std::vector<std::pair<std::string, json>>;

// Works on its own copy, so a caller can reuse one base message for many cases. Changes are
// applied in list order, each to the result of the one before, so a later entry for the same path
// replaces an earlier one.
json applied(json message, const Changes& changes) {
    for (const auto& [path, value] : changes) {
        // The message is moved in and the changed one assigned back, which avoids copying the
        // document for each change. Paths are dotted, with array positions as numbers, as in
        // "tracks.0.positionM.x".
        message = msg::withMember(std::move(message), path, value);
    }
    return message;
}

// Changes only the letters a to z and leaves digits and other bytes alone, independent of the
// locale. Applied to a hexadecimal digest it yields the same digits in a spelling the digest rule
// rejects.
std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            // The arithmetic is done in int, hence the cast back. For 'c' it is 'c' - 'a' = 2, and
            // 2 + 'A' gives 'C'.
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// --- accepted messages ---------------------------------------------------------------------------

TEST(TrackEnvelopeDecoderTest, DecodesEveryMemberAsWritten) {
    // Two tracks are needed to show that the array is read in order and that each element gets its
    // own values.
    json message = msg::validEnvelope({.source = NLOSSource::live, .sequence = 42, .trackCount = 2});
    // Only the second track is changed. A decoder that took the state from the first track, or
    // swapped the two, would fail the comparison below.
    message = msg::withMember(std::move(message), "tracks.1.state", "degraded");
    // For a live source this transport is accepted together with the histogram kind set next; the
    // rule table holds the same pair as an accepted case.
    message = msg::withMember(std::move(message), "provenance.transport", "skelda_server");
    message = msg::withMember(std::move(message), "provenance.transientKind", "compact_normalized_histogram");

    const auto decoded = TrackEnvelopeDecoder{}.decode(msg::serialize(message), now);
    // Ends the test on rejection, because the value is read further down. The streamed text is
    // evaluated only when the assertion fails, so error() is not called on a success.
    ASSERT_TRUE(decoded) << decoded.error().errorDescription();

    // The expected numbers are written out as literals instead of being read back from the
    // message, so the comparison does not depend on the JSON accessors.
    NLOSTrack first;
    first.trackId = "track-0";
    first.state = NLOSTrackState::tracking;
    first.positionM = {1.25, -0.5, 3.0};
    first.velocityMps = {0.1, 0, -0.2};
    first.covarianceDiagonalM2 = {0.04, 0.04, 0.09};
    first.confidence = 0.82;
    first.posteriorEntropy = 1.7;
    first.signalQuality = 0.9;
    first.modalityContributions = {0.6, 0.4};
    // A copy of the first track; just the id and the state differ, as in the message.
    NLOSTrack second = first;
    second.trackId = "track-1";
    second.state = NLOSTrackState::degraded;
    // Filled member by member: GCC 12 misreports one large aggregate of strings as uninitialised, and
    // warns of every member a designated list leaves out.
    NLOSTrackEnvelope expected;
    expected.schema = "skelda.nlos.track.v1";
    expected.sessionId = "session-1";
    expected.sequence = 42;
    // Both times are absolute in the message. They are rebuilt here from the builder's own
    // offsets, so a changed offset does not break this test.
    expected.capturedAtUnixMs = now - msg::capturedBeforeNowMs;
    expected.expiresAtUnixMs = now + msg::expiresAfterNowMs;
    expected.source = NLOSSource::live;
    expected.evidenceLevel = EvidenceLevel::l2Calibrated;
    expected.algorithmVersion = "recon-2.3.1";
    expected.calibrationHash = msg::sampleCalibrationHash;
    expected.provenance.sensorId = "sensor-7";
    expected.provenance.sensorModel = "skelda-tof-1";
    expected.provenance.firmwareVersion = "1.4.2";
    expected.provenance.transientKind = TransientKind::compactNormalizedHistogram;
    expected.provenance.histogramPreserved = true;
    expected.provenance.transport = NLOSTransport::skeldaServer;
    expected.tracks = {first, second};
    // One comparison of the whole envelope, so a value that lands in the wrong member shows up
    // without a separate check for it.
    EXPECT_EQ(decoded->value(), expected);
}

// The values are distinct and still pass the field rules: positions stay within 100, velocities
// within 20 and covariances within 10, the shares 0.25 and 0.75 add up to exactly 1, and the
// window of 300 + 400 = 700 ms is below the 5000 ms limit. Replacements need to keep both
// properties.
TEST(TrackEnvelopeDecoderTest, DecodesDistinctNumbersIntoTheirOwnMembers) {
    // Every double member gets its own value, so a member read into the wrong field shows.
    const Changes changes{
        {"tracks.0.positionM", {{"x", 1}, {"y", 2}, {"z", 3}}},
        {"tracks.0.velocityMps", {{"x", 4}, {"y", 5}, {"z", 6}}},
        {"tracks.0.covarianceDiagonalM2", {{"x", 7}, {"y", 8}, {"z", 9}}},
        {"tracks.0.confidence", 0.11},
        {"tracks.0.posteriorEntropy", 12},
        {"tracks.0.signalQuality", 0.13},
        {"tracks.0.modalityContributions", {{"lidar", 0.25}, {"csi", 0.75}}},
        {"capturedAtUnixMs", now - 300},
        {"expiresAtUnixMs", now + 400},
        {"sequence", 9},
    };
    // The changes replace whole vectors as well as single numbers. Integers such as 1 and 12 are
    // used on purpose, since a double member also accepts an integer spelling.
    const auto decoded =
        TrackEnvelopeDecoder{}.decode(msg::serialize(applied(msg::validEnvelope(), changes)), now);
    ASSERT_TRUE(decoded);
    // at() throws on an empty track list, where operator[] would be undefined behaviour.
    const NLOSTrack& t = decoded->value().tracks.at(0);
    EXPECT_EQ(t.positionM, (Vector3{1, 2, 3}));
    EXPECT_EQ(t.velocityMps, (Vector3{4, 5, 6}));
    EXPECT_EQ(t.covarianceDiagonalM2, (Vector3{7, 8, 9}));
    // Compared without a tolerance: the decoder has to deliver the very double that the literal
    // denotes.
    EXPECT_EQ(t.confidence, 0.11);
    EXPECT_EQ(t.posteriorEntropy, 12);
    EXPECT_EQ(t.signalQuality, 0.13);
    EXPECT_EQ(t.modalityContributions, (ModalityContributions{0.25, 0.75}));
    EXPECT_EQ(decoded->value().capturedAtUnixMs, now - 300);
    EXPECT_EQ(decoded->value().expiresAtUnixMs, now + 400);
    EXPECT_EQ(decoded->value().sequence, 9u);
}

// Each message is built whole for its source. Replacing just the source member would not do,
// because the other members depend on it: a synthetic message, for example, is rejected at level
// l1 or with a calibration digest.
TEST(TrackEnvelopeDecoderTest, AcceptsEachSourceVariant) {
    for (const NLOSSource source : {NLOSSource::live, NLOSSource::replay, NLOSSource::synthetic}) {
        // Adds the source to any failure message inside the loop body, which otherwise would not
        // tell the iterations apart.
        SCOPED_TRACE(std::string(wireValue(source)));
        const auto decoded =
            TrackEnvelopeDecoder{}.decode(msg::serialize(msg::validEnvelope({.source = source})), now);
        // A failed assertion leaves the whole test, so the sources after the failing one are not
        // tried in that run.
        ASSERT_TRUE(decoded) << decoded.error().errorDescription();
        EXPECT_EQ(decoded->value().source, source);
    }
}

TEST(TrackEnvelopeDecoderTest, AcceptsSpellingsThatDenoteTheSameMessage) {
    // Sequence 0 is deliberate. The ids "track-0" and "track-1" put the characters "-0" into the
    // text, and a check for the forbidden integer spelling -0 must not react to them.
    const json e = msg::validEnvelope({.sequence = 0, .trackCount = 2});
    const std::string text = msg::serialize(e);
    const std::vector<std::pair<const char*, std::string>> cases{
        {"whitespace around the object", " \n\t\r" + text + "\r\n\t "},
        {"escaped member name", msg::replaceOnce(text, "\"sequence\"", "\"seq\\u0075ence\"")},
        {"escaped text value", msg::replaceOnce(text, "\"sensor-7\"", "\"sensor\\u002d7\"")},
        {"sequence zero beside ids holding -0", text},
        {"covariance written -0", msg::serializeWithRaw(e, "tracks.0.covarianceDiagonalM2.x", "-0")},
        {"covariance written -0.0", msg::serializeWithRaw(e, "tracks.0.covarianceDiagonalM2.y", "-0.0")},
        {"confidence written as an integer", msg::serializeWithRaw(e, "tracks.0.confidence", "1")},
        {"position with an exponent", msg::serializeWithRaw(e, "tracks.1.positionM.x", "1E1")},
        {"entropy of one million", msg::serializeWithRaw(e, "tracks.1.posteriorEntropy", "1e6")},
        {"velocity below the double range", msg::serializeWithRaw(e, "tracks.1.velocityMps.z", "1e-400")},
        {"position with a twenty-digit exponent",
         msg::serializeWithRaw(e, "tracks.0.positionM.z", "3E+00000000000000000001")},
        {"confidence with a twenty-digit negative exponent",
         msg::serializeWithRaw(e, "tracks.1.confidence", "8.2e-00000000000000000001")},
        {"covariance of zero with a huge exponent",
         msg::serializeWithRaw(e, "tracks.1.covarianceDiagonalM2.z", "0e99999999999999999999")},
    };
    for (const auto& [name, message] : cases) {
        // Continues after a failure, so one run lists the labels of all rejected spellings.
        EXPECT_EQ(envelopeError(message), std::nullopt) << name;
    }
    // Index 2 is the row with the escaped text value. Acceptance alone would not show that the
    // escape was resolved, so this message is decoded again and its text inspected.
    const auto escaped = TrackEnvelopeDecoder{}.decode(cases[2].second, now);
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->value().provenance.sensorId, "sensor-7");
}

// --- size gate -----------------------------------------------------------------------------------

TEST(TrackEnvelopeDecoderTest, SizeGateRunsBeforeParsing) {
    // Both kinds of message are needed because each entry point has to apply the limit by itself.
    const std::string valid = msg::serialize(msg::validEnvelope());
    const std::string ack = msg::serialize(msg::validAcknowledgement());
    // The first argument is the size received, the second the limit, which is 256 * 1024 = 262144
    // bytes. The text check that follows pins this argument order.
    const auto tooLarge = Error::frameTooLarge(262'145, 262'144);
    EXPECT_EQ(tooLarge.errorDescription(), "Frame is 262145 bytes; the limit is 262144 bytes.");

    // Exactly at the limit the message reaches the parser and is judged on its content.
    EXPECT_EQ(envelopeError(msg::paddedTo(valid, 262'144)), std::nullopt);
    // The padding counts toward the size but not toward the content, so the acknowledgement stays
    // valid at exactly the limit.
    EXPECT_EQ(acknowledgementError(msg::paddedTo(ack, 262'144)), std::nullopt);
    // Same size as the accepted messages, but not JSON. The malformed verdict shows that the gate
    // let it through to the parser.
    EXPECT_EQ(envelopeError(std::string(262'144, 'x')), Error::malformedEnvelope());

    // One byte more fails whatever it holds, valid JSON or not.
    EXPECT_EQ(envelopeError(msg::paddedTo(valid, 262'145)), tooLarge);
    // The limit is inclusive: 262144 bytes pass and 262145 fail, for acknowledgements just as for
    // envelopes.
    EXPECT_EQ(acknowledgementError(msg::paddedTo(ack, 262'145)), tooLarge);
    EXPECT_EQ(envelopeError(std::string(262'145, 'x')), tooLarge);
    // Far above the limit the error still carries the actual size, 10000000, and not just limit
    // plus one. That the text is also broken JSON must not change the verdict, since size is
    // judged first.
    EXPECT_EQ(envelopeError(std::string(10'000'000, '{')), Error::frameTooLarge(10'000'000, 262'144));
    EXPECT_EQ(acknowledgementError(std::string(10'000'000, '{')), Error::frameTooLarge(10'000'000, 262'144));
}

// --- structure -----------------------------------------------------------------------------------

struct NamedMessage {
    // Printed when the case fails. The rows use string literals, so the pointer stays valid after
    // the function that builds the table has returned.
    const char* name;
    // An owning string and not a C string, because some cases contain NUL bytes and the decoder
    // has to see the full length.
    std::string bytes;
};

// Builds one broken message per row, each meant to fail on structure before any field rule is
// looked at. Most rows contain one fault, so accepting a row points at one missing check; the last
// rows combine a structural fault with a rule fault to test the order.
std::vector<NamedMessage> malformedEnvelopes() {
    const json e = msg::validEnvelope({.trackCount = 2});
    const std::string text = msg::serialize(e);
    // Removes one member. Like the helpers below it captures the base message by reference, so it
    // can only be used inside this function.
    const auto without = [&](const char* path) { return msg::serialize(msg::withoutMember(e, path)); };
    // Replaces the member if the path exists and adds it otherwise. The rows with wrong types rely
    // on the first, the rows with extra members on the second.
    const auto with = [&](const char* path, json value) {
        return msg::serialize(msg::withMember(e, path, value));
    };
    // Inserts text that a JSON value cannot carry, such as 0x10, a leading zero, or a string
    // holding an invalid byte.
    const auto raw = [&](const char* path, const char* spelling) {
        return msg::serializeWithRaw(e, path, spelling);
    };
    // Repeats a member within one object. A JSON value keeps one entry per name, so the repetition
    // has to be made in the serialized text.
    const auto duplicated = [&](const char* member, const char* value) {
        // The quotes and the colon belong to the search text. A short name such as x then matches
        // only as a complete member name, not as a letter inside another word.
        const std::string key = "\"" + std::string(member) + "\":";
        // For schema, the text "schema": becomes "schema":"skelda.nlos.track.v1","schema": and the
        // original value follows. The object is still good JSON syntax, so only a check for
        // repeated names can reject it.
        return msg::replaceOnce(text, key, key + value + "," + key);
    };
    // Seventeen tracks alone would give the field error for tracks. With a member missing from the
    // last one the expected result is malformed, which requires the structure check to go through
    // the tracks beyond the permitted sixteen too.
    json seventeen = msg::validEnvelope({.trackCount = 17});
    seventeen = msg::withoutMember(std::move(seventeen), "tracks.16.signalQuality");

    // The integer rows judge spelling, not value: 5e3 and 7.0 are whole numbers but are refused
    // for the sequence. 18446744073709551616 is 2^64, one above the unsigned range, and
    // -9223372036854775809 is one below the signed range. For doubles, 1 followed by 309 zeros
    // exceeds the largest finite value of about 1.8e308. The renamed members keep their length, so
    // comparing name lengths is not enough to refuse them. In the raw byte rows, adjacent literals
    // end a hexadecimal escape before a letter that would otherwise extend it.
    return {
        // not one JSON object
        {"empty", ""},
        {"blank", "  \n "},
        {"not JSON", "hello"},
        {"top-level array", "[" + text + "]"},
        {"top-level string", "\"skelda.nlos.track.v1\""},
        {"top-level null", "null"},
        {"truncated", text.substr(0, text.size() - 1)},
        {"trailing garbage", text + "x"},
        {"two objects", text + text},
        {"trailing comma", text.substr(0, text.size() - 1) + ",}"},
        {"byte order mark", "\xEF\xBB\xBF" + text},
        {"nested too deep for an envelope", std::string(2000, '[') + std::string(2000, ']')},
        // member set, at every level
        {"missing top-level member", without("tracks")},
        {"missing provenance member", without("provenance.transport")},
        {"missing track member", without("tracks.1.state")},
        {"missing vector component", without("tracks.0.positionM.z")},
        {"missing modality", without("tracks.0.modalityContributions.csi")},
        {"extra top-level member", with("extra", 1)},
        {"extra provenance member", with("provenance.sensorSerial", "x")},
        {"extra track member", with("tracks.1.label", "x")},
        {"extra vector component", with("tracks.0.velocityMps.w", 0)},
        {"extra modality", with("tracks.0.modalityContributions.radar", 0)},
        {"member name in other case",
         msg::serialize(msg::withMember(msg::withoutMember(e, "source"), "Source", "live"))},
        {"member name with NUL", msg::replaceOnce(text, "\"schema\"", "\"schema\\u0000\"")},
        // a member renamed to another name of the same length, at each length the name test treats apart
        {"x renamed w", msg::replaceOnce(text, "\"x\":", "\"w\":")},
        {"csi renamed cso", msg::replaceOnce(text, "\"csi\":", "\"cso\":")},
        {"state renamed stale", msg::replaceOnce(text, "\"state\":", "\"stale\":")},
        {"trackId renamed trackIe", msg::replaceOnce(text, "\"trackId\":", "\"trackIe\":")},
        {"sensorId renamed sensorIe", msg::replaceOnce(text, "\"sensorId\":", "\"sensorIe\":")},
        {"covariance renamed in its middle",
         msg::replaceOnce(text, "\"covarianceDiagonalM2\":", "\"covarianceXiagonalM2\":")},
        {"covariance renamed at its end",
         msg::replaceOnce(text, "\"covarianceDiagonalM2\":", "\"covarianceDiagonalM3\":")},
        {"duplicate top-level member", duplicated("schema", "\"skelda.nlos.track.v1\"")},
        {"duplicate provenance member", duplicated("sensorId", "\"sensor-7\"")},
        {"duplicate track member", duplicated("trackId", "\"track-9\"")},
        {"duplicate vector component", duplicated("x", "1")},
        // null and JSON types
        {"null sessionId", with("sessionId", nullptr)},
        {"null provenance", with("provenance", nullptr)},
        {"null tracks", with("tracks", nullptr)},
        {"null track", with("tracks.1", nullptr)},
        {"null confidence", with("tracks.0.confidence", nullptr)},
        {"null vector component", with("tracks.0.positionM.x", nullptr)},
        {"null histogramPreserved", with("provenance.histogramPreserved", nullptr)},
        {"sequence as text", with("sequence", "1")},
        {"sequence as boolean", with("sequence", true)},
        {"histogramPreserved as text", with("provenance.histogramPreserved", "true")},
        {"histogramPreserved as number", with("provenance.histogramPreserved", 1)},
        {"confidence as text", with("tracks.0.confidence", "0.8")},
        {"confidence as boolean", with("tracks.0.confidence", false)},
        {"tracks as object", with("tracks", json::object())},
        {"track as number", with("tracks.1", 1)},
        {"track as text", with("tracks.1", "track-1")},
        {"track as array", with("tracks.1", json::array())},
        {"position as array", with("tracks.0.positionM", {1, 2, 3})},
        {"modalities as number", with("tracks.0.modalityContributions", 1)},
        {"sessionId as number", with("sessionId", 5)},
        {"schema as object", with("schema", json::object())},
        {"provenance as text", with("provenance", "sensor-7")},
        {"source as number", with("source", 0)},
        // enumeration texts, matched exactly
        {"source Live", with("source", "Live")},
        {"source with leading blank", with("source", " live")},
        {"source with trailing blank", with("source", "live ")},
        {"evidence level in capitals", with("evidenceLevel", "L2_CALIBRATED")},
        {"evidence level unknown", with("evidenceLevel", "l4_certain")},
        {"transport in other case", with("provenance.transport", "Skelda_server")},
        {"transport with trailing blank", with("provenance.transport", "skelda_server ")},
        {"transient kind unknown", with("provenance.transientKind", "histogram")},
        {"state in other case", with("tracks.0.state", "Tracking")},
        {"state empty", with("tracks.0.state", "")},
        // integer spellings
        {"negative sequence", raw("sequence", "-1")},
        {"sequence -0", raw("sequence", "-0")},
        {"captured -0", raw("capturedAtUnixMs", "-0")},
        {"expires -0", raw("expiresAtUnixMs", "-0")},
        {"sequence -0 under an escaped name",
         msg::replaceOnce(raw("sequence", "-0"), "\"sequence\"", "\"seq\\u0075ence\"")},
        {"sequence with an exponent", raw("sequence", "5e3")},
        {"sequence with a fraction", raw("sequence", "7.0")},
        {"sequence 1E0", raw("sequence", "1E0")},
        {"sequence -0.0", raw("sequence", "-0.0")},
        {"sequence beyond 64 bits", raw("sequence", "18446744073709551616")},
        {"sequence far beyond 64 bits", raw("sequence", "123456789012345678901234567890")},
        {"sequence of 1e20 as an integer", raw("sequence", "100000000000000000000")},
        {"sequence below -2^63", raw("sequence", "-9223372036854775809")},
        {"captured of 1e20 as an integer", raw("capturedAtUnixMs", "100000000000000000000")},
        {"expires of 1e20 as an integer", raw("expiresAtUnixMs", "100000000000000000000")},
        {"sequence with leading zero", raw("sequence", "01")},
        {"sequence with plus sign", raw("sequence", "+1")},
        {"sequence in hexadecimal", raw("sequence", "0x10")},
        // double spellings
        {"confidence beyond the double range", raw("tracks.0.confidence", "1e400")},
        {"position beyond the negative double range", raw("tracks.0.positionM.x", "-1e400")},
        {"integer beyond the double range",
         raw("tracks.0.posteriorEntropy", ("1" + std::string(309, '0')).c_str())},
        {"wide integer with a leading zero", raw("tracks.0.posteriorEntropy", "0100000000000000000000")},
        {"wide integer with a trailing letter", raw("tracks.0.posteriorEntropy", "100000000000000000000x")},
        {"wide integer beside 1e400",
         msg::replaceOnce(raw("tracks.0.posteriorEntropy", "100000000000000000000"), "\"confidence\":0.82",
                          "\"confidence\":1e400")},
        {"twenty-digit exponent beyond the double range",
         raw("tracks.0.confidence", "1e00000000000000000400")},
        {"twenty-digit exponent without a mantissa digit",
         raw("tracks.0.confidence", "-e00000000000000000001")},
        {"twenty-digit exponent after a bare point", raw("tracks.0.confidence", "1.e00000000000000000001")},
        {"twenty-digit exponent with a trailing letter",
         raw("tracks.0.confidence", "1e00000000000000000001x")},
        {"sequence with a twenty-digit exponent", raw("sequence", "1e00000000000000000001")},
        {"confidence NaN", raw("tracks.0.confidence", "NaN")},
        {"confidence Infinity", raw("tracks.0.confidence", "Infinity")},
        {"confidence without leading digit", raw("tracks.0.confidence", ".5")},
        {"confidence with trailing point", raw("tracks.0.confidence", "1.")},
        // UTF-8
        {"invalid byte in a text", raw("provenance.sensorId", "\"sensor\xff\"")},
        {"overlong encoding", raw("provenance.sensorId", "\"\xc0\xaf\"")},
        {"encoded surrogate", raw("provenance.sensorId", "\"\xed\xa0\x80\"")},
        {"truncated multi-byte sequence", raw("provenance.sensorId", "\"\xe2\x82\"")},
        {"lone surrogate escape", raw("provenance.sensorId", "\"\\ud800\"")},
        {"invalid byte in a member name", msg::replaceOnce(text, "\"schema\"",
                                                           "\"sch\xfe"
                                                           "ema\"")},
        {"raw control character in a text", raw("provenance.sensorId", "\"a\tb\"")},
        {"NUL after the object", text + std::string(1, '\0')},
        // structure is tested completely before any rule
        {"bad schema and an extra member",
         msg::serialize(msg::withMember(msg::withMember(e, "schema", "x"), "extra", 1))},
        {"stale and a null", msg::serialize(msg::withMember(msg::withMember(e, "expiresAtUnixMs", 1),
                                                            "tracks.1.state", nullptr))},
        {"seventeen tracks, the last one malformed", msg::serialize(seventeen)},
        {"l3 and a missing member",
         msg::serialize(msg::withoutMember(msg::withMember(e, "evidenceLevel", "l3_corroborated"),
                                           "provenance.sensorId"))},
    };
}

// Structural faults share one error that does not say where the fault lies. The row's label is
// therefore the only hint to the case that failed.
TEST(TrackEnvelopeDecoderTest, RejectsEveryStructuralFaultAsMalformed) {
    for (const auto& [name, bytes] : malformedEnvelopes()) {
        EXPECT_EQ(envelopeError(bytes), Error::malformedEnvelope()) << name;
    }
}

TEST(TrackEnvelopeDecoderTest, MalformedMessageNamesTheTrackSchemaOnly) {
    // An object with one correct member and the others missing is malformed. Its value is a
    // recognizable text, so that it would stand out if the error repeated it.
    const auto error = envelopeError("{\"sessionId\":\"secret-session\"}");
    // Stops here if the message was accepted, since the next line dereferences the optional.
    ASSERT_TRUE(error);
    // Compares the full text, so the description cannot contain anything taken from the received
    // message.
    EXPECT_EQ(error->errorDescription(), "Frame is not a valid skelda.nlos.track.v1 envelope.");
}

// --- envelope rules ------------------------------------------------------------------------------

// The builder options a case varies (EnvelopeOptions itself holds a string, which GCC 12 warns
// about spuriously in a table this long).
struct Variant {
    // An empty pair of braces in the table below selects these defaults: a live message with one
    // track.
    NLOSSource source = NLOSSource::live;
    std::size_t trackCount = 1;
};

// One row of the rule table. The message is built from the options first and changed afterwards,
// so a change can override what the builder chose for that source.
struct RuleCase {
    const char* name;
    // Sets what single changes cannot easily express: the source with its dependent members, and
    // the number of tracks.
    Variant options;
    // May be empty, when the options alone make the case, as with the different track counts.
    Changes changes;
    std::optional<Error> expected; // none: accepted
};

// The longest accepted identifier. Appending one character gives the 65 bytes that the length rows
// expect to be rejected.
const std::string s64(64, 's');

// The rows follow the order in which the rules are applied, and a row labelled "before" has two
// faults and expects the earlier one. The place of a rule can depend on the source: a synthetic
// message with a wrong transport is rejected for it even when stale, while a live message at level
// l0 that is also stale is reported as stale. Moving a rule in the decoder changes the expected
// errors here.
std::vector<RuleCase> ruleCases() {
    using enum NLOSSource;
    // Shortens the rows. The path names the field without a track index, so a fault in any track
    // gives the same error.
    const auto field = [](const char* path) { return Error::invalidField(path); };
    // The first integer outside the accepted range. It fits easily into 64 bits, so it is a rule
    // failure with a field name and not a structural one.
    const std::uint64_t tooLargeInteger = maxInteroperable + 1;
    // A window that closed long ago, for cases that are also stale.
    const Changes stale{{"capturedAtUnixMs", now - 6'000}, {"expiresAtUnixMs", now - 4'000}};
    // Joins two change lists. The second is appended, so it wins if both name the same path. The
    // first parameter is a copy, which leaves the caller's list as it was.
    const auto plus = [](Changes a, const Changes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Sixteen ids of one length whose first and last eight bytes agree: only their middles differ.
    const auto alikeButTheMiddle = [](std::size_t repeated) {
        // The ids target a duplicate check that compares only the length and the two ends of an
        // id: such a check would report these sixteen as equal although they differ.
        Changes ids;
        for (std::size_t i = 0; i < 16; ++i) {
            // Tracks 0 to 14 get the letters a to o. The last one takes the letter of the given
            // index: 15 gives p, so the ids are all distinct, and 3 gives d, the same as track 3.
            const char middle = static_cast<char>('a' + (i == 15 ? repeated : i));
            // For index 3 the id is "pipeline-d-track-42" with 19 bytes. Its first eight bytes are
            // "pipeline", its last eight "track-42", and the differing letter sits between them.
            ids.emplace_back("tracks." + std::to_string(i) + ".trackId",
                             "pipeline-" + std::string(1, middle) + "-track-42");
        }
        return ids;
    };

    // Time rows work on offsets from the clock: capture at -200 and expiry at +4800 is a lifetime
    // of 5000 ms and passes, one more millisecond fails. Capture at -6000 with expiry at -999 is
    // 5001 ms and also stale, and the lifetime error wins. Expiry at exactly the current time
    // counts as stale, while capture may lie up to 1000 ms ahead. For the shares, 0.9995 passes as
    // a sum and 0.998 and 1.0011 fail; 1.2 and -0.2 add up to 1 but fail because each share has
    // its own range.
    return {
        // 1 schema
        {"schema of another version", {}, {{"schema", "skelda.nlos.track.v2"}}, field("schema")},
        {"schema of the acknowledgement", {}, {{"schema", "skelda.nlos.authenticated.v1"}}, field("schema")},
        {"schema with trailing blank", {}, {{"schema", "skelda.nlos.track.v1 "}}, field("schema")},
        // 2 sessionId
        {"sessionId of 64 bytes", {}, {{"sessionId", s64}}, std::nullopt},
        {"sessionId with all punctuation", {}, {{"sessionId", "A-z.0:9_"}}, std::nullopt},
        {"sessionId of 65 bytes", {}, {{"sessionId", s64 + "s"}}, field("sessionId")},
        {"sessionId empty", {}, {{"sessionId", ""}}, field("sessionId")},
        {"sessionId with a blank", {}, {{"sessionId", "session 1"}}, field("sessionId")},
        {"sessionId with a slash", {}, {{"sessionId", "session/1"}}, field("sessionId")},
        {"sessionId non-ASCII", {}, {{"sessionId", "sessi\u00f3n"}}, field("sessionId")},
        {"sessionId with NUL", {}, {{"sessionId", std::string("a\0b", 3)}}, field("sessionId")},
        {"schema before sessionId", {}, {{"schema", "x"}, {"sessionId", ""}}, field("schema")},
        // 3, 4 integer range
        {"sequence at 2^53-1", {}, {{"sequence", maxInteroperable}}, std::nullopt},
        {"sequence at 2^53", {}, {{"sequence", tooLargeInteger}}, field("sequence")},
        {"sequence at 2^63", {}, {{"sequence", std::uint64_t{1} << 63}}, field("sequence")},
        {"sequence at 2^64-1", {}, {{"sequence", maxUint64}}, field("sequence")},
        {"sequence before timestamps",
         {},
         {{"sequence", maxUint64}, {"capturedAtUnixMs", maxUint64}},
         field("sequence")},
        {"captured at 2^53", {}, {{"capturedAtUnixMs", tooLargeInteger}}, field("timestamp")},
        {"expires at 2^64-1", {}, {{"expiresAtUnixMs", maxUint64}}, field("timestamp")},
        {"sessionId before sequence", {}, {{"sessionId", ""}, {"sequence", maxUint64}}, field("sessionId")},
        // 5, 6 algorithm version and digest
        {"algorithmVersion empty", {}, {{"algorithmVersion", ""}}, field("algorithmVersion")},
        {"algorithmVersion of 65 bytes", {}, {{"algorithmVersion", s64 + "v"}}, field("algorithmVersion")},
        {"timestamp before algorithmVersion",
         {},
         {{"algorithmVersion", ""}, {"expiresAtUnixMs", maxUint64}},
         field("timestamp")},
        {"digest in capitals",
         {},
         {{"calibrationHash", upper(msg::sampleCalibrationHash)}},
         field("calibrationHash")},
        {"digest of 63 digits",
         {},
         {{"calibrationHash", msg::sampleCalibrationHash.substr(1)}},
         field("calibrationHash")},
        {"digest of 65 digits",
         {},
         {{"calibrationHash", msg::sampleCalibrationHash + "0"}},
         field("calibrationHash")},
        {"digest with g",
         {},
         {{"calibrationHash", "g" + msg::sampleCalibrationHash.substr(1)}},
         field("calibrationHash")},
        {"algorithmVersion before digest",
         {},
         {{"algorithmVersion", ""}, {"calibrationHash", ""}},
         field("algorithmVersion")},
        // 7 corroborated level
        {"l3 claimed", {}, {{"evidenceLevel", "l3_corroborated"}}, field("evidenceLevel")},
        {"l3 claimed while stale",
         {},
         plus({{"evidenceLevel", "l3_corroborated"}}, stale),
         field("evidenceLevel")},
        {"l3 claimed by synthetic",
         {.source = synthetic},
         {{"evidenceLevel", "l3_corroborated"}},
         field("evidenceLevel")},
        {"digest before level",
         {},
         {{"evidenceLevel", "l3_corroborated"}, {"calibrationHash", ""}},
         field("calibrationHash")},
        // 8 source and level
        {"live l2 with the zero hash",
         {},
         {{"calibrationHash", msg::zeroCalibrationHash}},
         field("calibrationHash")},
        {"live l1 with the zero hash",
         {},
         {{"evidenceLevel", "l1_measured"}, {"calibrationHash", msg::zeroCalibrationHash}},
         std::nullopt},
        {"replay l2 with the zero hash",
         {.source = replay},
         {{"evidenceLevel", "l2_calibrated"}, {"calibrationHash", msg::zeroCalibrationHash}},
         field("calibrationHash")},
        {"replay l0 with any digest", {.source = replay}, {{"evidenceLevel", "l0_synthetic"}}, std::nullopt},
        {"synthetic at l1",
         {.source = synthetic},
         {{"evidenceLevel", "l1_measured"}},
         field("evidenceLevel")},
        {"synthetic with a digest",
         {.source = synthetic},
         {{"calibrationHash", msg::sampleCalibrationHash}},
         field("calibrationHash")},
        {"synthetic over usb_serial",
         {.source = synthetic},
         {{"provenance.transport", "usb_serial"}},
         field("provenance.transport")},
        {"synthetic of raw histograms",
         {.source = synthetic},
         {{"provenance.transientKind", "raw_histogram"}},
         field("provenance.transientKind")},
        {"synthetic level before digest",
         {.source = synthetic},
         {{"evidenceLevel", "l1_measured"}, {"calibrationHash", msg::sampleCalibrationHash}},
         field("evidenceLevel")},
        {"synthetic transport before kind",
         {.source = synthetic},
         {{"provenance.transport", "usb_serial"}, {"provenance.transientKind", "raw_histogram"}},
         field("provenance.transport")},
        {"synthetic transport while stale",
         {.source = synthetic},
         plus({{"provenance.transport", "usb_serial"}}, stale),
         field("provenance.transport")},
        {"synthetic with histograms preserved",
         {.source = synthetic},
         {{"provenance.histogramPreserved", true}},
         std::nullopt},
        // 9 time window
        {"expires at capture",
         {},
         {{"expiresAtUnixMs", now - msg::capturedBeforeNowMs}},
         field("expiresAtUnixMs")},
        {"expires before capture",
         {},
         {{"expiresAtUnixMs", now - msg::capturedBeforeNowMs - 1}},
         field("expiresAtUnixMs")},
        {"expires at capture while stale",
         {},
         {{"capturedAtUnixMs", now - 10}, {"expiresAtUnixMs", now - 10}},
         field("expiresAtUnixMs")},
        {"lifetime 5000 ms",
         {},
         {{"capturedAtUnixMs", now - 200}, {"expiresAtUnixMs", now + 4'800}},
         std::nullopt},
        {"lifetime 5001 ms",
         {},
         {{"capturedAtUnixMs", now - 200}, {"expiresAtUnixMs", now + 4'801}},
         Error::excessiveLifetime()},
        {"lifetime 5001 ms while stale",
         {},
         {{"capturedAtUnixMs", now - 6'000}, {"expiresAtUnixMs", now - 999}},
         Error::excessiveLifetime()},
        {"expires now", {}, {{"expiresAtUnixMs", now}}, Error::staleFrame()},
        {"expired 1 ms ago", {}, {{"expiresAtUnixMs", now - 1}}, Error::staleFrame()},
        {"expires in 1 ms", {}, {{"expiresAtUnixMs", now + 1}}, std::nullopt},
        {"captured 1000 ms ahead",
         {},
         {{"capturedAtUnixMs", now + 1'000}, {"expiresAtUnixMs", now + 2'000}},
         std::nullopt},
        {"captured 1001 ms ahead",
         {},
         {{"capturedAtUnixMs", now + 1'001}, {"expiresAtUnixMs", now + 2'000}},
         Error::futureDatedFrame()},
        // 10 provenance
        {"sensorId empty", {}, {{"provenance.sensorId", ""}}, field("provenance.sensorId")},
        {"sensorModel with a blank",
         {},
         {{"provenance.sensorModel", "tof 1"}},
         field("provenance.sensorModel")},
        {"firmwareVersion of 65 bytes",
         {},
         {{"provenance.firmwareVersion", s64 + "1"}},
         field("provenance.firmwareVersion")},
        {"stale before sensorId", {}, plus({{"provenance.sensorId", ""}}, stale), Error::staleFrame()},
        {"sensorId before sensorModel",
         {},
         {{"provenance.sensorId", ""}, {"provenance.sensorModel", ""}},
         field("provenance.sensorId")},
        {"live at l0", {}, {{"evidenceLevel", "l0_synthetic"}}, field("evidenceLevel")},
        {"live at l0 while stale", {}, plus({{"evidenceLevel", "l0_synthetic"}}, stale), Error::staleFrame()},
        {"firmware before live level",
         {},
         {{"evidenceLevel", "l0_synthetic"}, {"provenance.firmwareVersion", ""}},
         field("provenance.firmwareVersion")},
        {"live level before kind",
         {},
         {{"evidenceLevel", "l0_synthetic"}, {"provenance.transientKind", "depth_only"}},
         field("evidenceLevel")},
        {"live of depth only",
         {},
         {{"provenance.transientKind", "depth_only"}},
         field("provenance.transientKind")},
        {"live of replayed transients",
         {},
         {{"provenance.transientKind", "replay"}},
         field("provenance.transientKind")},
        {"live without histograms preserved",
         {},
         {{"provenance.histogramPreserved", false}},
         field("provenance.transientKind")},
        {"live over replay transport",
         {},
         {{"provenance.transport", "replay"}},
         field("provenance.transientKind")},
        {"live compact histograms over the server",
         {},
         {{"provenance.transientKind", "compact_normalized_histogram"},
          {"provenance.transport", "skelda_server"}},
         std::nullopt},
        {"replay over usb_serial",
         {.source = replay},
         {{"provenance.transport", "usb_serial"}},
         field("provenance.transientKind")},
        {"replay of raw histograms",
         {.source = replay},
         {{"provenance.transientKind", "raw_histogram"}},
         field("provenance.transientKind")},
        {"replay without histograms preserved",
         {.source = replay},
         {{"provenance.histogramPreserved", false}},
         field("provenance.transientKind")},
        // 11 tracks
        {"no tracks", {.trackCount = 0}, {}, std::nullopt},
        {"sixteen tracks", {.trackCount = 16}, {}, std::nullopt},
        {"seventeen tracks", {.trackCount = 17}, {}, field("tracks")},
        {"seventeen tracks and a bad sessionId", {.trackCount = 17}, {{"sessionId", ""}}, field("sessionId")},
        {"seventeen tracks and a bad sensorId",
         {.trackCount = 17},
         {{"provenance.sensorId", ""}},
         field("provenance.sensorId")},
        {"seventeen tracks, one out of range",
         {.trackCount = 17},
         {{"tracks.3.positionM.x", 150}},
         field("tracks")},
        {"kind before tracks",
         {.trackCount = 17},
         {{"provenance.transientKind", "depth_only"}},
         field("provenance.transientKind")},
        {"track of unknown state", {}, {{"tracks.0.state", "unknown"}}, std::nullopt},
        {"trackId empty", {}, {{"tracks.0.trackId", ""}}, field("tracks.trackId")},
        {"trackId with a blank", {}, {{"tracks.0.trackId", "track 0"}}, field("tracks.trackId")},
        {"trackId of 65 bytes", {}, {{"tracks.0.trackId", s64 + "t"}}, field("tracks.trackId")},
        {"position at the bounds",
         {},
         {{"tracks.0.positionM", {{"x", 100}, {"y", -100}, {"z", -0.0}}}},
         std::nullopt},
        {"position above 100", {}, {{"tracks.0.positionM.x", 100.001}}, field("tracks.positionM")},
        {"position z of -150", {}, {{"tracks.0.positionM.z", -150}}, field("tracks.positionM")},
        {"velocity at the bounds",
         {},
         {{"tracks.0.velocityMps", {{"x", 20}, {"y", -20}, {"z", 0}}}},
         std::nullopt},
        {"velocity of -20.5", {}, {{"tracks.0.velocityMps.y", -20.5}}, field("tracks.velocityMps")},
        {"covariance at the bounds",
         {},
         {{"tracks.0.covarianceDiagonalM2", {{"x", 0}, {"y", 10}, {"z", -0.0}}}},
         std::nullopt},
        {"covariance of -0.001",
         {},
         {{"tracks.0.covarianceDiagonalM2.z", -0.001}},
         field("tracks.covarianceDiagonalM2")},
        {"covariance above 10",
         {},
         {{"tracks.0.covarianceDiagonalM2.x", 10.5}},
         field("tracks.covarianceDiagonalM2")},
        {"confidence 0 and signal 1",
         {},
         {{"tracks.0.confidence", 0}, {"tracks.0.signalQuality", 1}},
         std::nullopt},
        {"confidence above 1", {}, {{"tracks.0.confidence", 1.0001}}, field("tracks.confidence")},
        {"confidence below 0", {}, {{"tracks.0.confidence", -0.1}}, field("tracks.confidence")},
        {"entropy of one million", {}, {{"tracks.0.posteriorEntropy", 1e6}}, std::nullopt},
        {"entropy of the largest double",
         {},
         {{"tracks.0.posteriorEntropy", 1.7976931348623157e308}},
         std::nullopt},
        {"entropy below 0", {}, {{"tracks.0.posteriorEntropy", -0.001}}, field("tracks.posteriorEntropy")},
        {"signal above 1", {}, {{"tracks.0.signalQuality", 1.01}}, field("tracks.signalQuality")},
        {"signal below 0", {}, {{"tracks.0.signalQuality", -0.0001}}, field("tracks.signalQuality")},
        {"modalities summing to 0.9995",
         {},
         {{"tracks.0.modalityContributions", {{"lidar", 0.4995}, {"csi", 0.5}}}},
         std::nullopt},
        {"modalities summing to 0.998",
         {},
         {{"tracks.0.modalityContributions", {{"lidar", 0.5}, {"csi", 0.498}}}},
         field("tracks.modalityContributions")},
        {"modalities summing to 1.0011",
         {},
         {{"tracks.0.modalityContributions", {{"lidar", 0.5}, {"csi", 0.5011}}}},
         field("tracks.modalityContributions")},
        {"modality weight out of range",
         {},
         {{"tracks.0.modalityContributions", {{"lidar", 1.2}, {"csi", -0.2}}}},
         field("tracks.modalityContributions")},
        {"modalities 1 and 0",
         {},
         {{"tracks.0.modalityContributions", {{"lidar", 1}, {"csi", 0}}}},
         std::nullopt},
        {"trackId before position",
         {},
         {{"tracks.0.trackId", ""}, {"tracks.0.positionM.x", 150}},
         field("tracks.trackId")},
        {"position before velocity",
         {},
         {{"tracks.0.positionM.x", 150}, {"tracks.0.velocityMps.x", 50}},
         field("tracks.positionM")},
        {"confidence before modalities",
         {},
         {{"tracks.0.confidence", 2}, {"tracks.0.modalityContributions.csi", 2}},
         field("tracks.confidence")},
        {"first failing track wins",
         {.trackCount = 2},
         {{"tracks.0.signalQuality", 2}, {"tracks.1.positionM.x", 150}},
         field("tracks.signalQuality")},
        {"duplicate trackId", {.trackCount = 2}, {{"tracks.1.trackId", "track-0"}}, field("tracks.trackId")},
        {"duplicate trackId of an unknown track",
         {.trackCount = 2},
         {{"tracks.0.state", "unknown"}, {"tracks.1.trackId", "track-0"}},
         field("tracks.trackId")},
        {"duplicate whose track also fails",
         {.trackCount = 2},
         {{"tracks.1.trackId", "track-0"}, {"tracks.1.positionM.x", 150}},
         field("tracks.positionM")},
        {"earlier track failure before a later duplicate",
         {.trackCount = 3},
         {{"tracks.2.trackId", "track-0"}, {"tracks.1.confidence", 2}},
         field("tracks.confidence")},
        {"trackIds differing only in case",
         {.trackCount = 2},
         {{"tracks.1.trackId", "Track-0"}},
         std::nullopt},
        {"duplicate among sixteen tracks",
         {.trackCount = 16},
         {{"tracks.15.trackId", "track-1"}},
         field("tracks.trackId")},
        {"sixteen ids alike but for their middle", {.trackCount = 16}, alikeButTheMiddle(15), std::nullopt},
        {"a duplicate among ids alike but for their middle",
         {.trackCount = 16},
         alikeButTheMiddle(3),
         field("tracks.trackId")},
    };
}

// Among the tracks, the first failing one decides. Within a track the value rules come before the
// duplicate check: a second "track-0" whose position is 150 is reported for its position. A
// duplicate in the third track likewise loses against a bad confidence in the second.
TEST(TrackEnvelopeDecoderTest, AppliesEnvelopeRulesInOrder) {
    for (const RuleCase& c : ruleCases()) {
        // Only the two varied options are passed on; the remaining builder options keep their
        // defaults, so a difference from a valid message comes from the row itself.
        const auto message =
            msg::validEnvelope({.source = c.options.source, .trackCount = c.options.trackCount});
        // Decoded at the fixed clock through the default argument, which the time offsets in the
        // rows assume. An empty expectation requires acceptance.
        EXPECT_EQ(envelopeError(msg::serialize(applied(message, c.changes))), c.expected) << c.name;
    }
}

TEST(TrackEnvelopeDecoderTest, RuleFailureTextsNameTheFieldPath) {
    // 150 exceeds the position limit of 100 in one component of the first track. The message is
    // otherwise valid, so no other rule can speak first.
    const auto error =
        envelopeError(msg::serialize(msg::withMember(msg::validEnvelope(), "tracks.0.positionM.x", 150)));
    ASSERT_TRUE(error);
    // The text gives the path of the vector: neither the track index 0 nor the component x appears
    // in it.
    EXPECT_EQ(error->errorDescription(), "Frame failed validation for tracks.positionM.");
}

// --- integer literals beyond 64 bits -------------------------------------------------------------

// Serializes `message` with each listed member spelled as its raw JSON text.
std::string withRawValues(json message, const std::vector<std::pair<std::string, std::string>>& raws) {
    // First pass: a JSON value cannot hold an arbitrary number spelling, so each listed member
    // gets a numbered placeholder string. The index keeps them distinct, and the closing "@@"
    // prevents number 1 from matching inside number 10.
    for (std::size_t i = 0; i < raws.size(); ++i) {
        message = msg::withMember(std::move(message), raws[i].first, "@@raw-" + std::to_string(i) + "@@");
    }
    // Serialized once, with the placeholders in place. From here on the message is plain text,
    // because parsing it again could lose the spellings.
    std::string text = msg::serialize(message);
    for (std::size_t i = 0; i < raws.size(); ++i) {
        // The surrounding quotes are replaced along with the placeholder, which leaves a bare
        // literal such as 100000000000000000000. A raw value meant to be a string therefore has to
        // bring its own quotes.
        text = msg::replaceOnce(std::move(text), "\"@@raw-" + std::to_string(i) + "@@\"", raws[i].second);
    }
    return text;
}

// 21 digits, above the largest unsigned 64-bit value of about 1.8e19, yet well inside the range of
// a double.
const std::string wide1e20 = "100000000000000000000";

// Just above 2^64 neighbouring doubles are 4096 apart. Adding 2048 is the tie that goes down to
// 2^64, and adding 2049 is past the middle and goes up to 2^64 + 4096 = 18446744073709555712. A
// conversion that truncates, or that rounds twice, would miss one of the rows.
TEST(TrackEnvelopeDecoderTest, ReadsIntegerLiteralsBeyond64BitsInDoubleMembersAsTheNearestDouble) {
    // One message, one literal per track, so that every literal of a message is read, each into
    // its own member. 2^64 + 2048 lies halfway between two doubles and rounds to the even one.
    const std::vector<std::pair<std::string, double>> cases{
        {wide1e20, 1e20},
        {"18446744073709551616", 18446744073709551616.0},
        {"18446744073709553664", 18446744073709551616.0},
        {"18446744073709553665", 18446744073709555712.0},
        {"123456789012345678901234567890", 123456789012345678901234567890.0},
        {"1" + std::string(308, '0'), 1e308},
    };
    std::vector<std::pair<std::string, std::string>> raws;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The entropy is the member used because it has no upper bound in the rules; the largest
        // double is accepted there, so even 1e308 is judged only by how it is read.
        raws.emplace_back("tracks." + std::to_string(i) + ".posteriorEntropy", cases[i].first);
    }
    // One track per literal. The number of rows has to stay within the limit of sixteen tracks, or
    // the message fails for its track count.
    const json e = msg::validEnvelope({.trackCount = cases.size()});
    const auto decoded = TrackEnvelopeDecoder{}.decode(withRawValues(e, raws), now);
    ASSERT_TRUE(decoded) << decoded.error().errorDescription();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Exact equality is intended, since a neighbouring double would already be a rounding
        // fault.
        EXPECT_EQ(decoded->value().tracks.at(i).posteriorEntropy, cases[i].second) << cases[i].first;
    }
    // Every other member as written.
    json expected = e;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Builds the same message with the values as ordinary doubles, using the paths collected
        // for the raw literals.
        expected = msg::withMember(std::move(expected), raws[i].first, cases[i].second);
    }
    const auto plain = TrackEnvelopeDecoder{}.decode(msg::serialize(expected), now);
    ASSERT_TRUE(plain);
    // The second decode serves as the reference. Equality shows that handling the wide literals
    // did not disturb the other members, such as the integers and texts around them.
    EXPECT_EQ(decoded->value(), plain->value());
}

// Five with exponent 1 written in twenty digits is 50, and 25 with exponent -1 is 2.5: leading
// zeros in an exponent carry no weight. Zero stays zero under a huge exponent. A long run of nines
// lies closer to 1 than to the double just below it, so it is read as exactly 1.
TEST(TrackEnvelopeDecoderTest, ReadsLongFractionsAndExponentsAsTheNearestDouble) {
    // More than nineteen significant digits after "0." and exponents of twenty digits or more
    // take the parser's slow path; each reads as the double nearest the number it spells.
    const std::vector<std::pair<std::string, double>> cases{
        {"0.1844674407370955161575", 0.1844674407370955161575},
        {"0.99999999999999999999999", 1.0},
        {"0.00000000000000000000001234567890123456789012", 0.00000000000000000000001234567890123456789012},
        {"1.8446744073709551616123e1", 18.446744073709551616123},
        {"5e00000000000000000001", 50.0},
        {"25E-00000000000000000001", 2.5},
        {"0e99999999999999999999", 0.0},
    };
    std::vector<std::pair<std::string, std::string>> raws;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Again one literal per track, so each is read next to the others and a mix-up between
        // them would show.
        raws.emplace_back("tracks." + std::to_string(i) + ".posteriorEntropy", cases[i].first);
    }
    const auto decoded = TrackEnvelopeDecoder{}.decode(
        withRawValues(msg::validEnvelope({.trackCount = cases.size()}), raws), now);
    ASSERT_TRUE(decoded) << decoded.error().errorDescription();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The expected values are literals of the same digits where that is possible, so the
        // decoder is held to the compiler's rounding.
        EXPECT_EQ(decoded->value().tracks.at(i).posteriorEntropy, cases[i].second) << cases[i].first;
    }
}

TEST(TrackEnvelopeDecoderTest, ReadsTheSignOfZeroAsSpelled) {
    // "-0" is an integer spelling of zero and carries no sign; "-0.0" is the negative zero.
    const json e = msg::validEnvelope({.trackCount = 1});
    // Covariance members are used because their range starts at zero and admits both zeros, so all
    // three spellings pass the rules and can be inspected.
    const auto decoded =
        TrackEnvelopeDecoder{}.decode(withRawValues(e, {{"tracks.0.covarianceDiagonalM2.x", "-0"},
                                                        {"tracks.0.covarianceDiagonalM2.y", "-0.0"},
                                                        {"tracks.0.covarianceDiagonalM2.z", "-0e0"}}),
                                      now);
    ASSERT_TRUE(decoded) << decoded.error().errorDescription();
    const Vector3& covariance = decoded->value().tracks.at(0).covarianceDiagonalM2;
    // signbit is needed here: negative and positive zero compare equal, so EXPECT_EQ could not
    // tell them apart.
    EXPECT_FALSE(std::signbit(covariance.x));
    EXPECT_TRUE(std::signbit(covariance.y));
    // The exponent makes "-0e0" a floating-point spelling, although it has no fraction, and so the
    // sign is kept.
    EXPECT_TRUE(std::signbit(covariance.z));
}

// A wide literal is acceptable as a spelling in a double member, so it must go on to that member's
// range rule. The expected results are field errors, not the malformed error that the same digits
// cause in an integer member.
TEST(TrackEnvelopeDecoderTest, JudgesIntegerLiteralsBeyond64BitsByTheRulesOfTheirMember) {
    const auto field = [](const char* path) { return Error::invalidField(path); };
    const json e = msg::validEnvelope();
    // A wide literal that is itself accepted. Added to other cases it puts a wide number into the
    // message without contributing a fault.
    const std::pair<std::string, std::string> entropy{"tracks.0.posteriorEntropy", wide1e20};
    struct Case {
        const char* name;
        // Path and raw text, in place of JSON values, because the spelling is what these cases are
        // about.
        std::vector<std::pair<std::string, std::string>> raws;
        std::optional<Error> expected;
    };
    // In the string cases the scan has to find the true end of a text. An escaped quote does not
    // end it, so the digits after it still belong to the string, while in the escaped backslash
    // case the quote that follows does end it. Both texts are then refused as identifiers because
    // of the quote or the backslash, which shows they were read as text. The fifth row is used
    // again by index below.
    const std::vector<Case> cases{
        {"position of 1e20", {{"tracks.0.positionM.y", wide1e20}}, field("tracks.positionM")},
        {"position of -1e20", {{"tracks.0.positionM.x", "-" + wide1e20}}, field("tracks.positionM")},
        {"confidence of 2^64", {{"tracks.0.confidence", "18446744073709551616"}}, field("tracks.confidence")},
        {"entropy of -1e20",
         {{"tracks.0.posteriorEntropy", "-" + wide1e20}},
         field("tracks.posteriorEntropy")},
        // Literal-looking digits inside strings stay text, also behind escapes that hide a quote.
        {"wide digits as an identifier",
         {entropy, {"provenance.sensorId", "\"" + wide1e20 + "\""}},
         std::nullopt},
        {"escaped quote before wide digits",
         {{"provenance.sensorModel", "\"tof\\\"" + wide1e20 + "\""}, entropy},
         field("provenance.sensorModel")},
        {"escaped backslash closing a string",
         {{"provenance.sensorModel", "\"tof\\\\\""}, entropy},
         field("provenance.sensorModel")},
        // An integer zero beside a wide literal is judged by its own spelling.
        {"sequence 0 beside a wide literal", {{"sequence", "0"}, entropy}, std::nullopt},
        {"sequence -0 beside a wide literal", {{"sequence", "-0"}, entropy}, Error::malformedEnvelope()},
    };
    for (const Case& c : cases) {
        // The base message is copied for each case, so the raw values of one case do not carry
        // over to the next.
        EXPECT_EQ(envelopeError(withRawValues(e, c.raws)), c.expected) << c.name;
    }
    // Index 4 is the row with wide digits as an identifier. Acceptance does not prove that the
    // text is intact, so the decoded value is looked at as well.
    const auto decoded = TrackEnvelopeDecoder{}.decode(withRawValues(e, cases[4].raws), now);
    ASSERT_TRUE(decoded);
    // Digit for digit the same text: the digits in the string must not be rewritten along with the
    // numeric literal in the same message.
    EXPECT_EQ(decoded->value().provenance.sensorId, wide1e20);

    // The shortest such literal (19 digits, just below -2^63), at forty offsets in the message.
    const std::string shortest = withRawValues(e, {{"tracks.0.velocityMps.z", "-9223372036854775809"}});
    // Leading blanks are permitted and move the literal one byte at a time, so the result must not
    // depend on its position in the buffer. The velocity error shows that the number was read and
    // found out of range, where malformed would mean it was not recognized.
    for (std::size_t blanks = 0; blanks < 40; ++blanks) {
        EXPECT_EQ(envelopeError(std::string(blanks, ' ') + shortest), field("tracks.velocityMps")) << blanks;
    }
}

TEST(TrackEnvelopeDecoderTest, SizeGateJudgesTheBytesAsReceivedWithAWideLiteral) {
    // Valid apart from its unusual spelling, so in the checks below only the size can make a
    // difference.
    const std::string text =
        msg::serializeWithRaw(msg::validEnvelope(), "tracks.0.posteriorEntropy", wide1e20);
    // The received bytes count, exactly at the limit here. Any other spelling the decoder might
    // use internally for the literal must not enter into the size.
    const auto atLimit = TrackEnvelopeDecoder{}.decode(msg::paddedTo(text, 262'144), now);
    ASSERT_TRUE(atLimit) << atLimit.error().errorDescription();
    EXPECT_EQ(atLimit->value().tracks.at(0).posteriorEntropy, 1e20);
    // Blanks before instead of after: the literal near the end of a full-size buffer.
    const std::string leading(262'144 - text.size(), ' ');
    // Blanks and message together are again exactly 262144 bytes, so the limit is met while the
    // text ends right at the end of the buffer.
    EXPECT_EQ(envelopeError(leading + text), std::nullopt);
    // One byte over the limit, and the reported size is that of the message as handed in.
    EXPECT_EQ(envelopeError(msg::paddedTo(text, 262'145)), Error::frameTooLarge(262'145, 262'144));
}

// --- acknowledgement -----------------------------------------------------------------------------

TEST(TrackEnvelopeDecoderTest, DecodesAnAcknowledgement) {
    // The builder takes a lifetime and the message carries an absolute expiry, so the same clock
    // has to be used for building and decoding.
    const auto session = TrackEnvelopeDecoder{}.decodeAuthenticated(
        msg::serialize(msg::validAcknowledgement({.sessionId = "pipeline:42", .lifetimeMs = 90'000})), now);
    ASSERT_TRUE(session);
    // Checks the three members in their order of declaration; the expiry is the clock plus the
    // 90000 ms given above.
    EXPECT_EQ(*session,
              (NLOSAuthenticatedSession{"skelda.nlos.authenticated.v1", "pipeline:42", now + 90'000}));
}

TEST(TrackEnvelopeDecoderTest, RejectsMalformedAcknowledgements) {
    // Base for the rows below; the helpers return changed copies, so it stays valid throughout.
    const json a = msg::validAcknowledgement();
    const std::string text = msg::serialize(a);
    // The member set is exact here too, so a valid track envelope is malformed as an
    // acknowledgement. The expiry follows the integer spelling rules of the envelope: 1.7000006e12
    // is the whole number 1700000600000 but is refused for its exponent. The wide literals fail in
    // both signs, since this message has no double member that could hold them. With a bad schema
    // and an extra member, structure is reported first.
    const std::vector<NamedMessage> cases{
        {"empty", ""},
        {"top-level array", "[" + text + "]"},
        {"an envelope", msg::serialize(msg::validEnvelope())},
        {"missing expiry", msg::serialize(msg::withoutMember(a, "expiresAtUnixMs"))},
        {"extra member", msg::serialize(msg::withMember(a, "sequence", 1))},
        {"duplicate sessionId",
         msg::replaceOnce(text, "\"sessionId\":", "\"sessionId\":\"a\",\"sessionId\":")},
        {"null sessionId", msg::serialize(msg::withMember(a, "sessionId", nullptr))},
        {"expiry as text", msg::serialize(msg::withMember(a, "expiresAtUnixMs", "1700000600000"))},
        {"negative expiry", msg::serializeWithRaw(a, "expiresAtUnixMs", "-1")},
        {"expiry -0", msg::serializeWithRaw(a, "expiresAtUnixMs", "-0")},
        {"expiry with an exponent", msg::serializeWithRaw(a, "expiresAtUnixMs", "1.7000006e12")},
        {"expiry with a fraction", msg::serializeWithRaw(a, "expiresAtUnixMs", "1700000600000.0")},
        {"expiry beyond 64 bits", msg::serializeWithRaw(a, "expiresAtUnixMs", "18446744073709551616")},
        {"expiry of 1e20 as an integer",
         msg::serializeWithRaw(a, "expiresAtUnixMs", "100000000000000000000")},
        {"expiry of -1e20 as an integer",
         msg::serializeWithRaw(a, "expiresAtUnixMs", "-100000000000000000000")},
        {"bad schema and an extra member",
         msg::serialize(msg::withMember(msg::withMember(a, "schema", "x"), "y", 1))},
        {"invalid UTF-8", msg::serializeWithRaw(a, "sessionId", "\"\xff\"")},
    };
    for (const auto& [name, bytes] : cases) {
        // The expected error is the same one the envelope entry point gives; there is no separate
        // malformed error for acknowledgements.
        EXPECT_EQ(acknowledgementError(bytes), Error::malformedEnvelope()) << name;
    }
}

// The order is schema, sessionId, staleness, integer range, lifetime. Field paths carry the prefix
// "authenticated.", which tells these errors from those of an envelope with the same member names.
TEST(TrackEnvelopeDecoderTest, AppliesAcknowledgementRulesInOrder) {
    const auto field = [](const char* path) { return Error::invalidField(path); };
    struct Case {
        const char* name;
        Changes changes;
        // The clock varies by row. With the usual one, an expiry near the integer limit would also
        // be an excessive lifetime, and the limit itself could not be shown to pass.
        std::uint64_t nowUnixMs;
        std::optional<Error> expected;
    };
    // One above the largest accepted integer, used both as an expiry and as a clock.
    const std::uint64_t beyond = maxInteroperable + 1;
    // The longest accepted lifetime is 3601000 ms. An expiry at the integer limit passes when the
    // clock is 1 ms earlier. With the clock equal to an expiry beyond the limit, the result is
    // stale, so staleness precedes range. With the usual clock that expiry is both out of range
    // and far too distant, and the range error is expected. An expiry of zero is stale too;
    // testing staleness before the lifetime matters because an unsigned difference would wrap
    // there.
    const std::vector<Case> cases{
        {"valid", {}, now, std::nullopt},
        {"track schema", {{"schema", "skelda.nlos.track.v1"}}, now, field("authenticated.schema")},
        {"schema before stale",
         {{"schema", "x"}, {"expiresAtUnixMs", now}},
         now,
         field("authenticated.schema")},
        {"sessionId empty", {{"sessionId", ""}}, now, field("authenticated.sessionId")},
        {"sessionId with a slash", {{"sessionId", "a/b"}}, now, field("authenticated.sessionId")},
        {"sessionId of 64 bytes", {{"sessionId", s64}}, now, std::nullopt},
        {"sessionId before stale",
         {{"sessionId", ""}, {"expiresAtUnixMs", 0}},
         now,
         field("authenticated.sessionId")},
        {"expires now", {{"expiresAtUnixMs", now}}, now, Error::staleFrame()},
        {"expired", {{"expiresAtUnixMs", now - 1}}, now, Error::staleFrame()},
        {"expires at zero", {{"expiresAtUnixMs", 0}}, now, Error::staleFrame()},
        {"lifetime 3601000 ms", {{"expiresAtUnixMs", now + 3'601'000}}, now, std::nullopt},
        {"lifetime 3601001 ms", {{"expiresAtUnixMs", now + 3'601'001}}, now, Error::excessiveLifetime()},
        {"expires at 2^53-1", {{"expiresAtUnixMs", maxInteroperable}}, maxInteroperable - 1, std::nullopt},
        {"expires at 2^53", {{"expiresAtUnixMs", beyond}}, now, field("authenticated.expiresAtUnixMs")},
        {"expires at 2^64-1", {{"expiresAtUnixMs", maxUint64}}, now, field("authenticated.expiresAtUnixMs")},
        {"stale before range", {{"expiresAtUnixMs", beyond}}, beyond, Error::staleFrame()},
        {"range before lifetime",
         {{"expiresAtUnixMs", beyond}},
         beyond - 1,
         field("authenticated.expiresAtUnixMs")},
    };
    for (const Case& c : cases) {
        const std::string bytes = msg::serialize(applied(msg::validAcknowledgement(), c.changes));
        // Passes the row's own clock, unlike the envelope rules, which run at the fixed one.
        EXPECT_EQ(acknowledgementError(bytes, c.nowUnixMs), c.expected) << c.name;
    }
}

// --- third-party corpus --------------------------------------------------------------------------

TEST(TrackEnvelopeDecoderTest, RejectsEveryJsonTestSuiteFileAsMalformed) {
    // The root folder comes from a macro that the build has to define; the rest of the path is
    // fixed.
    const std::filesystem::path folder =
        std::filesystem::path(SKELDA_SHARED_DIR) / "testdata/JSONTestSuite/test_parsing";
    // Without the corpus the test is reported as skipped, not passed. GTEST_SKIP also leaves the
    // test, so the directory iteration below does not run on a missing folder.
    if (!std::filesystem::is_directory(folder)) {
        GTEST_SKIP() << "JSONTestSuite corpus not found at " << folder.string();
    }
    // Counts the files actually judged; the loop alone would pass without a single check if the
    // folder held none.
    std::size_t files = 0;
    // Looks at the folder itself and not into subfolders. The order of entries is unspecified, so
    // no check may rely on it.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        // Binary mode keeps line endings and control bytes as they are, which matters for files
        // that test a parser on exactly such bytes.
        std::ifstream in(entry.path(), std::ios::binary);
        // Stream buffer iterators copy the bytes unchanged, whereas formatted stream iterators
        // would skip whitespace.
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A file that could not be opened leaves the stream failed without reaching its end.
        // Without this check it would count as an empty text and be rejected for the wrong reason.
        ASSERT_TRUE(in.good() || in.eof()) << entry.path();
        const std::string name = entry.path().filename().string();
        // The corpus contains valid JSON as well as broken JSON. The valid files are malformed
        // here because they do not have the required members, so one expectation fits both groups.
        EXPECT_EQ(envelopeError(bytes), Error::malformedEnvelope()) << name;
        EXPECT_EQ(acknowledgementError(bytes), Error::malformedEnvelope()) << name;
        ++files;
    }
    // Catches a folder that exists but has no regular files.
    EXPECT_GT(files, 0u) << "corpus folder is empty";
}

} // namespace
} // namespace skelda
