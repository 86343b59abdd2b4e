#pragma once

// Writes recording folders in libfreenect's fakenect format (README.fakenect): INDEX.txt and one
// file a line, "d-TIME-TIMESTAMP.pgm" for a depth frame (a one-line PGM header, then 640 x 480
// little-endian 11-bit values) or "r-...ppm" for a colour frame. Every frame of one recording is
// the same picture, so each line is a hard link to one data file: a minute of frames costs one.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace skelda::testing {

struct FakenectRecordingWriter {
    static constexpr int width = 640;
    static constexpr int height = 480;
    // libfreenect's 11-bit "no value".
    static constexpr std::uint16_t noValue = 2047;

    // A wall at `raw` (an 11-bit disparity; 750 is about a metre away), with no value in every
    // fourth sampled column (column 0, 32, 64, …), so three in four sampled pixels hold depth.
    static std::vector<std::uint16_t> wall(std::uint16_t raw) {
        std::vector<std::uint16_t> pixels(width * height, raw);
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; column += 32) {
                pixels[static_cast<std::size_t>(row * width + column)] = noValue;
            }
        }
        return pixels;
    }

    enum class Kind { depth, colour };

    // `seconds` of frames at `fps` in `folder` (made here). Returns false on a write failure.
    static bool write(const std::filesystem::path& folder, double seconds, double fps,
                      Kind kind = Kind::depth, std::uint16_t raw = 750) {
        std::filesystem::create_directories(folder);
        const std::filesystem::path data = folder / "frame.data";
        {
            std::ofstream out(data, std::ios::binary);
            if (kind == Kind::depth) {
                const std::vector<std::uint16_t> pixels = wall(raw);
                out << "P5 640 480 65535\n";
                for (const std::uint16_t value : pixels) {
                    const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
                    out.write(bytes, 2);
                }
            } else {
                out << "P6 640 480 255\n"
                    << std::string(static_cast<std::size_t>(width * height * 3), '\x40');
            }
            if (!out) {
                return false;
            }
        }
        std::ofstream index(folder / "INDEX.txt");
        const int frames = static_cast<int>(seconds * fps);
        for (int i = 0; i < frames; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "%c-%f-%u.%s", kind == Kind::depth ? 'd' : 'r',
                          1000.0 + static_cast<double>(i) / fps, static_cast<unsigned>(i) * 1000U,
                          kind == Kind::depth ? "pgm" : "ppm");
            std::error_code error;
            std::filesystem::create_hard_link(data, folder / name, error);
            if (error) {
                return false;
            }
            index << name << '\n';
        }
        return static_cast<bool>(index);
    }
};

} // namespace skelda::testing
