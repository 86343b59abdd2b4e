/*
 * Judges captured messages from a file or standard input and prints a verdict for each. Without
 * --stream the whole input is one message, which judgeSingle decodes on its own. With --stream
 * each line goes through one FrameProcessingStep, whose state carries over, so the order of the
 * lines matters. Both paths turn their outcome into a Verdict, and Reporter prints it as text or
 * JSON and says whether it was accepted, which decides the exit status.
 */
#include "tools/ValidateCommand.h"

#include "core/stream/FrameProcessingStep.h"
#include "core/stream/TrackStreamGuard.h"
#include "core/wire/TrackEnvelopeDecoder.h"
#include "tools/BoundedInput.h"
#include "tools/CommandLine.h"
#include "tools/FrameJson.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>
#include <variant>

namespace skelda::tools {
namespace {

constexpr int exitAccepted = 0;
constexpr int exitRejected = 1;
constexpr int exitUsage = 2;

// From the command line's one table, which also makes the manual page and the completion.
const std::string usage = CommandLine::commandHelp("validate");

enum class Mode { envelope, acknowledgement, stream };

struct Options {
    Mode mode = Mode::envelope;
    std::optional<std::uint64_t> nowUnixMs;
    bool json = false;
    std::optional<std::string> path; // none: standard input
};

// A type of its own, so that parseOptions can return a message beside the options and the help
// case; the caller prints it.
struct UsageError {
    std::string message;
};

// Takes plain digits up to the end of the text. "12ms" stops at the "m" and is refused, and
// 18446744073709551616, one above the largest value, is reported by from_chars as out of range
// instead of wrapping.
std::optional<std::uint64_t> parseUnixMs(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::variant<Options, UsageError, std::monostate /* help */>
parseOptions(std::span<const std::string_view> arguments) {
    Options options;
    bool modeGiven = false;
    bool optionsEnded = false;
    // Repeating one mode is allowed, but two different ones are an error. modeGiven is needed
    // because options.mode starts as envelope: without it the first --ack would already look like
    // a conflict.
    const auto setMode = [&](Mode mode) -> std::optional<UsageError> {
        if (modeGiven && options.mode != mode) {
            return UsageError{"--ack and --stream cannot be combined"};
        }
        modeGiven = true;
        options.mode = mode;
        return std::nullopt;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // A lone "-" counts as a FILE, as does anything after "--", so a file named "-x" can be
        // given as "-- -x".
        if (optionsEnded || argument == "-" || !argument.starts_with("-")) {
            if (options.path) {
                return UsageError{"only one FILE may be given"};
            }
            options.path = std::string(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            return std::monostate{};
        } else if (argument == "--ack") {
            if (auto error = setMode(Mode::acknowledgement)) {
                return *error;
            }
        } else if (argument == "--stream") {
            if (auto error = setMode(Mode::stream)) {
                return *error;
            }
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--now" || argument.starts_with("--now=")) {
            std::string_view value;
            if (argument == "--now") {
                if (i + 1 == arguments.size()) {
                    return UsageError{"--now needs a time in Unix milliseconds"};
                }
                // Takes the next argument even if it starts with a dash; parseUnixMs then refuses
                // it. If --now is repeated, the last one counts.
                value = arguments[++i];
            } else {
                value = argument.substr(std::string_view("--now=").size());
            }
            options.nowUnixMs = parseUnixMs(value);
            if (!options.nowUnixMs) {
                return UsageError{"--now takes whole Unix milliseconds (0 to 18446744073709551615), not \"" +
                                  std::string(value) + "\""};
            }
        } else {
            return UsageError{"unknown option " + std::string(argument)};
        }
    }
    // Done after the loop so that "-" still fills the one FILE place while parsing: "- a.bin" is
    // refused as two files. It also applies to a "-" that follows "--".
    if (options.path == "-") {
        options.path.reset();
    }
    return options;
}

// A clock set before 1970 gives a negative count, which would become a huge number as unsigned, so
// it is raised to 0.
std::uint64_t wallClockUnixMs() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// What one judged message came to.
struct Verdict {
    std::string_view kind; // "envelope" or "acknowledgement"
    Expected<ProcessedMessage, NLOSValidationError> result;
};

// The decoder saw at most limit + 1 bytes; where the true size is known, report that instead.
NLOSValidationError withTrueSize(NLOSValidationError error, const BoundedMessage& message) {
    // Were the limit 1000, a 5000-byte message would reach the decoder as 1001 bytes and be
    // reported with that size. Other errors, and messages of unknown length, pass through
    // unchanged.
    if (error.errorCase() == NLOSValidationError::Case::frameTooLarge && message.totalBytes) {
        return NLOSValidationError::frameTooLarge(static_cast<std::int64_t>(*message.totalBytes),
                                                  error.maximumBytes());
    }
    return error;
}

class Reporter {
public:
    // numberLines is set for stream mode and affects JSON output only; the text form carries no
    // line number.
    Reporter(bool json, bool numberLines) : json_(json), numberLines_(numberLines) {}

    // Prints the verdict; returns whether the message was accepted.
    bool report(const Verdict& verdict, std::uint64_t lineNumber) {
        if (json_) {
            nlohmann::json out = {{"kind", std::string(verdict.kind)}};
            if (numberLines_) {
                out["line"] = lineNumber;
            }
            if (verdict.result) {
                out["verdict"] = "accepted";
                // Whatever is not a display frame is taken to be a session. If ProcessedMessage
                // gains another alternative, std::get throws here and in summary until both handle
                // it.
                if (const auto* frame = std::get_if<TrackDisplayFrame>(&*verdict.result)) {
                    out["frame"] = FrameJson::frame(*frame);
                } else {
                    out["session"] = FrameJson::session(std::get<NLOSAuthenticatedSession>(*verdict.result));
                }
            } else {
                out["verdict"] = "rejected";
                // Merges the error's fields into the same object, so they sit beside "kind" and
                // "verdict" rather than nested. A field with one of those names would replace it.
                out.update(FrameJson::error(verdict.result.error()));
            }
            // dump without an indent writes no line breaks and escapes those inside strings, which
            // keeps one object on one line.
            std::cout << out.dump() << '\n';
        } else if (verdict.result) {
            std::cout << summary(*verdict.result) << '\n';
        } else {
            std::cout << verdict.result.error().errorDescription() << '\n';
        }
        return verdict.result.has_value();
    }

private:
    static std::string summary(const ProcessedMessage& message) {
        if (const auto* frame = std::get_if<TrackDisplayFrame>(&message)) {
            return "accepted envelope session=" + frame->sessionId +
                   " sequence=" + std::to_string(frame->sequence) +
                   " source=" + std::string(wireValue(frame->source)) +
                   " evidenceLevel=" + std::string(wireValue(frame->evidenceLevel)) +
                   " visibleTracks=" + std::to_string(frame->tracks.size()) +
                   " watermark=" + frame->watermark.value_or("none");
        }
        const auto& session = std::get<NLOSAuthenticatedSession>(message);
        return "accepted acknowledgement session=" + session.sessionId +
               " expiresAtUnixMs=" + std::to_string(session.expiresAtUnixMs);
    }

    bool json_;
    bool numberLines_;
};

// Decoding and the guard's check use the same nowUnixMs, so a message cannot be judged at two
// different times. An acknowledgement is finished once decoded, while an envelope must also pass
// the guard.
Verdict judgeSingle(Mode mode, const BoundedMessage& message, std::uint64_t nowUnixMs) {
    const TrackEnvelopeDecoder decoder;
    if (mode == Mode::acknowledgement) {
        auto session = decoder.decodeAuthenticated(message.bytes, nowUnixMs);
        if (!session) {
            return {"acknowledgement", unexpected(withTrueSize(session.error(), message))};
        }
        return {"acknowledgement", ProcessedMessage(std::move(*session))};
    }
    auto validated = decoder.decode(message.bytes, nowUnixMs);
    if (!validated) {
        return {"envelope", unexpected(withTrueSize(validated.error(), message))};
    }
    // A fresh guard, as on a new connection: it makes the display frame the client would show.
    TrackStreamGuard guard;
    auto frame = guard.accept(*validated, nowUnixMs);
    if (!frame) {
        return {"envelope", unexpected(frame.error())};
    }
    return {"envelope", ProcessedMessage(std::move(*frame))};
}

// Input that cannot be opened or read shares status 2 with usage errors, which leaves 1 to mean
// that a message was rejected.
int inputError(std::string_view what, std::string_view reason) {
    std::cerr << "skelda-nlos validate: " << what << ": " << reason << '\n';
    return exitUsage;
}

} // namespace

int runValidateCommand(std::span<const std::string_view> arguments) {
    const auto parsed = parseOptions(arguments);
    if (std::holds_alternative<std::monostate>(parsed)) {
        std::cout << usage;
        return exitAccepted;
    }
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        std::cerr << "skelda-nlos validate: " << error->message << '\n' << usage;
        return exitUsage;
    }
    // A reference into parsed, which therefore has to live until the end of the function.
    const Options& options = std::get<Options>(parsed);

    int fd = STDIN_FILENO;
    const std::string inputName = options.path.value_or("standard input");
    if (options.path) {
        fd = ::open(options.path->c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return inputError("cannot open " + inputName, std::strerror(errno));
        }
    }
    // Closes the file on every return below, and leaves standard input open because this function
    // did not open it.
    struct Closer {
        int fd;
        ~Closer() {
            if (fd != STDIN_FILENO) {
                ::close(fd);
            }
        }
    } closer{fd};

    const auto limit = static_cast<std::size_t>(TrackEnvelopeDecoder::maximumFrameBytes);
    // With --now each message is judged at that fixed time, which makes a run repeatable.
    // Otherwise the clock is read again at each call, so in a stream each line gets its own time.
    const auto now = [&] { return options.nowUnixMs ? *options.nowUnixMs : wallClockUnixMs(); };
    Reporter reporter(options.json, options.mode == Mode::stream);

    if (options.mode != Mode::stream) {
        InputError error;
        const auto message = readMessage(fd, limit, error);
        if (!message) {
            return inputError("cannot read " + inputName, error.reason);
        }
        // A single message has no line number to show, so the 1 is a filler that Reporter ignores
        // outside stream mode.
        return reporter.report(judgeSingle(options.mode, *message, now()), 1) ? exitAccepted : exitRejected;
    }

    // Lives across the whole loop because it remembers the accepted session; a new one for each
    // line would expect an acknowledgement every time.
    FrameProcessingStep step;
    LineReader lines(fd, limit);
    bool allAccepted = true;
    while (const auto line = lines.next()) {
        // Judged as an acknowledgement until one is accepted, as an envelope after that.
        const std::string_view kind = step.authenticatedSession() ? "envelope" : "acknowledgement";
        // Processing an accepted acknowledgement sets the session, so kind has to be worked out
        // before this call, or that line would be labelled an envelope.
        auto result = step.process(line->bytes, now());
        if (!result) {
            result = unexpected(withTrueSize(result.error(), *line));
        }
        // The report stands on the left of && so that it runs for each line. The other way round,
        // the first rejection would silence the verdicts after it.
        allAccepted = reporter.report(Verdict{kind, std::move(result)}, lines.lineNumber()) && allAccepted;
    }
    // Sends the verdicts out before a read error is written to standard error, so the two appear
    // in order on a terminal.
    std::cout.flush();
    // The loop ends the same way at the end of input and on a read failure, so the two are told
    // apart here. A failure gives status 2 even if lines were rejected before it. Input without
    // any lines leaves allAccepted true and gives 0.
    if (lines.failed()) {
        return inputError("cannot read " + inputName, lines.failed()->reason);
    }
    return allAccepted ? exitAccepted : exitRejected;
}

} // namespace skelda::tools
