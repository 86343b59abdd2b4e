/*
 * Binds libfreenect's C functions at run time and wraps one context of it. load() opens the shared
 * library for the requested kind, fills the object's function pointers and hands the object out
 * only once all of them are found. FreenectContext::open() then starts libfreenect through those
 * pointers. A context calls the library again when it is destroyed, so the library object must
 * outlive it: destroying that object drops its hold on the code the pointers lead to.
 */
#include "platform/depth/freenect/FreenectLibrary.h"

#include <dlfcn.h>

namespace skelda {
namespace {

// By name, so a process started under the fakenect wrapper (LD_LIBRARY_PATH) gets fakenect.
constexpr const char* kinectLibrary = SKELDA_FREENECT_LIBRARY;

// The type comes from the field passed in and dlsym cannot check it, so a name paired with the
// wrong field still resolves and goes wrong only when called.
template <class Function> bool resolve(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

} // namespace

bool FreenectLibrary::hasFakenect() noexcept {
#ifdef SKELDA_FAKENECT_LIBRARY
    return true;
#else
    return false;
#endif
}

Expected<std::unique_ptr<FreenectLibrary>, std::string> FreenectLibrary::load(Kind kind) {
    const char* path = kinectLibrary;
    if (kind == Kind::fakenect) {
#ifdef SKELDA_FAKENECT_LIBRARY
        path = SKELDA_FAKENECT_LIBRARY;
#else
        return Unexpected(std::string("this build has no fakenect to play recordings with"));
#endif
    }
    std::unique_ptr<FreenectLibrary> library(new FreenectLibrary);
    // RTLD_NOW reports unresolved functions here, not at a first call mid-stream; RTLD_LOCAL keeps
    // this library's names from serving libraries loaded later.
    library->handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library->handle_ == nullptr) {
        // Kept in a variable because dlerror() clears its message once read.
        const char* error = dlerror();
        return Unexpected(std::string(error != nullptr ? error : path));
    }
    void* const h = library->handle_;
    FreenectLibrary& l = *library;
    // The chain stops at the first missing name, leaving later pointers null; the return below
    // then destroys the half-filled object, which closes the handle.
    const bool complete =
        resolve(h, "freenect_init", l.init) && resolve(h, "freenect_shutdown", l.shutdown) &&
        resolve(h, "freenect_set_log_level", l.setLogLevel) &&
        resolve(h, "freenect_select_subdevices", l.selectSubdevices) &&
        resolve(h, "freenect_num_devices", l.numDevices) &&
        resolve(h, "freenect_open_device", l.openDevice) &&
        resolve(h, "freenect_close_device", l.closeDevice) &&
        resolve(h, "freenect_get_depth_mode_count", l.depthModeCount) &&
        resolve(h, "freenect_get_depth_mode", l.depthMode) &&
        resolve(h, "freenect_set_depth_mode", l.setDepthMode) &&
        resolve(h, "freenect_set_depth_callback", l.setDepthCallback) &&
        resolve(h, "freenect_start_depth", l.startDepth) && resolve(h, "freenect_stop_depth", l.stopDepth) &&
        resolve(h, "freenect_process_events", l.processEvents) &&
        resolve(h, "freenect_process_events_timeout", l.processEventsTimeout);
    if (!complete) {
        return Unexpected(std::string(path) + " lacks a function of libfreenect's");
    }
    return library;
}

FreenectLibrary::~FreenectLibrary() {
    // Null after a failed dlopen, when load() still destroys the object.
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

Expected<std::unique_ptr<FreenectContext>, std::string>
FreenectContext::open(const FreenectLibrary& library) {
    freenect_context* context = nullptr;
    if (library.init(&context, nullptr) < 0 || context == nullptr) {
        return Unexpected(std::string("libfreenect could not start"));
    }
    // Its messages would go to standard error beside the run's own.
    library.setLogLevel(context, FREENECT_LOG_FATAL);
    return std::unique_ptr<FreenectContext>(new FreenectContext(library, context));
}

FreenectContext::~FreenectContext() {
    library_.shutdown(context_);
}

} // namespace skelda
