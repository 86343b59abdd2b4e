/*
 * Exercises the Linux camera permission check against a scratch directory of plain files, so no
 * real device is touched. The first test adds files step by step and asks the same object again
 * after each step, so the answer has to follow the directory's current contents. The second covers
 * a computer with neither a depth camera nor a thermal reading: running the source yields one
 * error text and no frame.
 */
#include "platform/CameraAuthorization.h"
#include "platform/DepthFrameSource.h"
#include "platform/ThermalStateSource.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace skelda {
namespace {

namespace fs = std::filesystem;

class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string pattern = (fs::temp_directory_path() / "skelda-dev-XXXXXX").string();
        // mkdtemp replaces the X's in place and returns a pointer into pattern, so the buffer must
        // be writable and path_ must copy the name before pattern goes out of scope.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TemporaryDirectory() {
        // The error_code overloads keep the destructor from throwing when clean-up fails.
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, ignored);
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    fs::path touch(const std::string& name, fs::perms perms) const {
        const fs::path file = path_ / name;
        std::ofstream(file).put('x');
        fs::permissions(file, perms);
        return file;
    }

private:
    fs::path path_;
};

TEST(LinuxCameraAuthorizationTest, FollowsTheVideoDeviceNodes) {
    const TemporaryDirectory dev;
    LinuxCameraAuthorization camera(dev.path());
    EXPECT_EQ(camera.authorizationStatus(), CameraAuthorizationStatus::denied) << "no camera at all";

    dev.touch("video-not-a-node", fs::perms::owner_read | fs::perms::owner_write);
    dev.touch("videox", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(camera.authorizationStatus(), CameraAuthorizationStatus::denied)
        << "only video<digits> names count";

    dev.touch("video0", fs::perms::none);
    // Root may open a file whatever its mode, so the closed node proves something only for an
    // ordinary user.
    if (::geteuid() != 0) {
        EXPECT_EQ(camera.authorizationStatus(), CameraAuthorizationStatus::restricted)
            << "node closed to this user";
    }
    // One node that can be opened is enough, although video0 is still closed.
    dev.touch("video12", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(camera.authorizationStatus(), CameraAuthorizationStatus::authorized);

    std::promise<bool> answer;
    camera.requestAccess([&answer](bool granted) { answer.set_value(granted); });
    // No event loop runs here, so get() would block forever if the handler were never called.
    EXPECT_TRUE(answer.get_future().get());

    EXPECT_EQ(LinuxCameraAuthorization(dev.path() / "missing").authorizationStatus(),
              CameraAuthorizationStatus::denied);
}

TEST(DesktopDepthServicesTest, NoDepthCameraAndNoThermalLevel) {
    DesktopDepthFrameSource frames;
    std::string reported;
    int framesSeen = 0;
    frames.setHandlers({.frame = [&](DepthFrame) { ++framesSeen; },
                        .error = [&](std::string description) { reported = std::move(description); },
                        .interruption = {}});
    frames.run(DepthRunConfiguration{});
    EXPECT_EQ(reported, "No augmented-reality depth camera is available on this computer.");
    EXPECT_EQ(framesSeen, 0);
    frames.pause();

    EXPECT_EQ(LinuxThermalStateSource().thermalState(), ThermalState::unknown);
}

} // namespace
} // namespace skelda
