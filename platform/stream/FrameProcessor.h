#pragma once

// The per-connection processing stage of the stream client on a serial executor of its own: one
// worker thread runs the connection's FrameProcessingStep one message at a time, in submission
// order, and hands each result back to the thread that owns the processor (the main thread),
// which runs its completion from its event loop. The main thread never waits for a message to be
// processed.
//
// Create, use and destroy a processor on one thread that runs a Qt event loop.

#include "core/Expected.h"
#include "core/stream/FrameProcessingStep.h"
#include "core/wire/NLOSValidationError.h"

#include <QByteArray>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace skelda {

class FrameProcessor final {
public:
    // Results handed to their completions per turn of the owner's event loop, so that a fast
    // stream cannot starve that thread's sockets, timers and screen; the rest follow next turn.
    static constexpr int maximumBatch = 64;

    // Why a message produced no result.
    struct Failure {
        // The rule the message broke; none when the processor itself failed (an exception while
        // processing), which the client reports with its fallback sentence.
        std::optional<NLOSValidationError> validationError;
        bool operator==(const Failure&) const = default;
    };
    using Outcome = Expected<ProcessedMessage, Failure>;
    using Completion = std::function<void(Outcome)>;
    // What runs on the executor for each message. The default is a fresh FrameProcessingStep.
    using Step = std::function<Expected<ProcessedMessage, NLOSValidationError>(std::string_view message,
                                                                               std::uint64_t nowUnixMs)>;

    FrameProcessor();
    explicit FrameProcessor(Step step);
    // Drops the messages not yet started and waits only for the one in hand, if any. Results
    // already computed are still delivered as queued calls to their receivers.
    ~FrameProcessor();

    FrameProcessor(const FrameProcessor&) = delete;
    FrameProcessor& operator=(const FrameProcessor&) = delete;

    // Submits one message. `completion` runs later on the owning thread, from its event loop, in
    // submission order; never synchronously and never once `receiver` is gone. Bytes shared with
    // another QByteArray are copied once, so the worker holds the only reference to what it reads.
    void process(QByteArray message, std::uint64_t nowUnixMs, QObject* receiver, Completion completion);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace skelda
