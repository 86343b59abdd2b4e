/*
 * Checks counting, cutting and repairing UTF-8 text in units of grapheme clusters, the characters
 * a reader sees. Counting and cutting must agree on where a cluster ends, and cutting also repairs
 * ill-formed bytes, so its result can be shown or encoded directly.
 */
#include "core/depth/UserPerceivedCharacters.h"

#include <gtest/gtest.h>
#include <string>

namespace skelda {
namespace {

TEST(UserPerceivedCharactersTest, CountsGraphemeClustersNotCodePointsOrBytes) {
    struct Row {
        const char* name;
        std::string text;
        std::size_t characters;
    };
    // The family emoji is five code points and the Hangul syllable three, yet each counts once. In
    // "a\r\nb" the CR LF pair is one cluster, which gives 3.
    const Row rows[] = {
        {"ascii", "nominal", 7},
        {"empty", "", 0},
        {"flag emoji (two regional indicators)", "\U0001F1E9\U0001F1EA", 1},
        {"e with combining acute", "e\u0301", 1},
        {"family emoji joined with ZWJ", "\U0001F468\u200D\U0001F469\u200D\U0001F467", 1},
        {"carriage return line feed", "a\r\nb", 3},
        {"precomposed and decomposed side by side", "\u00E9e\u0301", 2},
        {"hangul syllable from jamo", "\u1100\u1161\u11A8", 1},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(countUserPerceivedCharacters(row.text), row.characters) << row.name;
    }
}

TEST(UserPerceivedCharactersTest, PrefixNeverSplitsACluster) {
    const std::string flag = "\U0001F1E9\U0001F1EA";
    EXPECT_EQ(prefixOfUserPerceivedCharacters(flag + flag + flag, 2), flag + flag);
    // Both accents belong to the "e", so a limit of 1 keeps three code points.
    EXPECT_EQ(prefixOfUserPerceivedCharacters("e\u0301\u0301xyz", 1), "e\u0301\u0301");
    EXPECT_EQ(prefixOfUserPerceivedCharacters("a\r\nb", 2), "a\r\n");
    EXPECT_EQ(prefixOfUserPerceivedCharacters("short", 48), "short");
    EXPECT_EQ(prefixOfUserPerceivedCharacters("abc", 0), "");
    // A single cluster may be many bytes long; it still counts once.
    std::string stacked = "a";
    for (int i = 0; i < 500; ++i) {
        stacked += "\u0301";
    }
    EXPECT_EQ(prefixOfUserPerceivedCharacters(stacked + "b", 1), stacked);
}

TEST(UserPerceivedCharactersTest, IllFormedUTF8BecomesReplacementCharacters) {
    struct Row {
        const char* name;
        std::string text;
        std::string sanitized;
    };
    const std::string fffd = "\uFFFD";
    // A cut-off but so far valid sequence such as E2 82 becomes one replacement. Bytes that cannot
    // begin or continue a valid sequence are replaced singly: C0 AF gives two and ED A0 80 gives
    // three.
    const Row rows[] = {
        {"lone continuation byte", "a\x80z", "a" + fffd + "z"},
        {"invalid lead byte", "\xFF", fffd},
        {"truncated three-byte sequence", "x\xE2\x82", "x" + fffd},
        {"overlong slash", "\xC0\xAF", fffd + fffd},
        {"encoded surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"valid text untouched", "caf\u00E9 \U0001F1E9\U0001F1EA", "caf\u00E9 \U0001F1E9\U0001F1EA"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(sanitizedUTF8(row.text), row.sanitized) << row.name;
    }
    // The truncation sanitizes too, and each replacement counts as one character.
    EXPECT_EQ(prefixOfUserPerceivedCharacters("\xFF\xFF\xFFok", 2), fffd + fffd);
    // A limit above the length returns the whole repaired text without padding.
    EXPECT_EQ(prefixOfUserPerceivedCharacters("\x80", 5), fffd);
}

} // namespace
} // namespace skelda
