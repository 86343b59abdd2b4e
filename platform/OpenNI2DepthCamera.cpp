#include "platform/OpenNI2DepthCamera.h"

#include "platform/OpenNI2DepthPixelBuffer.h"
#include "platform/OpenNI2PixelFormat.h"
#include "platform/PlatformWords.h"

#include <OpenNI.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace skelda {
namespace {

// When a stream last stopped, on the steady clock (nanoseconds; 0 for never).
std::atomic<std::int64_t> lastStreamStop{0};

void noteStreamStopped() {
    lastStreamStop.store(std::chrono::steady_clock::now().time_since_epoch().count());
}

// The drivers do not join a stopped stream's frame thread: it ends at its next frame interval. At
// exit OpenNI2 unloads its drivers, and a thread still inside one then crashes; so the process
// gives a recently stopped stream's thread that interval before it goes on to exit.
void letStoppedStreamsEnd() {
    constexpr auto grace = std::chrono::milliseconds(150);
    const std::int64_t stopped = lastStreamStop.load();
    if (stopped == 0) {
        return;
    }
    const auto since = std::chrono::steady_clock::now() -
                       std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(stopped));
    if (since < grace) {
        std::this_thread::sleep_for(grace - since);
    }
}

bool initialiseRuntime() {
    static std::once_flag once;
    static bool available = false;
    std::call_once(once, [] {
        available = openni::OpenNI::initialize() == openni::STATUS_OK;
        // Registered after OpenNI2's own teardown, so it runs before it.
        std::atexit(letStoppedStreamsEnd);
    });
    return available;
}

std::string extendedError() {
    const char* text = openni::OpenNI::getExtendedError();
    std::string error = text == nullptr ? std::string() : std::string(text);
    // OpenNI2 starts its errors with a tab and may end them with a newline.
    const auto notSpace = [](unsigned char c) { return std::isspace(c) == 0; };
    error.erase(error.begin(), std::find_if(error.begin(), error.end(), notSpace));
    error.erase(std::find_if(error.rbegin(), error.rend(), notSpace).base(), error.end());
    return error.empty() ? std::string("no reason given") : error;
}

enum class ChoiceKind : unsigned char { firstDevice, testDevice, recording, deviceUri };

bool endsWithOni(const std::string& text) {
    if (text.size() < 4) {
        return false;
    }
    std::string tail = text.substr(text.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".oni";
}

ChoiceKind kindOf(const std::string& choice) {
    if (choice.empty()) {
        return ChoiceKind::firstDevice;
    }
    if (choice == OpenNI2DepthCamera::testDeviceUri) {
        return ChoiceKind::testDevice;
    }
    std::error_code error;
    if (endsWithOni(choice) || std::filesystem::is_regular_file(choice, error)) {
        return ChoiceKind::recording;
    }
    return ChoiceKind::deviceUri;
}

std::string cameraName(const openni::DeviceInfo& info) {
    std::string vendor = info.getVendor() == nullptr ? "" : info.getVendor();
    std::string name = info.getName() == nullptr ? "" : info.getName();
    std::string text = vendor.empty() ? name : (name.empty() ? vendor : vendor + " " + name);
    return text.empty() ? std::string(info.getUri()) : text;
}

// A driver may not join its frame thread when a stream stops (the Dummy driver does not): the
// thread raises its last frame into the stream, and so takes OpenNI2's locks inside it, until it
// next looks at its stop flag, and nothing reports when it has. A stopped stream is therefore
// never destroyed: it is kept, stopped and without listeners, until the process ends (one small
// object per run; the list itself is never torn down, not even at exit).
void retire(std::unique_ptr<openni::VideoStream> stream) {
    static std::mutex mutex;
    static auto* const retired = new std::vector<std::unique_ptr<openni::VideoStream>>();
    const std::lock_guard lock(mutex);
    retired->push_back(std::move(stream));
}

// Debian 12's file driver starts a recording's player thread when the device opens, and that
// thread reads its stop flag only once it runs: a device closed before then stalls the close for
// three seconds and then has its thread killed. So a recording, once opened, stays open until the
// process ends: one device per file, which every run and question of it shares.
Expected<std::shared_ptr<openni::Device>, std::string> openRecording(const std::string& path) {
    static std::mutex mutex;
    static auto* const recordings = new std::map<std::string, std::shared_ptr<openni::Device>>();
    const std::lock_guard lock(mutex);
    if (const auto found = recordings->find(path); found != recordings->end()) {
        return found->second;
    }
    auto device = std::make_shared<openni::Device>();
    if (device->open(path.c_str()) != openni::STATUS_OK) {
        return Unexpected(extendedError());
    }
    recordings->emplace(path, device);
    return device;
}

// The device `description` names, opened: a recording's shared one, which is never closed, or one
// of its own, which the caller closes.
struct OpenedDevice {
    std::shared_ptr<openni::Device> device;
    bool closes = true;
};

Expected<OpenedDevice, DepthCameraOpenError> openDevice(const std::string& uri, bool recording) {
    if (recording) {
        auto device = openRecording(uri);
        if (!device) {
            return Unexpected(DepthCameraOpenError{DepthCameraOpenFailure::unopenable, device.error()});
        }
        return OpenedDevice{std::move(*device), false};
    }
    auto device = std::make_shared<openni::Device>();
    if (device->open(uri.c_str()) != openni::STATUS_OK) {
        return Unexpected(DepthCameraOpenError{DepthCameraOpenFailure::unopenable, extendedError()});
    }
    return OpenedDevice{std::move(device), true};
}

// Everything one open device needs while it streams. Frames handed to the measurement hold it, so
// the stream (and the memory of its frames) outlives every frame still on its way.
struct OpenDevice;

class FrameListener final : public openni::VideoStream::NewFrameListener {
public:
    void onNewFrame(openni::VideoStream& stream) override;

    std::weak_ptr<OpenDevice> owner;
    std::mutex mutex;
    std::function<void(DepthFrame)> frame; // empty once stopped
};

struct OpenDevice {
    std::string uri;
    OpenedDevice opened;
    FrameListener listener;
    std::unique_ptr<openni::VideoStream> stream = std::make_unique<openni::VideoStream>();
    bool streaming = false;

    void stopStream() {
        stream->removeNewFrameListener(&listener);
        stream->stop();
        streaming = false;
        noteStreamStopped();
    }

    ~OpenDevice() {
        if (stream->isValid()) {
            if (streaming) {
                stopStream();
            }
            retire(std::move(stream));
        }
        // The driver's frame thread uses the stream, not the device (see retire).
        if (opened.closes && opened.device && opened.device->isValid()) {
            opened.device->close();
        }
    }
};

// True on a thread while it runs OpenNI2's frame callback.
thread_local bool inFrameCallback = false;

// The last hold on a device may go inside its own frame callback; stopping the stream there would
// take its listener away from under the call that is running it, so it goes on a thread of its own.
std::shared_ptr<OpenDevice> makeOpenDevice() {
    return std::shared_ptr<OpenDevice>(new OpenDevice, [](OpenDevice* device) {
        if (inFrameCallback) {
            std::thread([device] { delete device; }).detach();
        } else {
            delete device;
        }
    });
}

struct HeldFrame {
    std::shared_ptr<OpenDevice> device;
    openni::VideoFrameRef frame;
};

void FrameListener::onNewFrame(openni::VideoStream& stream) {
    inFrameCallback = true;
    std::function<void(DepthFrame)> handler;
    {
        const std::lock_guard lock(mutex);
        handler = frame;
    }
    std::shared_ptr<OpenDevice> device = owner.lock();
    if (handler && device) {
        auto held = std::make_shared<HeldFrame>();
        held->device = device;
        if (stream.readFrame(&held->frame) == openni::STATUS_OK && held->frame.isValid() &&
            held->frame.getData() != nullptr) {
            const openni::VideoFrameRef& ref = held->frame;
            const auto width = static_cast<std::size_t>(std::max(ref.getWidth(), 0));
            const auto height = static_cast<std::size_t>(std::max(ref.getHeight(), 0));
            const auto stride = static_cast<std::size_t>(std::max(ref.getStrideInBytes(), 0));
            const void* pixels = ref.getData();
            const std::uint32_t format = depthPixelFormatOf(ref.getVideoMode().getPixelFormat());
            const std::uint64_t timestamp = ref.getTimestamp();
            auto map = std::make_shared<OpenNI2DepthPixelBuffer>(std::move(held), pixels, format, width,
                                                                 height, stride);
            handler(depthCameraFrame(timestamp, std::move(map)));
        }
    }
    device.reset();
    inFrameCallback = false;
}

} // namespace

std::uint32_t depthPixelFormatOf(openni::PixelFormat format) noexcept {
    switch (format) {
    case openni::PIXEL_FORMAT_DEPTH_1_MM:
        return DepthPixelFormat::depthUInt16Millimetres;
    case openni::PIXEL_FORMAT_DEPTH_100_UM:
        return DepthPixelFormat::depthUInt16HundredMicrometres;
    default:
        return openNI2ShiftPixelFormat;
    }
}

bool isDistanceFormat(openni::PixelFormat format) noexcept {
    return format == openni::PIXEL_FORMAT_DEPTH_1_MM || format == openni::PIXEL_FORMAT_DEPTH_100_UM;
}

struct OpenNI2DepthCamera::Impl final : openni::OpenNI::DeviceDisconnectedListener {
    Impl(OpenNI2DepthCamera& owner, std::string chosen)
        : camera(owner), choice(std::move(chosen)), kind(kindOf(choice)) {}

    void onDeviceDisconnected(const openni::DeviceInfo* info) override {
        if (info != nullptr && info->getUri() != nullptr) {
            camera.deviceDisconnected(info->getUri());
        }
    }

    OpenNI2DepthCamera& camera;
    const std::string choice;
    const ChoiceKind kind;
    bool listening = false;

    std::mutex mutex;
    std::shared_ptr<OpenDevice> open; // the device while it is open
    std::function<void(std::string)> failure;
    // Whether the device of this URI has a depth sensor, once asked.
    std::optional<std::pair<std::string, bool>> depthSensor;
};

OpenNI2DepthCamera::OpenNI2DepthCamera(std::string choice)
    : impl_(std::make_unique<Impl>(*this, std::move(choice))) {
    if (initialiseRuntime()) {
        impl_->listening = openni::OpenNI::addDeviceDisconnectedListener(impl_.get()) == openni::STATUS_OK;
    }
}

OpenNI2DepthCamera::~OpenNI2DepthCamera() {
    if (impl_->listening) {
        openni::OpenNI::removeDeviceDisconnectedListener(impl_.get());
    }
    stop();
}

bool OpenNI2DepthCamera::runtimeAvailable() {
    return initialiseRuntime();
}

std::optional<DepthCameraDescription> OpenNI2DepthCamera::locate() const {
    if (!initialiseRuntime()) {
        return std::nullopt;
    }
    switch (impl_->kind) {
    case ChoiceKind::testDevice:
        return DepthCameraDescription{impl_->choice, PlatformWords::testDeviceName};
    case ChoiceKind::recording: {
        std::error_code error;
        if (!std::filesystem::is_regular_file(impl_->choice, error)) {
            return std::nullopt;
        }
        return DepthCameraDescription{impl_->choice,
                                      std::filesystem::path(impl_->choice).filename().string() +
                                          PlatformWords::recordingNameSuffix};
    }
    case ChoiceKind::firstDevice:
    case ChoiceKind::deviceUri:
        break;
    }
    openni::Array<openni::DeviceInfo> devices;
    openni::OpenNI::enumerateDevices(&devices);
    for (int i = 0; i < devices.getSize(); ++i) {
        const openni::DeviceInfo& info = devices[i];
        if (impl_->kind == ChoiceKind::firstDevice || impl_->choice == info.getUri()) {
            return DepthCameraDescription{info.getUri(), cameraName(info)};
        }
    }
    return std::nullopt;
}

bool OpenNI2DepthCamera::needsDevicePermission() const {
    return impl_->kind == ChoiceKind::firstDevice || impl_->kind == ChoiceKind::deviceUri;
}

Expected<bool, DepthCameraOpenError> OpenNI2DepthCamera::hasDepthSensor() {
    const std::optional<DepthCameraDescription> description = locate();
    if (!description) {
        return Unexpected(DepthCameraOpenError{DepthCameraOpenFailure::absent, "no such device"});
    }
    {
        const std::lock_guard lock(impl_->mutex);
        if (impl_->depthSensor && impl_->depthSensor->first == description->uri) {
            return impl_->depthSensor->second;
        }
        if (impl_->open && impl_->open->uri == description->uri) {
            const bool depth = impl_->open->opened.device->hasSensor(openni::SENSOR_DEPTH);
            impl_->depthSensor.emplace(description->uri, depth);
            return depth;
        }
    }
    // Opened for the question alone: no stream, so closing it leaves no driver thread behind.
    auto opened = openDevice(description->uri, impl_->kind == ChoiceKind::recording);
    if (!opened) {
        return Unexpected(std::move(opened.error()));
    }
    const bool depth = opened->device->hasSensor(openni::SENSOR_DEPTH);
    if (opened->closes) {
        opened->device->close();
    }
    const std::lock_guard lock(impl_->mutex);
    impl_->depthSensor.emplace(description->uri, depth);
    return depth;
}

Expected<void, DepthCameraOpenError> OpenNI2DepthCamera::open() {
    const std::lock_guard lock(impl_->mutex);
    if (impl_->open) {
        return {};
    }
    const std::optional<DepthCameraDescription> description = locate();
    if (!description) {
        return Unexpected(DepthCameraOpenError{DepthCameraOpenFailure::absent, "no such device"});
    }
    auto opened = openDevice(description->uri, impl_->kind == ChoiceKind::recording);
    if (!opened) {
        return Unexpected(std::move(opened.error()));
    }
    auto device = makeOpenDevice();
    device->uri = description->uri;
    device->opened = std::move(*opened);
    impl_->open = std::move(device);
    return {};
}

Expected<void, std::string> OpenNI2DepthCamera::startDepthStream(DepthCameraStreamHandlers handlers) {
    if (auto opened = open(); !opened) {
        return Unexpected(PlatformWords::depthCameraOpenFailed + opened.error().detail + ").");
    }
    const std::lock_guard lock(impl_->mutex);
    OpenDevice& device = *impl_->open;
    if (device.streaming) {
        return Unexpected(std::string(PlatformWords::depthCameraAlreadyStreaming));
    }
    if (!device.opened.device->hasSensor(openni::SENSOR_DEPTH)) {
        return Unexpected(std::string(PlatformWords::depthCameraWithoutDepth));
    }
    if (!device.stream->isValid() &&
        device.stream->create(*device.opened.device, openni::SENSOR_DEPTH) != openni::STATUS_OK) {
        return Unexpected(PlatformWords::depthStreamNotCreated + extendedError() + ").");
    }
    // A camera may default to shift values; ask for distances where it offers them (a recording
    // plays what it holds).
    if (!device.opened.device->isFile() &&
        !isDistanceFormat(device.stream->getVideoMode().getPixelFormat())) {
        const auto& modes = device.stream->getSensorInfo().getSupportedVideoModes();
        for (int i = 0; i < modes.getSize(); ++i) {
            if (isDistanceFormat(modes[i].getPixelFormat()) &&
                device.stream->setVideoMode(modes[i]) == openni::STATUS_OK) {
                break;
            }
        }
    }
    {
        const std::lock_guard frameLock(device.listener.mutex);
        device.listener.owner = impl_->open;
        device.listener.frame = std::move(handlers.frame);
    }
    impl_->failure = std::move(handlers.failure);
    device.stream->addNewFrameListener(&device.listener);
    if (device.stream->start() != openni::STATUS_OK) {
        const std::string error = extendedError();
        device.stream->removeNewFrameListener(&device.listener);
        const std::lock_guard frameLock(device.listener.mutex);
        device.listener.frame = nullptr;
        impl_->failure = nullptr;
        return Unexpected(PlatformWords::depthStreamNotStarted + error + ").");
    }
    device.streaming = true;
    return {};
}

void OpenNI2DepthCamera::stop() {
    std::shared_ptr<OpenDevice> device;
    {
        const std::lock_guard lock(impl_->mutex);
        device = std::exchange(impl_->open, nullptr);
        impl_->failure = nullptr;
    }
    if (!device) {
        return;
    }
    {
        const std::lock_guard frameLock(device->listener.mutex);
        device->listener.frame = nullptr;
    }
    // The stream stops now; it and the device close when the last frame still on its way is gone.
    if (device->streaming) {
        device->stopStream();
    }
}

void OpenNI2DepthCamera::deviceDisconnected(const std::string& uri) {
    std::function<void(std::string)> failure;
    {
        const std::lock_guard lock(impl_->mutex);
        if (!impl_->open || impl_->open->uri != uri || !impl_->open->streaming) {
            return;
        }
        failure = std::exchange(impl_->failure, nullptr);
        const std::lock_guard frameLock(impl_->open->listener.mutex);
        impl_->open->listener.frame = nullptr;
    }
    if (failure) {
        failure(PlatformWords::depthCameraDisconnected);
    }
}

} // namespace skelda

#if defined(__SANITIZE_THREAD__)
// libOpenNI2 releases a critical section it does not hold when the process exits and takes its
// own locks in both orders; the Dummy driver never joins the frame thread of a stopped stream (the
// thread that outlives a shutdown); the file player frees on its thread what OpenNI2 allocated on
// ours, handed over through synchronisation ThreadSanitizer cannot see. All of it inside OpenNI2's
// own memory, outside anything of ours.
extern "C" const char* __tsan_default_suppressions() {
    return "mutex:libOpenNI2.so\ndeadlock:libOpenNI2.so\nthread:libDummyDevice.so\nrace:libOniFile.so\n";
}
#endif

#if defined(__SANITIZE_ADDRESS__)
// OpenNI2 stays initialised for the life of the process (see the header), so what its drivers
// allocate at initialisation is still held at exit; LeakSanitizer is told so.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libOpenNI2.so\nleak:libPS1080.so\nleak:libPSLink.so\nleak:libDummyDevice.so\n"
           "leak:libOniFile.so\nleak:libusb-1.0.so\n";
}
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
#endif
