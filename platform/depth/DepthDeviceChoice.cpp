#include "platform/depth/DepthDeviceChoice.h"

#include <algorithm>

namespace skelda {
namespace {

constexpr std::string_view openni2Prefix = "openni2:";

bool hasControlCharacter(std::string_view text) {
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
    }
    return "openni2";
}

} // namespace skelda
