/*
 * Writes small thermal-zone folders to disk and checks the thermal level read from them. A zone
 * counts when its temperature can be read and it has a set trip point of a judging type; the
 * highest level among those zones is the answer, and unknown is the answer when none counts. The
 * last test goes through thermalState(), which holds its answer for a refresh interval, while the
 * others call the static reader directly.
 */
#include "platform/depth/ThermalStateSource.h"

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace skelda {
namespace {

namespace fs = std::filesystem;

// A fake /sys/class/thermal: zones with a temperature and trip points, in millidegrees.
class ThermalTree {
public:
    fs::path root() const { return dir_.path().toStdString(); }

    // Writes one zone folder, numbering the trips by their place in the vector: laptopTrips[1]
    // becomes trip_point_1_type with passive and trip_point_1_temp with 80000. An empty
    // temperature leaves the temp file out. A second call for the same name overwrites the files
    // it writes, which the caching test uses to heat a zone.
    void zone(const std::string& name, const std::string& temperature,
              const std::vector<std::pair<std::string, long>>& trips) const {
        const fs::path zone = root() / name;
        fs::create_directories(zone);
        if (!temperature.empty()) {
            write(zone / "temp", temperature);
        }
        for (std::size_t i = 0; i < trips.size(); ++i) {
            const std::string prefix = "trip_point_" + std::to_string(i) + "_";
            write(zone / (prefix + "type"), trips[i].first);
            write(zone / (prefix + "temp"), std::to_string(trips[i].second));
        }
    }

private:
    // The stream is a temporary, so the file is flushed and closed before write returns and a
    // reader sees the full text.
    static void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text << '\n'; }
    QTemporaryDir dir_;
};

const std::vector<std::pair<std::string, long>> laptopTrips = {
    {"active", 50000}, {"passive", 80000}, {"hot", 95000}, {"critical", 105000}};

TEST(LinuxThermalStateSourceTest, ZoneTemperatureAgainstItsTripPoints) {
    struct Row {
        const char* temperature;
        ThermalState state;
    };
    // A trip is reached at its exact temperature: 94999 is still fair and 95000 is serious. The
    // active trip at 50000 does not raise the level, so 60000 stays nominal.
    for (const Row row : {Row{"45000", ThermalState::nominal}, Row{"60000", ThermalState::nominal},
                          Row{"80000", ThermalState::fair}, Row{"94999", ThermalState::fair},
                          Row{"95000", ThermalState::serious}, Row{"105000", ThermalState::critical}}) {
        const ThermalTree tree;
        tree.zone("thermal_zone0", row.temperature, laptopTrips);
        EXPECT_EQ(LinuxThermalStateSource::readThermalState(tree.root()), row.state) << row.temperature;
    }
}

// Every zone is judged and the hottest wins, wherever it sits in the folder's listing: the zones'
// levels are rotated over the zone names, so on any file system the first (or last) zone listed
// holds each level in one rotation or another.
TEST(LinuxThermalStateSourceTest, TheHottestJudgedZoneDecidesWhateverTheListingOrder) {
    struct Zone {
        std::string temperature;
        std::vector<std::pair<std::string, long>> trips;
    };
    const std::vector<Zone> zones = {
        {"40000", laptopTrips},             // nominal
        {"85000", laptopTrips},             // fair
        {"99000", {{"hot", 90000}}},        // serious: the hottest judged zone
        {"120000", {{"active", 60000}}},    // no judging trip: skipped
        {"", {{"critical", 10000}}},        // no temperature: skipped
        {"garbage", {{"critical", 10000}}}, // unreadable: skipped
        {"99000", {{"critical", 0}}},       // an unset trip: skipped
    };
    for (std::size_t rotation = 0; rotation < zones.size(); ++rotation) {
        const ThermalTree tree;
        for (std::size_t i = 0; i < zones.size(); ++i) {
            // With rotation 2 the serious zone, index 2, lands on thermal_zone0; with rotation 3
            // it lands on thermal_zone6.
            const Zone& zone = zones[(i + rotation) % zones.size()];
            tree.zone("thermal_zone" + std::to_string(i), zone.temperature, zone.trips);
        }
        tree.zone("cooling_device0", "200000", {{"critical", 100000}}); // not a zone
        // Judging the zone with the unset trip or the cooling device would give critical, so
        // serious also shows that both were left out.
        EXPECT_EQ(LinuxThermalStateSource::readThermalState(tree.root()), ThermalState::serious)
            << "rotation " << rotation;
    }
}

TEST(LinuxThermalStateSourceTest, NoJudgedZoneIsUnknown) {
    const ThermalTree empty;
    EXPECT_EQ(LinuxThermalStateSource::readThermalState(empty.root()), ThermalState::unknown);
    EXPECT_EQ(LinuxThermalStateSource::readThermalState(empty.root() / "missing"), ThermalState::unknown);
    const ThermalTree untripped;
    untripped.zone("thermal_zone0", "50000", {});
    EXPECT_EQ(LinuxThermalStateSource::readThermalState(untripped.root()), ThermalState::unknown);
}

TEST(LinuxThermalStateSourceTest, ReadsAtMostOncePerRefreshInterval) {
    const ThermalTree tree;
    tree.zone("thermal_zone0", "40000", laptopTrips);
    const LinuxThermalStateSource cached(tree.root(), std::chrono::hours(1));
    EXPECT_EQ(cached.thermalState(), ThermalState::nominal);
    // 110000 is past the critical trip at 105000, so a second read within the hour would change
    // the answer.
    tree.zone("thermal_zone0", "110000", laptopTrips);
    EXPECT_EQ(cached.thermalState(), ThermalState::nominal) << "within the interval the last answer holds";
    const LinuxThermalStateSource fresh(tree.root(), std::chrono::milliseconds(0));
    EXPECT_EQ(fresh.thermalState(), ThermalState::critical);
}

} // namespace
} // namespace skelda
