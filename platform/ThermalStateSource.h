#pragma once

// The device's thermal pressure, as the validation run labels it.

#include <cstdint>

namespace skelda {

// `unknown` stands for any state the platform reports that is none of the four levels.
enum class ThermalState : std::uint8_t { nominal, fair, serious, critical, unknown };

class ThermalStateSource {
public:
    virtual ~ThermalStateSource() = default;
    // May be asked from any thread.
    virtual ThermalState thermalState() const = 0;
};

// Linux exposes per-zone temperatures and trip points, not a device-wide pressure level; mapping
// those onto nominal/fair/serious/critical would be a guess, so the desktop answers unknown.
class LinuxThermalStateSource final : public ThermalStateSource {
public:
    ThermalState thermalState() const override { return ThermalState::unknown; }
};

} // namespace skelda
