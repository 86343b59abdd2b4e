// Folders held by descriptor and files put into them whole, never through a symbolic link.

#include "platform/system/FolderHandle.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace skelda {
namespace {

// Each test works in its own temporary directory, arranges files, folders and symbolic links
// there, then opens a folder through FolderHandle and checks the result from outside with Qt file
// calls and lstat. Successes are judged by type, mode, bytes and folder listing, failures by their
// errno value. The helpers read, write and stat by path, so they do not depend on the handle under
// test.
std::string contentsOf(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll().toStdString();
}

// ASSERT_ macros return from the enclosing function, so this must return void, and a failure here
// ends only this helper, not the calling test.
void put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Uses lstat, not stat, so a link left at the path is reported as a link instead of as its target.
struct stat lstatOf(const QString& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status;
}

class FolderHandleTest : public ::testing::Test {
protected:
    QString in(const QString& name) const { return root.filePath(name); }

    // GoogleTest builds a new fixture for each test, so names never clash between tests; the
    // directory is removed with it.
    QTemporaryDir root;
};

TEST_F(FolderHandleTest, OpensAFolderAndTellsALinkInItsPlaceFromOtherFailures) {
    ASSERT_TRUE(QDir(root.path()).mkdir("real"));
    ASSERT_TRUE(QFile::link(in("real"), in("link")));
    put(in("file"), "x");

    using Last = FolderHandle::LastLink;
    EXPECT_EQ(FolderHandle::open(in("link"), Last::refuse).error(), ELOOP);
    EXPECT_EQ(FolderHandle::open(in("file"), Last::refuse).error(), ENOTDIR);
    EXPECT_EQ(FolderHandle::open(in("missing"), Last::refuse).error(), ENOENT);
    const auto followed = FolderHandle::open(in("link"), Last::follow);
    ASSERT_TRUE(followed.has_value());
    // An equal inode number shows that the handle holds the link's target, not merely some folder.
    EXPECT_EQ(followed->status().st_ino, lstatOf(in("real")).st_ino);
    EXPECT_TRUE(followed->isOwnedByThisUser());
}

// Whatever stands at the file's place, the new file takes it and nothing it points to changes.
TEST_F(FolderHandleTest, WritesWholeWithExactlyTheModeAndReplacesALinkInsteadOfFollowingIt) {
    ASSERT_TRUE(QDir(root.path()).mkpath("out"));
    const QString victim = in("victim.txt");
    put(victim, "the victim's own bytes");
    const struct {
        const char* name;
        std::function<void(const QString& place)> arrange;
    } cases[] = {
        {"nothing there", [](const QString&) {}},
        {"a file there", [](const QString& place) { put(place, "older"); }},
        {"a link to another file", [&](const QString& place) { ASSERT_TRUE(QFile::link(victim, place)); }},
        {"a dangling link",
         [&](const QString& place) { ASSERT_TRUE(QFile::link(in("not-there.txt"), place)); }},
    };
    // With mask 0277, a plain create asking for 0600 would yield 0400, so the mode check below
    // passes only if the mode is set regardless of the mask. The mask is process-wide, hence the
    // restore after the loop.
    const mode_t previousMask = ::umask(077 | S_IWUSR); // the umask does not decide the mode
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString place = in("out/data.json");
        // Removes a link itself, not its target, so the victim survives between cases; in the
        // first round there is nothing to remove.
        QFile::remove(place);
        c.arrange(place);
        const auto folder = FolderHandle::open(in("out"), FolderHandle::LastLink::refuse);
        ASSERT_TRUE(folder.has_value());

        ASSERT_TRUE(folder->writeFileAtomically("data.json", "{\"a\":1}", 0600).has_value());

        const struct stat written = lstatOf(place);
        EXPECT_TRUE(S_ISREG(written.st_mode));
        EXPECT_EQ(written.st_mode & 07777, 0600U);
        EXPECT_EQ(contentsOf(place), "{\"a\":1}");
        // Hidden and System make dot files and dangling links show up too, so a leftover temporary
        // file would fail this.
        EXPECT_EQ(
            QDir(in("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            QStringList{"data.json"});
    }
    ::umask(previousMask);
    EXPECT_EQ(contentsOf(victim), "the victim's own bytes");
    // A write that followed the dangling link would have created this target.
    EXPECT_FALSE(QFile::exists(in("not-there.txt")));
}

TEST_F(FolderHandleTest, AFailedWriteSaysWhyAndLeavesNothingBehind) {
    // Makes data.json a directory, which a file cannot replace, hence EISDIR below.
    ASSERT_TRUE(QDir(root.path()).mkpath("out/data.json"));
    const auto folder = FolderHandle::open(in("out"), FolderHandle::LastLink::refuse);
    ASSERT_TRUE(folder.has_value());

    EXPECT_EQ(folder->writeFileAtomically("data.json", "{}", 0600).error(), EISDIR);
    // The name must be a single real component: empty, dot names and anything with a slash are
    // refused.
    for (const char* name : {"", ".", "..", "a/b"}) {
        EXPECT_EQ(folder->writeFileAtomically(name, "{}", 0600).error(), EINVAL) << name;
    }
    EXPECT_EQ(
        QDir(in("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
        QStringList{"data.json"});
}

} // namespace
} // namespace skelda
