#pragma once

// The one record a visible depth validation run leaves behind, and its JSON file format. It holds
// aggregates only: no images, depth maps, samples, endpoint or token. Its labels carry the
// product's evidence boundary: direct depth, never NLOS evidence.

#include "core/Expected.h"
#include "core/depth/Uuid.h"
#include "core/depth/VisibleDepthCapabilityFlags.h"
#include "core/depth/VisibleDepthPhaseAccumulator.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skelda {

enum class VisibleDepthEvidenceLabel : std::uint8_t { directDepth };

// "direct_depth".
std::string_view wireValue(VisibleDepthEvidenceLabel label) noexcept;
std::optional<VisibleDepthEvidenceLabel> visibleDepthEvidenceLabelFromWire(std::string_view text) noexcept;

// What the tester agreed to. Raw sensor export is never offered, so it cannot be set.
class VisibleDepthConsentFlags {
public:
    constexpr VisibleDepthConsentFlags(bool localValidation, bool diagnosticExport) noexcept
        : localValidation_(localValidation), diagnosticExport_(diagnosticExport) {}

    constexpr bool localValidation() const noexcept { return localValidation_; }
    constexpr bool diagnosticExport() const noexcept { return diagnosticExport_; }
    constexpr bool rawSensorExport() const noexcept { return rawSensorExport_; }

    bool operator==(const VisibleDepthConsentFlags&) const = default;

private:
    bool localValidation_;
    bool diagnosticExport_;
    bool rawSensorExport_ = false;
};

class VisibleDepthDiagnosticError {
public:
    enum class Case : std::uint8_t {
        packageTooLarge, // the encoding is above maximumEncodedBytes
        nonFiniteNumber, // a phase summary holds an infinite or NaN float, which JSON cannot carry
    };

    static VisibleDepthDiagnosticError packageTooLarge() {
        return VisibleDepthDiagnosticError(Case::packageTooLarge);
    }
    static VisibleDepthDiagnosticError nonFiniteNumber() {
        return VisibleDepthDiagnosticError(Case::nonFiniteNumber);
    }

    Case errorCase() const noexcept { return case_; }
    // The fixed user-facing sentence.
    std::string errorDescription() const;

    bool operator==(const VisibleDepthDiagnosticError&) const = default;

private:
    explicit VisibleDepthDiagnosticError(Case c) : case_(c) {}

    Case case_;
};

class VisibleDepthDiagnostic {
public:
    static constexpr std::string_view currentSchema = "skelda.ios.visible-depth-diagnostic.v1";
    static constexpr std::string_view blockedPhysicalNLOSStatus = "blocked_raw_transients_unavailable";
    static constexpr std::size_t maximumEncodedBytes = 65'536;

    // Limits in user-perceived characters.
    static constexpr std::size_t maximumDeviceModelFamilyCharacters = 80;
    static constexpr std::size_t maximumVersionCharacters = 40;
    static constexpr std::size_t maximumStatusCharacters = 24;
    static constexpr std::size_t maximumFailureReasonCharacters = 240;
    static constexpr std::size_t maximumPhases = 2;

    // Never fails: texts are cut to their limits (ill-formed UTF-8 becomes U+FFFD first), phases
    // beyond the second are dropped, and the fixed labels are set here.
    VisibleDepthDiagnostic(const Uuid& sessionId, std::chrono::system_clock::time_point createdAt,
                           std::string_view deviceModelFamily, std::string_view osVersion,
                           std::string_view appVersion, VisibleDepthCapabilityFlags capabilities,
                           std::vector<VisibleDepthPhaseSummary> phases, VisibleDepthConsentFlags consent,
                           std::string_view cameraPermission, std::string_view completionStatus,
                           std::optional<std::string_view> failureReason);

    // Pretty-printed JSON, keys sorted at every level, "/" unescaped, createdAt in whole UTC
    // seconds; fails when above maximumEncodedBytes (exactly the limit is accepted).
    Expected<std::string, VisibleDepthDiagnosticError> encodedJSON() const;

    const std::string& schema() const noexcept { return schema_; }
    const std::string& sessionId() const noexcept { return sessionId_; }
    std::chrono::system_clock::time_point createdAt() const noexcept { return createdAt_; }
    const std::string& deviceModelFamily() const noexcept { return deviceModelFamily_; }
    const std::string& osVersion() const noexcept { return osVersion_; }
    const std::string& appVersion() const noexcept { return appVersion_; }
    const VisibleDepthCapabilityFlags& capabilities() const noexcept { return capabilities_; }
    const std::vector<VisibleDepthPhaseSummary>& phases() const noexcept { return phases_; }
    const VisibleDepthConsentFlags& consent() const noexcept { return consent_; }
    VisibleDepthEvidenceLabel evidenceLabel() const noexcept { return evidenceLabel_; }
    const std::string& physicalNLOSStatus() const noexcept { return physicalNLOSStatus_; }
    const std::string& cameraPermission() const noexcept { return cameraPermission_; }
    const std::string& completionStatus() const noexcept { return completionStatus_; }
    const std::optional<std::string>& failureReason() const noexcept { return failureReason_; }

    bool operator==(const VisibleDepthDiagnostic&) const = default;

private:
    std::string schema_;
    std::string sessionId_;
    std::chrono::system_clock::time_point createdAt_;
    std::string deviceModelFamily_;
    std::string osVersion_;
    std::string appVersion_;
    VisibleDepthCapabilityFlags capabilities_;
    std::vector<VisibleDepthPhaseSummary> phases_;
    VisibleDepthConsentFlags consent_;
    VisibleDepthEvidenceLabel evidenceLabel_;
    std::string physicalNLOSStatus_;
    std::string cameraPermission_;
    std::string completionStatus_;
    std::optional<std::string> failureReason_;
};

// RFC 3339 internet date-time in UTC, whole seconds (floored), e.g. "2025-03-01T12:00:00Z".
std::string internetDateTimeUTC(std::chrono::system_clock::time_point time);

} // namespace skelda
