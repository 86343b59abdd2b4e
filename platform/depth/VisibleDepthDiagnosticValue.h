#pragma once

// The session's latest diagnostic as a QML value, or none (present = false): what the validation
// panel's preview reads. The encoded size is measured once, when the value is made.

#include "core/depth/VisibleDepthDiagnostic.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <cstddef>
#include <memory>
#include <optional>

namespace skelda {

class VisibleDepthDiagnosticValue {
    Q_GADGET
    Q_PROPERTY(bool present READ present CONSTANT)
    Q_PROPERTY(QString sessionId READ sessionId CONSTANT)
    Q_PROPERTY(QDateTime createdAt READ createdAt CONSTANT)
    Q_PROPERTY(QString deviceModelFamily READ deviceModelFamily CONSTANT)
    Q_PROPERTY(QString osVersion READ osVersion CONSTANT)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(QString evidenceLabel READ evidenceLabel CONSTANT)
    Q_PROPERTY(QString physicalNLOSStatus READ physicalNLOSStatus CONSTANT)
    Q_PROPERTY(QString cameraPermission READ cameraPermission CONSTANT)
    Q_PROPERTY(QString completionStatus READ completionStatus CONSTANT)
    Q_PROPERTY(bool hasFailureReason READ hasFailureReason CONSTANT)
    Q_PROPERTY(QString failureReason READ failureReason CONSTANT)
    Q_PROPERTY(int phaseCount READ phaseCount CONSTANT)
    // Each phase's final figures, in order: {phase ("calibration", "wall_scan"), frameCount,
    // averageFPS, averageDepthCoverage}.
    Q_PROPERTY(QVariantList phases READ phases CONSTANT)
    Q_PROPERTY(bool diagnosticExport READ diagnosticExport CONSTANT)
    Q_PROPERTY(bool encodable READ encodable CONSTANT)
    Q_PROPERTY(qint64 encodedByteCount READ encodedByteCount CONSTANT)
    Q_PROPERTY(QString encodingError READ encodingError CONSTANT)

public:
    VisibleDepthDiagnosticValue() = default;
    explicit VisibleDepthDiagnosticValue(std::optional<VisibleDepthDiagnostic> diagnostic);

    // Shared, read-only: QML copies the value on every read.
    const VisibleDepthDiagnostic* diagnostic() const noexcept { return diagnostic_.get(); }

    bool present() const noexcept { return diagnostic_ != nullptr; }
    // Texts and counts of the diagnostic; empty, zero or false without one.
    QString sessionId() const;
    QDateTime createdAt() const;
    QString deviceModelFamily() const;
    QString osVersion() const;
    QString appVersion() const;
    QString evidenceLabel() const; // the wire value, "direct_depth"
    QString physicalNLOSStatus() const;
    QString cameraPermission() const;
    QString completionStatus() const;
    bool hasFailureReason() const noexcept { return diagnostic_ && diagnostic_->failureReason(); }
    QString failureReason() const;
    int phaseCount() const noexcept;
    QVariantList phases() const;
    bool diagnosticExport() const noexcept {
        return diagnostic_ && diagnostic_->consent().diagnosticExport();
    }
    // Whether the JSON encoding succeeds, its byte count, or the encoding error's text.
    bool encodable() const noexcept { return encodedByteCount_.has_value(); }
    qint64 encodedByteCount() const noexcept;
    QString encodingError() const { return encodingError_; }

    bool operator==(const VisibleDepthDiagnosticValue& other) const;

private:
    std::shared_ptr<const VisibleDepthDiagnostic> diagnostic_;
    std::optional<std::size_t> encodedByteCount_;
    QString encodingError_;
};

} // namespace skelda
