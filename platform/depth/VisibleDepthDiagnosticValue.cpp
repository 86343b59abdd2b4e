/*
 * Wraps an optional diagnostic as a small value whose getters convert its fields to Qt types for
 * QML. The constructor moves the diagnostic into shared, constant storage and encodes it once,
 * keeping only the byte count or the error text and not the JSON. Getters convert on each call and
 * give an empty or zero result when no diagnostic is held.
 */
#include "platform/depth/VisibleDepthDiagnosticValue.h"

#include <QVariantMap>
#include <chrono>
#include <string>

namespace skelda {
namespace {

// The size is passed along because a string_view need not end in a null character.
QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

} // namespace

// Without a diagnostic the members keep their defaults, so encodable() is false while
// encodingError() is empty: nothing was tried.
VisibleDepthDiagnosticValue::VisibleDepthDiagnosticValue(std::optional<VisibleDepthDiagnostic> diagnostic) {
    if (!diagnostic) {
        return;
    }
    diagnostic_ = std::make_shared<const VisibleDepthDiagnostic>(std::move(*diagnostic));
    const auto encoded = diagnostic_->encodedJSON();
    // Either the byte count or the error text is set, never both. The diagnostic stays in place
    // when encoding fails, so a value can be present and yet not encodable.
    if (encoded) {
        encodedByteCount_ = encoded->size();
    } else {
        encodingError_ = text(encoded.error().errorDescription());
    }
}

QString VisibleDepthDiagnosticValue::sessionId() const {
    return diagnostic_ ? text(diagnostic_->sessionId()) : QString();
}

QDateTime VisibleDepthDiagnosticValue::createdAt() const {
    if (!diagnostic_) {
        return {};
    }
    // Anything finer than a millisecond is cut off, as QDateTime holds no more than that. Without
    // a diagnostic the result above is an invalid QDateTime.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(diagnostic_->createdAt().time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(ms.count(), Qt::UTC);
}

QString VisibleDepthDiagnosticValue::deviceModelFamily() const {
    return diagnostic_ ? text(diagnostic_->deviceModelFamily()) : QString();
}

QString VisibleDepthDiagnosticValue::osVersion() const {
    return diagnostic_ ? text(diagnostic_->osVersion()) : QString();
}

QString VisibleDepthDiagnosticValue::appVersion() const {
    return diagnostic_ ? text(diagnostic_->appVersion()) : QString();
}

QString VisibleDepthDiagnosticValue::evidenceLabel() const {
    return diagnostic_ ? text(wireValue(diagnostic_->evidenceLabel())) : QString();
}

QString VisibleDepthDiagnosticValue::physicalNLOSStatus() const {
    return diagnostic_ ? text(diagnostic_->physicalNLOSStatus()) : QString();
}

QString VisibleDepthDiagnosticValue::cameraPermission() const {
    return diagnostic_ ? text(diagnostic_->cameraPermission()) : QString();
}

QString VisibleDepthDiagnosticValue::completionStatus() const {
    return diagnostic_ ? text(diagnostic_->completionStatus()) : QString();
}

QString VisibleDepthDiagnosticValue::failureReason() const {
    // hasFailureReason() checks both the diagnostic and its optional reason, which makes the two
    // dereferences valid.
    return hasFailureReason() ? text(*diagnostic_->failureReason()) : QString();
}

QVariantList VisibleDepthDiagnosticValue::phases() const {
    QVariantList result;
    if (!diagnostic_) {
        return result;
    }
    for (const VisibleDepthPhaseSummary& summary : diagnostic_->phases()) {
        const std::string_view phase = wireValue(summary.phase);
        // The keys are the names QML reads, so renaming one breaks its users without a compile
        // error.
        result.append(QVariantMap{
            {QStringLiteral("phase"),
             QString::fromLatin1(phase.data(), static_cast<qsizetype>(phase.size()))},
            {QStringLiteral("frameCount"), static_cast<qint64>(summary.frameCount)},
            {QStringLiteral("averageFPS"), summary.averageFPS},
            {QStringLiteral("averageDepthCoverage"), summary.averageDepthCoverage},
        });
    }
    return result;
}

int VisibleDepthDiagnosticValue::phaseCount() const noexcept {
    return diagnostic_ ? static_cast<int>(diagnostic_->phases().size()) : 0;
}

qint64 VisibleDepthDiagnosticValue::encodedByteCount() const noexcept {
    // Zero stands both for no diagnostic and for a failed encoding; encodable() tells whether the
    // count is real.
    return static_cast<qint64>(encodedByteCount_.value_or(0));
}

bool VisibleDepthDiagnosticValue::operator==(const VisibleDepthDiagnosticValue& other) const {
    // With at least one side empty, comparing the pointers is enough: two empty values are equal,
    // an empty and a filled one are not.
    if (!diagnostic_ || !other.diagnostic_) {
        return diagnostic_ == other.diagnostic_;
    }
    // Compares contents, so values built separately from equal diagnostics are equal. The stored
    // encoding result takes no part.
    return *diagnostic_ == *other.diagnostic_;
}

} // namespace skelda
