#include "platform/depth/freenect/FreenectDepthCamera.h"

#include "platform/depth/BorrowedDepthPixelBuffer.h"
#include "platform/depth/DepthFrameSource.h"
#include "platform/depth/DepthPixelBuffer.h"
#include "platform/depth/freenect/FreenectLibrary.h"
#include "platform/depth/freenect/FreenectRecording.h"
#include "platform/system/PlatformWords.h"

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace skelda {
namespace {

constexpr std::size_t frameWidth = 640;
constexpr std::size_t frameHeight = 480;
// libfreenect's "no value" in its 11-bit frames, and its largest distance in its millimetre ones.
constexpr std::uint16_t rawNoValue = 2047;
constexpr std::uint16_t largestMillimetres = 10000;

// Millimetres of each 11-bit disparity, by the OpenKinect project's approximation of the Kinect's
// disparity curve (0.1236 m * tan(raw / 2842.5 + 1.1863)); 0 where it gives no distance the camera
// measures (the no-value code, and disparities past the curve's pole or range).
const std::array<std::uint16_t, 2048>& disparityMillimetres() {
    static const std::array<std::uint16_t, 2048> table = [] {
        std::array<std::uint16_t, 2048> millimetres{};
        for (std::size_t raw = 0; raw < rawNoValue; ++raw) {
            const double metres = 0.1236 * std::tan(static_cast<double>(raw) / 2842.5 + 1.1863);
            const double mm = std::round(metres * 1000);
            millimetres[raw] = mm > 0 && mm <= largestMillimetres ? static_cast<std::uint16_t>(mm) : 0;
        }
        return millimetres;
    }();
    return table;
}

std::optional<int> deviceNumber(const std::string& device) {
    int number = 0;
    const auto [end, error] = std::from_chars(device.data(), device.data() + device.size(), number);
    if (error != std::errc() || end != device.data() + device.size() || number < 0) {
        return std::nullopt;
    }
    return number;
}

// The depth mode to ask for: millimetres registered to the colour image where the library has
// them, else millimetres, else its 11-bit disparities (all fakenect has).
std::optional<freenect_frame_mode> chooseDepthMode(const FreenectLibrary& library) {
    std::optional<freenect_frame_mode> chosen;
    const auto rank = [](freenect_depth_format format) {
        return format == FREENECT_DEPTH_REGISTERED ? 3
               : format == FREENECT_DEPTH_MM       ? 2
               : format == FREENECT_DEPTH_11BIT    ? 1
                                                   : 0;
    };
    for (int i = 0; i < library.depthModeCount(); ++i) {
        const freenect_frame_mode mode = library.depthMode(i);
        if (mode.is_valid == 0 || mode.resolution != FREENECT_RESOLUTION_MEDIUM ||
            mode.width != static_cast<int>(frameWidth) || mode.height != static_cast<int>(frameHeight) ||
            rank(mode.depth_format) == 0) {
            continue;
        }
        if (!chosen || rank(mode.depth_format) > rank(chosen->depth_format)) {
            chosen = mode;
        }
    }
    return chosen;
}

// One frame in millimetres, made once on the camera's thread and read-only after: reading needs no
// lock. Filled in one pass from libfreenect's buffer, which it reuses for the next frame.
class FreenectDepthMap final : public DepthPixelBuffer {
public:
    FreenectDepthMap(const void* pixels, freenect_depth_format format)
        : millimetres_(new std::uint16_t[frameWidth * frameHeight]) {
        // Copied whole first: fakenect hands its frames over where the file put them, unaligned.
        std::memcpy(millimetres_.get(), pixels, frameWidth * frameHeight * sizeof(std::uint16_t));
        if (format == FREENECT_DEPTH_11BIT) {
            const std::uint16_t* table = disparityMillimetres().data();
            std::uint16_t* value = millimetres_.get();
            for (std::uint16_t* const end = value + frameWidth * frameHeight; value != end; ++value) {
                *value = table[*value & 0x7FF];
            }
        }
    }

    void lockShared() const override {}
    void unlockShared() const override {}
    DepthPixelFormat pixelFormat() const override { return DepthPixelFormat::uint16Millimetres; }
    const void* baseAddress() const override { return millimetres_.get(); }
    std::size_t width() const override { return frameWidth; }
    std::size_t height() const override { return frameHeight; }
    std::size_t bytesPerRow() const override { return frameWidth * sizeof(std::uint16_t); }

private:
    std::unique_ptr<std::uint16_t[]> millimetres_;
};

// One stream: its thread runs libfreenect from start to end, alone.
struct Stream {
    std::unique_ptr<FreenectLibrary> library;
    DepthCameraStreamHandlers handlers;
    freenect_depth_format format = FREENECT_DEPTH_11BIT;
    std::atomic<bool> stopping{false};
    std::thread thread;

    void deliver(const void* pixels) const {
        auto map = std::make_shared<const FreenectDepthMap>(pixels, format);
        // libfreenect's timestamps are the camera's 32-bit tick counter, which wraps within
        // minutes: the frame clock is this computer's monotonic clock as the frame arrives.
        const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        if (handlers.frame) {
            handlers.frame(depthCameraFrame(static_cast<std::uint64_t>(now.count()), std::move(map)));
        }
    }

    static void onDepth(freenect_device* device, void* pixels, std::uint32_t /*timestamp*/);
};

// libfreenect's frame callback carries only the device; it runs on the stream's own thread (inside
// its event loop), which knows its stream.
thread_local const Stream* runningStream = nullptr;

void Stream::onDepth(freenect_device* /*device*/, void* pixels, std::uint32_t /*timestamp*/) {
    if (runningStream != nullptr && pixels != nullptr) {
        runningStream->deliver(pixels);
    }
}

} // namespace

struct FreenectDepthCamera::Impl {
    explicit Impl(std::string chosen) : device(std::move(chosen)), number(deviceNumber(device)) {}

    bool isRecording() const { return !number.has_value(); }

    const std::string device;
    const std::optional<int> number;

    std::mutex mutex;
    std::unique_ptr<Stream> stream;
};

FreenectDepthCamera::FreenectDepthCamera(std::string device)
    : impl_(std::make_unique<Impl>(std::move(device))) {}

FreenectDepthCamera::~FreenectDepthCamera() {
    stop();
}

std::optional<DepthCameraDescription> FreenectDepthCamera::locate() const {
    if (impl_->isRecording()) {
        if (!FreenectLibrary::hasFakenect() || !FreenectRecording::read(impl_->device)) {
            return std::nullopt;
        }
        return DepthCameraDescription{
            impl_->device, std::filesystem::path(impl_->device).filename().string() + recordingNameSuffix};
    }
    auto library = FreenectLibrary::load(FreenectLibrary::Kind::kinect);
    if (!library) {
        return std::nullopt;
    }
    auto context = FreenectContext::open(**library);
    if (!context || (*library)->numDevices((*context)->get()) <= *impl_->number) {
        return std::nullopt;
    }
    const std::string number = std::to_string(*impl_->number);
    return DepthCameraDescription{"freenect:" + number,
                                  std::string(kinectName) + " (libfreenect device " + number + ")"};
}

bool FreenectDepthCamera::needsDevicePermission() const {
    return !impl_->isRecording();
}

Expected<bool, DepthCameraOpenError> FreenectDepthCamera::hasDepthSensor() {
    if (impl_->isRecording()) {
        auto recording = FreenectRecording::read(impl_->device);
        if (!recording || !FreenectLibrary::hasFakenect()) {
            return Unexpected(DepthCameraOpenError{DepthCameraOpenFailure::absent,
                                                   recording ? "no fakenect" : recording.error()});
        }
        return recording->depthFrames > 0;
    }
    // Every Kinect v1 has its depth camera.
    if (!locate()) {
        return Unexpected(DepthCameraOpenError{DepthCameraOpenFailure::absent, "no such device"});
    }
    return true;
}

Expected<void, DepthCameraOpenError> FreenectDepthCamera::open() {
    if (!locate()) {
        return Unexpected(DepthCameraOpenError{DepthCameraOpenFailure::absent, "no such device"});
    }
    if (impl_->isRecording()) {
        return {};
    }
    // Opened and closed again: whether this user may claim the camera's USB interface.
    const std::lock_guard lock(impl_->mutex);
    if (impl_->stream) {
        return {};
    }
    auto library = FreenectLibrary::load(FreenectLibrary::Kind::kinect);
    if (!library) {
        return Unexpected(DepthCameraOpenError{DepthCameraOpenFailure::unopenable, library.error()});
    }
    auto context = FreenectContext::open(**library);
    if (!context) {
        return Unexpected(DepthCameraOpenError{DepthCameraOpenFailure::unopenable, context.error()});
    }
    (*library)->selectSubdevices((*context)->get(), FREENECT_DEVICE_CAMERA);
    freenect_device* device = nullptr;
    if ((*library)->openDevice((*context)->get(), &device, *impl_->number) < 0 || device == nullptr) {
        return Unexpected(DepthCameraOpenError{DepthCameraOpenFailure::unopenable,
                                               "libfreenect could not open the Kinect's camera"});
    }
    (*library)->closeDevice(device);
    return {};
}

Expected<void, std::string> FreenectDepthCamera::startDepthStream(DepthCameraStreamHandlers handlers) {
    const std::lock_guard lock(impl_->mutex);
    if (impl_->stream) {
        return Unexpected(std::string(PlatformWords::depthCameraAlreadyStreaming));
    }
    std::optional<FreenectRecording> recording;
    if (impl_->isRecording()) {
        auto read = FreenectRecording::read(impl_->device);
        if (!read) {
            return Unexpected(PlatformWords::depthCameraOpenFailed + read.error() + ").");
        }
        if (read->depthFrames == 0) {
            return Unexpected(std::string(PlatformWords::depthCameraWithoutDepth));
        }
        recording = std::move(*read);
        // fakenect reads its folder from the environment when it starts.
        const char* current = std::getenv("FAKENECT_PATH");
        if (current == nullptr || impl_->device != current) {
            setenv("FAKENECT_PATH", impl_->device.c_str(), 1);
        }
    }
    auto loaded =
        FreenectLibrary::load(recording ? FreenectLibrary::Kind::fakenect : FreenectLibrary::Kind::kinect);
    if (!loaded) {
        return Unexpected(PlatformWords::depthCameraOpenFailed + loaded.error() + ").");
    }
    auto stream = std::make_unique<Stream>();
    stream->library = std::move(*loaded);
    stream->handlers = std::move(handlers);

    std::promise<std::optional<std::string>> started;
    auto startedFuture = started.get_future();
    Stream& s = *stream;
    const int number = impl_->number.value_or(0);
    const std::size_t lines = recording ? recording->lines : 0;
    s.thread = std::thread([&s, number, lines, isRecording = recording.has_value(),
                            started = std::move(started)]() mutable {
        const FreenectLibrary& library = *s.library;
        auto context = FreenectContext::open(library);
        if (!context) {
            started.set_value(PlatformWords::depthCameraOpenFailed + context.error() + ").");
            return;
        }
        freenect_context* ctx = (*context)->get();
        library.selectSubdevices(ctx, FREENECT_DEVICE_CAMERA);
        freenect_device* device = nullptr;
        if (library.numDevices(ctx) <= number || library.openDevice(ctx, &device, number) < 0 ||
            device == nullptr) {
            started.set_value(PlatformWords::depthCameraOpenFailed +
                              std::string("libfreenect could not open the Kinect's camera)."));
            return;
        }
        const std::optional<freenect_frame_mode> mode = chooseDepthMode(library);
        if (!mode || library.setDepthMode(device, *mode) < 0) {
            library.closeDevice(device);
            started.set_value(PlatformWords::depthStreamNotCreated +
                              std::string("no 640 x 480 depth mode)."));
            return;
        }
        s.format = mode->depth_format;
        runningStream = &s;
        library.setDepthCallback(device, &Stream::onDepth);
        if (library.startDepth(device) < 0) {
            runningStream = nullptr;
            library.closeDevice(device);
            started.set_value(PlatformWords::depthStreamNotStarted + std::string("libfreenect refused)."));
            return;
        }
        started.set_value(std::nullopt);
        // A recording is played to its last line and no further: past it fakenect prints on
        // standard output and gives up. A camera's event loop wakes at least every 100 ms to look
        // at the stop flag.
        bool failed = false;
        for (std::size_t played = 0; !s.stopping.load() && (!isRecording || played < lines); ++played) {
            timeval timeout{0, 100'000};
            const int result =
                isRecording ? library.processEvents(ctx) : library.processEventsTimeout(ctx, &timeout);
            if (result < 0) {
                failed = true;
                break;
            }
        }
        library.stopDepth(device);
        library.closeDevice(device);
        runningStream = nullptr;
        if (failed && !s.stopping.load() && s.handlers.failure) {
            s.handlers.failure(PlatformWords::depthCameraDisconnected);
        }
    });
    if (auto problem = startedFuture.get()) {
        stream->thread.join();
        return Unexpected(std::move(*problem));
    }
    impl_->stream = std::move(stream);
    return {};
}

void FreenectDepthCamera::stop() {
    std::unique_ptr<Stream> stream;
    {
        const std::lock_guard lock(impl_->mutex);
        stream = std::move(impl_->stream);
    }
    if (!stream) {
        return;
    }
    stream->stopping.store(true);
    // Certain, not timed: the thread ends after its current event (one frame at most) and has
    // shut libfreenect down before this returns.
    if (stream->thread.joinable()) {
        stream->thread.join();
    }
}

} // namespace skelda
