/*
 * Runs a fixed set of good and bad messages through one shared decoder, first on a single thread
 * to record each outcome as text, then on eight threads at once. Every concurrent outcome must
 * equal the recorded one. The inputs and recorded outcomes are complete before the threads start
 * and are only read afterwards, so they need no lock.
 */
#include "core/wire/TrackEnvelopeDecoder.h"
#include "tests/support/MessageBuilders.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace skelda {
namespace {

namespace msg = messages;

// The decoder keeps a parser per thread; calls from many threads at once must each see only
// their own message.
TEST(TrackEnvelopeDecoderThreadTest, ConcurrentCallsEachJudgeTheirOwnMessage) {
    const TrackEnvelopeDecoder decoder;
    struct Input {
        std::string bytes;
        bool acknowledgement;
    };
    std::vector<Input> inputs;
    // The session id carries the track count, so a result taken from another message shows up in
    // the text.
    for (std::size_t tracks : {0u, 1u, 16u, 17u}) {
        inputs.push_back({msg::serialize(msg::validEnvelope({.sessionId = std::to_string(tracks) + "-tracks",
                                                             .sequence = tracks,
                                                             .trackCount = tracks})),
                          false});
    }
    inputs.push_back({msg::serialize(msg::withMember(msg::validEnvelope(), "extra", 1)), false});
    inputs.push_back({msg::serialize(msg::validAcknowledgement({.sessionId = "ack"})), true});
    // 262'145 bytes is 256 KiB plus one.
    inputs.push_back({std::string(262'145, ' '), true});

    const auto verdict = [&](const Input& in) {
        if (in.acknowledgement) {
            const auto r = decoder.decodeAuthenticated(in.bytes, msg::defaultNowUnixMs);
            return r ? r->sessionId : r.error().errorDescription();
        }
        const auto r = decoder.decode(in.bytes, msg::defaultNowUnixMs);
        return r ? r->value().sessionId + "/" + std::to_string(r->value().tracks.size())
                 : r.error().errorDescription();
    };
    std::vector<std::string> expected;
    for (const Input& in : inputs) {
        expected.push_back(verdict(in));
    }

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < 200; ++i) {
                // Offsetting by t makes threads work on different messages at the same step: with
                // seven inputs, t = 3 and i = 5 give index 1, while t = 4 gives 2.
                const std::size_t k = (i + t) % inputs.size();
                if (verdict(inputs[k]) != expected[k]) {
                    ++mismatches;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
    // Agreement alone would also hold if the first pass were wrong, so two outcomes are pinned as
    // literals. The indexes follow the order of insertion above: 2 is 16 tracks, 3 is 17.
    EXPECT_EQ(expected[2], "16-tracks/16");
    EXPECT_EQ(expected[3], "Frame failed validation for tracks.");
}

} // namespace
} // namespace skelda
