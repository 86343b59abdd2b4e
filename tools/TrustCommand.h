#pragma once

// `skelda-nlos trust`: manages the user's private certificate authorities (TrustAnchorStore), which
// the monitor and the CLI trust for wss connections beside the system's CA store.

#include <iosfwd>
#include <span>
#include <string_view>

namespace skelda {
class TrustAnchorStore;
}

namespace skelda::tools {

// `arguments` are those after the subcommand name; the store is the user's. Exit status: 0 done,
// 1 refused, 2 usage error.
int runTrustCommand(std::span<const std::string_view> arguments);
// The same over a given store and streams.
int runTrustCommand(std::span<const std::string_view> arguments, TrustAnchorStore& store, std::ostream& out,
                    std::ostream& err);

} // namespace skelda::tools
