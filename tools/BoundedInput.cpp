/*
 * Reads raw bytes with read(2) and cuts them into messages whose stored part is capped, with one
 * extra byte to mark the oversized ones. readMessage fills a single buffer up to the cap;
 * LineReader pulls chunks through fill, and next assembles a line from as many chunks as it spans.
 * The reader remembers errors and end of input, so later calls of next stop without reading again.
 */
#include "tools/BoundedInput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace skelda::tools {
namespace {

constexpr std::size_t chunkBytes = 64 * 1024;

// One read(2), retried on interruption. Returns the byte count, 0 at end, -1 on error.
ssize_t readSome(int fd, char* into, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, into, size);
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

// Bytes left from the current offset of a regular file; none for pipes, terminals and the like.
std::optional<std::uint64_t> remainingRegularFileBytes(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    const off_t offset = ::lseek(fd, 0, SEEK_CUR);
    // An offset past the end would make the subtraction below negative and, once unsigned, huge.
    if (offset < 0 || offset > status.st_size) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size - offset);
}

} // namespace

std::optional<BoundedMessage> readMessage(int fd, std::size_t limit, InputError& error) {
    // Taken before reading, since reading moves the offset and would leave just the rest to
    // measure.
    const std::optional<std::uint64_t> knownSize = remainingRegularFileBytes(fd);
    BoundedMessage message;
    // The extra byte tells full from oversized: with limit 10, a message of 10 bytes leaves the
    // cap of 11 unfilled, while one of 11 or more reaches it.
    const std::size_t cap = limit + 1;
    message.bytes.resize(cap);
    std::size_t filled = 0;
    while (filled < cap) {
        const ssize_t n = readSome(fd, message.bytes.data() + filled, cap - filled);
        if (n < 0) {
            error.reason = std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    message.bytes.resize(filled);
    if (message.truncated(limit) && knownSize) {
        // The file may have grown since fstat; never report fewer bytes than were read.
        message.totalBytes = std::max<std::uint64_t>(*knownSize, filled);
    }
    return message;
}

LineReader::LineReader(int fd, std::size_t limit) : fd_(fd), limit_(limit), chunk_(chunkBytes) {}

// Call it once the chunk is used up, because it overwrites the chunk.
bool LineReader::fill() {
    if (atEnd_ || error_) {
        return false;
    }
    const ssize_t n = readSome(fd_, chunk_.data(), chunk_.size());
    if (n < 0) {
        error_ = InputError{std::strerror(errno)};
        return false;
    }
    if (n == 0) {
        atEnd_ = true;
        return false;
    }
    position_ = 0;
    filled_ = static_cast<std::size_t>(n);
    return true;
}

std::optional<BoundedMessage> LineReader::next() {
    BoundedMessage line;
    const std::size_t keep = limit_ + 1;
    std::uint64_t total = 0;
    char lastByte = '\0';
    bool sawAnything = false;
    bool sawBreak = false;
    while (!sawBreak) {
        if (position_ == filled_ && !fill()) {
            break;
        }
        sawAnything = true;
        const char* begin = chunk_.data() + position_;
        const std::size_t available = filled_ - position_;
        const void* found = std::memchr(begin, '\n', available);
        const std::size_t length =
            found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - begin) : available;
        if (length > 0) {
            total += length;
            lastByte = begin[length - 1];
            if (line.bytes.size() < keep) {
                line.bytes.append(begin, std::min(length, keep - line.bytes.size()));
            }
        }
        position_ += length;
        if (found != nullptr) {
            ++position_;
            sawBreak = true;
        }
    }
    // A read error drops the partial line. A lone "\n" has set sawAnything and yields an empty
    // line.
    if (error_ || !sawAnything) {
        return std::nullopt;
    }
    ++lineNumber_;
    // With limit 4, "abcd\r\n" has a total of 5 and 5 stored bytes; both become 4, so the line is
    // within the limit. In a longer line the "\r" may have been counted but not stored, and then
    // just the total shrinks.
    if (total > 0 && lastByte == '\r') {
        --total;
        if (line.bytes.size() > total) {
            line.bytes.resize(static_cast<std::size_t>(total));
        }
    }
    if (line.truncated(limit_)) {
        line.totalBytes = total;
    }
    return line;
}

} // namespace skelda::tools
