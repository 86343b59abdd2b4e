// Makes an .oni fixture: records one stream of OpenNI2's Dummy device (its depth stream, or its
// colour stream for a recording without depth) for the given milliseconds with OpenNI2's own
// recorder. A test-support program beside the tests of platform/depth/openni2/.
// usage: skelda_make_depth_recording FILE.oni MILLISECONDS [depth|color]

#include <OpenNI.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    const std::string sensor = argc == 4 ? argv[3] : "depth";
    if ((argc != 3 && argc != 4) || (sensor != "depth" && sensor != "color")) {
        std::fprintf(stderr, "usage: %s FILE.oni MILLISECONDS [depth|color]\n", argv[0]);
        return 2;
    }
    using openni::STATUS_OK;
    openni::Device device;
    openni::VideoStream stream;
    openni::Recorder recorder;
    if (openni::OpenNI::initialize() != STATUS_OK || device.open("Dummy") != STATUS_OK ||
        stream.create(device, sensor == "depth" ? openni::SENSOR_DEPTH : openni::SENSOR_COLOR) != STATUS_OK ||
        stream.start() != STATUS_OK || recorder.create(argv[1]) != STATUS_OK ||
        recorder.attach(stream) != STATUS_OK || recorder.start() != STATUS_OK) {
        std::fprintf(stderr, "recording failed: %s\n", openni::OpenNI::getExtendedError());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(argv[2])));
    recorder.stop();
    recorder.destroy(); // the file is complete
    stream.stop();
    // The Dummy driver does not join its frame thread, which may still raise one more frame into
    // the stream (see platform/depth/openni2/OpenNI2DepthCamera.cpp): the process leaves at once, tearing
    // nothing down under it, neither the stream nor OpenNI2.
    std::fflush(nullptr);
    std::_Exit(0);
}
