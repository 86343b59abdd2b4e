/*
 * Ties a folder's checks and writes to one open descriptor. open obtains the descriptor together
 * with an fstat snapshot; the ownership and write-permission checks read that snapshot, while
 * entryStatus and writeFileAtomically ask the kernel afresh, relative to the descriptor. One
 * object owns the descriptor at a time, and -1 marks an object that owns none. Failures of open
 * and of the write travel as errno values, so errno has to be saved before any cleanup call can
 * change it.
 */
#include "platform/system/FolderHandle.h"

#include <QFile>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <unistd.h>
#include <utility>

namespace skelda {
namespace {

// Keeps a name to one entry directly inside the folder. A slash would let openat walk elsewhere,
// and a NUL would cut the name short at c_str(), so that another entry than the one checked would
// be used.
bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// A name no one can guess ahead, so that O_EXCL rarely meets one already there.
std::string temporaryNameFor(std::string_view name) {
    std::array<unsigned char, 8> random{};
    if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
        random = {};
    }
    static constexpr char hex[] = "0123456789abcdef";
    // The name gains 18 bytes: two dots and 16 hex digits, a byte 0xa7 giving "a7". Where a file
    // system allows 255 bytes, that leaves 237 for `name`.
    std::string result = "." + std::string(name) + ".";
    for (const unsigned char byte : random) {
        result += hex[byte >> 4];
        result += hex[byte & 0xf];
    }
    return result;
}

// Returns 0 or the errno of the failed write. Empty `bytes` make no call at all and leave the file
// empty.
int writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // write may take less than it was given: if 4 of 10 bytes go out, the next turn starts at
        // the fifth with 6 left.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

} // namespace

Expected<FolderHandle, int> FolderHandle::open(const QString& path, LastLink lastLink) {
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty()) {
        return unexpected(ENOENT);
    }
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (lastLink == LastLink::refuse) {
        flags |= O_NOFOLLOW;
    }
    bool canSync = true;
    int descriptor = ::open(native.constData(), flags);
    if (descriptor < 0 && errno == EACCES && lastLink == LastLink::follow) {
        // A folder this user may enter and write into but not list is still one to write into.
        descriptor = ::open(native.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // fsync on an O_PATH descriptor fails with EBADF, so writeFileAtomically must know to
        // leave it out.
        canSync = false;
    }
    if (descriptor < 0) {
        // Saved first because the lstat below may overwrite errno.
        const int error = errno;
        // With O_DIRECTORY Linux reports a link in the last place as "not a folder"; a link it is.
        struct stat entry {};
        if (lastLink == LastLink::refuse && (error == ENOTDIR || error == ELOOP) &&
            ::lstat(native.constData(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
            return unexpected(ELOOP);
        }
        return unexpected(error);
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        const int error = errno;
        ::close(descriptor);
        return unexpected(error);
    }
    return FolderHandle(descriptor, status, canSync);
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), status_(other.status_), canSync_(other.canSync_) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
        descriptor_ = std::exchange(other.descriptor_, -1);
        status_ = other.status_;
        canSync_ = other.canSync_;
    }
    return *this;
}

FolderHandle::~FolderHandle() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

// Compares with the effective user, the one the kernel checks access for. The owner is the one
// seen at opening; a later chown does not show.
bool FolderHandle::isOwnedByThisUser() const noexcept {
    return status_.st_uid == ::geteuid();
}

bool FolderHandle::isWritableByOthers() const noexcept {
    // Mode 0755 has neither bit and gives false; 0775 has the group bit and gives true.
    return (status_.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

std::optional<struct stat> FolderHandle::entryStatus(std::string_view name) const {
    if (!isPlainName(name)) {
        return std::nullopt;
    }
    struct stat status {};
    if (::fstatat(descriptor_, std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return status;
}

Expected<void, int> FolderHandle::writeFileAtomically(std::string_view name, std::string_view bytes,
                                                      mode_t mode) const {
    if (!isPlainName(name)) {
        return unexpected(EINVAL);
    }
    std::string temporary;
    int file = -1;
    for (int attempt = 0; attempt < 16 && file < 0; ++attempt) {
        temporary = temporaryNameFor(name);
        file = ::openat(descriptor_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        mode & 0777);
        // Only EEXIST leads to another attempt, with 16 attempts at most. Any other error returns
        // directly, as there is no temporary file to remove yet.
        if (file < 0 && errno != EEXIST) {
            return unexpected(errno);
        }
    }
    if (file < 0) {
        return unexpected(EEXIST);
    }
    // Takes the error by value, so the caller's errno is read before close and unlinkat can change
    // it. `file` and `temporary` are captured by reference, so it sees when the file has already
    // been closed.
    const auto fail = [&](int error) -> Expected<void, int> {
        if (file >= 0) {
            ::close(file);
        }
        ::unlinkat(descriptor_, temporary.c_str(), 0);
        return unexpected(error);
    };
    // The umask took bits away at creation; the file is exactly `mode` before any byte is in it.
    if (::fchmod(file, mode) != 0) {
        return fail(errno);
    }
    if (const int error = writeAll(file, bytes); error != 0) {
        return fail(error);
    }
    // The data must be on the disk before the rename; otherwise a crash could leave `name`
    // pointing at a file with missing content.
    if (::fsync(file) != 0) {
        return fail(errno);
    }
    const int closed = ::close(file);
    // The descriptor is gone even when close reports an error. With -1 here, fail removes the
    // temporary file without closing a number that may have been reused.
    file = -1;
    if (closed != 0) {
        return fail(errno);
    }
    if (::renameat(descriptor_, temporary.c_str(), descriptor_, std::string(name).c_str()) != 0) {
        return fail(errno);
    }
    // The rename itself reaches the disk with the folder; the file is in place either way.
    if (canSync_) {
        ::fsync(descriptor_);
    }
    return {};
}

} // namespace skelda
