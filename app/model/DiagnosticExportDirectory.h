#pragma once

// The per-user temporary folder the exported diagnostic is written to, readable by this user
// only: "skelda-nlos-<uid>" under $XDG_RUNTIME_DIR when that is this user's private folder, else
// under the system's temporary folder. The folder is created 0700; one already there is used only
// when it is a real folder (not a symbolic link), owned by this user and closed to everyone else,
// so a folder planted in a shared /tmp by someone else is refused, never followed.

#include "app/model/DiagnosticExportError.h"
#include "core/Expected.h"
#include "platform/system/FolderHandle.h"

#include <QString>
#include <string_view>

namespace skelda {

class DiagnosticExportDirectory {
public:
    // $XDG_RUNTIME_DIR when set, absolute and a private folder of this user; else QDir::tempPath().
    static QString defaultBase();
    // "skelda-nlos-" + the effective user id.
    static QString folderName();

    explicit DiagnosticExportDirectory(QString base = defaultBase());

    const QString& base() const noexcept { return base_; }
    // base + "/" + folderName()
    const QString& path() const noexcept { return path_; }

    // Creates the folder or checks the one there.
    Expected<void, DiagnosticFileError> prepare() const;
    // Prepares the folder, then writes `bytes` as `fileName` in it, whole or not at all (written
    // aside, then renamed into place), mode 0600, never through a symbolic link: one at the file's
    // place is replaced, what it points to is left as it was. Returns the file's absolute path.
    Expected<QString, DiagnosticFileError> write(const QString& fileName, std::string_view bytes) const;

private:
    // Creates the folder or checks the one there, and holds it open for the write.
    Expected<FolderHandle, DiagnosticFileError> open() const;

    QString base_;
    QString path_;
};

} // namespace skelda
