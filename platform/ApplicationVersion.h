#pragma once

// The application's version as the build names it: the project version and the build number
// (the SKELDA_BUILD_NUMBER cache variable). The diagnostic records it as "0.1.0 (112)".

#include <string>

namespace skelda {

struct ApplicationVersion {
    std::string shortVersion;
    std::string build;

    // The values this binary was built with; an empty build number stays empty here.
    static ApplicationVersion current();

    // shortVersion + " (" + build + ")", each "unknown" when empty.
    std::string text() const;

    bool operator==(const ApplicationVersion&) const = default;
};

} // namespace skelda
