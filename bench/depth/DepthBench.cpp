// Per-frame cost of the validation run's measurement step on a 256 x 192 float depth map, and the
// cost of encoding a full diagnostic. Baselines in the same run: a scan of every depth pixel (what
// the one-in-64 sampling saves) and the JSON writer alone on the same document.
//
// The depth camera: from an OpenNI2 frame's 16-bit millimetres to updated live metrics (wrapping
// the frame as a pixel buffer, the frame record, processFrame with its coverage read in metres), at
// 320 x 240 and 640 x 480, beside reading the frame's bytes once; and the same step on a frame
// taken from the real Dummy stream. Goal: under 20 us a frame at either size.

#include "core/depth/VisibleDepthDiagnostic.h"
#include "platform/depth/BorrowedDepthPixelBuffer.h"
#include "platform/depth/DepthServicesFactory.h"
#include "platform/depth/VisibleDepthValidationSession.h"
#include "tests/support/FakeDepthDevice.h"
#include "tests/support/ManualClock.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <numeric>
#include <vector>

namespace {

using namespace skelda;
using namespace skelda::testing;

std::shared_ptr<MemoryDepthPixelBuffer> halfValidDepthMap() {
    auto map = std::make_shared<MemoryDepthPixelBuffer>(DepthPixelFormat::float32Metres, 256, 192);
    map->fillFloat32(1.25F);
    // Half of the sampled pixels (every other sampled column) and half of the rest hold no depth.
    for (std::size_t row = 0; row < 192; ++row) {
        for (std::size_t column = 0; column < 256; ++column) {
            if ((column / 8) % 2 == 1) {
                map->writeFloat32(row, column, 0.0F);
            }
        }
    }
    return map;
}

void BM_ProcessFrame(benchmark::State& state) {
    ManualClock clock;
    VisibleDepthValidationSession session(VisibleDepthServices{
        .capabilities = std::make_shared<FakeCapabilitySource>(),
        .access = std::make_shared<FakeCameraAccess>(),
        .frames = std::make_shared<FakeDepthFrameSource>(),
        .thermal = std::make_shared<FakeThermalStateSource>(),
        .uptime = clock.uptimeClock(),
        .wallClock = clock.wallClock(),
        .scheduler = &clock,
    });
    session.start("Framework Laptop 13", "Linux 6.1.0-18-amd64", "1.0 (1)");
    if (session.state() != VisibleDepthRunState::calibration) {
        state.SkipWithError("session did not reach calibration");
        return;
    }
    DepthFrame frame = depthFrame(
        0.0, {0, 0, 0}, halfValidDepthMap(),
        {CameraTrackingState::Kind::limited, CameraTrackingState::LimitedReason::insufficientFeatures});
    std::int64_t i = 0;
    for (auto _ : state) {
        frame.timestamp = static_cast<double>(i) / 60.0;
        frame.cameraTranslation[0] = 0.001F * static_cast<float>(i % 1000);
        session.processFrame(frame);
        ++i;
    }
    if (session.metrics().depthCoverage != 0.5) {
        state.SkipWithError("unexpected coverage");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProcessFrame);

void BM_MeasureDepthCoverage(benchmark::State& state) {
    const auto map = halfValidDepthMap();
    for (auto _ : state) {
        benchmark::DoNotOptimize(measureDepthCoverage(map.get()));
    }
}
BENCHMARK(BM_MeasureDepthCoverage);

// Baseline: every pixel of the same map instead of one in 64.
void BM_FullScanCoverageBaseline(benchmark::State& state) {
    const auto map = halfValidDepthMap();
    for (auto _ : state) {
        map->lockShared();
        const auto* base = static_cast<const unsigned char*>(map->baseAddress());
        std::size_t valid = 0;
        for (std::size_t row = 0; row < map->height(); ++row) {
            for (std::size_t column = 0; column < map->width(); ++column) {
                float depth = 0;
                std::memcpy(&depth, base + row * map->bytesPerRow() + column * sizeof depth, sizeof depth);
                valid += std::isfinite(depth) && depth > 0 ? 1U : 0U;
            }
        }
        map->unlockShared();
        benchmark::DoNotOptimize(valid);
    }
}
BENCHMARK(BM_FullScanCoverageBaseline);

VisibleDepthDiagnostic fullDiagnostic() {
    const auto phase = [](VisibleDepthPhase p, std::int64_t planned, std::int64_t frames) {
        return VisibleDepthPhaseSummary{p,
                                        planned,
                                        static_cast<double>(planned) - 1.0 / 60.0,
                                        frames,
                                        59.98333333333333,
                                        0.4973958333333333,
                                        0.0612345678901234,
                                        "limited_insufficient_features",
                                        "serious"};
    };
    return VisibleDepthDiagnostic(
        *Uuid::fromText("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), std::chrono::system_clock::now(),
        std::string(80, 'd'), std::string(40, 'o'), std::string(40, 'a'),
        VisibleDepthCapabilityFlags{true, true, true, true, false},
        {phase(VisibleDepthPhase::calibration, 15, 900), phase(VisibleDepthPhase::wallScan, 30, 1800)},
        VisibleDepthConsentFlags(true, true), "granted", "failed", std::string(240, 'r'));
}

void BM_EncodedJSON(benchmark::State& state) {
    const auto diagnostic = fullDiagnostic();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto encoded = diagnostic.encodedJSON();
        bytes = encoded ? encoded->size() : 0;
        benchmark::DoNotOptimize(encoded);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodedJSON);

// Baseline: the writer alone, on the already-built document.
void BM_DumpOnlyBaseline(benchmark::State& state) {
    const auto document = nlohmann::json::parse(*fullDiagnostic().encodedJSON());
    for (auto _ : state) {
        benchmark::DoNotOptimize(document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
    }
}
BENCHMARK(BM_DumpOnlyBaseline);

// A session in calibration on fake services and a manual clock, for the measurement step alone.
struct CalibratingSession {
    ManualClock clock;
    VisibleDepthValidationSession session{VisibleDepthServices{
        .capabilities = std::make_shared<FakeCapabilitySource>(),
        .access = std::make_shared<FakeCameraAccess>(),
        .frames = std::make_shared<FakeDepthFrameSource>(),
        .thermal = std::make_shared<FakeThermalStateSource>(),
        .uptime = clock.uptimeClock(),
        .wallClock = clock.wallClock(),
        .scheduler = &clock,
    }};
    CalibratingSession() { session.start("PC", "Linux", "0.1.0 (1)"); }
};

// A depth camera frame in OpenNI2's layout (rows of width x 2 bytes): millimetres over a wall at
// 1.5 m with a quarter of the pixels holding no depth, like a camera's shadows.
std::shared_ptr<std::vector<std::uint16_t>> cameraPixels(std::size_t width, std::size_t height) {
    auto pixels = std::make_shared<std::vector<std::uint16_t>>(width * height);
    for (std::size_t i = 0; i < pixels->size(); ++i) {
        (*pixels)[i] = (i / 8) % 4 == 0 ? std::uint16_t{0} : static_cast<std::uint16_t>(1500 + i % 7);
    }
    return pixels;
}

void BM_DepthCameraFrameToMetrics(benchmark::State& state) {
    const auto width = static_cast<std::size_t>(state.range(0));
    const auto height = static_cast<std::size_t>(state.range(1));
    CalibratingSession run;
    const auto pixels = cameraPixels(width, height);
    std::uint64_t timestampUs = 0;
    for (auto _ : state) {
        timestampUs += 33'333;
        auto map = std::make_shared<BorrowedDepthPixelBuffer>(pixels, pixels->data(),
                                                              DepthPixelFormat::uint16Millimetres, width,
                                                              height, width * sizeof(std::uint16_t));
        run.session.processFrame(depthCameraFrame(timestampUs, std::move(map)));
    }
    if (!(run.session.metrics().depthCoverage > 0.7 && run.session.metrics().depthCoverage < 0.8)) {
        state.SkipWithError("unexpected coverage");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DepthCameraFrameToMetrics)->Args({320, 240})->Args({640, 480});

// Baseline: every byte of the same frame read once.
void BM_ReadFrameBytesOnceBaseline(benchmark::State& state) {
    const auto width = static_cast<std::size_t>(state.range(0));
    const auto height = static_cast<std::size_t>(state.range(1));
    const auto pixels = cameraPixels(width, height);
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::accumulate(pixels->begin(), pixels->end(), std::uint64_t{0}));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pixels->size() * 2));
}
BENCHMARK(BM_ReadFrameBytesOnceBaseline)->Args({320, 240})->Args({640, 480});

// The step on one frame of OpenNI2's real Dummy stream (320 x 240 millimetres), re-wrapped each time.
void BM_DummyStreamFrameToMetrics(benchmark::State& state) {
    const auto services = makeDepthServices(*DepthDeviceChoice::parse("Dummy"));
    if (!services) {
        state.SkipWithError(services.error().c_str());
        return;
    }
    DepthCameraDevice& camera = *services->device;
    std::mutex mutex;
    std::condition_variable arrived;
    std::shared_ptr<const DepthPixelBuffer> captured;
    const auto started = camera.startDepthStream({.frame =
                                                      [&](DepthFrame frame) {
                                                          const std::lock_guard lock(mutex);
                                                          captured = frame.sceneDepth;
                                                          arrived.notify_all();
                                                      },
                                                  .failure = {}});
    {
        std::unique_lock lock(mutex);
        if (!started ||
            !arrived.wait_for(lock, std::chrono::seconds(5), [&] { return captured != nullptr; })) {
            state.SkipWithError("no frame from the Dummy device");
            return;
        }
    }
    camera.stop();
    CalibratingSession run;
    std::uint64_t timestampUs = 0;
    for (auto _ : state) {
        timestampUs += 33'333;
        auto map = std::make_shared<BorrowedDepthPixelBuffer>(captured, captured->baseAddress(),
                                                              captured->pixelFormat(), captured->width(),
                                                              captured->height(), captured->bytesPerRow());
        run.session.processFrame(depthCameraFrame(timestampUs, std::move(map)));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DummyStreamFrameToMetrics);

} // namespace

BENCHMARK_MAIN();
