#pragma once

// The model's current display frame as a QML value, or none (present = false). The screen reads
// provenance, tags and the watermark from it; EvidencePresenter derives the banner from it.

#include "app/model/TrackValue.h"
#include "core/wire/EvidenceWireModel.h"

#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace skelda {

class FrameValue {
    Q_GADGET
    QML_VALUE_TYPE(frameValue)
    Q_PROPERTY(bool present READ present CONSTANT)
    Q_PROPERTY(QString sessionId READ sessionId CONSTANT)
    Q_PROPERTY(qulonglong sequence READ sequence CONSTANT)
    Q_PROPERTY(QString source READ source CONSTANT)
    Q_PROPERTY(QString evidenceLevel READ evidenceLevel CONSTANT)
    Q_PROPERTY(QString algorithmVersion READ algorithmVersion CONSTANT)
    Q_PROPERTY(QString sensorModel READ sensorModel CONSTANT)
    Q_PROPERTY(QString transientKind READ transientKind CONSTANT)
    Q_PROPERTY(bool histogramPreserved READ histogramPreserved CONSTANT)
    Q_PROPERTY(bool hasWatermark READ hasWatermark CONSTANT)
    Q_PROPERTY(QString watermark READ watermark CONSTANT)
    Q_PROPERTY(QVariantList tracks READ tracks CONSTANT)

public:
    FrameValue() = default;
    explicit FrameValue(std::optional<TrackDisplayFrame> frame) : frame_(std::move(frame)) {}

    const std::optional<TrackDisplayFrame>& frame() const noexcept { return frame_; }

    bool present() const { return frame_.has_value(); }
    QString sessionId() const;
    qulonglong sequence() const { return frame_ ? frame_->sequence : 0; }
    // Wire values ("live", "l2_calibrated", "depth_only"); empty without a frame.
    QString source() const;
    QString evidenceLevel() const;
    QString algorithmVersion() const;
    QString sensorModel() const;
    QString transientKind() const;
    bool histogramPreserved() const { return frame_ && frame_->provenance.histogramPreserved; }
    bool hasWatermark() const { return frame_ && frame_->watermark.has_value(); }
    QString watermark() const;
    QVariantList tracks() const;

    bool operator==(const FrameValue&) const = default;

private:
    std::optional<TrackDisplayFrame> frame_;
};

} // namespace skelda
