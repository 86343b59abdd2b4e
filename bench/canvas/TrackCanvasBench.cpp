// Track canvas drawing at the phone panel size (390 × 310): the scene computation alone, and
// scene plus anti-aliased painting into an image, for both modes with 16 tracks. `render` keeps
// one CanvasPainter across paints, as the canvas item does (a new frame repaints with the static
// layers already rendered); `renderFirst` starts every paint with a fresh painter (the first
// paint after a resize: the prefix, the composed image, clip and frame are made again, while the
// painting thread keeps its dot masks and text layouts, as it does for the item). Times are
// wall-clock; the paint runs on the calling thread (see CanvasPainter). The baseline in the same
// run paints the empty plan view. The crowded cases put every track at one point, the worst case
// of label placement (every label must look for a free spot); targets mode has no cap, hence a
// scene of 200 crowded tracks.

#include "app/canvas/TrackCanvasScene.h"
#include "app/style/AppFonts.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace skelda;

const QSizeF panelSize(390, 310);

std::vector<NLOSTrack> tracks(int count, bool crowded = false) {
    std::vector<NLOSTrack> list;
    for (int n = 0; n < count; ++n) {
        NLOSTrack track;
        track.trackId = "track-" + std::to_string(n);
        track.state = n % 3 == 1 ? NLOSTrackState::degraded : NLOSTrackState::tracking;
        track.positionM = {-5.4 + 0.7 * n, 0.2 + 0.8 * (n % 5), 0.5 * (n % 7)};
        track.covarianceDiagonalM2 = {0.05 + 0.04 * (n % 4), 0.08 + 0.05 * (n % 3), 0.1 * (n % 5)};
        track.confidence = 0.2 + 0.05 * n;
        if (crowded) {
            track.positionM = {0.8, 1.2, 2.4};
            track.confidence = 0.2 + 0.003 * n;
        }
        list.push_back(track);
    }
    return list;
}

void render(benchmark::State& state, TrackCanvasMode mode, int count, bool crowded = false) {
    const auto input = tracks(count, crowded);
    QImage image(panelSize.toSize(), QImage::Format_ARGB32_Premultiplied);
    CanvasPainter canvasPainter;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        canvasPainter.paint(painter, trackCanvasScene(input, mode, panelSize));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void renderFirst(benchmark::State& state, TrackCanvasMode mode, int count) {
    const auto input = tracks(count);
    QImage image(panelSize.toSize(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintCanvasScene(painter, trackCanvasScene(input, mode, panelSize));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void sceneOnly(benchmark::State& state, TrackCanvasMode mode, int count, bool crowded = false) {
    const auto input = tracks(count, crowded);
    for (auto _ : state) {
        auto scene = trackCanvasScene(input, mode, panelSize);
        benchmark::DoNotOptimize(scene.primitives.data());
    }
}

BENCHMARK_CAPTURE(render, baselineEmptyTargets, TrackCanvasMode::targets, 0)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(render, targets16, TrackCanvasMode::targets, 16)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(render, pointCloud16, TrackCanvasMode::pointCloud, 16)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(renderFirst, targets16, TrackCanvasMode::targets, 16)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(renderFirst, pointCloud16, TrackCanvasMode::pointCloud, 16)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(sceneOnly, targets16, TrackCanvasMode::targets, 16)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(sceneOnly, pointCloud16, TrackCanvasMode::pointCloud, 16)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(render, targetsCrowded16, TrackCanvasMode::targets, 16, true)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(render, pointCloudCrowded16, TrackCanvasMode::pointCloud, 16, true)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(sceneOnly, targetsCrowded16, TrackCanvasMode::targets, 16, true)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(sceneOnly, targetsCrowded200, TrackCanvasMode::targets, 200, true)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    if (!AppFonts::load()) {
        std::fputs("bundled fonts did not load\n", stderr);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
