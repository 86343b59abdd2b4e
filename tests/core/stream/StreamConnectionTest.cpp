// The rules of one stream connection, driven directly: no socket, no thread, no event loop.
// Results come from a real FrameProcessingStep fed by the message builders; each output is one
// line, so a step reads as the list of what the client would do, in order.

#include "core/stream/StreamConnection.h"

#include "tests/support/MessageBuilders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace skelda {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Timer = StreamConnection::Timer;
using Kind = StreamConnection::MessageKind;
using Reason = StreamConnection::CloseReason;

// Expected lines print times as offsets from this value, so they hold whatever the builders'
// default clock is.
constexpr std::uint64_t t0 = messages::defaultNowUnixMs;
// Rows take limits from here where they need one past the edge, while many expected lines spell
// the default out as a number. Changing a default therefore breaks those lines on purpose.
const StreamConnection::Config defaults;
const std::string session = "session-1";

// There is no default case, so compilers that check enum switches can point here when a timer is
// added. The "?" after the switch is reached only by a value outside the enumerators.
std::string timerName(Timer timer) {
    switch (timer) {
    case Timer::acknowledgement:
        return "acknowledgement";
    case Timer::frameExpiry:
        return "frameExpiry";
    case Timer::sessionExpiry:
        return "sessionExpiry";
    case Timer::handshake:
        return "handshake";
    case Timer::lifetime:
        return "lifetime";
    }
    return "?";
}

// "[closed 1000]", "[outgoingBacklog 1048577 bytes over 1048576]",
// "[extensionNotOffered: permessage-deflate]".
std::string why(const StreamFailureReason& reason) {
    std::string text = "[" + std::string(reason.caseName());
    // Zero numbers and an empty detail are left out, so closed(1000, "") reads "[closed 1000]"
    // with no trailing parts.
    if (reason.code() != 0) {
        text += " " + std::to_string(reason.code());
    }
    if (reason.bytes() != 0) {
        text += " " + std::to_string(reason.bytes()) + " bytes";
    }
    if (reason.limit() != 0) {
        text += " over " + std::to_string(reason.limit());
    }
    if (!reason.detail().empty()) {
        text += ": " + reason.detail();
    }
    return text + "]";
}

// Timers read relative to t0 ("arm frameExpiry @1800 in 1800"), events as the listener sees them:
// a failClosed with its reason's kind (and a rejected message's rule) before the message, a
// stream end's reason after it.
std::string describe(const StreamConnection::Output& output) {
    if (const auto* event = std::get_if<NLOSStreamEvent>(&output)) {
        // A frame event returns at once and shows only its sequence; the other events go on to
        // gather kind, failure, message and stream reason.
        if (const TrackDisplayFrame* frame = event->displayFrame()) {
            return "frame #" + std::to_string(frame->sequence);
        }
        std::string line(kindName(event->kind()));
        if (const FailClosedReason* failure = event->failClosedReason()) {
            line += " " + std::string(failure->caseName());
            // Only some failures carry a validation error, so "streamEnded" stands alone where a
            // rejection reads "messageRejected malformedEnvelope".
            if (const NLOSValidationError* error = failure->validationError()) {
                line += " " + std::string(error->caseName());
            }
        }
        if (const std::string message = event->message(); !message.empty()) {
            line += ": " + message;
        }
        if (const StreamFailureReason* reason = event->streamFailure()) {
            line += " " + why(*reason);
        }
        return line;
    }
    if (const auto* arm = std::get_if<StreamConnection::ArmTimer>(&output)) {
        // The deadline and the delay are printed separately because they differ when a result
        // comes back late: a frame from t0 handled at t0 + 5 reads "@1800 in 1795". The
        // subtraction is unsigned, so a deadline before t0 would print as a huge number.
        return "arm " + timerName(arm->timer) + " @" + std::to_string(arm->atUnixMs - t0) + " in " +
               std::to_string(arm->delay.count());
    }
    if (const auto* cancel = std::get_if<StreamConnection::CancelTimer>(&output)) {
        return "cancel " + timerName(cancel->timer);
    }
    if (const auto* process = std::get_if<StreamConnection::Process>(&output)) {
        return "process @" + std::to_string(process->nowUnixMs - t0);
    }
    // Close is the one alternative left. If Output gains another, std::get throws here until it
    // gets its own branch above.
    return "close " + std::to_string(std::get<StreamConnection::Close>(output).code);
}

std::vector<std::string> lines(const StreamConnection::Outputs& outputs) {
    std::vector<std::string> result;
    for (const auto& output : outputs) {
        result.push_back(describe(output));
    }
    return result;
}

// Builds the same text as describe() does for a failClosed event; the two have to change together.
std::string failClosed(std::string_view kind, std::string_view message) {
    return "failClosed " + std::string(kind) + ": " + std::string(message);
}
std::string rejected(const NLOSValidationError& error) {
    return failClosed("messageRejected " + std::string(error.caseName()), error.errorDescription());
}
const std::string disconnected = "disconnected: " + std::string(StreamConnection::disconnectedMessage);
const std::string stale = failClosed("frameWentStale", NLOSValidationError::staleFrame().errorDescription());
// The two events of a stream that ended by itself, each with the reason.
std::string streamEnded(const StreamFailureReason& reason) {
    // The reason goes last, after the message, as describe() appends it.
    return failClosed("streamEnded", StreamConnection::streamEndedMessage) + " " + why(reason);
}
std::string disconnectedBecause(const StreamFailureReason& reason) {
    return disconnected + " " + why(reason);
}
const StreamFailureReason peerClosed = StreamFailureReason::closed(1000, "");
const std::string subprotocol(StreamConnection::subprotocol);

// One connection and the processing step its processor would run.
struct Harness {
    explicit Harness(const StreamConnection::Config& config = {}) : connection(config) {}

    // What the processor would return for this message at `now`.
    StreamConnection::ProcessingResult processedBy(const std::string& message, std::uint64_t now) {
        // This advances the real step, so results must be produced in arrival order: a sequence
        // judged too early would turn the earlier ones into replays.
        auto result = step.process(message, now);
        if (result) {
            return std::move(*result);
        }
        // The error is itself optional. A filled one means the message was rejected; an empty one,
        // used in the table below, means the processor failed for reasons of its own.
        return unexpected(std::optional<NLOSValidationError>(result.error()));
    }

    // Reports an arrival without a result, which leaves the message in hand until a test calls
    // processed(). The connection is told only a size, so no text of that length is needed.
    std::vector<std::string> receive(std::uint64_t now, Kind kind = Kind::text, std::uint64_t bytes = 100) {
        return lines(connection.received(kind, bytes, now));
    }
    // A message received and its result back, both at `now`.
    std::vector<std::string> deliver(const std::string& message, std::uint64_t now) {
        auto out = lines(connection.received(Kind::text, message.size(), now));
        // The arrival is recorded before the result is computed and handed in; the joined list
        // keeps that order, with "process" ahead of what the result causes.
        auto more = lines(connection.processed(processedBy(message, now), now));
        out.insert(out.end(), more.begin(), more.end());
        return out;
    }
    // A later `now` moves the session expiry along with it, as the expiry is that time plus the
    // lifetime.
    std::string acknowledgement(std::uint64_t now = t0, std::uint64_t lifetimeMs = 600'000) {
        return messages::serialize(messages::validAcknowledgement(
            {.nowUnixMs = now, .sessionId = session, .lifetimeMs = lifetimeMs}));
    }
    std::string envelope(std::uint64_t sequence, std::uint64_t now = t0) {
        return messages::serialize(
            messages::validEnvelope({.nowUnixMs = now, .sessionId = session, .sequence = sequence}));
    }
    // Opened, handshake done, acknowledged at t0.
    void stream(std::uint64_t lifetimeMs = 600'000) {
        connection.open(t0);
        connection.handshakeCompleted(subprotocol, "");
        // A failed ASSERT leaves only this helper; the calling test runs on with a connection that
        // is not streaming. "connected" must be the last output, after the session timer is armed.
        ASSERT_EQ(deliver(acknowledgement(t0, lifetimeMs), t0).back(), "connected");
    }

    StreamConnection connection;
    // Keeps session and sequence state apart from the connection's timers and queue, so both need
    // to see the same messages for a test to make sense.
    FrameProcessingStep step;
};

TEST(StreamConnectionTest, OpeningReportsConnectingAndArmsTheThreeLimits) {
    Harness f;
    // The acknowledgement limit counts from opening and not from the end of the handshake, so a
    // slow handshake eats into its 5 seconds. The lifetime of 86'400'000 ms is 24 hours.
    EXPECT_THAT(lines(f.connection.open(t0)),
                ElementsAre("connecting", "arm acknowledgement @5000 in 5000",
                            "arm handshake @15000 in 15000", "arm lifetime @86400000 in 86400000"));
    EXPECT_THAT(lines(f.connection.open(t0)), IsEmpty()); // once per connection
    // Only the handshake timer ends here; the acknowledgement and lifetime timers keep running.
    EXPECT_THAT(lines(f.connection.handshakeCompleted(subprotocol, "")), ElementsAre("cancel handshake"));
    EXPECT_EQ(f.connection.state(), StreamConnection::State::awaitingAcknowledgement);
}

TEST(StreamConnectionTest, EachRowOfTheEventTable) {
    // Each row runs on a fresh Harness and lists the complete output of its last step. Setup
    // output is dropped, so a line missing from `expected` means it must not appear.
    struct Row {
        const char* situation;
        std::function<std::vector<std::string>(Harness&)> run;
        std::vector<std::string> expected;
        StreamConnection::State after;
    };
    using S = StreamConnection::State;
    // One second after the start, so a deadline counted from t0 instead of from the frame's own
    // time would show up.
    const std::uint64_t t = t0 + 1'000;
    const Row rows[] = {
        {"acknowledgement accepted at 4.9 s",
         [](auto& f) {
             f.connection.open(t0);
             // The session timer starts from the acknowledgement's time: 4'900 + 600'000 gives
             // @604900. The pending acknowledgement timer is cancelled first, 100 ms before it
             // would have fired.
             return f.deliver(f.acknowledgement(t0 + 4'900), t0 + 4'900);
         },
         {"process @4900", "cancel acknowledgement", "arm sessionExpiry @604900 in 600000", "connected"},
         S::streaming},
        {"fresh frame accepted",
         [t](auto& f) {
             f.stream();
             // The frame is stamped t and lives 1'800 ms, which gives @2800. It is shown before
             // its expiry is armed.
             return f.deliver(f.envelope(1, t), t);
         },
         {"process @1000", "frame #1", "arm frameExpiry @2800 in 1800"},
         S::streaming},
        {"frame stale when its result comes back",
         [t](auto& f) {
             f.stream();
             f.receive(t);
             // The step judges the frame at t, when it is fresh, but the result returns at an age
             // of exactly 1'800 ms. The connection checks the age again then, shows nothing and
             // arms no timer.
             return lines(f.connection.processed(f.processedBy(f.envelope(1, t), t), t + 1'800));
         },
         {stale},
         S::streaming},
        {"text without a UTF-8 form",
         [](auto& f) {
             f.stream();
             // Such text never goes to the processor, so there is no "process" line. With nothing
             // ahead of it in the queue the failure is reported at once, and the stream goes on.
             return f.receive(t0, Kind::nonUtf8Text, 0);
         },
         {failClosed("nonUtf8Frame", StreamConnection::nonUtf8FrameMessage)},
         S::streaming},
        {"message rejected by the processor",
         [t](auto& f) {
             f.stream();
             // A rejected message costs only itself: no timer but the frame's is touched, and the
             // state stays streaming.
             return f.deliver("not json", t);
         },
         {"process @1000", rejected(NLOSValidationError::malformedEnvelope())},
         S::streaming},
        {"processor failure of its own",
         [t](auto& f) {
             f.stream();
             f.receive(t);
             // An empty error gives "processingFailed" instead of a rejection, and this too leaves
             // the stream open.
             return lines(f.connection.processed(unexpected(std::optional<NLOSValidationError>()), t));
         },
         {failClosed("processingFailed", StreamConnection::processingFailedMessage)},
         S::streaming},
        {"last frame reaches its expiry",
         [t](auto& f) {
             f.stream();
             f.deliver(f.envelope(42, t), t);
             // The message names the session and sequence, so the connection has to remember which
             // frame it showed last. An expired timer is no longer armed, hence no "cancel
             // frameExpiry".
             return lines(f.connection.timerExpired(Timer::frameExpiry, t + 1'800));
         },
         {failClosed("frameExpired", "Frame session-1#42 expired; all tracks were hidden.")},
         S::streaming},
        {"no acknowledgement within 5 s",
         [](auto& f) {
             f.connection.open(t0);
             f.connection.handshakeCompleted(subprotocol, "");
             // The handshake timer ended earlier, so the lifetime is all that is left to cancel.
             // The failure comes first and "disconnected" last, after the socket has been told to
             // close.
             return lines(f.connection.timerExpired(Timer::acknowledgement, t0 + 5'000));
         },
         {failClosed("acknowledgementTimedOut", StreamConnection::acknowledgementTimedOutMessage),
          "cancel lifetime", "close 1000", disconnected},
         S::closed},
        {"session reaches its expiry",
         [t](auto& f) {
             f.stream(60'000);
             f.deliver(f.envelope(1, t), t);
             // A frame is still showing, so its timer is cancelled ahead of the failure. Otherwise
             // it could report an expiry for tracks the failure has already hidden.
             return lines(f.connection.timerExpired(Timer::sessionExpiry, t0 + 60'000));
         },
         {"cancel frameExpiry", failClosed("sessionExpired", StreamConnection::sessionExpiredMessage),
          "cancel lifetime", "close 1000", disconnected},
         S::closed},
        {"receive fails",
         [](auto& f) {
             f.stream();
             // A stream that ends by itself gives the same reason twice: in the failClosed event,
             // then in "disconnected".
             return lines(f.connection.receiveFailed(peerClosed));
         },
         {streamEnded(peerClosed), "cancel sessionExpiry", "cancel lifetime", "close 1000",
          disconnectedBecause(peerClosed)},
         S::closed},
        {"handshake not done within 15 s",
         [](auto& f) {
             f.connection.open(t0);
             // The acknowledgement timer is cancelled too, since this row lets only the handshake
             // timer expire. Left armed, it could report a second failure on a closed connection.
             return lines(f.connection.timerExpired(Timer::handshake, t0 + 15'000));
         },
         {streamEnded(StreamFailureReason::handshakeTimedOut(defaults.handshakeTimeout)),
          "cancel acknowledgement", "cancel lifetime", "close 1000",
          disconnectedBecause(StreamFailureReason::handshakeTimedOut(defaults.handshakeTimeout))},
         S::closed},
        {"the connection's day is over",
         [](auto& f) {
             f.stream();
             // The lifetime counts from open(), so even a healthy stream is ended after a day.
             return lines(f.connection.timerExpired(Timer::lifetime, t0 + 86'400'000));
         },
         {streamEnded(StreamFailureReason::lifetimeReached(defaults.lifetimeLimit)), "cancel sessionExpiry",
          "close 1000", disconnectedBecause(StreamFailureReason::lifetimeReached(defaults.lifetimeLimit))},
         S::closed},
        {"text longer than the limit in UTF-8",
         [](auto& f) {
             f.stream();
             // Here the limit is exceeded by one byte, which ends the whole stream and not just
             // the message. 1009 is the WebSocket code for a message that is too big.
             return f.receive(t0, Kind::text, defaults.maximumMessageBytes + 1);
         },
         {streamEnded(StreamFailureReason::messageTooLarge(262'145, 262'144)), "cancel sessionExpiry",
          "cancel lifetime", "close 1009",
          disconnectedBecause(StreamFailureReason::messageTooLarge(262'145, 262'144))},
         S::closed},
        {"the upgrade confirms no subprotocol",
         [](auto& f) {
             f.connection.open(t0);
             // The handshake counts as done before its answer is judged, so its cancel precedes
             // the failure. An empty subprotocol means the server confirmed none.
             return lines(f.connection.handshakeCompleted("", ""));
         },
         {"cancel handshake", streamEnded(StreamFailureReason::subprotocolNotConfirmed("")),
          "cancel acknowledgement", "cancel lifetime", "close 1000",
          disconnectedBecause(StreamFailureReason::subprotocolNotConfirmed(""))},
         S::closed},
        {"the upgrade switches on an extension",
         [](auto& f) {
             f.connection.open(t0);
             // The subprotocol is right in this row, so the extension alone ends the stream.
             return lines(f.connection.handshakeCompleted(subprotocol, "permessage-deflate"));
         },
         {"cancel handshake", streamEnded(StreamFailureReason::extensionNotOffered("permessage-deflate")),
          "cancel acknowledgement", "cancel lifetime", "close 1000",
          disconnectedBecause(StreamFailureReason::extensionNotOffered("permessage-deflate"))},
         S::closed},
        {"the pipeline stops reading: just over the unsent limit",
         [](auto& f) {
             f.stream();
             // Exactly at the limit nothing happens; 1'048'576 bytes may wait, and 1'048'577 end
             // the stream.
             EXPECT_THAT(lines(f.connection.unsent(defaults.maximumUnsentBytes)), IsEmpty());
             return lines(f.connection.unsent(defaults.maximumUnsentBytes + 1));
         },
         {streamEnded(StreamFailureReason::outgoingBacklog(1'048'577, 1'048'576)), "cancel sessionExpiry",
          "cancel lifetime", "close 1000",
          disconnectedBecause(StreamFailureReason::outgoingBacklog(1'048'577, 1'048'576))},
         S::closed},
        {"disconnect",
         [](auto& f) {
             f.stream();
             // A chosen disconnect is not a failure: no failClosed line, and "disconnected"
             // carries no reason.
             return lines(f.connection.close(Reason::disconnect));
         },
         {"cancel sessionExpiry", "cancel lifetime", "close 1000", disconnected},
         S::closed},
        {"replaced by a new connection",
         [](auto& f) {
             f.stream();
             // A replaced connection closes silently, without even "disconnected", so its end
             // cannot be mistaken for the end of the one that took over.
             return lines(f.connection.close(Reason::replaced));
         },
         {"cancel sessionExpiry", "cancel lifetime", "close 1000"},
         S::closed},
        {"the client goes away",
         [](auto& f) {
             f.connection.open(t0);
             // Closing before the handshake is done leaves three timers to cancel. 1001 is the
             // WebSocket code for going away, and again no event is sent.
             return lines(f.connection.close(Reason::destroyed));
         },
         {"cancel acknowledgement", "cancel handshake", "cancel lifetime", "close 1001"},
         S::closed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.situation);
        Harness fixture;
        // This runs the row; the state below is only meaningful after it.
        EXPECT_EQ(row.run(fixture), row.expected);
        EXPECT_EQ(fixture.connection.state(), row.after);
    }
}

TEST(StreamConnectionTest, AFailureHidesTheFrameSoItsExpiryNeverReportsASecondTime) {
    Harness f;
    f.stream();
    f.deliver(f.envelope(1), t0);
    // The rejection cancels the timer of the frame shown at t0 before it is reported, because a
    // failure hides the tracks at once.
    EXPECT_THAT(
        f.deliver("not json", t0 + 10),
        ElementsAre("process @10", "cancel frameExpiry", rejected(NLOSValidationError::malformedEnvelope())));
    EXPECT_FALSE(f.connection.isArmed(Timer::frameExpiry));
    // A timer may have fired already when it is cancelled, so its late call has to be ignored.
    // Without that check frame 1 would be reported as expired after the rejection.
    EXPECT_THAT(lines(f.connection.timerExpired(Timer::frameExpiry, t0 + 1'800)), IsEmpty());

    // Each later frame re-arms it; a late expiry of the replaced timer does nothing.
    f.deliver(f.envelope(2), t0);
    // The new frame is shown first, then the old timer is cancelled and the new one armed for
    // 1'000 + 1'800 = 2'800.
    EXPECT_THAT(
        f.deliver(f.envelope(3, t0 + 1'000), t0 + 1'000),
        ElementsAre("process @1000", "frame #3", "cancel frameExpiry", "arm frameExpiry @2800 in 1800"));
    // frameHidden() tells the connection that the frame is gone by other means; no event follows,
    // only the cancel.
    EXPECT_THAT(lines(f.connection.frameHidden()), ElementsAre("cancel frameExpiry"));
    EXPECT_THAT(lines(f.connection.timerExpired(Timer::frameExpiry, t0 + 2'800)), IsEmpty());
}

TEST(StreamConnectionTest, ResultsAndLocalRejectionsAreReportedInArrivalOrder) {
    Harness f;
    f.stream();
    // Two messages go to the processor, with a local rejection between them and a receive failure
    // behind them. Nothing that arrives later may be reported before the first result is back.
    EXPECT_THAT(f.receive(t0), ElementsAre("process @0"));
    EXPECT_THAT(f.receive(t0, Kind::nonUtf8Text, 0), IsEmpty()); // waits behind the message
    EXPECT_THAT(f.receive(t0 + 5), ElementsAre("process @5"));
    EXPECT_THAT(lines(f.connection.receiveFailed(peerClosed)), IsEmpty()); // waits too
    EXPECT_THAT(f.receive(t0 + 6), IsEmpty());                             // nothing is received after it
    // Only the two messages at the processor count as held; the waiting rejection and the receive
    // failure do not.
    EXPECT_EQ(f.connection.heldMessages(), 2U);

    // One result releases everything up to the next unfinished message. Frame 1 is therefore shown
    // and its timer armed, and the rejection behind it cancels that timer in the same step.
    EXPECT_THAT(lines(f.connection.processed(f.processedBy(f.envelope(1), t0), t0)),
                ElementsAre("frame #1", "arm frameExpiry @1800 in 1800", "cancel frameExpiry",
                            failClosed("nonUtf8Frame", StreamConnection::nonUtf8FrameMessage)));
    // The frame is stamped t0 and handled 5 ms later, so the deadline stays @1800 while the delay
    // shrinks to 1'795. The receive failure follows at once, as it was next in line.
    EXPECT_THAT(lines(f.connection.processed(f.processedBy(f.envelope(2), t0 + 5), t0 + 5)),
                ElementsAre("frame #2", "arm frameExpiry @1800 in 1795", "cancel frameExpiry",
                            streamEnded(peerClosed), "cancel sessionExpiry", "cancel lifetime", "close 1000",
                            disconnectedBecause(peerClosed)));
}

TEST(StreamConnectionTest, AFirstMessageThatIsNoAcknowledgementLeavesTheTimeoutRunning) {
    Harness f;
    f.connection.open(t0);
    // The envelope is well formed; it is refused only because no acknowledgement came first.
    EXPECT_THAT(f.deliver(f.envelope(1), t0 + 100),
                ElementsAre("process @100", rejected(NLOSValidationError::malformedEnvelope())));
    EXPECT_TRUE(f.connection.isArmed(Timer::acknowledgement));
    // Only the first line is compared, since the cancels and the close are covered by the table.
    EXPECT_EQ(lines(f.connection.timerExpired(Timer::acknowledgement, t0 + 5'000)).front(),
              failClosed("acknowledgementTimedOut", StreamConnection::acknowledgementTimedOutMessage));
}

TEST(StreamConnectionTest, AClosedConnectionIgnoresEverythingButTheOneFailureInHand) {
    struct Case {
        const char* name;
        int messagesInHand;
        // One entry per message in hand, true for a rejected message and false for an accepted
        // frame.
        std::vector<bool> resultsFail; // in arrival order
        std::vector<std::string> reported;
    };
    const std::string malformed = rejected(NLOSValidationError::malformedEnvelope());
    // After closing, a late failure is still reported, but just the first: three failures give one
    // line. An accepted frame ahead of it uses up that chance, so {false, true} reports nothing.
    const Case cases[] = {
        {"nothing in hand", 0, {}, {}},
        {"a failure in hand", 1, {true}, {malformed}},
        {"only the first of several", 3, {true, true, true}, {malformed}},
        {"a success in hand ends it", 2, {false, true}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness f;
        f.stream();
        for (int i = 0; i < c.messagesInHand; ++i) {
            f.receive(t0);
        }
        f.connection.close(Reason::replaced);
        // Tells the owner whether a result is still to come, so it has to be true whenever
        // messages were in hand at the close.
        EXPECT_EQ(f.connection.awaitsLateResult(), c.messagesInHand > 0);
        std::vector<std::string> reported;
        for (const bool fails : c.resultsFail) {
            const auto out = lines(f.connection.processed(
                f.processedBy(fails ? std::string("not json") : f.envelope(1), t0), t0));
            // Ignored results add nothing, so the list collects what got through over the whole
            // run.
            reported.insert(reported.end(), out.begin(), out.end());
        }
        EXPECT_EQ(reported, c.reported);
        EXPECT_FALSE(f.connection.awaitsLateResult());
        // From here on each kind of input must stay silent: a late timer, an arrival, a receive
        // failure and a backlog over the limit.
        EXPECT_THAT(lines(f.connection.timerExpired(Timer::sessionExpiry, t0 + 600'000)), IsEmpty());
        EXPECT_THAT(f.receive(t0), IsEmpty());
        EXPECT_THAT(lines(f.connection.receiveFailed(peerClosed)), IsEmpty());
        EXPECT_THAT(lines(f.connection.unsent(defaults.maximumUnsentBytes + 1)), IsEmpty());
    }
}

TEST(StreamConnectionTest, ClosingAgainStillAsksForTheSocketToClose) {
    Harness f;
    // A listener that disconnects while the fatal path's events are being delivered: the close
    // the connection already decided may not have reached the socket yet.
    f.stream();
    f.connection.receiveFailed(peerClosed);
    // The connection is closed already, so there are no timers to cancel. The close and
    // "disconnected" are given again, the latter without the reason of the earlier failure.
    EXPECT_THAT(lines(f.connection.close(Reason::disconnect)), ElementsAre("close 1000", disconnected));
}

TEST(StreamConnectionTest, AFloodBeyondTheHeldBoundEndsTheStreamAfterWhatWasAccepted) {
    struct Case {
        const char* name;
        std::size_t accepted;
        std::uint64_t bytesEach;
    };
    // Each row reaches one bound well before the other. The first sends small messages up to the
    // allowed count; the second sends messages of 262'144 bytes, the size limit, so the number
    // accepted is the byte bound divided by that size.
    const Case cases[] = {
        {"small frames, bounded by count", defaults.maximumHeldMessages, 3'000},
        {"large messages, bounded by bytes", defaults.maximumHeldBytes / 262'144, 262'144},
    };
    const std::string flooded = failClosed("flooded", StreamConnection::floodedMessage);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness f;
        f.stream();
        for (std::size_t i = 0; i < c.accepted; ++i) {
            // ASSERT and not EXPECT: if one message were refused early, the counts and sequences
            // below would no longer fit.
            ASSERT_THAT(f.receive(t0, Kind::binary, c.bytesEach), ElementsAre("process @0")) << i;
        }
        EXPECT_EQ(f.connection.heldBytes(), c.accepted * c.bytesEach);
        EXPECT_THAT(f.receive(t0, Kind::binary, c.bytesEach), IsEmpty()); // one too many
        // Refusal lasts: even one byte is not taken once the flood is noted, and it adds no second
        // failure.
        EXPECT_THAT(f.receive(t0, Kind::binary, 1), IsEmpty());           // and nothing after it

        // Every accepted message is still judged, in order; the stream ends behind the last.
        for (std::size_t i = 1; i < c.accepted; ++i) {
            // Sequences start at 1 and the last is left for the check below. Only the first line
            // is compared, because frames after the first also cancel the timer of the one before.
            ASSERT_EQ(lines(f.connection.processed(f.processedBy(f.envelope(i), t0), t0)).front(),
                      "frame #" + std::to_string(i));
        }
        // The last result releases the flood waiting behind it. The first "cancel frameExpiry"
        // drops the previous frame's timer, the second the timer just armed, since the flood hides
        // the frame.
        EXPECT_THAT(lines(f.connection.processed(f.processedBy(f.envelope(c.accepted), t0), t0)),
                    ElementsAre("frame #" + std::to_string(c.accepted), "cancel frameExpiry",
                                "arm frameExpiry @1800 in 1800", "cancel frameExpiry", flooded,
                                "cancel sessionExpiry", "cancel lifetime", "close 1000", disconnected));
        EXPECT_FALSE(f.connection.awaitsLateResult());
    }

    // Below the bound, a drained queue takes messages again.
    Harness g;
    // Filling the queue to its exact limit and draining it three times shows the counters really
    // go down. If they only grew, the second round would be refused.
    g.stream();
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < defaults.maximumHeldMessages; ++i) {
            ASSERT_THAT(g.receive(t0, Kind::text, 3'000), ElementsAre("process @0"));
        }
        for (std::size_t i = 0; i < defaults.maximumHeldMessages; ++i) {
            g.connection.processed(g.processedBy("not json", t0), t0);
        }
        EXPECT_EQ(g.connection.heldMessages(), 0U);
        // The bytes freed are those noted on arrival, 3'000 each, not the 8 bytes of "not json"
        // used to make the result.
        EXPECT_EQ(g.connection.heldBytes(), 0U);
    }
}

TEST(StreamConnectionTest, AChosenConfigSetsEveryTimeoutAndLimit) {
    using namespace std::chrono_literals;
    // The values are small and differ from the defaults, so a limit that ignored its setting would
    // show. The held bytes, 250, are less than two messages of the maximum 200, which lets size
    // and total be tested apart.
    const StreamConnection::Config config{.acknowledgementTimeout = 1'000ms,
                                          .handshakeTimeout = 2'000ms,
                                          .lifetimeLimit = 3'000ms,
                                          .maximumHeldMessages = 2,
                                          .maximumHeldBytes = 250,
                                          .maximumMessageBytes = 200,
                                          .maximumUnsentBytes = 4'096};
    // Returns a connection that has opened and finished its handshake but has no acknowledgement,
    // which is enough for the limits below.
    const auto opened = [&] {
        Harness f(config);
        f.connection.open(t0);
        f.connection.handshakeCompleted(subprotocol, "");
        return f;
    };
    {
        Harness f(config);
        EXPECT_THAT(lines(f.connection.open(t0)),
                    ElementsAre("connecting", "arm acknowledgement @1000 in 1000",
                                "arm handshake @2000 in 2000", "arm lifetime @3000 in 3000"));
    }
    const std::string flooded = failClosed("flooded", StreamConnection::floodedMessage);
    // Each row takes some messages and then meets one limit, with `ending` as the line that must
    // appear for it.
    const struct {
        const char* name;
        std::vector<std::uint64_t> accepted; // message sizes taken before the one refused
        std::uint64_t refused;
        std::string ending;
    } held[] = {
        {"the message size", {200}, 201, streamEnded(StreamFailureReason::messageTooLarge(201, 200))},
        {"the held count", {100, 100}, 1, flooded},
        {"the held bytes", {150}, 101, flooded},
    };
    for (const auto& c : held) {
        SCOPED_TRACE(c.name);
        Harness f = opened();
        for (const std::uint64_t bytes : c.accepted) {
            ASSERT_THAT(f.receive(t0, Kind::text, bytes), ElementsAre("process @0"));
        }
        // Empty because the ending waits behind the accepted messages; the loop below has to
        // finish them before it appears.
        EXPECT_THAT(f.receive(t0, Kind::text, c.refused), IsEmpty());
        std::vector<std::string> reported;
        for (std::size_t i = 0; i < c.accepted.size(); ++i) {
            // A rejected first message does not close the connection, so the ending can come only
            // from the refused message.
            const auto out = lines(f.connection.processed(f.processedBy("not json", t0), t0));
            reported.insert(reported.end(), out.begin(), out.end());
        }
        // The rejections before the ending and the closing lines after it are not compared here.
        EXPECT_THAT(reported, ::testing::Contains(c.ending));
        EXPECT_EQ(f.connection.state(), StreamConnection::State::closed);
    }
    {
        Harness f = opened();
        EXPECT_THAT(lines(f.connection.unsent(4'096)), IsEmpty());
        // 4'096 bytes were still fine above; one more ends the stream, and the reason carries the
        // configured limit.
        EXPECT_EQ(lines(f.connection.unsent(4'097)).front(),
                  streamEnded(StreamFailureReason::outgoingBacklog(4'097, 4'096)));
    }
    {
        Harness f(config);
        f.connection.open(t0);
        // The reason must quote the configured 2'000 ms, not the default of 15 seconds.
        EXPECT_EQ(lines(f.connection.timerExpired(Timer::handshake, t0 + 2'000)).front(),
                  streamEnded(StreamFailureReason::handshakeTimedOut(2'000ms)));
    }
    {
        Harness f = opened();
        // The handshake is done here, so the 3'000 ms lifetime is what ends the connection, and
        // its reason quotes the configured value too.
        EXPECT_EQ(lines(f.connection.timerExpired(Timer::lifetime, t0 + 3'000)).front(),
                  streamEnded(StreamFailureReason::lifetimeReached(3'000ms)));
    }
}

} // namespace
} // namespace skelda
