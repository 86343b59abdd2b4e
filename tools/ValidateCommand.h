#pragma once

// `skelda-nlos validate`: would the field client accept this message? Judges one track envelope,
// one authentication acknowledgement, or a JSON Lines stream as one connection would, with the
// same core the client runs. Core only: no Qt.

#include <span>
#include <string_view>

namespace skelda::tools {

// `arguments` are those after the subcommand name. Exit status: 0 every message accepted,
// 1 any rejected, 2 usage or input error.
int runValidateCommand(std::span<const std::string_view> arguments);

} // namespace skelda::tools
