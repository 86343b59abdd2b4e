/*
 * Judges how hot a Linux machine is by comparing each thermal zone's temperature with the trip
 * points that the same zone publishes. A reading walks the zone folders, turns each into a level
 * and keeps the most severe one. The object wraps that reading in a cache guarded by a mutex, so
 * frequent callers share one answer per refresh interval. Files that are missing or cannot be
 * parsed make a value absent rather than raise an error.
 */
#include "platform/depth/ThermalStateSource.h"

#include <charconv>
#include <fstream>
#include <string>
#include <system_error>

namespace skelda {
namespace {

namespace fs = std::filesystem;

// The first line of a sysfs attribute as a signed integer (millidegrees Celsius).
std::optional<long long> readInteger(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return std::nullopt;
    }
    long long value = 0;
    const char* end = line.data() + line.size();
    // Parsing stops at the first character that is no digit, so trailing text is accepted; a line
    // without a leading number, or one out of range, gives nothing.
    const auto [next, error] = std::from_chars(line.data(), end, value);
    if (error != std::errc() || next == line.data()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> readWord(const fs::path& file) {
    std::ifstream in(file);
    std::string word;
    if (!in || !(in >> word)) {
        return std::nullopt;
    }
    return word;
}

// Ranks the levels for comparison. Unknown sits below nominal, so a single judged zone outweighs
// those that could not be judged.
int severity(ThermalState state) {
    switch (state) {
    case ThermalState::nominal:
        return 0;
    case ThermalState::fair:
        return 1;
    case ThermalState::serious:
        return 2;
    case ThermalState::critical:
        return 3;
    case ThermalState::unknown:
        break;
    }
    return -1;
}

// One zone's level, or unknown when it cannot be judged.
ThermalState zoneState(const fs::path& zone) {
    const std::optional<long long> temperature = readInteger(zone / "temp");
    if (!temperature) {
        return ThermalState::unknown;
    }
    std::optional<long long> passive;
    std::optional<long long> hot;
    std::optional<long long> critical;
    // Trips are numbered from 0 without a known count, so the first number whose type cannot be
    // read ends the search.
    for (int trip = 0;; ++trip) {
        const std::string prefix = "trip_point_" + std::to_string(trip) + "_";
        const std::optional<std::string> type = readWord(zone / (prefix + "type"));
        if (!type) {
            break;
        }
        const std::optional<long long> at = readInteger(zone / (prefix + "temp"));
        if (!at || *at <= 0) {
            continue; // an unset trip
        }
        std::optional<long long>* slot = *type == "passive"    ? &passive
                                         : *type == "hot"      ? &hot
                                         : *type == "critical" ? &critical
                                                               : nullptr;
        // When a zone has several trips of one type, the lowest counts: passive trips at 85000 and
        // 70000 leave 70000.
        if (slot != nullptr && (!*slot || *at < **slot)) {
            *slot = *at;
        }
    }
    if (!passive && !hot && !critical) {
        return ThermalState::unknown;
    }
    // Tested from the most severe down, since a temperature past the critical trip is usually past
    // the others too. With passive at 70000 and hot at 80000, a reading of 72000 falls through to
    // fair.
    if (critical && *temperature >= *critical) {
        return ThermalState::critical;
    }
    if (hot && *temperature >= *hot) {
        return ThermalState::serious;
    }
    if (passive && *temperature >= *passive) {
        return ThermalState::fair;
    }
    return ThermalState::nominal;
}

} // namespace

LinuxThermalStateSource::LinuxThermalStateSource(std::filesystem::path root,
                                                 std::chrono::milliseconds refreshInterval)
    : root_(std::move(root)), refreshInterval_(refreshInterval) {}

ThermalState LinuxThermalStateSource::readThermalState(const std::filesystem::path& root) {
    ThermalState hottest = ThermalState::unknown;
    std::error_code error;
    fs::directory_iterator it(root, error);
    // An error while opening or advancing ends the walk without throwing; the hottest level found
    // so far stands, or unknown if there is none.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        // Finding the text at position 0 makes this a prefix test, which passes over other entries
        // such as cooling devices.
        if (it->path().filename().string().rfind("thermal_zone", 0) != 0) {
            continue;
        }
        const ThermalState state = zoneState(it->path());
        if (severity(state) > severity(hottest)) {
            hottest = state;
        }
    }
    return hottest;
}

ThermalState LinuxThermalStateSource::thermalState() const {
    // Held during the reading as well, so callers that arrive meanwhile wait and then use the
    // fresh answer instead of reading the files again.
    const std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // An empty readAt_ forces the first reading. The steady clock keeps the interval right when
    // the system time is changed.
    if (!readAt_ || now - *readAt_ >= refreshInterval_) {
        cached_ = readThermalState(root_);
        // This is the time from before the reading, so the interval runs from its start: one begun
        // at 0 ms that takes 30 ms is due again at 250 ms by default.
        readAt_ = now;
    }
    return cached_;
}

} // namespace skelda
