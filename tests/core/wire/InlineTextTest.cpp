#include "core/wire/InlineText.h"

#include <gtest/gtest.h>
#include <string>

namespace skelda {
namespace {

// Any text is held exactly, in place or beyond it, and a text assigned over another leaves nothing
// of the one before.
TEST(InlineTextTest, HoldsEveryLengthExactlyAcrossReassignment) {
    const std::string texts[] = {
        "", "a", std::string(63, 'b'), std::string(64, 'c'), std::string(65, 'd'), std::string(300, 'e'),
        "f"};
    InlineText<64> held;
    for (const std::string& text : texts) {
        held = text;
        EXPECT_EQ(held.view(), text);
        EXPECT_EQ(held.size(), text.size());
        EXPECT_TRUE(held == text);
        const InlineText<64> copy = held;
        EXPECT_TRUE(copy == held);
    }
    EXPECT_FALSE(InlineText<64>(std::string(64, 'c')) == InlineText<64>(std::string(65, 'c')));
    EXPECT_FALSE(InlineText<64>("abc") == std::string_view("abd"));
}

} // namespace
} // namespace skelda
