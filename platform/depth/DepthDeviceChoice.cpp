/*
 * Turns the text a user gives for a depth camera into a backend and the name that backend knows
 * the device by. The forms are tried in a fixed order: empty text, an explicit prefix, an existing
 * folder, and last OpenNI2 for whatever is left. That order matters because the last step accepts
 * its text unchecked, so a form with rules of its own has to be recognised before it. Nothing here
 * contacts a camera; a result says only how to ask for one.
 */
#include "platform/depth/DepthDeviceChoice.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace skelda {
namespace {

constexpr std::string_view openni2Prefix = "openni2:";
constexpr std::string_view freenectPrefix = "freenect:";

bool hasControlCharacter(std::string_view text) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
    // count as below 0x20.
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

} // namespace

Expected<DepthDeviceChoice, std::string> DepthDeviceChoice::parse(std::string_view text) {
    if (text.empty()) {
        return DepthDeviceChoice{};
    }
    if (hasControlCharacter(text)) {
        return Unexpected(std::string("a depth device name holds no control characters"));
    }
    if (text.starts_with(openni2Prefix)) {
        const std::string_view uri = text.substr(openni2Prefix.size());
        if (uri.empty()) {
            return Unexpected(std::string("openni2: needs an OpenNI2 device URI after it"));
        }
        return DepthDeviceChoice{Backend::openni2, std::string(uri)};
    }
    if (text.starts_with(freenectPrefix)) {
        const std::string_view number = text.substr(freenectPrefix.size());
        // With one to three digits only, std::stoi below can neither throw nor overflow.
        if (number.empty() || number.size() > 3 ||
            !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return Unexpected(std::string("freenect: needs a device number after it, such as freenect:0"));
        }
        // Going through an integer drops leading zeros, so freenect:007 and freenect:7 both name
        // device "7" and compare equal.
        return DepthDeviceChoice{Backend::freenect, std::to_string(std::stoi(std::string(number)))};
    }
    // A folder is a recording of libfreenect's fakenect (OpenNI2's test device whatever the cwd).
    std::error_code error;
    // With the error_code argument, a path that cannot be examined counts as no folder instead of
    // throwing, and the text goes on to OpenNI2.
    if (text != "Dummy" && std::filesystem::is_directory(std::filesystem::path(text), error)) {
        if (!std::filesystem::is_regular_file(std::filesystem::path(text) / "INDEX.txt", error)) {
            return Unexpected(std::string(text) + " is no fakenect recording folder: it holds no INDEX.txt");
        }
        return DepthDeviceChoice{Backend::freenect, std::string(text)};
    }
    // "Dummy", a recording and a bare device URI are OpenNI2's: it tells them apart itself.
    return DepthDeviceChoice{Backend::openni2, std::string(text)};
}

std::vector<std::string> DepthDeviceChoice::namedDevices() {
    return {"Dummy"};
}

std::string_view backendName(DepthDeviceChoice::Backend backend) noexcept {
    switch (backend) {
    case DepthDeviceChoice::Backend::openni2:
        break;
    case DepthDeviceChoice::Backend::freenect:
        return "libfreenect";
    }
    return "openni2";
}

} // namespace skelda
