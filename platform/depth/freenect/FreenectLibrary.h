#pragma once

// libfreenect, loaded when a stream or a question needs it: the library itself for a Kinect, or
// libfreenect's own replay library, fakenect, for a recording folder. Both have the same name and
// functions, and fakenect keeps its place in the recording in its globals, so it is loaded afresh
// (and unloaded after) for every run: each one plays the recording from its start. Only the
// functions fakenect has too are used.

#include "core/Expected.h"

#include <libfreenect.h>
#include <memory>
#include <string>

namespace skelda {

class FreenectLibrary {
public:
    enum class Kind : unsigned char { kinect, fakenect };

    // Loads it; fails with a text (a missing library, or one without these functions).
    static Expected<std::unique_ptr<FreenectLibrary>, std::string> load(Kind kind);
    // Whether this build knows where fakenect is.
    static bool hasFakenect() noexcept;

    ~FreenectLibrary();
    FreenectLibrary(const FreenectLibrary&) = delete;
    FreenectLibrary& operator=(const FreenectLibrary&) = delete;

    decltype(&::freenect_init) init = nullptr;
    decltype(&::freenect_shutdown) shutdown = nullptr;
    decltype(&::freenect_set_log_level) setLogLevel = nullptr;
    decltype(&::freenect_select_subdevices) selectSubdevices = nullptr;
    decltype(&::freenect_num_devices) numDevices = nullptr;
    decltype(&::freenect_open_device) openDevice = nullptr;
    decltype(&::freenect_close_device) closeDevice = nullptr;
    decltype(&::freenect_get_depth_mode_count) depthModeCount = nullptr;
    decltype(&::freenect_get_depth_mode) depthMode = nullptr;
    decltype(&::freenect_set_depth_mode) setDepthMode = nullptr;
    decltype(&::freenect_set_depth_callback) setDepthCallback = nullptr;
    decltype(&::freenect_start_depth) startDepth = nullptr;
    decltype(&::freenect_stop_depth) stopDepth = nullptr;
    decltype(&::freenect_process_events) processEvents = nullptr;
    decltype(&::freenect_process_events_timeout) processEventsTimeout = nullptr;

private:
    FreenectLibrary() = default;
    void* handle_ = nullptr;
};

// One libfreenect context with its log kept quiet, shut down when it goes.
class FreenectContext {
public:
    static Expected<std::unique_ptr<FreenectContext>, std::string> open(const FreenectLibrary& library);
    ~FreenectContext();
    FreenectContext(const FreenectContext&) = delete;
    FreenectContext& operator=(const FreenectContext&) = delete;

    freenect_context* get() const noexcept { return context_; }

private:
    FreenectContext(const FreenectLibrary& library, freenect_context* context)
        : library_(library), context_(context) {}
    const FreenectLibrary& library_;
    freenect_context* context_;
};

} // namespace skelda
