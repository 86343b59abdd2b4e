#pragma once

// The application's version as the build names it: the project version and the build (the
// SKELDA_BUILD_NUMBER cache variable, else the git checkout's description; empty when neither).
// The diagnostic records it as "0.1.0 (112)"; --version and the manual pages show the label.

#include <string>
#include <string_view>

namespace skelda {

struct ApplicationVersion {
    std::string shortVersion;
    std::string build;

    // The values this binary was built with; an unknown build stays empty here.
    static ApplicationVersion current();
    // The date of the sources this binary was built from (the commit's, in a checkout), YYYY-MM-DD.
    static std::string_view sourceDate();

    // shortVersion + " (" + build + ")", each "unknown" when empty: the diagnostic's form.
    std::string text() const;
    // shortVersion + " (" + build + ")", or shortVersion alone when the build is unknown.
    std::string label() const;

    bool operator==(const ApplicationVersion&) const = default;
};

} // namespace skelda
