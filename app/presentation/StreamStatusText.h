#pragma once

// The screen's words for what the stream reports: the status line of a failClosed or a
// disconnected event, and the line under it that says why a stream ended by itself. Made from the
// typed reasons; every case is worded here, so a new one is decided for the screen when it is
// added. Today each reads as the stream's fixed sentence, which the tools print too.

#include "core/stream/FailClosedReason.h"
#include "core/stream/StreamFailureReason.h"

#include <QString>

namespace skelda {

// "Frame s1#42 expired; all tracks were hidden.", "Secure stream ended; all tracks were hidden.", …
QString failClosedStatusText(const FailClosedReason& reason);
// "Disconnected; all tracks are hidden."
QString disconnectedStatusText();
// "The pipeline refused the pairing token (HTTP 401).", …
QString streamFailureText(const StreamFailureReason& reason);

} // namespace skelda
