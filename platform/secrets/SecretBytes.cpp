/*
 * Copies and moves secret bytes; both assignments wipe the old contents first, because the vector
 * may then free that buffer.
 */
#include "platform/secrets/SecretBytes.h"

#include <cstring>

namespace skelda {

SecretBytes::SecretBytes(std::span<const std::byte> bytes) : bytes_(bytes.begin(), bytes.end()) {}

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
    if (this != &other) {
        wipe();
        bytes_.assign(other.bytes_.begin(), other.bytes_.end());
    }
    return *this;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        wipe();
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
    }
    return *this;
}

void SecretBytes::wipe() noexcept {
    if (!bytes_.empty()) {
        // explicit_bzero is not removed by the optimiser as a dead store.
        explicit_bzero(bytes_.data(), bytes_.size());
    }
    // Must follow the wipe: clearing first would make size() zero and leave the secret in the
    // retained capacity.
    bytes_.clear();
}

} // namespace skelda
