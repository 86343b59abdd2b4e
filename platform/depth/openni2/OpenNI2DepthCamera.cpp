#include "platform/depth/openni2/OpenNI2DepthCamera.h"

#include "platform/depth/BorrowedDepthPixelBuffer.h"
#include "platform/depth/openni2/OpenNI2PixelFormat.h"
#include "platform/system/PlatformWords.h"

#include <OpenNI.h>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <sys/types.h>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace skelda {
namespace {

bool initialiseRuntime() {
    static std::once_flag once;
    static bool available = false;
    std::call_once(once, [] { available = openni::OpenNI::initialize() == openni::STATUS_OK; });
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

// A device as this process keeps it: opened once and never closed, with one depth stream that is
// created once and never destroyed, which every run of every camera object naming the device uses
// in turn. Drivers do not all join their threads: the Dummy driver's frame thread raises its last
// frame into the stream, taking OpenNI2's locks inside it, until it next looks at its stop flag;
// destroying the stream frees those locks, and so does closing the device (OpenNI2 tears the
// sensor down with it). Debian 12's file driver starts a recording's player thread when the
// device opens, and a close before that thread has run stalls for seconds and then kills it. Kept
// devices are never torn down, not even at exit.
struct KeptDevice;

class FrameListener final : public openni::VideoStream::NewFrameListener {
public:
    explicit FrameListener(KeptDevice& device) : device_(device) {}
    void onNewFrame(openni::VideoStream& stream) override;

private:
    KeptDevice& device_;
};

struct KeptDevice {
    explicit KeptDevice(std::string deviceUri) : uri(std::move(deviceUri)), listener(*this) {}

    const std::string uri;
    openni::Device device;
    openni::VideoStream stream; // created by the first run
    FrameListener listener;
    // The Dummy driver starts a new frame thread at every start and leaves the previous one to
    // end by itself: one that has not ended yet runs on beside the new one, and one still running
    // at exit meets OpenNI2's teardown. Its stop therefore waits until the threads its start made
    // have ended.
    bool waitsForFrameThreads = false;
    std::vector<pid_t> frameThreads; // made by the last start
    bool started = false;

    std::mutex mutex;
    std::function<void(DepthFrame)> consumer; // the running run's frame handler; empty between runs
};

// The threads of this process, by their kernel ids.
std::vector<pid_t> processThreads() {
    std::vector<pid_t> threads;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error)) {
        pid_t id = 0;
        const std::string name = it->path().filename().string();
        if (std::from_chars(name.data(), name.data() + name.size(), id).ec == std::errc()) {
            threads.push_back(id);
        }
    }
    std::sort(threads.begin(), threads.end());
    return threads;
}

// Waits until none of `threads` is a thread of this process any more. A thread made by someone
// else in the same instant as the driver's could be among them and live on: that one is given up
// on after two seconds (the stream is kept either way, so nothing is freed under a late thread).
void waitUntilEnded(const std::vector<pid_t>& threads) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        const std::vector<pid_t> now = processThreads();
        const bool running = std::any_of(threads.begin(), threads.end(), [&](pid_t id) {
            return std::binary_search(now.begin(), now.end(), id);
        });
        if (!running || std::chrono::steady_clock::now() >= giveUp) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Every kept device, by URI. Its mutex also orders every call on a kept device's stream.
class KeptDevices {
public:
    static KeptDevices& instance() {
        static auto* const devices = new KeptDevices;
        return *devices;
    }

    // The kept device of `uri`, opened now if it is not kept yet. Call with `mutex` held.
    Expected<KeptDevice*, DepthCameraOpenError> open(const std::string& uri, bool testDevice) {
        if (const auto found = kept_.find(uri); found != kept_.end()) {
            return found->second.get();
        }
        auto device = std::make_unique<KeptDevice>(uri);
        if (device->device.open(uri.c_str()) != openni::STATUS_OK) {
            return Unexpected(DepthCameraOpenError{DepthCameraOpenFailure::unopenable, extendedError()});
        }
        device->waitsForFrameThreads = testDevice;
        return kept_.emplace(uri, std::move(device)).first->second.get();
    }

    // A device that went away is handed out no more (plugged in again, it opens afresh); what was
    // kept of it stays. Call with `mutex` held.
    void forget(const std::string& uri) {
        if (auto found = kept_.find(uri); found != kept_.end()) {
            gone_.push_back(std::move(found->second));
            kept_.erase(found);
        }
    }

    std::mutex mutex;

private:
    std::map<std::string, std::unique_ptr<KeptDevice>> kept_;
    std::vector<std::unique_ptr<KeptDevice>> gone_;
};

struct HeldFrame {
    openni::VideoFrameRef frame;
};

void FrameListener::onNewFrame(openni::VideoStream& stream) {
    std::function<void(DepthFrame)> consumer;
    {
        const std::lock_guard lock(device_.mutex);
        consumer = device_.consumer;
    }
    // Read between runs too, so that no frame waits in the stream for the next run.
    auto held = std::make_shared<HeldFrame>();
    if (stream.readFrame(&held->frame) != openni::STATUS_OK || !consumer || !held->frame.isValid() ||
        held->frame.getData() == nullptr) {
        return;
    }
    const openni::VideoFrameRef& ref = held->frame;
    const auto width = static_cast<std::size_t>(std::max(ref.getWidth(), 0));
    const auto height = static_cast<std::size_t>(std::max(ref.getHeight(), 0));
    const auto stride = static_cast<std::size_t>(std::max(ref.getStrideInBytes(), 0));
    const void* pixels = ref.getData();
    const DepthPixelFormat format = depthPixelFormatOf(ref.getVideoMode().getPixelFormat());
    const std::uint64_t timestamp = ref.getTimestamp();
    // The pixels stay valid while the frame reference is held: the stream is never destroyed.
    auto map =
        std::make_shared<BorrowedDepthPixelBuffer>(std::move(held), pixels, format, width, height, stride);
    consumer(depthCameraFrame(timestamp, std::move(map)));
}

} // namespace

DepthPixelFormat depthPixelFormatOf(openni::PixelFormat format) noexcept {
    switch (format) {
    case openni::PIXEL_FORMAT_DEPTH_1_MM:
        return DepthPixelFormat::uint16Millimetres;
    case openni::PIXEL_FORMAT_DEPTH_100_UM:
        return DepthPixelFormat::uint16HundredMicrometres;
    case openni::PIXEL_FORMAT_SHIFT_9_2:
    case openni::PIXEL_FORMAT_SHIFT_9_3:
        return DepthPixelFormat::uint16Disparity;
    default:
        return DepthPixelFormat::other;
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
    KeptDevice* open = nullptr; // the device while this camera has it open
    bool streaming = false;
    std::function<void(std::string)> failure;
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
        return DepthCameraDescription{impl_->choice, testDeviceName};
    case ChoiceKind::recording: {
        std::error_code error;
        if (!std::filesystem::is_regular_file(impl_->choice, error)) {
            return std::nullopt;
        }
        return DepthCameraDescription{
            impl_->choice, std::filesystem::path(impl_->choice).filename().string() + recordingNameSuffix};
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
    if (auto opened = open(); !opened) {
        return Unexpected(std::move(opened.error()));
    }
    const std::lock_guard lock(impl_->mutex);
    const std::lock_guard devices(KeptDevices::instance().mutex);
    return impl_->open->device.hasSensor(openni::SENSOR_DEPTH);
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
    const std::lock_guard devices(KeptDevices::instance().mutex);
    auto kept = KeptDevices::instance().open(description->uri, impl_->kind == ChoiceKind::testDevice);
    if (!kept) {
        return Unexpected(std::move(kept.error()));
    }
    impl_->open = *kept;
    return {};
}

Expected<void, std::string> OpenNI2DepthCamera::startDepthStream(DepthCameraStreamHandlers handlers) {
    if (auto opened = open(); !opened) {
        return Unexpected(PlatformWords::depthCameraOpenFailed + opened.error().detail + ").");
    }
    const std::lock_guard lock(impl_->mutex);
    const std::lock_guard devices(KeptDevices::instance().mutex);
    KeptDevice& device = *impl_->open;
    bool taken = false;
    {
        const std::lock_guard frameLock(device.mutex);
        taken = static_cast<bool>(device.consumer);
    }
    if (impl_->streaming || taken) {
        return Unexpected(std::string(PlatformWords::depthCameraAlreadyStreaming));
    }
    if (!device.device.hasSensor(openni::SENSOR_DEPTH)) {
        return Unexpected(std::string(PlatformWords::depthCameraWithoutDepth));
    }
    if (!device.stream.isValid()) {
        if (device.stream.create(device.device, openni::SENSOR_DEPTH) != openni::STATUS_OK) {
            return Unexpected(PlatformWords::depthStreamNotCreated + extendedError() + ").");
        }
        // A camera may default to shift values; ask for distances where it offers them (a
        // recording plays what it holds).
        if (!device.device.isFile() && !isDistanceFormat(device.stream.getVideoMode().getPixelFormat())) {
            const auto& modes = device.stream.getSensorInfo().getSupportedVideoModes();
            for (int i = 0; i < modes.getSize(); ++i) {
                if (isDistanceFormat(modes[i].getPixelFormat()) &&
                    device.stream.setVideoMode(modes[i]) == openni::STATUS_OK) {
                    break;
                }
            }
        }
        device.stream.addNewFrameListener(&device.listener);
    }
    {
        const std::lock_guard frameLock(device.mutex);
        device.consumer = std::move(handlers.frame);
    }
    const std::vector<pid_t> before = device.waitsForFrameThreads ? processThreads() : std::vector<pid_t>();
    if (device.stream.start() != openni::STATUS_OK) {
        const std::string error = extendedError();
        const std::lock_guard frameLock(device.mutex);
        device.consumer = nullptr;
        return Unexpected(PlatformWords::depthStreamNotStarted + error + ").");
    }
    device.started = true;
    if (device.waitsForFrameThreads) {
        const std::vector<pid_t> after = processThreads();
        device.frameThreads.clear();
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                            std::back_inserter(device.frameThreads));
    }
    impl_->failure = std::move(handlers.failure);
    impl_->streaming = true;
    return {};
}

void OpenNI2DepthCamera::stop() {
    const std::lock_guard lock(impl_->mutex);
    KeptDevice* device = std::exchange(impl_->open, nullptr);
    impl_->failure = nullptr;
    if (device == nullptr || !std::exchange(impl_->streaming, false)) {
        return;
    }
    const std::lock_guard devices(KeptDevices::instance().mutex);
    {
        const std::lock_guard frameLock(device->mutex);
        device->consumer = nullptr;
    }
    if (device->started) {
        device->stream.stop();
        device->started = false;
        waitUntilEnded(std::exchange(device->frameThreads, {}));
    }
}

void OpenNI2DepthCamera::deviceDisconnected(const std::string& uri) {
    std::function<void(std::string)> failure;
    {
        const std::lock_guard lock(impl_->mutex);
        {
            const std::lock_guard devices(KeptDevices::instance().mutex);
            KeptDevices::instance().forget(uri);
        }
        if (impl_->open == nullptr || impl_->open->uri != uri || !impl_->streaming) {
            return;
        }
        failure = std::exchange(impl_->failure, nullptr);
        const std::lock_guard frameLock(impl_->open->mutex);
        impl_->open->consumer = nullptr;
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
