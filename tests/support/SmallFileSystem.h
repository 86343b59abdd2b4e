#pragma once

// A size-limited tmpfs mounted over a test's own folder, for exports onto a full or read-only disk.
// Mounting needs CAP_SYS_ADMIN (root on a host, a privileged container); elsewhere `mountOver`
// says why not and the test falls back or skips. The mount is detached when the value goes.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <variant>

namespace skelda::testing {

class SmallFileSystem {
public:
    // A tmpfs of `bytes` (rounded up to pages) over `folder`, mode 0700; the error says why not.
    static std::variant<std::unique_ptr<SmallFileSystem>, std::string> mountOver(const QString& folder,
                                                                                 std::size_t bytes) {
        const QByteArray path = QFile::encodeName(folder);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("tmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            return "a tmpfs cannot be mounted here (" + std::string(std::strerror(errno)) + ")";
        }
        return std::unique_ptr<SmallFileSystem>(new SmallFileSystem(path));
    }

    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    ~SmallFileSystem() { ::umount2(path_.constData(), MNT_DETACH); }

    // Takes every free block with one file; true when the disk ended full.
    bool fill() const {
        const QByteArray filler = path_ + "/filler";
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            return false;
        }
        const std::string block(4096, 'f');
        ssize_t written = 0;
        do {
            written = ::write(fd, block.data(), block.size());
        } while (written > 0);
        const bool full = written < 0 && errno == ENOSPC;
        ::close(fd);
        return full;
    }

    bool remountReadOnly() const {
        return ::mount(nullptr, path_.constData(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                       nullptr) == 0;
    }

private:
    explicit SmallFileSystem(QByteArray path) : path_(std::move(path)) {}

    QByteArray path_;
};

} // namespace skelda::testing
