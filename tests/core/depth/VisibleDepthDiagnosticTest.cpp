/*
 * Checks the diagnostic record of a depth run, from construction to its JSON export.
 * DiagnosticBuilder supplies a valid completed run, a test changes the fields it cares about, and
 * build() makes the record, which repairs and shortens the caller's text. encodedJSON() then
 * returns either the text or an error, for a number JSON cannot hold or a result above the byte
 * limit. Most checks parse that text again, while those about layout, slashes and omitted members
 * search the raw text. The date formatter and the UUID parser that feed the record are tested here
 * too.
 */
#include "core/depth/VisibleDepthDiagnostic.h"

#include "core/depth/UserPerceivedCharacters.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace skelda {
namespace {

using namespace std::chrono;
using Json = nlohmann::ordered_json;

const Uuid exampleId = *Uuid::fromText("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
// Noon UTC, because sys_days counts from the UTC epoch and no time zone is applied.
const system_clock::time_point march1 = sys_days{year{2025} / 3 / 1} + hours{12};

// The fractions are picked so that shortened decimal output would change them: 0.1 + 0.2 is not
// the double nearest 0.3, and 1.0 / 3.0 has no finite decimal form.
VisibleDepthPhaseSummary summary(VisibleDepthPhase phase, std::int64_t planned) {
    return VisibleDepthPhaseSummary{
        .phase = phase,
        .plannedDurationSeconds = planned,
        .observedDurationSeconds = 14.983333333333333,
        .frameCount = 900,
        .averageFPS = 59.99999999999999,
        .averageDepthCoverage = 0.1 + 0.2,
        .averageMovementMetersPerSecond = 1.0 / 3.0,
        .finalTrackingState = "normal",
        .peakThermalState = "fair",
    };
}

// The diagnostic of a completed run, and the same with single changes.
struct DiagnosticBuilder {
    std::string deviceModelFamily = "ThinkPad X1 Carbon";
    std::string osVersion = "Linux 6.1.0-18-amd64";
    std::string appVersion = "1.0 (7)";
    std::vector<VisibleDepthPhaseSummary> phases{summary(VisibleDepthPhase::calibration, 15),
                                                 summary(VisibleDepthPhase::wallScan, 30)};
    VisibleDepthConsentFlags consent{true, false};
    std::string cameraPermission = "granted";
    std::string completionStatus = "completed";
    std::optional<std::string> failureReason;
    system_clock::time_point createdAt = march1;

    VisibleDepthDiagnostic build() const {
        std::optional<std::string_view> reason;
        // This tests presence, not emptiness. An empty string is passed on as a present reason,
        // which FailureReasonIsOmittedWhenAbsent relies on.
        if (failureReason) {
            reason = *failureReason;
        }
        return VisibleDepthDiagnostic(exampleId, createdAt, deviceModelFamily, osVersion, appVersion,
                                      VisibleDepthCapabilityFlags{true, true, true, false, false}, phases,
                                      consent, cameraPermission, completionStatus, reason);
    }
};

// Returns the JSON text, or an empty string after recording a failure. ASSERT_TRUE cannot be used
// here because it returns from the function without a value. Parsing the empty string makes
// nlohmann throw, so a caller that goes on to parse still fails.
std::string encoded(const VisibleDepthDiagnostic& diagnostic) {
    auto bytes = diagnostic.encodedJSON();
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or("");
}

// Gives the member names in the order they stand in the text. This works because Json is
// ordered_json, which keeps insertion order; plain nlohmann::json would sort the keys and hide a
// wrong order.
std::vector<std::string> keysInOrder(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) {
        keys.push_back(item.key());
    }
    return keys;
}

std::string repeated(std::string_view unit, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += unit;
    }
    return text;
}

TEST(VisibleDepthDiagnosticTest, ConstructionSetsFixedLabelsAndLowerCaseSessionId) {
    const auto diagnostic = DiagnosticBuilder{}.build();
    EXPECT_EQ(diagnostic.schema(), "skelda.ios.visible-depth-diagnostic.v1");
    EXPECT_EQ(diagnostic.schema().size(), 38u);
    // exampleId is parsed from upper-case text, so this shows that the session id is written anew
    // in lower case.
    EXPECT_EQ(diagnostic.sessionId(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_EQ(diagnostic.evidenceLabel(), VisibleDepthEvidenceLabel::directDepth);
    EXPECT_EQ(wireValue(diagnostic.evidenceLabel()), "direct_depth");
    EXPECT_EQ(visibleDepthEvidenceLabelFromWire("direct_depth"), VisibleDepthEvidenceLabel::directDepth);
    EXPECT_EQ(visibleDepthEvidenceLabelFromWire("Direct_depth"), std::nullopt);
    EXPECT_EQ(diagnostic.physicalNLOSStatus(), "blocked_raw_transients_unavailable");
    EXPECT_FALSE(diagnostic.consent().rawSensorExport());
    EXPECT_EQ(diagnostic.failureReason(), std::nullopt);
}

// Each text is made longer than its limit: 80 for the model, 40 for the system and app versions,
// 24 for the permission and status, 240 for the failure reason. The accented and flag texts would
// come out shorter if bytes or code points were counted: 40 flags take 320 bytes.
TEST(VisibleDepthDiagnosticTest, TextsAreCutToTheirLimitsInUserPerceivedCharacters) {
    DiagnosticBuilder b;
    b.deviceModelFamily = std::string(100, 'd');
    b.osVersion = repeated("e\u0301", 45);               // 45 characters of 3 bytes each
    b.appVersion = repeated("\U0001F1E9\U0001F1EA", 41); // 41 flags of 8 bytes each
    b.cameraPermission = std::string(30, 'p');
    // The status limit covers the whole text, so "failed" uses 6 of the 24 characters and 18
    // exclamation marks remain.
    b.completionStatus = "failed" + std::string(30, '!');
    b.failureReason = std::string(300, 'r');
    const auto d = b.build();
    EXPECT_EQ(d.deviceModelFamily(), std::string(80, 'd'));
    EXPECT_EQ(d.osVersion(), repeated("e\u0301", 40));
    EXPECT_EQ(d.appVersion(), repeated("\U0001F1E9\U0001F1EA", 40));
    EXPECT_EQ(d.cameraPermission(), std::string(24, 'p'));
    EXPECT_EQ(d.completionStatus(), "failed" + std::string(18, '!'));
    EXPECT_EQ(d.failureReason(), std::string(240, 'r'));

    const auto json = Json::parse(encoded(d));
    EXPECT_EQ(json["failureReason"], std::string(240, 'r'));
    EXPECT_EQ(json["deviceModelFamily"], std::string(80, 'd'));
}

TEST(VisibleDepthDiagnosticTest, IllFormedCallerTextIsReplacedNotRejected) {
    DiagnosticBuilder b;
    // FF and C0 can never occur in UTF-8, so each gets its own replacement. The tracking state
    // below ends in a sequence cut short after two bytes, which becomes a single one.
    b.deviceModelFamily = "ThinkPad\xFF\xC0";
    // Set directly on the summary, so the text reaches the diagnostic without passing through the
    // phase accumulator.
    b.phases[0].finalTrackingState = "norm\xE2\x82";
    const auto d = b.build();
    EXPECT_EQ(d.deviceModelFamily(), "ThinkPad\uFFFD\uFFFD");
    const auto json = Json::parse(encoded(d));
    EXPECT_EQ(json["deviceModelFamily"], "ThinkPad\uFFFD\uFFFD");
    EXPECT_EQ(json["phases"][0]["finalTrackingState"], "norm\uFFFD");
}

TEST(VisibleDepthDiagnosticTest, KeepsAtMostTwoPhases) {
    DiagnosticBuilder b;
    // A surplus phase is dropped silently; neither construction nor encoding fails.
    b.phases.push_back(summary(VisibleDepthPhase::wallScan, 99));
    EXPECT_EQ(b.build().phases().size(), 2u);
    EXPECT_EQ(Json::parse(encoded(b.build()))["phases"].size(), 2u);
    // Without phases the member is still written, as an empty array and not as null.
    b.phases.clear();
    EXPECT_EQ(Json::parse(encoded(b.build()))["phases"], Json::array());
}

TEST(VisibleDepthDiagnosticTest, MembersAppearInSortedOrderAtEveryLevel) {
    DiagnosticBuilder b;
    // The failure reason is an optional member, so it is set here to take its place in the order
    // check.
    b.completionStatus = "failed";
    b.failureReason =
        "Depth camera validation was interrupted. Start a new run when the camera is available again.";
    b.consent = VisibleDepthConsentFlags(true, true);
    const auto json = Json::parse(encoded(b.build()));
    EXPECT_EQ(keysInOrder(json),
              (std::vector<std::string>{"appVersion", "cameraPermission", "capabilities", "completionStatus",
                                        "consent", "createdAt", "deviceModelFamily", "evidenceLabel",
                                        "failureReason", "osVersion", "phases", "physicalNLOSStatus",
                                        "schema", "sessionId"}));
    EXPECT_EQ(keysInOrder(json["capabilities"]),
              (std::vector<std::string>{"rawPhotonHistograms", "sceneDepth", "sceneMesh",
                                        "smoothedSceneDepth", "worldTracking"}));
    EXPECT_EQ(keysInOrder(json["consent"]),
              (std::vector<std::string>{"diagnosticExport", "localValidation", "rawSensorExport"}));
    EXPECT_EQ(
        keysInOrder(json["phases"][1]),
        (std::vector<std::string>{"averageDepthCoverage", "averageFPS", "averageMovementMetersPerSecond",
                                  "finalTrackingState", "frameCount", "observedDurationSeconds",
                                  "peakThermalState", "phase", "plannedDurationSeconds"}));

    // Only the first three capabilities passed by the builder are true, so a flag written under
    // the wrong name shows up as a mismatch.
    EXPECT_EQ(json["capabilities"], (Json{{"rawPhotonHistograms", false},
                                          {"sceneDepth", true},
                                          {"sceneMesh", false},
                                          {"smoothedSceneDepth", true},
                                          {"worldTracking", true}}));
    // Raw sensor export stays false although both consent arguments are true.
    EXPECT_EQ(json["consent"],
              (Json{{"diagnosticExport", true}, {"localValidation", true}, {"rawSensorExport", false}}));
    EXPECT_EQ(json["createdAt"], "2025-03-01T12:00:00Z");
    EXPECT_EQ(json["evidenceLabel"], "direct_depth");
    EXPECT_EQ(json["physicalNLOSStatus"], "blocked_raw_transients_unavailable");
    EXPECT_EQ(json["schema"], "skelda.ios.visible-depth-diagnostic.v1");
    EXPECT_EQ(json["sessionId"], "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_EQ(json["phases"][0]["phase"], "calibration");
    EXPECT_EQ(json["phases"][1]["phase"], "wall_scan");

    // Pretty-printed: one member per line.
    const std::string text = encoded(b.build());
    // appVersion sorts first, so it follows the opening brace on its own line, indented by two
    // spaces. Parsing would discard this layout, hence the search in the text.
    EXPECT_NE(text.find("\n  \"appVersion\": \"1.0 (7)\",\n"), std::string::npos) << text;
}

TEST(VisibleDepthDiagnosticTest, FailureReasonIsOmittedWhenAbsent) {
    for (const char* status : {"completed", "cancelled"}) {
        DiagnosticBuilder b;
        b.completionStatus = status;
        // The raw text is searched because the name itself must be missing; a member holding null
        // would be a different format.
        const std::string text = encoded(b.build());
        EXPECT_EQ(text.find("failureReason"), std::string::npos) << status;
        EXPECT_EQ(Json::parse(text)["completionStatus"], status);
    }
    DiagnosticBuilder failed;
    failed.completionStatus = "failed";
    // Empty but present: the member must appear with an empty string.
    failed.failureReason = "";
    EXPECT_EQ(Json::parse(encoded(failed.build()))["failureReason"], "")
        << "present though empty, never null";
}

TEST(VisibleDepthDiagnosticTest, SlashIsWrittenBare) {
    DiagnosticBuilder b;
    b.osVersion = "Debian 12/bookworm";
    // JSON allows a slash to be written bare or escaped, and both parse to the same string, so the
    // difference shows only in the raw text.
    const std::string text = encoded(b.build());
    EXPECT_NE(text.find("\"Debian 12/bookworm\""), std::string::npos);
    EXPECT_EQ(text.find("\\/"), std::string::npos);
}

TEST(VisibleDepthDiagnosticTest, EveryFloatReadsBackToTheSameValueAndCountsAreIntegers) {
    // The values include both zeros, the smallest subnormal and normal doubles, the double just
    // below 240, and numbers that need up to 17 significant digits to read back unchanged.
    const double values[] = {0.1 + 0.2,
                             1.0 / 3.0,
                             2.0 / 3.0,
                             59.99999999999999,
                             60.0,
                             0.0,
                             -0.0,
                             240.0,
                             std::nextafter(240.0, 0.0),
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::min(),
                             1e-5,
                             123456789.12345678,
                             0.30000000000000004,
                             19.999999999999996};
    for (const double v : values) {
        DiagnosticBuilder b;
        for (auto& phase : b.phases) {
            phase.averageFPS = v;
            phase.averageDepthCoverage = v;
            phase.averageMovementMetersPerSecond = v;
            phase.observedDurationSeconds = v;
        }
        const auto json = Json::parse(encoded(b.build()));
        for (const auto& phase : json["phases"]) {
            for (const char* key : {"averageDepthCoverage", "averageFPS", "averageMovementMetersPerSecond",
                                    "observedDurationSeconds"}) {
                // The parser takes "60" as an integer and "60.0" as a float, so whole values must
                // keep a decimal point or exponent. ASSERT stops the test before get<double>()
                // could convert a wrong type quietly.
                ASSERT_TRUE(phase[key].is_number_float()) << key << " " << v;
                // Bits are compared because 0.0 == -0.0 is true, and a lost sign would otherwise
                // pass.
                EXPECT_EQ(std::bit_cast<std::uint64_t>(phase[key].get<double>()),
                          std::bit_cast<std::uint64_t>(v))
                    << key << " " << v;
            }
            EXPECT_TRUE(phase["frameCount"].is_number_integer());
            EXPECT_TRUE(phase["plannedDurationSeconds"].is_number_integer());
        }
    }
    const std::string text = encoded(DiagnosticBuilder{}.build());
    EXPECT_NE(text.find("\"frameCount\": 900,"), std::string::npos);
    // No comma follows, since plannedDurationSeconds sorts last in a phase. The check also
    // excludes "15.0".
    EXPECT_NE(text.find("\"plannedDurationSeconds\": 15\n"), std::string::npos);
}

// JSON has no form for NaN or infinity, and nlohmann writes them as null by default. One such
// number, here in the second phase, fails the whole encoding, so no partial text is returned.
TEST(VisibleDepthDiagnosticTest, NonFiniteSummaryFailsTheEncodingInsteadOfWritingNull) {
    for (const double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        DiagnosticBuilder b;
        b.phases[1].averageMovementMetersPerSecond = bad;
        EXPECT_EQ(b.build().encodedJSON(), unexpected(VisibleDepthDiagnosticError::nonFiniteNumber()));
    }
}

TEST(VisibleDepthDiagnosticTest, CreatedAtIsWholeUTCSeconds) {
    struct Row {
        system_clock::time_point time;
        const char* text;
    };
    // Fractions are rounded down, not toward zero: 999 ms after noon stays at noon, while 500 ms
    // before the epoch falls in the last second of 1969. The other dates cover a time before 1970,
    // a leap day and zero-padded fields. The last two rows assume a system clock that counts
    // nanoseconds in 64 bits, and min() also rounds down, to second 43.
    const Row rows[] = {
        {march1 + milliseconds{999}, "2025-03-01T12:00:00Z"},
        {system_clock::time_point{}, "1970-01-01T00:00:00Z"},
        {system_clock::time_point{} - milliseconds{500}, "1969-12-31T23:59:59Z"},
        {sys_days{year{1900} / 2 / 28} + hours{23} + minutes{59} + seconds{59}, "1900-02-28T23:59:59Z"},
        {sys_days{year{2024} / 2 / 29} + hours{7} + minutes{5} + seconds{9}, "2024-02-29T07:05:09Z"},
        {system_clock::time_point::min(), "1677-09-21T00:12:43Z"},
        {system_clock::time_point::max(), "2262-04-11T23:47:16Z"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(internetDateTimeUTC(row.time), row.text);
    }
    DiagnosticBuilder b;
    b.createdAt = rows[0].time;
    EXPECT_EQ(Json::parse(encoded(b.build()))["createdAt"], "2025-03-01T12:00:00Z");
}

// A failure reason of one character, "a" followed by `marks` combining acute accents (two bytes
// each), plus `padding` ASCII bytes in the app version: moves the encoding one byte at a time.
VisibleDepthDiagnostic sized(std::size_t marks, std::size_t padding) {
    // Both parameters change the byte count without reaching a character limit. The accents join
    // the "a" in one cluster, and the version has 7 characters before padding, far below 40.
    DiagnosticBuilder b;
    b.completionStatus = "failed";
    b.failureReason = "a" + repeated("\u0301", marks);
    b.appVersion += std::string(padding, 'v');
    return b.build();
}

TEST(VisibleDepthDiagnosticTest, ExactlyTheByteLimitIsAcceptedOneMoreIsRefused) {
    const std::size_t base = encoded(sized(0, 0)).size();
    const std::size_t missing = VisibleDepthDiagnostic::maximumEncodedBytes - base;
    const std::size_t marks = missing / 2;
    const std::size_t padding = missing % 2;
    const auto atLimit = sized(marks, padding);
    // Confirms that the reason is still one character, so its 240-character limit removed nothing
    // and the size arithmetic holds.
    ASSERT_EQ(countUserPerceivedCharacters(*atLimit.failureReason()), 1u);
    const auto bytes = atLimit.encodedJSON();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), 65'536u);

    // One more padding byte makes 65,537, so the limit itself is inclusive.
    const auto overLimit = sized(marks, padding + 1);
    EXPECT_EQ(overLimit.encodedJSON(), unexpected(VisibleDepthDiagnosticError::packageTooLarge()));
    EXPECT_EQ(overLimit.encodedJSON(), overLimit.encodedJSON()) << "pure; the record is unchanged";
}

TEST(VisibleDepthDiagnosticTest, ManyByteCharactersWithinTheCharacterLimitCanStillExceedTheByteLimit) {
    DiagnosticBuilder b;
    b.completionStatus = "failed";
    // Each unit is an "e" with 150 accents, or 301 bytes. The cut to 240 characters leaves 72,240
    // bytes, still above 65,536, so the character limits do not replace the byte check.
    b.failureReason = repeated("e" + repeated("\u0301", 150), 300);
    const auto d = b.build();
    EXPECT_EQ(countUserPerceivedCharacters(*d.failureReason()), 240u);
    EXPECT_EQ(d.encodedJSON(), unexpected(VisibleDepthDiagnosticError::packageTooLarge()));
}

TEST(VisibleDepthDiagnosticTest, ErrorsHaveFixedSentences) {
    // The sentence spells out the byte limit, so a change to maximumEncodedBytes must be matched
    // in this text.
    EXPECT_EQ(VisibleDepthDiagnosticError::packageTooLarge().errorDescription(),
              "The diagnostic is larger than the 65,536-byte export limit and was not encoded.");
    EXPECT_EQ(VisibleDepthDiagnosticError::nonFiniteNumber().errorDescription(),
              "The diagnostic holds a number that JSON cannot represent and was not encoded.");
}

TEST(UuidTest, CanonicalTextRoundTrips) {
    EXPECT_EQ(exampleId.canonicalText(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_EQ(Uuid::fromText("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), exampleId);
    // Bytes are stored in the order of the text: the first pair of digits is bytes[0], the last is
    // bytes[15].
    EXPECT_EQ(exampleId.bytes[0], 0xE6);
    EXPECT_EQ(exampleId.bytes[15], 0x5F);
    // Besides the empty string, these lack hyphens, hold a non-hexadecimal digit, are wrapped in
    // braces, or have an underscore where the last hyphen belongs.
    for (const char* bad :
         {"", "e621e1f8c36c495a93fc0c247a3e6e5f", "e621e1f8-c36c-495a-93fc-0c247a3e6e5g",
          "{e621e1f8-c36c-495a-93fc-0c247a3e6e5}", "e621e1f8-c36c-495a-93fc_0c247a3e6e5f"}) {
        EXPECT_EQ(Uuid::fromText(bad), std::nullopt) << bad;
    }
}

} // namespace
} // namespace skelda
