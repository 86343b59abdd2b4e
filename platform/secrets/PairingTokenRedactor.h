#pragma once

// Keeps the pairing token out of everything the client shows or prints. A pipeline knows the
// token and may echo it in any text it controls (a session id, a sensor id, a close reason); every
// occurrence of it in a text becomes "[token]". The token is held in wiped bytes for as long as
// texts of its connection may still be shown.

#include "core/wire/EvidenceWireModel.h"
#include "platform/secrets/SecretBytes.h"

#include <string>
#include <string_view>

namespace skelda {

class PairingTokenRedactor {
public:
    static constexpr std::string_view placeholder = "[token]";

    // Redacts nothing.
    PairingTokenRedactor() = default;
    explicit PairingTokenRedactor(std::string_view token) : token_(token) {}

    // Replaces every occurrence of the token, also one that a replacement would join together.
    void redact(std::string& text) const;
    std::string redacted(std::string_view text) const {
        std::string copy(text);
        redact(copy);
        return copy;
    }
    // Every text of the frame: session, algorithm, provenance and track identifiers, watermark.
    void redact(TrackDisplayFrame& frame) const;

private:
    SecretBytes token_;
};

} // namespace skelda
