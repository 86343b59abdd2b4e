#pragma once

// Bounded reading of messages from a file descriptor: a single message, or JSON Lines one line at a
// time. No more than `limit` + 1 bytes of one message are ever held, so an oversized or endless
// input cannot grow memory; the caller hands the bounded bytes to the decoder, whose size gate
// rejects them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skelda::tools {

struct BoundedMessage {
    // At most limit + 1 bytes: the whole message, or its first limit + 1 bytes when it is larger.
    std::string bytes;
    // The true size when the message is larger than the limit and its size could be learnt (a
    // regular file, or a line read to its end); none when reading stopped before the end.
    std::optional<std::uint64_t> totalBytes;

    bool truncated(std::size_t limit) const noexcept { return bytes.size() > limit; }
};

// The input failed below the message level (errno text), not the message itself.
struct InputError {
    std::string reason;
};

// Reads one message: everything up to end of input, but never more than limit + 1 bytes. For a
// regular file the true size comes from the file system, so nothing beyond limit + 1 bytes is read.
// A pipe or terminal is not read past limit + 1 bytes either; its size then stays unknown.
std::optional<BoundedMessage> readMessage(int fd, std::size_t limit, InputError& error);

// Splits input into lines at "\n"; a "\r" that ends a line belongs to the line break. Each line is held
// only up to limit + 1 bytes; the rest of an oversized line is read and counted, never stored.
class LineReader {
public:
    LineReader(int fd, std::size_t limit);

    // The next line; none at the end of input or on a read error (see failed()). Input that ends
    // without a final "\n" still yields its last line; an empty input yields none.
    std::optional<BoundedMessage> next();
    // 1-based number of the line last returned.
    std::uint64_t lineNumber() const noexcept { return lineNumber_; }
    const std::optional<InputError>& failed() const noexcept { return error_; }

private:
    bool fill();

    int fd_;
    std::size_t limit_;
    std::vector<char> chunk_;
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
    bool atEnd_ = false;
    std::uint64_t lineNumber_ = 0;
    std::optional<InputError> error_;
};

} // namespace skelda::tools
