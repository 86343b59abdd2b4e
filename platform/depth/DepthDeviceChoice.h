#pragma once

// Which depth camera a validation run uses, as the user names it (the monitor's --depth-device,
// depth-check's --device): a small parsed value that says which backend reaches the camera and how
// that backend names it. No Qt, so the command lines' help tables can describe it too.

#include "core/Expected.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skelda {

struct DepthDeviceChoice {
    enum class Backend : std::uint8_t { openni2, freenect };

    // Empty for the default: the first depth camera of the first backend this build has.
    std::optional<Backend> backend;
    // How the backend names the device. OpenNI2: empty (its first depth camera), a device URI,
    // "Dummy" (its test device) or the path of an .oni recording. libfreenect: a device number
    // ("0" for the first Kinect) or the path of a fakenect recording folder.
    std::string device;

    bool operator==(const DepthDeviceChoice&) const = default;

    // "" (the default); "openni2:URI" or a bare OpenNI2 device URI; "Dummy"; FILE.oni (or any
    // existing file); "freenect:N"; a fakenect recording folder (one that holds an INDEX.txt).
    // Fails with a text for the command line's usage error.
    static Expected<DepthDeviceChoice, std::string> parse(std::string_view text);

    // The forms, as the help texts give them.
    static constexpr std::string_view synopsis = "URI|Dummy|FILE.oni|freenect:N|FOLDER";
    static constexpr std::string_view forms =
        "an OpenNI2 device URI (also as openni2:URI), \"Dummy\" (OpenNI2's test device), an .oni "
        "recording, freenect:N (the Nth Kinect for Xbox 360 through libfreenect, from 0) or a fakenect "
        "recording folder; default the first depth camera found";
    // The devices a shell completes by name.
    static std::vector<std::string> namedDevices();
};

// "openni2", "libfreenect"; for texts that name a backend.
std::string_view backendName(DepthDeviceChoice::Backend backend) noexcept;

} // namespace skelda
