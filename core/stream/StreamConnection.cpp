/*
 * Answers each call with an ordered list of outputs and keeps only the state needed to decide the
 * next one. Arrivals count only in awaitingAcknowledgement or streaming and while receiving_ is
 * true. Each accepted message waits in queue_ as its size alone; processed takes the front one
 * off, and drain then reports the entries that were waiting behind it. Both endings, endStream and
 * close, pass through closeWith, which cancels the timers, empties the queue and sets the closed
 * state. An object serves one connection: open works from idle only, and nothing leads out of
 * closed.
 */
#include "core/stream/StreamConnection.h"

#include <algorithm>
#include <utility>

namespace skelda {

namespace {

std::uint64_t afterDelay(std::uint64_t nowUnixMs, std::chrono::milliseconds delay) {
    return nowUnixMs + static_cast<std::uint64_t>(delay.count());
}

// What a processor's failure says: the rule the message broke, or none.
FailClosedReason rejection(std::optional<NLOSValidationError> error) {
    return error ? FailClosedReason::messageRejected(std::move(*error))
                 : FailClosedReason::processingFailed();
}

} // namespace

StreamConnection::StreamConnection() : StreamConnection(Config{}) {}

StreamConnection::StreamConnection(const Config& config) : config_(config) {}

std::string StreamConnection::frameExpiredMessage(std::string_view sessionId, std::uint64_t sequence) {
    std::string text = "Frame ";
    text += sessionId;
    text += "#" + std::to_string(sequence) + " expired; all tracks were hidden.";
    return text;
}

StreamConnection::Outputs StreamConnection::open(std::uint64_t nowUnixMs) {
    Outputs out;
    if (state_ != State::idle) {
        return out;
    }
    state_ = State::awaitingAcknowledgement;
    out.emplace_back(NLOSStreamEvent::connecting());
    // All three limits count from the same moment. With the defaults and a time of 1'000'000, they
    // fall due at 1'005'000, 1'015'000 and 87'400'000.
    arm(out, Timer::acknowledgement, afterDelay(nowUnixMs, config_.acknowledgementTimeout), nowUnixMs);
    arm(out, Timer::handshake, afterDelay(nowUnixMs, config_.handshakeTimeout), nowUnixMs);
    arm(out, Timer::lifetime, afterDelay(nowUnixMs, config_.lifetimeLimit), nowUnixMs);
    return out;
}

StreamConnection::Outputs StreamConnection::handshakeCompleted(std::string_view negotiatedSubprotocol,
                                                               std::string_view extensions) {
    Outputs out;
    // receiving_ turns false as soon as one receive failure is queued, though the state may stay
    // open while earlier messages are processed. Testing both lets the first failure alone decide
    // how the stream ends.
    if ((state_ != State::awaitingAcknowledgement && state_ != State::streaming) || !receiving_) {
        return out;
    }
    // Cancelled for a wrong answer too: the handshake is over, and the failure queued below may
    // still have to wait behind messages.
    cancel(out, Timer::handshake);
    // RFC 6455 4.1: a subprotocol or an extension the client did not ask for fails the connection.
    if (negotiatedSubprotocol != subprotocol) {
        queueReceiveFailure(out,
                            FailClosedReason::streamEnded(
                                StreamFailureReason::subprotocolNotConfirmed(negotiatedSubprotocol)),
                            normalClosure);
    } else if (!extensions.empty()) {
        // Reached only when the subprotocol matched, so an answer wrong in both respects is
        // reported for its subprotocol.
        queueReceiveFailure(
            out, FailClosedReason::streamEnded(StreamFailureReason::extensionNotOffered(extensions)),
            normalClosure);
    }
    return out;
}

StreamConnection::Outputs StreamConnection::received(MessageKind kind, std::uint64_t bytes,
                                                     std::uint64_t nowUnixMs) {
    Outputs out;
    if ((state_ != State::awaitingAcknowledgement && state_ != State::streaming) || !receiving_) {
        return out;
    }
    if (kind == MessageKind::nonUtf8Text) {
        // This entry only keeps its place in the order. It is not counted as held, gets no
        // Process, and leaves receiving_ true, so the stream goes on.
        queue_.push_back(Pending{Pending::Kind::nonUtf8Text, 0, normalClosure, {}});
        drain(out);
    } else if (bytes > config_.maximumMessageBytes) {
        // The socket limits messages too, but a fragmented text in UTF-16 units; the limit is
        // one of bytes as processed.
        queueReceiveFailure(out,
                            FailClosedReason::streamEnded(
                                StreamFailureReason::messageTooLarge(bytes, config_.maximumMessageBytes)),
                            messageTooBig);
    } else if (heldMessages_ >= config_.maximumHeldMessages ||
               heldBytes_ + bytes > config_.maximumHeldBytes) {
        // Reaching the byte limit exactly is allowed. With the defaults, 64 messages of 262'144
        // bytes fill the 16 MiB, and one more byte ends the stream; by count, the 1'025th held
        // message does.
        queueReceiveFailure(out, FailClosedReason::flooded(), normalClosure);
    } else {
        // Each message entry is paired with one Process and expects one processed call. Process
        // carries no content, so the caller must have the message at hand.
        queue_.push_back(Pending{Pending::Kind::message, bytes, normalClosure, {}});
        ++heldMessages_;
        heldBytes_ += bytes;
        out.emplace_back(Process{nowUnixMs});
    }
    return out;
}

StreamConnection::Outputs StreamConnection::receiveFailed(StreamFailureReason reason) {
    Outputs out;
    if ((state_ == State::awaitingAcknowledgement || state_ == State::streaming) && receiving_) {
        queueReceiveFailure(out, FailClosedReason::streamEnded(std::move(reason)), normalClosure);
    }
    return out;
}

StreamConnection::Outputs StreamConnection::unsent(std::uint64_t bytes) {
    Outputs out;
    // Only more than the limit counts: with the default, 1'048'576 waiting bytes pass and
    // 1'048'577 end the stream.
    if ((state_ == State::awaitingAcknowledgement || state_ == State::streaming) && receiving_ &&
        bytes > config_.maximumUnsentBytes) {
        queueReceiveFailure(out,
                            FailClosedReason::streamEnded(
                                StreamFailureReason::outgoingBacklog(bytes, config_.maximumUnsentBytes)),
                            normalClosure);
    }
    return out;
}

StreamConnection::Outputs StreamConnection::processed(ProcessingResult result, std::uint64_t nowUnixMs) {
    Outputs out;
    // A frame, its expiry cancelled and armed again, and what it let through: one allocation.
    out.reserve(4);
    if (state_ == State::closed) {
        // Only the message in hand when the connection closed may still report, and only a
        // failure: its tracks were never shown, but the listener must hear why.
        if (lateResultAllowed_) {
            // Cleared by the first late result, success or failure, so results for further
            // messages that were queued at closing stay silent.
            lateResultAllowed_ = false;
            if (!result) {
                out.emplace_back(NLOSStreamEvent::failClosed(rejection(std::move(result.error()))));
            }
        }
        return out;
    }
    // While the connection is open, drain has run after every change that could bring another kind
    // to the front, so the front is a message or the queue is empty. A surplus result therefore
    // changes nothing.
    if (queue_.empty() || queue_.front().kind != Pending::Kind::message) {
        return out; // no message was handed over
    }
    // The message must leave the queue before the drain below, which stops at the first message it
    // meets.
    heldBytes_ -= queue_.front().bytes;
    --heldMessages_;
    queue_.pop_front();

    if (!result) {
        // A rejected message hides the tracks but does not end the stream: the state and the
        // timers other than frameExpiry stay as they are.
        failClosed(out, rejection(std::move(result.error())));
    } else if (const auto* session = std::get_if<NLOSAuthenticatedSession>(&*result)) {
        cancel(out, Timer::acknowledgement);
        arm(out, Timer::sessionExpiry, session->expiresAtUnixMs, nowUnixMs);
        state_ = State::streaming;
        out.emplace_back(NLOSStreamEvent::connected(session->expiresAtUnixMs));
    } else {
        auto& frame = std::get<TrackDisplayFrame>(*result);
        // A frame expiring at this very millisecond is already stale: at time 5'000, an expiry of
        // 5'000 is refused and 5'001 is shown for 1 ms.
        if (frame.expiresAtUnixMs > nowUnixMs) {
            // Copied before the move below, which gives the frame's contents to the event. The
            // session and sequence are kept because frameExpired names them later.
            const std::uint64_t expiresAt = frame.expiresAtUnixMs;
            shownSessionId_ = frame.sessionId;
            shownSequence_ = frame.sequence;
            out.emplace_back(NLOSStreamEvent::frame(std::move(frame)));
            cancel(out, Timer::frameExpiry);
            arm(out, Timer::frameExpiry, expiresAt, nowUnixMs);
        } else {
            // It went stale on its way back from the processor.
            failClosed(out, FailClosedReason::frameWentStale());
        }
    }
    // The message just removed may have held others back. With message, nonUtf8Text, message in
    // the queue, the first result is followed by the non UTF-8 failure, and the second message
    // goes on waiting.
    drain(out);
    return out;
}

StreamConnection::Outputs StreamConnection::timerExpired(Timer timer, std::uint64_t) {
    Outputs out;
    if (!isArmed(timer)) {
        return out; // cancelled, or not this connection's
    }
    // Cleared before anything else, so that closeWith does not ask to cancel the timer that has
    // just fired.
    armed_[static_cast<std::size_t>(timer)] = false;
    switch (timer) {
    case Timer::acknowledgement:
        // Ends the stream at once, without waiting for queued messages as a receive failure does;
        // closeWith notes whether one of them may still report.
        endStream(out, FailClosedReason::acknowledgementTimedOut(), normalClosure);
        break;
    case Timer::sessionExpiry:
        endStream(out, FailClosedReason::sessionExpired(), normalClosure);
        break;
    case Timer::frameExpiry:
        // The connection stays open; the next accepted frame is shown again.
        out.emplace_back(
            NLOSStreamEvent::failClosed(FailClosedReason::frameExpired(shownSessionId_, shownSequence_)));
        break;
    case Timer::handshake:
    case Timer::lifetime:
        // The socket's own limits: the stream ends as when the socket fails.
        if (receiving_) {
            // Queued, so that messages received before the limit still have their results applied.
            // If receiving_ is already false, an earlier failure is waiting to end the stream and
            // this one is dropped.
            queueReceiveFailure(out,
                                FailClosedReason::streamEnded(
                                    timer == Timer::handshake
                                        ? StreamFailureReason::handshakeTimedOut(config_.handshakeTimeout)
                                        : StreamFailureReason::lifetimeReached(config_.lifetimeLimit)),
                                normalClosure);
        }
        break;
    }
    return out;
}

StreamConnection::Outputs StreamConnection::close(CloseReason reason) {
    Outputs out;
    const std::uint16_t code = reason == CloseReason::destroyed ? goingAway : normalClosure;
    if (state_ == State::closed) {
        out.emplace_back(Close{code}); // already decided; the socket may not have heard yet
    } else {
        // Works from idle as well, after which open does nothing. No failClosed is sent on this
        // path.
        closeWith(out, code);
    }
    if (reason == CloseReason::disconnect) {
        out.emplace_back(NLOSStreamEvent::disconnected());
    }
    return out;
}

StreamConnection::Outputs StreamConnection::frameHidden() {
    Outputs out;
    if (state_ != State::closed) {
        cancel(out, Timer::frameExpiry);
    }
    return out;
}

void StreamConnection::arm(Outputs& out, Timer timer, std::uint64_t atUnixMs, std::uint64_t nowUnixMs) {
    armed_[static_cast<std::size_t>(timer)] = true;
    // The comparison comes first because the unsigned difference would wrap for a time already
    // past: due 7'000 at 5'000 gives 2'000 ms, due 5'000 at 7'000 gives 0.
    const auto delay = atUnixMs > nowUnixMs ? static_cast<std::int64_t>(atUnixMs - nowUnixMs) : 0;
    out.emplace_back(ArmTimer{timer, atUnixMs, std::chrono::milliseconds(delay)});
}

void StreamConnection::cancel(Outputs& out, Timer timer) {
    // Asking to cancel a timer that is not armed gives no output, so closeWith can go through all
    // five and name only those still running.
    if (isArmed(timer)) {
        armed_[static_cast<std::size_t>(timer)] = false;
        out.emplace_back(CancelTimer{timer});
    }
}

void StreamConnection::failClosed(Outputs& out, FailClosedReason reason) {
    // The frame on display is hidden now; its expiry must not report it again.
    cancel(out, Timer::frameExpiry);
    out.emplace_back(NLOSStreamEvent::failClosed(std::move(reason)));
}

void StreamConnection::endStream(Outputs& out, FailClosedReason reason, std::uint16_t code) {
    std::optional<StreamFailureReason> transport;
    if (const StreamFailureReason* failure = reason.streamFailure()) {
        // Copied out because reason is moved into the failClosed event next, while the
        // disconnected event still needs the transport's part.
        transport = *failure;
    }
    failClosed(out, std::move(reason));
    closeWith(out, code);
    out.emplace_back(NLOSStreamEvent::disconnected(std::move(transport)));
}

void StreamConnection::closeWith(Outputs& out, std::uint16_t code) {
    // Must be worked out before the queue is cleared below; processed consults it once the state
    // is closed.
    lateResultAllowed_ = std::any_of(queue_.begin(), queue_.end(),
                                     [](const Pending& p) { return p.kind == Pending::Kind::message; });
    for (const Timer timer : {Timer::frameExpiry, Timer::acknowledgement, Timer::sessionExpiry,
                              Timer::handshake, Timer::lifetime}) {
        cancel(out, timer);
    }
    out.emplace_back(Close{code});
    state_ = State::closed;
    receiving_ = false;
    queue_.clear();
    heldMessages_ = 0;
    heldBytes_ = 0;
}

void StreamConnection::queueReceiveFailure(Outputs& out, FailClosedReason reason, std::uint16_t code) {
    // Set before draining: nothing is accepted after a failure, so it is always the last entry.
    // With no message ahead of it, the stream ends within this call.
    receiving_ = false;
    queue_.push_back(Pending{Pending::Kind::receiveFailure, 0, code, std::move(reason)});
    drain(out);
}

void StreamConnection::drain(Outputs& out) {
    while (state_ != State::closed && !queue_.empty() && queue_.front().kind != Pending::Kind::message) {
        // Moved out and removed first, because endStream clears the whole queue and would destroy
        // an entry still inside it.
        Pending next = std::move(queue_.front());
        queue_.pop_front();
        if (next.kind == Pending::Kind::nonUtf8Text) {
            failClosed(out, FailClosedReason::nonUtf8Frame());
        } else {
            // failure is always set here, as queueReceiveFailure is the one place that creates
            // this kind. The state becomes closed, which ends the loop.
            endStream(out, std::move(*next.failure), next.closeCode);
        }
    }
}

} // namespace skelda
