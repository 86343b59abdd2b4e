#include "tools/MonitorCommand.h"

#include "core/stream/EndpointURL.h"
#include "core/stream/WSSConnectionValidator.h"
#include "platform/secrets/PairingTokenRedactor.h"
#include "platform/secrets/PairingTokenStore.h"
#include "platform/stream/NLOSWebSocketClient.h"
#include "platform/stream/TrustAnchorStore.h"
#include "tools/CommandLine.h"
#include "tools/FrameJson.h"
#include "tools/InterruptSignals.h"
#include "tools/LongDeadline.h"

#include <QCoreApplication>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace skelda::tools {

namespace {

constexpr int exitEndedByLimit = 0;
constexpr int exitRefused = 1;
constexpr int exitUsage = 2;

// The validator's sentence for a text that names no endpoint at all.
constexpr std::string_view insecureEndpointText =
    "Only a bounded wss endpoint without embedded credentials is allowed.";

// --seconds runs to a year; LongDeadline carries it past QTimer's 24.8-day range.
constexpr double longestSeconds = 86'400.0 * 365;

// From the command line's one table, which also makes the manual page and the completion.
const std::string usage = CommandLine::commandHelp("monitor");

struct Arguments {
    std::string endpoint;
    bool json = false;
    std::optional<unsigned long> frames;
    std::optional<double> seconds;
    bool tokenFromStdin = false;
    bool store = false;
};

int usageError(std::string_view message) {
    std::cerr << "skelda-nlos monitor: " << message << "\n\n" << usage;
    return exitUsage;
}

int refused(std::string_view message) {
    std::cerr << "skelda-nlos monitor: " << message << '\n';
    return exitRefused;
}

// The rule a refused endpoint or token broke, in this tool's words.
std::string_view ruleText(EndpointRule rule) {
    switch (rule) {
    case EndpointRule::tooLong:
        return "The endpoint must be at most 2048 bytes long.";
    case EndpointRule::missingScheme:
        return "The endpoint must start with wss://.";
    case EndpointRule::schemeNotWss:
        return "The scheme must be wss.";
    case EndpointRule::missingHost:
        return "The endpoint must name a host after wss://.";
    case EndpointRule::credentials:
        return "Remove the user name and password from the endpoint.";
    case EndpointRule::fragment:
        return "Remove the fragment (from #) from the endpoint.";
    case EndpointRule::wrongPath:
        return "The path must be /api/v1/nlos/ws.";
    case EndpointRule::query:
        return "Remove the query (from ?) from the endpoint.";
    case EndpointRule::portOutOfRange:
        return "The port must be between 1 and 65535.";
    }
    return {};
}

std::string_view ruleText(TokenRule rule) {
    switch (rule) {
    case TokenRule::tooShort:
        return "The token is shorter than 32 bytes.";
    case TokenRule::tooLong:
        return "The token is longer than 512 bytes.";
    case TokenRule::notVisibleAscii:
        return "The token holds a blank, a control character or a byte beyond visible ASCII.";
    }
    return {};
}

// The validator's fixed sentence, then an indented line naming the rule it broke.
int refused(const NLOSValidationError& error) {
    std::string message = error.errorDescription();
    if (error.errorCase() == NLOSValidationError::Case::insecureEndpoint) {
        message += "\n  rule: " + std::string(ruleText(error.endpointRule()));
    } else if (error.errorCase() == NLOSValidationError::Case::invalidPairingToken) {
        message += "\n  rule: " + std::string(ruleText(error.tokenRule()));
    }
    return refused(message);
}

int refused(const TokenStoreError& error) {
    if (const NLOSValidationError* validation = error.validationError()) {
        return refused(*validation);
    }
    return refused(error.errorDescription());
}

template <class T> std::optional<T> parseNumber(std::string_view text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Parses the arguments into `parsed`; an error text on failure.
std::optional<std::string> parse(std::span<const std::string_view> arguments, Arguments& parsed) {
    bool haveEndpoint = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= arguments.size()) {
                return std::nullopt;
            }
            return arguments[++i];
        };
        if (argument == "--json") {
            parsed.json = true;
        } else if (argument == "--token-stdin") {
            parsed.tokenFromStdin = true;
        } else if (argument == "--store") {
            parsed.store = true;
        } else if (argument == "--frames") {
            const auto text = value();
            const auto n = text ? parseNumber<unsigned long>(*text) : std::nullopt;
            if (!n || *n == 0) {
                return "--frames takes a whole number above 0";
            }
            parsed.frames = n;
        } else if (argument == "--seconds") {
            const auto text = value();
            const auto s = text ? parseNumber<double>(*text) : std::nullopt;
            if (!s || !(*s > 0) || *s > longestSeconds) {
                return "--seconds takes a number of seconds above 0 and at most 31536000 (365 days)";
            }
            parsed.seconds = s;
        } else if (argument.starts_with("-") && argument.size() > 1) {
            return "unknown option \"" + std::string(argument) + "\"";
        } else if (haveEndpoint) {
            return "only one ENDPOINT is taken";
        } else {
            parsed.endpoint = std::string(argument);
            haveEndpoint = true;
        }
    }
    if (!haveEndpoint) {
        return "missing ENDPOINT";
    }
    if (parsed.store && !parsed.tokenFromStdin) {
        return "--store stores the token read with --token-stdin";
    }
    return std::nullopt;
}

// One line of standard input without its line ending; none when the line is longer than any
// acceptable token, so an overlong secret is never half read.
std::optional<std::string> readTokenLine() {
    std::string line;
    // Sized once, so that no part of the secret is left behind in a reallocated buffer.
    line.reserve(WSSConnectionValidator::maximumTokenBytes + 2);
    for (;;) {
        const int c = std::getchar();
        if (c == EOF || c == '\n') {
            break;
        }
        line.push_back(static_cast<char>(c));
        if (line.size() > WSSConnectionValidator::maximumTokenBytes + 1) {
            explicit_bzero(line.data(), line.size());
            return std::nullopt;
        }
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// An event as printed, with the redactor that keeps the token out of it.
struct PrintedEvent {
    const NLOSStreamEvent& event;
    const PairingTokenRedactor& redactor;
};

// The whole line is redacted: the token could also span what it joins ("<session>#<seq>").
std::string textLines(const PrintedEvent& printed) {
    const NLOSStreamEvent& event = printed.event;
    std::string line(kindName(event.kind()));
    if (const TrackDisplayFrame* frame = event.displayFrame()) {
        line += ' ' + frame->sessionId + '#' + std::to_string(frame->sequence) + ' ' +
                std::to_string(frame->tracks.size()) + (frame->tracks.size() == 1 ? " track " : " tracks ") +
                std::string(wireValue(frame->source)) + ' ' + std::string(wireValue(frame->evidenceLevel));
        if (frame->watermark) {
            line += ' ' + *frame->watermark;
        }
    } else if (const std::string message = event.message(); !message.empty()) {
        line += ": " + message;
    }
    printed.redactor.redact(line);
    if (const StreamFailureReason* reason = event.streamFailure()) {
        line += "\n  reason: " + printed.redactor.redacted(reason->description());
    }
    return line;
}

// "kind" and "text" (the sentence), and "code", "bytes" and "detail" where the kind has them.
nlohmann::json reasonJson(const StreamFailureReason& reason, const PairingTokenRedactor& redactor) {
    nlohmann::json object = {{"kind", std::string(reason.caseName())},
                             {"text", redactor.redacted(reason.description())}};
    if (reason.code() != 0) {
        object["code"] = reason.code();
    }
    if (reason.bytes() != 0) {
        object["bytes"] = reason.bytes();
    }
    if (!reason.detail().empty()) {
        object["detail"] = redactor.redacted(reason.detail());
    }
    return object;
}

// "kind", and the parameters where the kind has them: the rejected message's "error" (with its
// "fieldPath", or its "bytes" and "limit"), the expired frame's "sessionId" and "sequence". A
// stream end's own reason is the event's "reason".
nlohmann::json failClosedReasonJson(const FailClosedReason& reason, const PairingTokenRedactor& redactor) {
    nlohmann::json object = {{"kind", std::string(reason.caseName())}};
    if (const NLOSValidationError* error = reason.validationError()) {
        object["error"] = std::string(error->caseName());
        if (!error->fieldPath().empty()) {
            object["fieldPath"] = redactor.redacted(error->fieldPath());
        }
        if (error->errorCase() == NLOSValidationError::Case::frameTooLarge) {
            object["bytes"] = error->actualBytes();
            object["limit"] = error->maximumBytes();
        }
    }
    if (reason.kind() == FailClosedReason::Kind::frameExpired) {
        object["sessionId"] = redactor.redacted(reason.sessionId());
        object["sequence"] = reason.sequence();
    }
    return object;
}

// Texts that JSON may escape (a message, a close reason) are redacted before encoding; the frame's
// are identifiers, which it never escapes, so redacting the whole line covers them as well as
// a token spread over several members.
std::string jsonLine(const PrintedEvent& printed) {
    const NLOSStreamEvent& event = printed.event;
    nlohmann::json object = {{"event", kindName(event.kind())}};
    if (const TrackDisplayFrame* frame = event.displayFrame()) {
        object["frame"] = FrameJson::frame(*frame);
    } else if (event.kind() == NLOSStreamEvent::Kind::failClosed ||
               event.kind() == NLOSStreamEvent::Kind::disconnected) {
        object["message"] = printed.redactor.redacted(event.message());
        if (const FailClosedReason* failClosed = event.failClosedReason()) {
            object["failClosedReason"] = failClosedReasonJson(*failClosed, printed.redactor);
        }
        if (const StreamFailureReason* reason = event.streamFailure()) {
            object["reason"] = reasonJson(*reason, printed.redactor);
        }
    }
    return printed.redactor.redacted(object.dump());
}

} // namespace

int runMonitorCommand(std::span<const std::string_view> arguments) {
    if (!arguments.empty() && (arguments.front() == "--help" || arguments.front() == "-h")) {
        std::cout << usage;
        return 0;
    }
    Arguments parsed;
    if (const auto problem = parse(arguments, parsed)) {
        return usageError(*problem);
    }

    const auto endpoint = EndpointURL::parse(parsed.endpoint);
    if (!endpoint) {
        return refused(std::string(insecureEndpointText) + "\n  rule: The endpoint is not a URL.");
    }
    const auto account = WSSConnectionValidator::credentialAccount(*endpoint);
    if (!account) {
        return refused(account.error());
    }

    int argc = 1;
    char name[] = "skelda-nlos";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> application;
    if (QCoreApplication::instance() == nullptr) {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }

    std::string token;
    // Every way out wipes it; the client and the redactor keep their own wiped copies.
    struct Wipe {
        std::string& text;
        ~Wipe() { explicit_bzero(text.data(), text.size()); }
    } wipeToken{token};
    if (parsed.tokenFromStdin) {
        auto line = readTokenLine();
        if (!line) {
            // Longer than any token could be: read no further.
            return refused(NLOSValidationError::invalidPairingToken(TokenRule::tooLong));
        }
        token = std::move(*line);
        if (auto valid = WSSConnectionValidator::validatePairingToken(token); !valid) {
            return refused(valid.error());
        }
        if (parsed.store) {
            PairingTokenStore store;
            if (auto saved = store.save(token, *endpoint); !saved) {
                return refused(saved.error());
            }
        }
    } else {
        PairingTokenStore store;
        auto loaded = store.load(*endpoint);
        if (!loaded) {
            return refused(loaded.error());
        }
        if (!*loaded) {
            return refused("no pairing token is stored for " + *account + "; pass it with --token-stdin");
        }
        token.reserve((**loaded).size());
        token.assign((**loaded).view());
    }

    if (auto trust = TrustAnchorStore().checkUsable(); !trust) {
        return refused(trust.error().errorDescription().toStdString());
    }
    // Until exit: whatever the pipeline sends, no printed text shows the token.
    const PairingTokenRedactor redactor(token);
    NLOSWebSocketClient client;
    bool endedByUs = false;
    bool finished = false;
    unsigned long frames = 0;
    auto stop = [&] {
        if (!finished && !endedByUs) {
            endedByUs = true;
            client.disconnect(); // reports `disconnected`, which ends the loop
        }
    };
    client.onEvent = [&](const NLOSStreamEvent& event) {
        if (finished) {
            return;
        }
        const PrintedEvent printed{event, redactor};
        std::cout << (parsed.json ? jsonLine(printed) : textLines(printed)) << std::endl;
        if (event.kind() == NLOSStreamEvent::Kind::disconnected) {
            finished = true;
            QCoreApplication::exit(endedByUs ? exitEndedByLimit : exitRefused);
        } else if (event.kind() == NLOSStreamEvent::Kind::frame && parsed.frames &&
                   ++frames >= *parsed.frames) {
            stop();
        }
    };

    auto interrupts = std::make_unique<InterruptSignals>(&client, [&] { stop(); });
    std::unique_ptr<LongDeadline> deadline;
    if (parsed.seconds) {
        deadline = std::make_unique<LongDeadline>(
            std::chrono::ceil<std::chrono::milliseconds>(std::chrono::duration<double>(*parsed.seconds)),
            stop);
    }

    const auto started = client.open(*endpoint, token);
    explicit_bzero(token.data(), token.size());
    if (!started) {
        return refused(started.error());
    }
    const int status = QCoreApplication::exec();

    interrupts.reset();
    return status;
}

} // namespace skelda::tools
