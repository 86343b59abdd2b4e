/*
 * Gives a second reading to numbers that readDouble's fast path may misread or refuses, working
 * from the raw token. One function corrects a value already accepted, so it relies on the spelling
 * having been checked; the other starts from a refusal, so it walks the number's grammar itself
 * before converting. Both trim trailing blanks first, since their length and end tests must see
 * only the number.
 */
#include "core/wire/WireObjectReader.h"

#include <cmath>

namespace skelda::wire {
namespace {

bool isDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

bool isBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The token runs to the next structural character, blanks included.
std::string_view withoutBlanks(std::string_view token) noexcept {
    while (!token.empty() && isBlank(token.back())) {
        token.remove_suffix(1);
    }
    return token;
}

} // namespace

void fixUpDouble(std::string_view token, double& out) noexcept {
    token = withoutBlanks(token);
    const std::size_t zeroAt = token[0] == '-' ? 1 : 0;
    constexpr std::size_t longestSafeFraction = 20;
    if (token.size() > longestSafeFraction && token[zeroAt] == '0') {
        // The fast reader has checked the spelling; the parser's correctly rounded slow path reads it.
        out = simdjson::internal::from_chars(token.data(), token.data() + token.size());
    }
    // Only an integer spelling loses its sign: "-0" becomes 0, while "-0.0" and "-0e0" stay
    // negative zero.
    if (out == 0 && std::signbit(out) && token.find_first_of(".eE") == std::string_view::npos) {
        out = 0;
    }
}

bool readLongExponentDouble(std::string_view token, double& out) noexcept {
    token = withoutBlanks(token);
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t first = at;
        while (at < token.size() && isDigit(token[at])) {
            ++at;
        }
        return at - first;
    };
    if (at < token.size() && token[at] == '-') {
        ++at;
    }
    const std::size_t integerAt = at;
    const std::size_t integerDigits = digits();
    // A lone "0" passes; "01" and a bare "-" do not.
    if (integerDigits == 0 || (integerDigits > 1 && token[integerAt] == '0')) {
        return false;
    }
    if (at < token.size() && token[at] == '.') {
        ++at;
        if (digits() == 0) {
            return false;
        }
    }
    if (at == token.size() || (token[at] != 'e' && token[at] != 'E')) {
        return false;
    }
    ++at;
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) {
        ++at;
    }
    // Shorter exponents are the fast reader's to judge; its refusal stands.
    constexpr std::size_t longestReadFast = 19;
    // digits() must run before the end test, because it moves `at` past the exponent. "1e"
    // followed by nineteen zeros and a 5 has twenty exponent digits and goes on, to be read as
    // 100000.
    if (digits() <= longestReadFast || at != token.size()) {
        return false;
    }
    const double value = simdjson::internal::from_chars(token.data(), token.data() + token.size());
    if (!std::isfinite(value)) {
        return false;
    }
    // Written only on success, so a refusal here leaves `out` untouched.
    out = value;
    return true;
}

} // namespace skelda::wire
