#include "platform/depth/freenect/FreenectRecording.h"

#include <fstream>
#include <system_error>

namespace skelda {
namespace {

// Whether the file is a depth frame fakenect can copy whole: a header line, then the frame.
bool isWholeDepthFrame(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string header;
    if (!in || !std::getline(in, header) || in.eof()) {
        return false;
    }
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    return !error && size >= header.size() + 1 + FreenectRecording::depthFrameBytes;
}

} // namespace

Expected<FreenectRecording, std::string> FreenectRecording::read(const std::filesystem::path& folder) {
    std::ifstream index(folder / "INDEX.txt");
    if (!index) {
        return Unexpected(folder.string() + " holds no readable INDEX.txt");
    }
    FreenectRecording recording;
    recording.folder = folder;
    std::string line;
    // fakenect takes an empty line for the end of the index.
    while (std::getline(index, line) && !line.empty()) {
        const std::filesystem::path file = folder / line;
        if (!std::ifstream(file, std::ios::binary)) {
            return Unexpected("the recording's " + line + " cannot be read");
        }
        if (line.front() == 'd') {
            if (!isWholeDepthFrame(file)) {
                return Unexpected("the recording's " + line + " is no whole 640 x 480 depth frame");
            }
            ++recording.depthFrames;
        }
        ++recording.lines;
    }
    return recording;
}

} // namespace skelda
