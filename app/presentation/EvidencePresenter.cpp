/*
 * Keeps the latest inputs and works the outputs out from them on each read, so nothing derived is
 * stored. Each setter stores and signals a value only when it differs, which keeps an equal write
 * from waking the bindings.
 */
#include "app/presentation/EvidencePresenter.h"

namespace skelda {

void EvidencePresenter::setConnectionState(ConnectionState state) {
    if (state != state_) {
        state_ = state;
        emit inputsChanged();
    }
}

void EvidencePresenter::setFrame(const FrameValue& frame) {
    if (!(frame == frame_)) {
        frame_ = frame;
        emit inputsChanged();
    }
}

void EvidencePresenter::setStatusMessage(const QString& message) {
    if (message != statusMessage_) {
        statusMessage_ = message;
        emit inputsChanged();
    }
}

void EvidencePresenter::setTransportActive(bool active) {
    if (active != transportActive_) {
        transportActive_ = active;
        emit inputsChanged();
    }
}

EvidencePresentation EvidencePresenter::presentation() const {
    return evidencePresentation(state_, frame_.frame(), statusMessage_, transportActive_);
}

QColor EvidencePresenter::streamColor() const {
    // Qualified, as the plain name would find this member, which takes no argument.
    return skelda::streamColor(state_);
}

QString EvidencePresenter::evidenceLevelText() const {
    return skelda::evidenceLevelText(frame_.frame());
}

} // namespace skelda
