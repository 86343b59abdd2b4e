// The canvas painter across threads, as the monitor meets them: the item is painted on the thread
// that owns it (the scene graph's render thread, which Qt replaces when a window goes and comes
// back), while other threads lay out and draw text in the same face and Qt's idle pool threads
// exit. Run under AddressSanitizer (dev) and ThreadSanitizer (tsan).

#include "app/canvas/TrackCanvasScene.h"
#include "app/style/AppFonts.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace skelda {
namespace {

// Tracks that drift by a fraction of a pixel per step, so every label lands on new sub-pixel
// positions and its glyphs are rendered afresh; the confidences (and so the cloud labels) change.
std::vector<NLOSTrack> driftingTracks(int step) {
    std::vector<NLOSTrack> tracks;
    for (int n = 0; n < 6; ++n) {
        NLOSTrack track;
        track.trackId = "trk-" + std::to_string(n);
        track.state = n % 3 == 1 ? NLOSTrackState::degraded : NLOSTrackState::tracking;
        track.positionM = {-4.0 + 1.6 * n + 0.0137 * step, 0.4 + 0.6 * n, 0.8 * n + 0.0091 * step};
        track.covarianceDiagonalM2 = {0.08, 0.1, 0.12};
        track.confidence = 0.3 + 0.1 * n + 0.004 * (step % 25);
        tracks.push_back(track);
    }
    return tracks;
}

QImage render(CanvasPainter& canvasPainter, const CanvasScene& scene, double ratio) {
    QImage image((scene.size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    canvasPainter.paint(painter, scene);
    painter.end();
    return image;
}

// Lays out and draws the canvas's labels in its own face until told to stop.
class TextNeighbour {
public:
    TextNeighbour()
        : thread_(QThread::create([this] {
              const QFont font = AppFonts::font(AppFonts::face("JetBrainsMono-Medium"), 9);
              QImage image(160, 24, QImage::Format_ARGB32_Premultiplied);
              for (int n = 0; !stop_.load(); ++n) {
                  image.fill(Qt::transparent);
                  QPainter painter(&image);
                  painter.setFont(font);
                  painter.setPen(Qt::white);
                  painter.drawText(QPointF(2 + 0.23 * (n % 17), 16),
                                   QStringLiteral("TRK-%1  %2%").arg(n % 6).arg(n % 100));
              }
          })) {
        thread_->start();
    }
    ~TextNeighbour() {
        stop_.store(true);
        thread_->wait();
    }

private:
    std::atomic<bool> stop_{false};
    std::unique_ptr<QThread> thread_;
};

// One painter kept across paints, as the canvas item keeps it, painted on a new owning thread in
// every round with idle spells in between: each picture is the one a fresh painter paints on that
// thread, and nothing crashes.
TEST(CanvasPainterThreadTest, ALabelledCanvasPaintsRightAcrossThreadTurnoverBesideOtherTextThreads) {
    ASSERT_TRUE(AppFonts::load().has_value());
    // The GUI thread lays out text first, as in the monitor. (HarfBuzz sets up its language tables
    // on first use with atomics ThreadSanitizer does not see, being uninstrumented.)
    {
        CanvasPainter gui;
        render(gui, trackCanvasScene(driftingTracks(0), TrackCanvasMode::pointCloud, QSizeF(390, 310)), 1);
    }
    QThreadPool* pool = QThreadPool::globalInstance();
    const int expiry = pool->expiryTimeout();
    // Idle pool threads exit within milliseconds instead of 30 s.
    pool->setExpiryTimeout(2);
    const TextNeighbour neighbour;

    CanvasPainter reused;
    int step = 0;
    int differing = 0;
    int painted = 0;
    for (int round = 0; round < 24; ++round) {
        std::unique_ptr<QThread> owner(QThread::create([&] {
            for (int k = 0; k < 3; ++k, ++step) {
                const TrackCanvasMode mode =
                    step % 2 == 0 ? TrackCanvasMode::pointCloud : TrackCanvasMode::targets;
                const double ratio = round % 4 == 3 ? 2 : 1;
                const CanvasScene scene = trackCanvasScene(driftingTracks(step), mode, QSizeF(390, 310));
                CanvasPainter fresh;
                if (render(reused, scene, ratio) != render(fresh, scene, ratio)) {
                    ++differing;
                }
                ++painted;
            }
        }));
        owner->start();
        owner->wait();
        // Long enough for the pool's idle threads to expire.
        QThread::msleep(15);
    }
    pool->setExpiryTimeout(expiry);
    EXPECT_EQ(painted, 72);
    EXPECT_EQ(differing, 0) << "paints that differ from a fresh painter's";
}

} // namespace
} // namespace skelda
