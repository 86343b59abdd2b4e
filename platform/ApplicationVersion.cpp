#include "platform/ApplicationVersion.h"

// Set on this file alone by platform/CMakeLists.txt, so a new build number rebuilds one object.
#ifndef SKELDA_APPLICATION_SHORT_VERSION
#error "SKELDA_APPLICATION_SHORT_VERSION must be defined by the build"
#endif
#ifndef SKELDA_APPLICATION_BUILD_NUMBER
#error "SKELDA_APPLICATION_BUILD_NUMBER must be defined by the build"
#endif

namespace skelda {
namespace {

std::string orUnknown(const std::string& value) {
    return value.empty() ? std::string("unknown") : value;
}

} // namespace

ApplicationVersion ApplicationVersion::current() {
    return {SKELDA_APPLICATION_SHORT_VERSION, SKELDA_APPLICATION_BUILD_NUMBER};
}

std::string ApplicationVersion::text() const {
    return orUnknown(shortVersion) + " (" + orUnknown(build) + ")";
}

} // namespace skelda
