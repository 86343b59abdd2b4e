// Messages per second of the fail-closed decoder, each case beside two baselines on the same bytes
// in the same run: a bare simdjson DOM parse of pre-padded input (building the DOM alone, with no
// member walk, no rules and no copy into a record; the one-pass decoder is to beat it) and the
// fuzz oracle's straightforward nlohmann::json reading of the same rules, to the same record.
// The oracle's whole decision is timed: parsing (with its count of member names, which finds
// duplicates as the decoder does), the exact member sets, the record, the rules. Where the wire
// format leaves the answer open it answers "indeterminate"; a case only counts as that where the
// format leaves it open (a number beyond the double range).
// Run with --benchmark_repetitions; the summary at the end compares the medians.

#include "core/wire/TrackEnvelopeDecoder.h"
#include "fuzz/ReferenceDecoder.h"
#include "tests/support/MessageBuilders.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <simdjson.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace skelda {
namespace {

namespace msg = messages;

constexpr std::uint64_t now = msg::defaultNowUnixMs;

enum class Kind { envelope, acknowledgement };

struct Case {
    std::string name;
    std::string description;
    Kind kind;
    std::string bytes;
    // The verdict the case exists for, so that a broken fixture cannot benchmark the wrong path.
    std::string expectedOutcome;
    // The oracle's, where the wire format leaves the verdict open.
    std::string baselineOutcome = expectedOutcome;
};

std::vector<Case> cases() {
    nlohmann::json memberSetFailure = msg::validEnvelope({.trackCount = 16});
    memberSetFailure =
        msg::withMember(std::move(memberSetFailure), "tracks.15.modalityContributions.radar", 0.0);
    const std::string envelope16 = msg::serialize(msg::validEnvelope({.trackCount = 16}));
    return {
        {"tracks16", "valid envelope, 16 tracks", Kind::envelope, envelope16, "accepted"},
        {"tracks0", "valid envelope, no tracks", Kind::envelope,
         msg::serialize(msg::validEnvelope({.trackCount = 0})), "accepted"},
        {"acknowledgement", "valid acknowledgement", Kind::acknowledgement,
         msg::serialize(msg::validAcknowledgement()), "accepted"},
        {"oversized262145", "262,145-byte message", Kind::envelope, msg::paddedTo(envelope16, 262'145),
         "frameTooLarge"},
        {"oversized10MB", "10,000,000-byte message", Kind::envelope, msg::paddedTo(envelope16, 10'000'000),
         "frameTooLarge"},
        {"memberSetFailure", "extra member in the last of 16 tracks", Kind::envelope,
         msg::serialize(memberSetFailure), "malformedEnvelope"},
        // Numbers that leave the parser's fast path (a wide integer literal read as a double) or
        // fail in it: rare, and measured so that their cost stays known.
        {"wideInteger", "16 tracks, an entropy written 1e20 in digits", Kind::envelope,
         msg::serializeWithRaw(msg::validEnvelope({.trackCount = 16}), "tracks.15.posteriorEntropy",
                               "100000000000000000000"),
         "accepted"},
        {"numberFailure", "16 tracks, a confidence of 1e400", Kind::envelope,
         msg::serializeWithRaw(msg::validEnvelope({.trackCount = 16}), "tracks.15.confidence", "1e400"),
         "malformedEnvelope", "indeterminate"},
    };
}

template <class R> std::string outcome(const R& result) {
    return result ? "accepted" : std::string(result.error().caseName());
}

template <class R> std::string outcome(const std::optional<R>& oracle) {
    return oracle ? outcome(*oracle) : "indeterminate";
}

// The oracle's decision on `bytes`: none where the wire format leaves it open.
auto baselineEnvelope(std::string_view bytes) {
    return fuzz::expectedEnvelopeOutcome(fuzz::readEnvelopeReference(bytes), now);
}
auto baselineAcknowledgement(std::string_view bytes) {
    return fuzz::expectedAuthenticatedOutcome(fuzz::readAuthenticatedReference(bytes), now);
}

constexpr const char* columns[] = {"skelda", "simdjson_parse", "nlohmann"};

// One column's work on the case's message, once per call: the benchmark loops and the instruction
// count (--instructions) run the same.
std::function<void()> columnRun(const Case& c, std::string_view column) {
    if (column == "skelda") {
        return [&c] {
            const TrackEnvelopeDecoder d;
            if (c.kind == Kind::envelope) {
                auto r = d.decode(c.bytes, now);
                benchmark::DoNotOptimize(r);
            } else {
                auto r = d.decodeAuthenticated(c.bytes, now);
                benchmark::DoNotOptimize(r);
            }
        };
    }
    if (column == "simdjson_parse") {
        auto parser = std::make_shared<simdjson::dom::parser>();
        auto padded = std::make_shared<simdjson::padded_string>(c.bytes);
        return [parser, padded] {
            simdjson::dom::element root;
            auto error = parser->parse(*padded).get(root);
            benchmark::DoNotOptimize(error);
            benchmark::DoNotOptimize(root);
        };
    }
    return [&c] {
        if (c.kind == Kind::envelope) {
            auto r = baselineEnvelope(c.bytes);
            benchmark::DoNotOptimize(r);
        } else {
            auto r = baselineAcknowledgement(c.bytes);
            benchmark::DoNotOptimize(r);
        }
    };
}

void registerCase(const Case& c) {
    const TrackEnvelopeDecoder decoder;
    const std::string skeldaOutcome = c.kind == Kind::envelope
                                          ? outcome(decoder.decode(c.bytes, now))
                                          : outcome(decoder.decodeAuthenticated(c.bytes, now));
    const std::string nlohmannOutcome = c.kind == Kind::envelope ? outcome(baselineEnvelope(c.bytes))
                                                                 : outcome(baselineAcknowledgement(c.bytes));
    if (skeldaOutcome != c.expectedOutcome || nlohmannOutcome != c.baselineOutcome) {
        throw std::logic_error(c.name + ": expected " + c.expectedOutcome + " (baseline " +
                               c.baselineOutcome + "), decoder gave " + skeldaOutcome + ", baseline gave " +
                               nlohmannOutcome);
    }
    const auto bytes = static_cast<std::int64_t>(c.bytes.size());
    for (const char* column : columns) {
        benchmark::RegisterBenchmark((c.name + "/" + column).c_str(),
                                     [&c, column, bytes](benchmark::State& state) {
                                         auto run = columnRun(c, column);
                                         for (auto _ : state) {
                                             run();
                                         }
                                         state.SetItemsProcessed(state.iterations());
                                         state.SetBytesProcessed(state.iterations() * bytes);
                                     });
    }
}

// Prints as usual, and keeps the median time per message of each benchmark (or its only run,
// without repetitions) for the comparison printed at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if ((median || single) && !run.error_occurred) {
                nanosecondsPerMessage_[run.run_name.function_name] =
                    run.GetAdjustedRealTime() * nanosecondsPer(run.time_unit);
            }
        }
    }

    void printSummary(const std::vector<Case>& all) const {
        std::printf("\nMedian time per message (messages per second); ratios of the medians\n");
        std::printf("%-18s %-40s %22s %22s %22s %14s %14s\n", "case", "message", "skelda", "simdjson_parse",
                    "nlohmann", "skelda/parse", "nlohmann/skelda");
        for (const Case& c : all) {
            const double skelda = lookup(c.name + "/skelda");
            const double parse = lookup(c.name + "/simdjson_parse");
            const double nlohmann = lookup(c.name + "/nlohmann");
            if (skelda <= 0 && parse <= 0 && nlohmann <= 0) {
                continue;
            }
            std::printf("%-18s %-40s %22s %22s %22s %14s %14s\n", c.name.c_str(), c.description.c_str(),
                        cell(skelda).c_str(), cell(parse).c_str(), cell(nlohmann).c_str(),
                        ratio(skelda, parse).c_str(), ratio(nlohmann, skelda).c_str());
        }
        const double small = lookup("oversized262145/skelda");
        const double large = lookup("oversized10MB/skelda");
        if (small > 0 && large > 0) {
            std::printf("size gate: 10 MB / 262,145 B rejection time = %.2fx\n", large / small);
        }
    }

private:
    static double nanosecondsPer(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kNanosecond:
            return 1;
        case benchmark::kMicrosecond:
            return 1e3;
        case benchmark::kMillisecond:
            return 1e6;
        case benchmark::kSecond:
            return 1e9;
        }
        return 1;
    }

    static std::string ratio(double numerator, double denominator) {
        if (numerator <= 0 || denominator <= 0) {
            return "-";
        }
        char text[32];
        std::snprintf(text, sizeof text, "%.2fx", numerator / denominator);
        return text;
    }

    static std::string cell(double nanoseconds) {
        if (nanoseconds <= 0) {
            return "-";
        }
        char text[64];
        std::snprintf(text, sizeof text, "%.0f ns (%.3g/s)", nanoseconds, 1e9 / nanoseconds);
        return text;
    }

    double lookup(const std::string& name) const {
        const auto it = nanosecondsPerMessage_.find(name);
        return it == nanosecondsPerMessage_.end() ? 0 : it->second;
    }

    std::map<std::string, double> nanosecondsPerMessage_;
};

} // namespace
} // namespace skelda

// --instructions CASE COLUMN COUNT: runs one column on one case COUNT times (after a warm-up) and
// nothing else, for an instruction count under callgrind (scripts/bench --instructions), which is
// stable where times on a shared machine are not.
int countInstructions(const std::vector<skelda::Case>& all, std::string_view name, std::string_view column,
                      long count) {
    for (const auto& c : all) {
        if (c.name == name) {
            auto run = skelda::columnRun(c, column);
            for (long i = 0; i < 50 + count; ++i) {
                run();
            }
            return 0;
        }
    }
    std::fprintf(stderr, "bench_decoder: no case %.*s\n", static_cast<int>(name.size()), name.data());
    return 2;
}

int main(int argc, char** argv) {
    const auto all = skelda::cases();
    if (argc == 5 && std::string_view(argv[1]) == "--instructions") {
        return countInstructions(all, argv[2], argv[3], std::atol(argv[4]));
    }
    for (const auto& c : all) {
        skelda::registerCase(c);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    skelda::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary(all);
    benchmark::Shutdown();
    return 0;
}
