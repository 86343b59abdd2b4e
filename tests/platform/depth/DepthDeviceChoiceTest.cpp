// The device choice as the command lines take it: which backend, and the backend's own name for
// the device; texts that name nothing usable are refused with a reason.

#include "platform/depth/DepthDeviceChoice.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace skelda {
namespace {

using Backend = DepthDeviceChoice::Backend;

TEST(DepthDeviceChoiceTest, EachFormNamesItsBackendAndDevice) {
    struct Row {
        const char* text;
        std::optional<Backend> backend;
        const char* device;
    };
    for (const Row& row : {
             Row{"", std::nullopt, ""},
             Row{"Dummy", Backend::openni2, "Dummy"},
             Row{"/rig/run 1.oni", Backend::openni2, "/rig/run 1.oni"},
             Row{"1d27/0601@2/5", Backend::openni2, "1d27/0601@2/5"},
             Row{"openni2:1d27/0601@2/5", Backend::openni2, "1d27/0601@2/5"},
         }) {
        const auto choice = DepthDeviceChoice::parse(row.text);
        ASSERT_TRUE(choice) << row.text << ": " << choice.error();
        EXPECT_EQ(*choice, (DepthDeviceChoice{row.backend, row.device})) << row.text;
    }
}

TEST(DepthDeviceChoiceTest, TextsThatNameNoDeviceAreRefusedWithAReason) {
    struct Row {
        const char* text;
        const char* reason;
    };
    for (const Row& row : {
             Row{"openni2:", "openni2: needs an OpenNI2 device URI after it"},
             Row{"Dummy\n", "a depth device name holds no control characters"},
         }) {
        const auto choice = DepthDeviceChoice::parse(row.text);
        ASSERT_FALSE(choice) << row.text;
        EXPECT_EQ(choice.error(), row.reason);
    }
}

} // namespace
} // namespace skelda
