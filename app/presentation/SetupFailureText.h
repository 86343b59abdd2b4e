#pragma once

// The screen's words for a setup failure (SetupFailure): the fixed status line of its case, as the
// model shows it, and the line that says what broke or what to do, shown under the status, in the
// status bar and under the field it is about.

#include "app/model/SetupFailure.h"

#include <QString>

namespace skelda {

// The fixed texts: "Enter a valid wss endpoint.", "Only a bounded wss endpoint without embedded
// credentials is allowed.", "Pairing token must be 32 to 512 visible ASCII characters.", the
// keyring's and the trust anchor folder's sentences, "Connection setup failed closed.".
QString setupFailureStatus(const SetupFailure& failure);

// What broke or what to do, e.g. "The scheme must be wss.", "The keyring is locked; unlock it and
// try again."; empty where the status says all there is.
QString setupFailureReason(const SetupFailure& failure);

// The field a failure's reason is about.
enum class SetupFailureField { none, endpoint, token };
SetupFailureField setupFailureField(const SetupFailure& failure);

} // namespace skelda
