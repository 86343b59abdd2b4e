#pragma once

// What the depth camera backends' tests share: the process's thread count, a recorder of the
// frames a camera hands over on its own thread, and a validation session run on one camera in
// virtual time while the camera's real stream runs in real time.

#include "platform/depth/DepthCameraDevice.h"
#include "platform/depth/DepthCameraServices.h"
#include "platform/depth/VisibleDepthValidationSession.h"
#include "tests/support/FakeDepthDevice.h"
#include "tests/support/ManualClock.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace skelda::testing {

// Threads of this process now: a stopped camera must leave none of its own behind.
inline std::size_t threadCount() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(tasks, std::filesystem::directory_iterator()));
}

// Frames as the stream hands them over, on its own thread.
class FrameRecorder {
public:
    void add(DepthFrame frame) {
        const std::lock_guard lock(mutex_);
        frames_.push_back(std::move(frame));
        threads_.push_back(std::this_thread::get_id());
        changed_.notify_all();
    }
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return frames_.size() >= count; });
    }
    std::vector<DepthFrame> frames() {
        const std::lock_guard lock(mutex_);
        return frames_;
    }
    std::vector<std::thread::id> threads() {
        const std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<DepthFrame> frames_;
    std::vector<std::thread::id> threads_;
};

// A validation session on one depth camera, in virtual time. Each step lets the real stream run
// for a little real time, then moves the phase clock on by one period.
class CameraRun {
public:
    explicit CameraRun(std::shared_ptr<DepthCameraDevice> camera) : device(std::move(camera)) {
        const DepthServices depth = makeDepthCameraServices(device);
        thermal->set(ThermalState::nominal);
        session = std::make_unique<VisibleDepthValidationSession>(VisibleDepthServices{
            .capabilities = depth.capabilities,
            .access = depth.access,
            .frames = depth.frames,
            .thermal = thermal,
            .uptime = clock.uptimeClock(),
            .wallClock = clock.wallClock(),
            .scheduler = &clock,
        });
    }

    void start() { session->start("PC", "Linux 6.1", "0.1.0 (1)"); }

    // One phase-clock period; real frames arrive meanwhile.
    void step() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(40);
        while (std::chrono::steady_clock::now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        }
        clock.advance(250);
    }
    void stepUntilEnded(int maximumSteps = 200) {
        for (int i = 0; i < maximumSteps && session->isInProgress(); ++i) {
            step();
        }
    }

    std::shared_ptr<DepthCameraDevice> device;
    std::shared_ptr<FakeThermalStateSource> thermal = std::make_shared<FakeThermalStateSource>();
    ManualClock clock;
    std::unique_ptr<VisibleDepthValidationSession> session;
};

} // namespace skelda::testing
