#pragma once

// Texts that leave the program are bounded in user-perceived characters (extended grapheme
// clusters), so a flag emoji or an accented letter built from combining marks counts once and a
// truncation never splits one. Caller texts may be any bytes: every ill-formed UTF-8 sequence is
// replaced with U+FFFD first, so what these functions return is always valid UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace skelda {

// `text` with each maximal ill-formed UTF-8 subpart replaced by U+FFFD.
std::string sanitizedUTF8(std::string_view text);

// The first `limit` user-perceived characters of the sanitized text (all of it when shorter).
std::string prefixOfUserPerceivedCharacters(std::string_view text, std::size_t limit);

// The number of user-perceived characters of the sanitized text.
std::size_t countUserPerceivedCharacters(std::string_view text);

} // namespace skelda
