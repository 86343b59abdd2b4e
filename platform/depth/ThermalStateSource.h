#pragma once

// The device's thermal pressure, as the validation run labels it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

namespace skelda {

// `unknown` stands for any state the platform reports that is none of the four levels.
enum class ThermalState : std::uint8_t { nominal, fair, serious, critical, unknown };

class ThermalStateSource {
public:
    virtual ~ThermalStateSource() = default;
    // May be asked from any thread.
    virtual ThermalState thermalState() const = 0;
};

// Linux: the thermal zones under /sys/class/thermal, each zone's temperature against its own trip
// points: below the passive trip nominal, from the passive trip fair, from the hot trip serious,
// from the critical trip critical; the hottest zone decides. Zones without a readable temperature
// or without any of those trips are skipped; with none left the state is unknown. The sysfs files
// are read at most once per refresh interval (the validation run's phase clock) and the answer is
// kept in between, so a frame never waits on a slow thermal driver.
class LinuxThermalStateSource final : public ThermalStateSource {
public:
    static constexpr const char* defaultRoot = "/sys/class/thermal";
    static constexpr std::chrono::milliseconds defaultRefreshInterval{250};

    explicit LinuxThermalStateSource(std::filesystem::path root = defaultRoot,
                                     std::chrono::milliseconds refreshInterval = defaultRefreshInterval);

    ThermalState thermalState() const override;

    // One reading of the zones under `root`, uncached.
    static ThermalState readThermalState(const std::filesystem::path& root);

private:
    std::filesystem::path root_;
    std::chrono::milliseconds refreshInterval_;
    mutable std::mutex mutex_;
    mutable std::optional<std::chrono::steady_clock::time_point> readAt_;
    mutable ThermalState cached_ = ThermalState::unknown;
};

} // namespace skelda
