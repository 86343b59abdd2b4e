#pragma once

// Records every change signal of an AppModel as "property=value" with the value read when the
// signal fires, so a command's or an event's effect reads as one list in the order it happened.

#include "app/model/AppModel.h"

#include <QMetaEnum>
#include <QObject>
#include <string>
#include <vector>

namespace skelda::testing {

inline std::string connectionStateName(ConnectionState state) {
    return QMetaEnum::fromType<ConnectionState>().valueToKey(static_cast<int>(state));
}

// "none", or the kind with the rule it names: "endpointRefused/schemeNotWss", "tokenRefused/tooShort",
// "secretStoreFailure/locked".
inline std::string setupFailureName(const SetupFailure& failure) {
    std::string name = QMetaEnum::fromType<SetupFailure::Kind>().valueToKey(static_cast<int>(failure.kind()));
    if (failure.kind() == SetupFailure::Kind::endpointRefused) {
        name += "/" + std::string(ruleName(failure.validationError()->endpointRule()));
    } else if (failure.kind() == SetupFailure::Kind::tokenRefused) {
        name += "/" + std::string(ruleName(failure.validationError()->tokenRule()));
    } else if (failure.kind() == SetupFailure::Kind::secretStoreFailure ||
               failure.kind() == SetupFailure::Kind::tokenRemovalFailed) {
        static constexpr const char* statuses[] = {"success", "itemNotFound", "notAvailable",
                                                   "locked",  "cancelled",    "failed"};
        name += "/" + std::string(statuses[static_cast<int>(failure.secretStore().status)]);
    }
    return name;
}

// "none", or "<sessionId>#<sequence>/<track count>".
inline std::string frameName(const AppModel& model) {
    const auto& frame = model.displayFrame();
    if (!frame) {
        return "none";
    }
    return frame->sessionId + "#" + std::to_string(frame->sequence) + "/" +
           std::to_string(frame->tracks.size());
}

class AppModelRecorder {
public:
    explicit AppModelRecorder(AppModel& model) : model_(model) {
        QObject::connect(&model, &AppModel::endpointTextChanged, &context_,
                         [this] { record("endpointText=" + model_.endpointText().toStdString()); });
        QObject::connect(&model, &AppModel::pairingTokenChanged, &context_,
                         [this] { record("pairingToken=" + model_.pairingToken().toStdString()); });
        QObject::connect(&model, &AppModel::storedTokenAvailableChanged, &context_, [this] {
            record(std::string("storedTokenAvailable=") + (model_.storedTokenAvailable() ? "true" : "false"));
        });
        QObject::connect(&model, &AppModel::transportActiveChanged, &context_, [this] {
            record(std::string("transportActive=") + (model_.transportActive() ? "true" : "false"));
        });
        QObject::connect(&model, &AppModel::connectionStateChanged, &context_, [this] {
            record("connectionState=" + connectionStateName(model_.connectionState()));
        });
        QObject::connect(&model, &AppModel::statusMessageChanged, &context_,
                         [this] { record("statusMessage=" + model_.statusMessage().toStdString()); });
        QObject::connect(&model, &AppModel::statusReasonChanged, &context_,
                         [this] { record("statusReason=" + model_.statusReason().toStdString()); });
        QObject::connect(&model, &AppModel::frameChanged, &context_,
                         [this] { record("frame=" + frameName(model_)); });
        QObject::connect(&model, &AppModel::setupFailureChanged, &context_,
                         [this] { record("setupFailure=" + setupFailureName(model_.setupFailure())); });
        QObject::connect(&model, &AppModel::diagnosticFileURLChanged, &context_, [this] {
            record("diagnosticFileURL=" + model_.diagnosticFileURL().fileName().toStdString());
        });
    }

    const std::vector<std::string>& trace() const { return trace_; }
    // The trace so far, which is then forgotten.
    std::vector<std::string> take() { return std::exchange(trace_, {}); }
    void clear() { trace_.clear(); }

private:
    void record(std::string entry) { trace_.push_back(std::move(entry)); }

    AppModel& model_;
    QObject context_;
    std::vector<std::string> trace_;
};

} // namespace skelda::testing
