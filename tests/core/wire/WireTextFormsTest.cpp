#include "core/wire/WireTextForms.h"

#include <gtest/gtest.h>
#include <string>

namespace skelda::wire {
namespace {

// The forms as the wire format words them, byte by byte.
bool identifierByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == ':' || c == '_';
}
bool digestByte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The forms are tested a word of eight bytes at a time: every byte value at every position of
// every length, inside a word or in the bytes after the last one, decides alone.
TEST(WireTextFormsTest, EveryByteAtEveryPositionDecidesAlone) {
    for (std::size_t length = 1; length <= 64; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (int c = 0; c < 256; ++c) {
                std::string text(length, 'k');
                text[at] = static_cast<char>(c);
                ASSERT_EQ(isBoundedIdentifier(text), identifierByte(static_cast<unsigned char>(c)))
                    << "length " << length << " byte " << c << " at " << at;
                if (length == 64) {
                    std::string digest(64, 'e');
                    digest[at] = static_cast<char>(c);
                    ASSERT_EQ(isCalibrationDigest(digest), digestByte(static_cast<unsigned char>(c)))
                        << "byte " << c << " at " << at;
                }
            }
        }
    }
}

TEST(WireTextFormsTest, LengthsAtTheirBounds) {
    EXPECT_FALSE(isBoundedIdentifier(""));
    EXPECT_TRUE(isBoundedIdentifier(std::string(64, 'Z')));
    EXPECT_FALSE(isBoundedIdentifier(std::string(65, 'Z')));
    EXPECT_TRUE(isCalibrationDigest(std::string(64, '0')));
    EXPECT_FALSE(isCalibrationDigest(std::string(63, '0')));
    EXPECT_FALSE(isCalibrationDigest(std::string(65, '0')));
    EXPECT_TRUE(isZeroCalibrationHash(std::string(64, '0')));
    EXPECT_FALSE(isZeroCalibrationHash(std::string(63, '0') + "1"));
}

} // namespace
} // namespace skelda::wire
