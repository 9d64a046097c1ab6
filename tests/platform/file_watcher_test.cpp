// The folder watcher over inotify, on temporary folders: renames paired and
// delivered side by side, folders below the roots (also ones made later),
// the roots themselves, link loops, bursts, and the system's watch limit.
#include "platform/FileWatcher.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using wf::FileWatchEvent;
using wf::FileWatcher;

namespace {

constexpr int kLatencyMs = 150;

class FileWatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir.path() + "/root";
        QDir().mkpath(root);
        QObject::connect(&watcher, &FileWatcher::eventsArrived,
                         [this](const QList<FileWatchEvent>& b) { batches.append(b); });
    }
    void touch(const QString& path) { ASSERT_TRUE(wftest::writeFile(path, "x")); }
    static void rename(const QString& from, const QString& to) { ASSERT_TRUE(QFile::rename(from, to)); }
    // Waits for the next batch and answers it (empty when none came).
    QList<FileWatchEvent> nextBatch()
    {
        const qsizetype had = batches.size();
        wftest::waitUntil([&] { return batches.size() > had; }, 5000);
        return batches.size() > had ? batches.at(had) : QList<FileWatchEvent>();
    }
    // One line per event, the temporary folder written "~", for readable failures.
    static std::string describe(const QList<FileWatchEvent>& batch, const QString& base)
    {
        QStringList out;
        for (const FileWatchEvent& e : batch) {
            QString kind;
            if (e.flags & FileWatchEvent::ItemRenamed)
                kind = "renamed";
            else if (e.flags & FileWatchEvent::ItemCreated)
                kind = "created";
            else if (e.flags & FileWatchEvent::ItemRemoved)
                kind = "removed";
            else if (e.flags & FileWatchEvent::RootChanged)
                kind = "root";
            else if (e.flags & FileWatchEvent::MustScanSubDirs)
                kind = "scan";
            if (e.flags & FileWatchEvent::ItemIsDir)
                kind += "/";
            out << kind + " " + QString(e.path).replace(base, "~");
        }
        return out.join("\n").toStdString();
    }
    static std::string lines(const QStringList& l) { return l.join("\n").toStdString(); }

    QTemporaryDir dir;
    QString root;
    FileWatcher watcher;
    QList<QList<FileWatchEvent>> batches;
};

TEST_F(FileWatcherTest, RenamesArePairedSideBySideDeepBelowTheRootAndBetweenRoots)
{
    touch(root + "/a/b/c/book.epub");
    touch(root + "/a/b/other.pdf");
    const QString second = dir.path() + "/second";
    QDir().mkpath(second);
    ASSERT_TRUE(watcher.start({root, second}, kLatencyMs));

    rename(root + "/a/b/c/book.epub", root + "/a/b/c/renamed.epub");
    touch(root + "/a/new.txt");
    rename(root + "/a/b/other.pdf", second + "/other.pdf");
    const QList<FileWatchEvent> batch = nextBatch();
    ASSERT_EQ(batch.size(), 5);
    EXPECT_NE(batch[0].cookie, 0u);  // the halves of one rename share a cookie
    EXPECT_EQ(batch[0].cookie, batch[1].cookie);
    EXPECT_EQ(batch[2].cookie, 0u);
    EXPECT_EQ(batch[3].cookie, batch[4].cookie);
    EXPECT_NE(batch[1].cookie, batch[3].cookie);
    EXPECT_EQ(describe(batch, dir.path()), lines({"renamed ~/root/a/b/c/book.epub", "renamed ~/root/a/b/c/renamed.epub",
                           "created ~/root/a/new.txt", "renamed ~/root/a/b/other.pdf", "renamed ~/second/other.pdf"}));

    // Moved out of every watched folder, and in from outside: one half each.
    const QString outside = dir.path() + "/outside";
    QDir().mkpath(outside);
    rename(second + "/other.pdf", outside + "/other.pdf");
    touch(outside + "/in.epub");
    rename(outside + "/in.epub", root + "/in.epub");
    const QList<FileWatchEvent> halves = nextBatch();
    EXPECT_EQ(describe(halves, dir.path()), lines({"renamed ~/second/other.pdf", "renamed ~/root/in.epub"}));
    for (const FileWatchEvent& e : halves)
        EXPECT_EQ(e.cookie, 0u);  // a half alone has no other half to meet
}

TEST_F(FileWatcherTest, FoldersMadeRenamedOrMovedLaterAreFollowedUnderTheirNewNames)
{
    ASSERT_TRUE(watcher.start({root}, kLatencyMs));
    QDir().mkpath(root + "/new/inner");
    nextBatch();
    touch(root + "/new/inner/x.epub");
    rename(root + "/new", root + "/moved");
    rename(root + "/moved/inner/x.epub", root + "/moved/inner/y.epub");
    EXPECT_EQ(describe(nextBatch(), dir.path()), lines({"created ~/root/new/inner/x.epub", "renamed/ ~/root/new", "renamed/ ~/root/moved",
                           "renamed ~/root/moved/inner/x.epub", "renamed ~/root/moved/inner/y.epub"}));

    // A folder moved in from outside is watched; one moved out is let go.
    const QString outside = dir.path() + "/outside";
    touch(outside + "/deep/z.epub");
    rename(outside, root + "/came");
    nextBatch();
    rename(root + "/came/deep/z.epub", root + "/came/deep/w.epub");
    QDir().mkpath(dir.path() + "/away");
    rename(root + "/moved", dir.path() + "/away/gone");
    EXPECT_EQ(describe(nextBatch(), dir.path()), lines({"renamed ~/root/came/deep/z.epub", "renamed ~/root/came/deep/w.epub",
                           "renamed/ ~/root/moved"}));
    const int watched = watcher.watchCount();
    rename(dir.path() + "/away/gone/inner/y.epub", dir.path() + "/away/gone/inner/v.epub");
    touch(root + "/came/marker");
    EXPECT_EQ(describe(nextBatch(), dir.path()), lines({"created ~/root/came/marker"}));
    EXPECT_EQ(watcher.watchCount(), watched);
}

TEST_F(FileWatcherTest, TheRootItselfRenamedDeletedOrPutBackIsARootChange)
{
    touch(root + "/sub/book.epub");
    touch(dir.path() + "/sibling.epub");
    ASSERT_TRUE(watcher.start({root}, kLatencyMs));

    rename(dir.path() + "/sibling.epub", dir.path() + "/sibling2.epub");  // beside the root: not ours
    rename(root, dir.path() + "/renamed");
    EXPECT_EQ(describe(nextBatch(), dir.path()), lines({"renamed/ ~/root", "renamed/ ~/renamed", "root ~/root"}));

    // The watcher follows the root under its new name until told otherwise.
    rename(dir.path() + "/renamed/sub/book.epub", dir.path() + "/renamed/sub/b.epub");
    EXPECT_EQ(describe(nextBatch(), dir.path()), lines({"renamed ~/renamed/sub/book.epub", "renamed ~/renamed/sub/b.epub"}));

    ASSERT_TRUE(QDir(dir.path() + "/renamed").removeRecursively());
    const std::string deleted = describe(nextBatch(), dir.path());
    EXPECT_TRUE(QString::fromStdString(deleted).endsWith("\nroot ~/renamed")) << deleted;

    // Made again under its name: watched again, below too.
    touch(dir.path() + "/renamed/again.epub");
    QDir().mkpath(dir.path() + "/renamed");
    nextBatch();
    touch(dir.path() + "/renamed/later.epub");
    EXPECT_EQ(describe(nextBatch(), dir.path()), lines({"created ~/renamed/later.epub"}));
}

TEST_F(FileWatcherTest, LinkLoopsAreFollowedOnce)
{
    QDir().mkpath(root + "/a/b");
    ASSERT_TRUE(QFile::link(root, root + "/a/b/up"));       // back to the root
    ASSERT_TRUE(QFile::link(root + "/a", root + "/a/side"));  // a sibling view of a folder
    ASSERT_TRUE(watcher.start({root}, kLatencyMs));
    EXPECT_EQ(watcher.watchCount(), 4);  // the parent, root, a, b

    touch(root + "/a/b/x.epub");
    rename(root + "/a/b/x.epub", root + "/a/b/y.epub");
    EXPECT_EQ(describe(nextBatch(), dir.path()), lines({"created ~/root/a/b/x.epub", "renamed ~/root/a/b/x.epub", "renamed ~/root/a/b/y.epub"}));
}

TEST_F(FileWatcherTest, ABurstOfRenamesOfOneItemSettlesIntoOneRename)
{
    touch(root + "/book-0.epub");
    touch(root + "/still.epub");
    ASSERT_TRUE(watcher.start({root}, 1000));
    // Read between runs of renames, as a busy disk would be: the kernel's
    // queue holds fewer events than the whole burst makes.
    for (int i = 0; i < 10000; ++i) {
        rename(root + QString("/book-%1.epub").arg(i), root + QString("/book-%1.epub").arg(i + 1));
        if (i % 1000 == 999)
            QCoreApplication::processEvents();
    }
    EXPECT_EQ(describe(nextBatch(), dir.path()), lines({"renamed ~/root/book-0.epub", "renamed ~/root/book-10000.epub"}));
    EXPECT_EQ(batches.size(), 1);

    // Renamed there and back: nothing to tell.
    rename(root + "/still.epub", root + "/moving.epub");
    rename(root + "/moving.epub", root + "/still.epub");
    touch(root + "/marker");
    EXPECT_EQ(describe(nextBatch(), dir.path()), lines({"created ~/root/marker"}));
}

TEST_F(FileWatcherTest, TheWatchLimitIsSaidOnceAndTheRestStillWatched)
{
    for (int i = 0; i < 6; ++i)
        QDir().mkpath(root + QString("/d%1").arg(i));
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
        if (type == QtWarningMsg)
            warnings << m;
    });
    FileWatcher::setWatchLimitForTesting(4);
    const bool started = watcher.start({root}, kLatencyMs);
    FileWatcher other;
    other.start({root}, kLatencyMs);
    FileWatcher::setWatchLimitForTesting(-1);
    qInstallMessageHandler(previous);
    ASSERT_TRUE(started);
    EXPECT_EQ(watcher.watchCount(), 4);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().contains("limit of inotify watches"));

    touch(root + "/x.epub");
    EXPECT_EQ(describe(nextBatch(), dir.path()), lines({"created ~/root/x.epub"}));
}

} // namespace
