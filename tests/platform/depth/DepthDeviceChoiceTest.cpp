// The device choice as the command lines take it: which backend, and the backend's own name for
// the device; texts that name nothing usable are refused with a reason.

#include "platform/depth/DepthDeviceChoice.h"

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace skelda {
namespace {

using Backend = DepthDeviceChoice::Backend;

TEST(DepthDeviceChoiceTest, EachFormNamesItsBackendAndDevice) {
    const QTemporaryDir scratch;
    // Row keeps only a char pointer, so this string has to outlive the loop below. The folder and
    // its index must exist before parse runs, because an unprefixed path counts as a freenect
    // recording only when the folder holds INDEX.txt.
    const std::string recording = scratch.filePath("desk").toStdString();
    std::filesystem::create_directory(recording);
    std::ofstream(recording + "/INDEX.txt") << "d-1.000000-0.pgm\n";
    struct Row {
        const char* text;
        std::optional<Backend> backend;
        const char* device;
    };
    // An empty text is accepted and leaves the backend open. Other texts without a prefix go to
    // OpenNI2 unless they name a recording folder, and a freenect number loses its leading zeros,
    // so 012 becomes 12.
    for (const Row& row : {
             Row{"", std::nullopt, ""},
             Row{"Dummy", Backend::openni2, "Dummy"},
             Row{"/rig/run 1.oni", Backend::openni2, "/rig/run 1.oni"},
             Row{"1d27/0601@2/5", Backend::openni2, "1d27/0601@2/5"},
             Row{"openni2:1d27/0601@2/5", Backend::openni2, "1d27/0601@2/5"},
             Row{"freenect:0", Backend::freenect, "0"},
             Row{"freenect:012", Backend::freenect, "12"},
             Row{recording.c_str(), Backend::freenect, recording.c_str()},
         }) {
        const auto choice = DepthDeviceChoice::parse(row.text);
        // The message is built only when the check fails, the one case in which there is an error
        // to print. A failure ends the test before the choice is dereferenced.
        ASSERT_TRUE(choice) << row.text << ": " << choice.error();
        EXPECT_EQ(*choice, (DepthDeviceChoice{row.backend, row.device})) << row.text;
    }
}

TEST(DepthDeviceChoiceTest, TextsThatNameNoDeviceAreRefusedWithAReason) {
    const QTemporaryDir notARecording;
    const std::string folder = notARecording.path().toStdString();
    const std::string noIndex = folder + " is no fakenect recording folder: it holds no INDEX.txt";
    struct Row {
        const char* text;
        const char* reason;
    };
    // Missing, non-numeric and negative freenect numbers share one reason. The folder row exists
    // on disk but lacks an index, so it is refused instead of being passed on as an OpenNI2 name.
    for (const Row& row : {
             Row{"openni2:", "openni2: needs an OpenNI2 device URI after it"},
             Row{"Dummy\n", "a depth device name holds no control characters"},
             Row{"freenect:", "freenect: needs a device number after it, such as freenect:0"},
             Row{"freenect:one", "freenect: needs a device number after it, such as freenect:0"},
             Row{"freenect:-1", "freenect: needs a device number after it, such as freenect:0"},
             Row{folder.c_str(), noIndex.c_str()},
         }) {
        const auto choice = DepthDeviceChoice::parse(row.text);
        ASSERT_FALSE(choice) << row.text;
        EXPECT_EQ(choice.error(), row.reason);
    }
}

} // namespace
} // namespace skelda
