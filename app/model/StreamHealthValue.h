#pragma once

// The stream-health card's figures as QML reads them: what the connection attempt's StreamHealth
// counted, the frames per second and the session's time left at the moment the model published
// it. Counts and typed reasons only; the card's sentences are made in presentation/StreamHealthText.

#include "core/stream/StreamHealth.h"

#include <QObject>
#include <cstdint>
#include <optional>

namespace skelda {

class StreamHealthValue {
    Q_GADGET
    Q_PROPERTY(qulonglong framesAccepted READ framesAcceptedCount CONSTANT)
    Q_PROPERTY(qulonglong framesRejected READ framesRejectedCount CONSTANT)

public:
    StreamHealthValue() = default;
    StreamHealthValue(StreamHealth health, double framesPerSecond, std::optional<std::int64_t> sessionMsLeft)
        : health_(std::move(health)), framesPerSecond_(framesPerSecond), sessionMsLeft_(sessionMsLeft) {}

    const StreamHealth& health() const noexcept { return health_; }
    double framesPerSecond() const noexcept { return framesPerSecond_; }
    // Until the session's expiry, at least 0; none without an acknowledged session.
    std::optional<std::int64_t> sessionMsLeft() const noexcept { return sessionMsLeft_; }

    qulonglong framesAcceptedCount() const noexcept { return health_.framesAccepted(); }
    qulonglong framesRejectedCount() const noexcept { return health_.framesRejected(); }

    bool operator==(const StreamHealthValue&) const = default;

private:
    StreamHealth health_;
    double framesPerSecond_ = 0;
    std::optional<std::int64_t> sessionMsLeft_;
};

} // namespace skelda
