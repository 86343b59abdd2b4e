#pragma once

// A recording folder of libfreenect's fakenect format (README.fakenect, fakenect-record(1)): an
// INDEX.txt of file names, one a line, each "TYPE-TIME-TIMESTAMP.EXT" with TYPE d (an 11-bit
// depth frame: a one-line PGM header and 640 x 480 little-endian 16-bit values), r (a colour frame)
// or a (accelerometer). fakenect ends the whole process when a listed file cannot be opened and
// reads past a depth file that is too short, so a folder is checked whole before it is played.

#include "core/Expected.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace skelda {

struct FreenectRecording {
    std::filesystem::path folder;
    std::size_t lines = 0;       // fakenect plays one a call; past the last it prints and stops
    std::size_t depthFrames = 0; // the d lines

    static constexpr std::size_t depthFrameBytes = 640 * 480 * 2;

    // The folder's recording, or why it is none.
    static Expected<FreenectRecording, std::string> read(const std::filesystem::path& folder);
};

} // namespace skelda
