/*
 * Builds a size-bounded diagnostic record and writes it as indented JSON. The constructor cuts the
 * texts and the phase list to their limits and sets the schema, evidence label and physical NLOS
 * status itself, so callers cannot choose them. Encoding then checks the phase numbers, builds the
 * JSON tree and measures the finished text, since only there is the total size known.
 */
#include "core/depth/VisibleDepthDiagnostic.h"

#include "core/depth/UserPerceivedCharacters.h"
#include "core/wire/WireTable.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

namespace skelda {
namespace {

using std::chrono::system_clock;

// Writing and reading a label both go through this table, so a value or text listed twice would
// make one direction ambiguous; the assertion below stops the build in that case.
constexpr auto evidenceLabelTable = makeWireTable<VisibleDepthEvidenceLabel>({
    {VisibleDepthEvidenceLabel::directDepth, "direct_depth"},
});
static_assert(evidenceLabelTable.isOneToOne());

// The system clock's range (about 1677 to 2262 with nanosecond ticks) keeps every year at the four
// digits the internet date-time format allows; fail the build if a library ever widens it.
constexpr std::chrono::year yearOf(system_clock::time_point time) {
    // Rounds down rather than toward zero, so a time before 1970 falls on its own day and not on
    // the next one.
    return std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(time)}.year();
}
static_assert(yearOf(system_clock::time_point::min()) >= std::chrono::year{0});
static_assert(yearOf(system_clock::time_point::max()) <= std::chrono::year{9999});

nlohmann::json phaseObject(const VisibleDepthPhaseSummary& phase) {
    return nlohmann::json{
        {"averageDepthCoverage", phase.averageDepthCoverage},
        {"averageFPS", phase.averageFPS},
        {"averageMovementMetersPerSecond", phase.averageMovementMetersPerSecond},
        {"finalTrackingState", phase.finalTrackingState},
        {"frameCount", phase.frameCount},
        {"observedDurationSeconds", phase.observedDurationSeconds},
        {"peakThermalState", phase.peakThermalState},
        {"phase", wireValue(phase.phase)},
        {"plannedDurationSeconds", phase.plannedDurationSeconds},
    };
}

// nlohmann::json writes NaN and infinity as null, so without this test a broken average would
// leave as a null member instead of an error.
bool hasOnlyFiniteNumbers(const VisibleDepthPhaseSummary& phase) {
    return std::isfinite(phase.averageDepthCoverage) && std::isfinite(phase.averageFPS) &&
           std::isfinite(phase.averageMovementMetersPerSecond) &&
           std::isfinite(phase.observedDurationSeconds);
}

} // namespace

std::string_view wireValue(VisibleDepthEvidenceLabel label) noexcept {
    return evidenceLabelTable.wireValue(label);
}

std::optional<VisibleDepthEvidenceLabel> visibleDepthEvidenceLabelFromWire(std::string_view text) noexcept {
    return evidenceLabelTable.fromWire(text);
}

std::string VisibleDepthDiagnosticError::errorDescription() const {
    switch (case_) {
    case Case::packageTooLarge:
        // The limit is spelled out in this text while encodedJSON compares against
        // maximumEncodedBytes, so a change to one needs the same change to the other.
        return "The diagnostic is larger than the 65,536-byte export limit and was not encoded.";
    case Case::nonFiniteNumber:
        return "The diagnostic holds a number that JSON cannot represent and was not encoded.";
    }
    return "The diagnostic could not be encoded.";
}

// Oversized input is shortened, not refused: each text is sanitized and cut between user-perceived
// characters. Phase numbers are not checked here, so a record that was built can still fail to
// encode.
VisibleDepthDiagnostic::VisibleDepthDiagnostic(
    const Uuid& sessionId, system_clock::time_point createdAt, std::string_view deviceModelFamily,
    std::string_view osVersion, std::string_view appVersion, VisibleDepthCapabilityFlags capabilities,
    std::vector<VisibleDepthPhaseSummary> phases, VisibleDepthConsentFlags consent,
    std::string_view cameraPermission, std::string_view completionStatus,
    std::optional<std::string_view> failureReason)
    : schema_(currentSchema), sessionId_(sessionId.canonicalText()), createdAt_(createdAt),
      deviceModelFamily_(
          prefixOfUserPerceivedCharacters(deviceModelFamily, maximumDeviceModelFamilyCharacters)),
      osVersion_(prefixOfUserPerceivedCharacters(osVersion, maximumVersionCharacters)),
      appVersion_(prefixOfUserPerceivedCharacters(appVersion, maximumVersionCharacters)),
      capabilities_(capabilities), phases_(std::move(phases)), consent_(consent),
      evidenceLabel_(VisibleDepthEvidenceLabel::directDepth), physicalNLOSStatus_(blockedPhysicalNLOSStatus),
      cameraPermission_(prefixOfUserPerceivedCharacters(cameraPermission, maximumStatusCharacters)),
      completionStatus_(prefixOfUserPerceivedCharacters(completionStatus, maximumStatusCharacters)) {
    // The first phases are kept in their order and the rest are dropped.
    if (phases_.size() > maximumPhases) {
        phases_.resize(maximumPhases);
    }
    // An absent reason stays absent, while an empty one is kept and exported as an empty string.
    if (failureReason) {
        failureReason_ = prefixOfUserPerceivedCharacters(*failureReason, maximumFailureReasonCharacters);
    }
}

Expected<std::string, VisibleDepthDiagnosticError> VisibleDepthDiagnostic::encodedJSON() const {
    nlohmann::json phases = nlohmann::json::array();
    for (const auto& phase : phases_) {
        // One bad phase refuses the whole diagnostic. This runs before the size check, so a record
        // that breaks both rules reports the non-finite number.
        if (!hasOnlyFiniteNumbers(phase)) {
            return unexpected(VisibleDepthDiagnosticError::nonFiniteNumber());
        }
        phases.push_back(phaseObject(phase));
    }
    // nlohmann::json objects are std::maps, so every level comes out in sorted key order.
    nlohmann::json root{
        {"appVersion", appVersion_},
        {"cameraPermission", cameraPermission_},
        {"capabilities",
         {
             {"rawPhotonHistograms", capabilities_.rawPhotonHistograms},
             {"sceneDepth", capabilities_.sceneDepth},
             {"sceneMesh", capabilities_.sceneMesh},
             {"smoothedSceneDepth", capabilities_.smoothedSceneDepth},
             {"worldTracking", capabilities_.worldTracking},
         }},
        {"completionStatus", completionStatus_},
        {"consent",
         {
             {"diagnosticExport", consent_.diagnosticExport()},
             {"localValidation", consent_.localValidation()},
             {"rawSensorExport", consent_.rawSensorExport()},
         }},
        {"createdAt", internetDateTimeUTC(createdAt_)},
        {"deviceModelFamily", deviceModelFamily_},
        {"evidenceLabel", wireValue(evidenceLabel_)},
        {"osVersion", osVersion_},
        {"phases", std::move(phases)},
        {"physicalNLOSStatus", physicalNLOSStatus_},
        {"schema", schema_},
        {"sessionId", sessionId_},
    };
    // An absent reason leaves the key out instead of writing null. Adding it last does not disturb
    // the order, as the map sorts it between evidenceLabel and osVersion.
    if (failureReason_) {
        root["failureReason"] = *failureReason_;
    }
    // Texts of the record are valid UTF-8 by construction; summary texts come from the caller
    // unchecked, so the writer replaces rather than throws.
    std::string bytes = root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    // Counts the bytes of the final text, so indentation, escapes and replacement characters all
    // use up the limit. A text of exactly the limit passes.
    if (bytes.size() > maximumEncodedBytes) {
        return unexpected(VisibleDepthDiagnosticError::packageTooLarge());
    }
    return bytes;
}

// Fractions of a second are dropped toward the past: half a second before the epoch becomes second
// -1, which is day -1 plus 86,399 seconds, written 1969-12-31T23:59:59Z. Rounding the days down as
// well keeps the time of day non-negative.
std::string internetDateTimeUTC(system_clock::time_point time) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    const auto days = std::chrono::floor<std::chrono::days>(seconds);
    const std::chrono::year_month_day date{days};
    const std::chrono::hh_mm_ss clock{seconds - days};
    // A four-digit year gives 20 characters and a terminator, which fits.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

} // namespace skelda
