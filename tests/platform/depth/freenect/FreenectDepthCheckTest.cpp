// skelda-nlos depth-check over a fakenect recording folder, as a rig without a Kinect runs it: the
// built binary, one whole 45-second run in real time, the diagnostic alone on standard output
// (fakenect itself is never let print there).

#include "tests/platform/depth/freenect/FakenectRecordingWriter.h"

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

namespace skelda {
namespace {

TEST(FreenectDepthCheckTest, ARecordingFolderRunsTheWholeCheck) {
    const QTemporaryDir scratch;
    const std::filesystem::path folder = std::filesystem::path(scratch.path().toStdString()) / "bench-wall";
    ASSERT_TRUE(testing::FakenectRecordingWriter::write(folder, 55, 30));

    QProcess process;
    process.start(QStringLiteral(SKELDA_NLOS_TOOL),
                  {QStringLiteral("depth-check"), QStringLiteral("--device"),
                   QString::fromStdString(folder.string()), QStringLiteral("--json")});
    ASSERT_TRUE(process.waitForFinished(120'000));
    const std::string out = process.readAllStandardOutput().toStdString();
    const std::string err = process.readAllStandardError().toStdString();
    ASSERT_EQ(process.exitCode(), 0) << err;
    EXPECT_NE(err.find("depth-check: Depth camera: bench-wall (fakenect recording)\n"), std::string::npos)
        << err;

    const nlohmann::json diagnostic = nlohmann::json::parse(out); // nothing but the diagnostic
    EXPECT_EQ(diagnostic["completionStatus"], "completed");
    EXPECT_EQ(diagnostic["evidenceLabel"], "direct_depth");
    EXPECT_EQ(diagnostic["capabilities"]["sceneDepth"], true);
    EXPECT_EQ(diagnostic["capabilities"]["worldTracking"], false);
    EXPECT_EQ(diagnostic["cameraPermission"], "granted");
}

} // namespace
} // namespace skelda
