/*
 * Answers three questions about the machine with text that is never empty: the product name comes
 * from a file, the system name and version from uname. Raw text passes through trimmed and then
 * orUnknown, so a source that fails, is empty or holds only blanks gives "unknown" either way.
 * Nothing is cached; each call reads its source again.
 */
#include "platform/system/DeviceInfo.h"

#include <fstream>
#include <sys/utsname.h>
#include <utility>

namespace skelda {
namespace {

// DMI strings are short; a longer read is not a product name.
constexpr std::streamsize maximumProductNameBytes = 256;

std::string trimmed(const std::string& text) {
    constexpr const char* whitespace = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(whitespace);
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(whitespace);
    // For " ab \n" first is 1 and last is 2, so two characters are kept.
    return text.substr(first, last - first + 1);
}

std::string orUnknown(std::string text) {
    return text.empty() ? std::string(DeviceInfo::unknown) : std::move(text);
}

// The kernel's name (false) or release (true), trimmed; empty when uname fails.
std::string unameText(bool release) {
    utsname names{};
    if (::uname(&names) != 0) {
        return {};
    }
    return trimmed(release ? names.release : names.sysname);
}

} // namespace

LinuxDeviceInfo::LinuxDeviceInfo(std::filesystem::path productNameFile)
    : productNameFile_(std::move(productNameFile)) {}

std::string LinuxDeviceInfo::modelName() const {
    std::ifstream file(productNameFile_, std::ios::binary);
    if (!file) {
        return unknown;
    }
    std::string text(static_cast<std::size_t>(maximumProductNameBytes), '\0');
    file.read(text.data(), maximumProductNameBytes);
    // A shorter file sets the stream's fail bit, but gcount still holds the bytes read. Without
    // this cut the unused NULs would stay, since trimmed does not count them as whitespace.
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (const auto newline = text.find('\n'); newline != std::string::npos) {
        text.resize(newline);
    }
    return orUnknown(trimmed(text));
}

std::string LinuxDeviceInfo::systemName() const {
    return orUnknown(unameText(false));
}

std::string LinuxDeviceInfo::systemVersion() const {
    return orUnknown(unameText(true));
}

} // namespace skelda
