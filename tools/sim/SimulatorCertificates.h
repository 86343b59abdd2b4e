#pragma once

// The simulator's private trust: a self-signed CA and a server certificate for localhost and
// 127.0.0.1 signed by it, kept as PEM files in one owner-only folder. A set found there is reused
// only when it still verifies as a whole; anything broken, mismatched or near expiry is replaced.
// The CA's private key is never written: once the server certificate is signed nobody can issue
// another certificate under that anchor, so trusting it trusts this one server certificate only.

#include "core/Expected.h"

#include <QString>
#include <cstdint>

namespace skelda::sim {

struct SimulatorCertificates {
    static constexpr std::int64_t validitySeconds = 365LL * 24 * 3600;
    // A set that expires within this margin is replaced rather than reused.
    static constexpr std::int64_t renewalMarginSeconds = 24LL * 3600;

    QString caCertificatePath;     // ca.pem
    QString serverCertificatePath; // server.pem
    QString serverKeyPath;         // server-key.pem, mode 0600
    bool reused = false;           // true when a valid set was found in the folder

    // Creates `directory` (0700) when missing, then reuses or (re)creates the set. An existing
    // folder must belong to the current user and be closed to group and others. `nowUnixSeconds`
    // is the time the set is judged and issued at.
    static Expected<SimulatorCertificates, QString> ensure(const QString& directory,
                                                           std::int64_t nowUnixSeconds);
    static Expected<SimulatorCertificates, QString> ensure(const QString& directory);

    bool operator==(const SimulatorCertificates&) const = default;
};

} // namespace skelda::sim
