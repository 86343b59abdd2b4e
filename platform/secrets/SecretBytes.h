#pragma once

// Bytes of a secret (a pairing token on its way to or from the secret store). The buffer is
// allocated once at its final size and wiped before it is released, so no copy of the secret is
// left behind in freed memory by this type.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace skelda {

class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::span<const std::byte> bytes);
    explicit SecretBytes(std::string_view text) : SecretBytes(std::as_bytes(std::span(text))) {}
    SecretBytes(const SecretBytes& other) : SecretBytes(other.bytes()) {}
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
    SecretBytes& operator=(const SecretBytes& other);
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes() { wipe(); }

    std::span<const std::byte> bytes() const noexcept { return bytes_; }
    std::string_view view() const noexcept {
        return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
    }
    std::size_t size() const noexcept { return bytes_.size(); }
    bool empty() const noexcept { return bytes_.empty(); }

    bool operator==(const SecretBytes& other) const noexcept { return view() == other.view(); }

private:
    void wipe() noexcept;

    std::vector<std::byte> bytes_;
};

} // namespace skelda
