#include "core/depth/UserPerceivedCharacters.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace skelda {
namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

bool isWellFormedUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t i = 0;
    while (i < length) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

// One character-break iterator per thread: creating one loads rules and costs far more than a
// short label's scan.
icu::BreakIterator* characterBreaks() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(created) : nullptr;
    }();
    return iterator.get();
}

// Byte offset just past the first `limit` grapheme clusters of valid UTF-8 `text`, and how many
// clusters were passed (fewer than `limit` when the text is shorter).
struct ClusterScan {
    std::size_t endOffset = 0;
    std::size_t clusters = 0;
};

ClusterScan scanClusters(std::string_view text, std::size_t limit) {
    if (text.empty() || limit == 0) {
        return {};
    }
    icu::BreakIterator* breaks = characterBreaks();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = nullptr;
    // Break offsets are 32-bit; a longer text falls back to code points below.
    if (breaks != nullptr &&
        text.size() <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    }
    if (utext != nullptr && U_SUCCESS(status)) {
        breaks->setText(utext, status);
    }
    if (utext == nullptr || U_FAILURE(status)) {
        if (utext != nullptr) {
            utext_close(utext);
        }
        // Without ICU's break rules, fall back to code points: never splits a UTF-8 sequence.
        ClusterScan scan;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        const auto length = static_cast<std::int64_t>(text.size());
        std::int64_t i = 0;
        while (i < length && scan.clusters < limit) {
            U8_FWD_1(bytes, i, length);
            ++scan.clusters;
        }
        scan.endOffset = static_cast<std::size_t>(i);
        return scan;
    }
    ClusterScan scan;
    std::int32_t boundary = breaks->first();
    while (scan.clusters < limit) {
        const std::int32_t next = breaks->next();
        if (next == icu::BreakIterator::DONE) {
            break;
        }
        boundary = next;
        ++scan.clusters;
    }
    scan.endOffset = static_cast<std::size_t>(boundary);
    // Detach the iterator from the text before the text goes away.
    breaks->setText(icu::UnicodeString());
    utext_close(utext);
    return scan;
}

} // namespace

std::string sanitizedUTF8(std::string_view text) {
    if (isWellFormedUTF8(text)) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size() + 8);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t i = 0;
    while (i < length) {
        const std::int64_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            out.append(replacementCharacter);
        } else {
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    return out;
}

std::string prefixOfUserPerceivedCharacters(std::string_view text, std::size_t limit) {
    // A text of at most `limit` bytes has at most `limit` clusters: the labels of every frame take
    // this path without a break iterator.
    if (text.size() <= limit && isWellFormedUTF8(text)) {
        return std::string(text);
    }
    std::string clean = sanitizedUTF8(text);
    clean.resize(scanClusters(clean, limit).endOffset);
    return clean;
}

std::size_t countUserPerceivedCharacters(std::string_view text) {
    const std::string clean = sanitizedUTF8(text);
    return scanClusters(clean, std::numeric_limits<std::size_t>::max()).clusters;
}

} // namespace skelda
