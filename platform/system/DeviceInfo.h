#pragma once

// What the device says about itself for the visible depth diagnostic: its model name and its
// operating system's name and version. A value the platform does not give is "unknown".

#include <filesystem>
#include <string>

namespace skelda {

class DeviceInfo {
public:
    static constexpr const char* unknown = "unknown";

    virtual ~DeviceInfo() = default;
    virtual std::string modelName() const = 0;
    virtual std::string systemName() const = 0;
    virtual std::string systemVersion() const = 0;
};

// Linux: the machine's product name from the firmware's DMI table, the kernel's name and release.
class LinuxDeviceInfo final : public DeviceInfo {
public:
    static constexpr const char* defaultProductNameFile = "/sys/class/dmi/id/product_name";

    explicit LinuxDeviceInfo(std::filesystem::path productNameFile = defaultProductNameFile);

    // The file's first line, trimmed; "unknown" when unreadable or empty.
    std::string modelName() const override;
    // uname: "Linux" and the kernel release, e.g. "6.1.0-18-amd64".
    std::string systemName() const override;
    std::string systemVersion() const override;

private:
    std::filesystem::path productNameFile_;
};

} // namespace skelda
