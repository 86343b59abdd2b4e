#pragma once

// A folder held by its descriptor, so that what was checked (owner, mode, that it is no symbolic
// link) is what is then read from or written into: no path is looked up twice. Files inside are
// reached with openat/renameat relative to the descriptor and never through a symbolic link.

#include "core/Expected.h"

#include <QString>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace skelda {

class FolderHandle {
public:
    enum class LastLink : bool {
        refuse, // the path's last component must not be a symbolic link (ELOOP when it is)
        follow, // a link there is followed, as a path the user names is
    };

    // Opens the folder at `path`; the errno of the failure otherwise (ENOENT missing, ENOTDIR no
    // folder, ELOOP a symbolic link under LastLink::refuse). Links in the folders above are
    // followed either way.
    static Expected<FolderHandle, int> open(const QString& path, LastLink lastLink);

    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle();

    int descriptor() const noexcept { return descriptor_; }
    // The opened folder's own status (fstat of the descriptor).
    const struct stat& status() const noexcept { return status_; }
    bool isOwnedByThisUser() const noexcept;
    // Group or others may write into it.
    bool isWritableByOthers() const noexcept;

    // The entry `name` itself, a symbolic link judged as a link; none when it is not there (or
    // cannot be inspected).
    std::optional<struct stat> entryStatus(std::string_view name) const;

    // Puts `bytes` at `name` whole or not at all, never through a symbolic link: a temporary file
    // beside it (O_CREAT | O_EXCL | O_NOFOLLOW) with exactly `mode` before its first byte,
    // written, flushed to the disk, then renamed over `name`. A symbolic link at `name` is
    // replaced itself and what it points to stays untouched. The errno of the first failing call
    // otherwise, with nothing left behind.
    Expected<void, int> writeFileAtomically(std::string_view name, std::string_view bytes, mode_t mode) const;

private:
    FolderHandle(int descriptor, const struct stat& status, bool canSync)
        : descriptor_(descriptor), status_(status), canSync_(canSync) {}

    int descriptor_ = -1;
    struct stat status_ {};
    // Opened only for path lookups (the folder lets this user in but not read it): no fsync.
    bool canSync_ = true;
};

} // namespace skelda
