#include "platform/system/ApplicationVersion.h"

// Written by cmake/BuildVersion.cmake on every build, touched only when the version changes.
#include "SkeldaBuildVersion.h"

namespace skelda {
namespace {

std::string orUnknown(const std::string& value) {
    return value.empty() ? std::string("unknown") : value;
}

} // namespace

ApplicationVersion ApplicationVersion::current() {
    return {SKELDA_APPLICATION_SHORT_VERSION, SKELDA_APPLICATION_BUILD};
}

std::string_view ApplicationVersion::sourceDate() {
    return SKELDA_APPLICATION_DATE;
}

std::string ApplicationVersion::text() const {
    return orUnknown(shortVersion) + " (" + orUnknown(build) + ")";
}

std::string ApplicationVersion::label() const {
    return build.empty() ? orUnknown(shortVersion) : orUnknown(shortVersion) + " (" + build + ")";
}

} // namespace skelda
