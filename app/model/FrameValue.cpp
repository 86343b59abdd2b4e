/*
 * Flattens an optional frame into the strings and track list that QML reads. Each accessor tests
 * the frame first, so a value without one gives an empty string or list.
 */
#include "app/model/FrameValue.h"

namespace skelda {
namespace {

// The length is passed explicitly because a string_view need not end in a null character.
QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

} // namespace

QString FrameValue::sessionId() const {
    return frame_ ? text(frame_->sessionId) : QString();
}
QString FrameValue::source() const {
    return frame_ ? text(wireValue(frame_->source)) : QString();
}
QString FrameValue::evidenceLevel() const {
    return frame_ ? text(wireValue(frame_->evidenceLevel)) : QString();
}
QString FrameValue::algorithmVersion() const {
    return frame_ ? text(frame_->algorithmVersion) : QString();
}
QString FrameValue::sensorModel() const {
    return frame_ ? text(frame_->provenance.sensorModel) : QString();
}

QString FrameValue::transientKind() const {
    return frame_ ? text(wireValue(frame_->provenance.transientKind)) : QString();
}

QString FrameValue::watermark() const {
    // Empty both without a frame and for a frame without a watermark; hasWatermark() and present()
    // tell these apart.
    return frame_ && frame_->watermark ? text(*frame_->watermark) : QString();
}

QVariantList FrameValue::tracks() const {
    return frame_ ? TrackValue::list(frame_->tracks) : QVariantList();
}

} // namespace skelda
