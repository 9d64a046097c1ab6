// The sweep at start of the temporaries that writes cut short left behind:
// only this writer's own temporaries go, and only those no one can still be
// writing; finished files, whatever they are called, stay.
#include "platform/AtomicFile.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool setModified(const QString& path, const QDateTime& when)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(when, QFileDevice::FileModificationTime);
}

} // namespace

TEST(AtomicFileSweep, RemovesOnlyAbandonedTemporariesOfOurOwn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    ASSERT_TRUE(QDir().mkpath(root + "/Notes/deeper"));
    const QDateTime start = QDateTime::currentDateTime().addSecs(-60);
    const QDateTime before = start.addSecs(-3600);

    struct Entry {
        const char* name;
        bool old;        // last written before the start
        bool swept;
    };
    const Entry entries[] = {
        {".wftmp-0123abcd", true, true},               // a write killed in an earlier run
        {"Notes/deeper/.wftmp-4567ef01", true, true},  // wherever below the folder
        {"Notes/0123456789abcdef0123456789abcdef.pnote", true, false},  // a finished file
        {"Notes/book.wftmp-copy", true, false},        // not our name
        {"Notes/.wftmp-recent", false, false},         // written since the start
    };
    qint64 expectedBytes = 0;
    for (const Entry& e : entries) {
        const QString path = root + "/" + e.name;
        const QByteArray content = QByteArray(e.name).repeated(3);
        ASSERT_TRUE(wftest::writeFile(path, content));
        if (e.old) {
            ASSERT_TRUE(setModified(path, before)) << e.name;
            if (e.swept)
                expectedBytes += content.size();
        }
    }
    // A temporary a live writer holds (its lock taken as the writer takes it).
    const QString held = root + "/Notes/.wftmp-held";
    ASSERT_TRUE(wftest::writeFile(held, "being written"));
    ASSERT_TRUE(setModified(held, before));
    const int holder = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    // Links are never followed, nor a folder of the name taken for a file.
    const QString outside = root + "/finished.xnote2";
    ASSERT_TRUE(wftest::writeFile(outside, "finished"));
    ASSERT_TRUE(QFile::link(outside, root + "/Notes/.wftmp-link"));
    ASSERT_TRUE(QDir().mkpath(root + "/.wftmp-folder"));

    EXPECT_EQ(wf::sweepAbandonedTemporaries(root, start), expectedBytes);
    for (const Entry& e : entries)
        EXPECT_EQ(QFileInfo::exists(root + "/" + e.name), !e.swept) << e.name;
    EXPECT_TRUE(QFileInfo::exists(held));
    EXPECT_TRUE(QFileInfo(root + "/Notes/.wftmp-link").isSymLink());
    EXPECT_EQ(wftest::readFile(outside), "finished");
    EXPECT_TRUE(QFileInfo(root + "/.wftmp-folder").isDir());

    // Once its writer is gone (killed: its lock goes with it) it is swept.
    ::close(holder);
    EXPECT_GT(wf::sweepAbandonedTemporaries(root, start), 0);
    EXPECT_FALSE(QFileInfo::exists(held));
    EXPECT_EQ(wf::sweepAbandonedTemporaries(root, start), 0);
    EXPECT_EQ(wf::sweepAbandonedTemporaries(QString(), start), 0);
}

// A write in progress holds its temporary: a sweep running meanwhile (a
// second start, or a start while another instance writes) leaves it.
TEST(AtomicFileSweep, AWriteUnderWayIsNotSwept)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.path() + "/History.plist";
    // A source that never ends until told: the copy stays under way.
    const QString fifo = dir.path() + "/source";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    std::atomic<bool> ok{false};
    std::thread writer([&] { ok = wf::copyFileAtomically(fifo, target); });
    const int feed = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    ASSERT_EQ(::write(feed, "part one ", 9), 9);
    QString temp;
    ASSERT_TRUE(wftest::waitUntil([&] {
        const QStringList found = QDir(dir.path()).entryList({".wftmp-*"}, QDir::Files | QDir::Hidden);
        if (found.isEmpty())
            return false;
        temp = dir.path() + "/" + found.first();
        return QFileInfo(temp).size() == 9;
    }, 30000));
    // Even one started long ago stays while it is held.
    ASSERT_TRUE(setModified(temp, QDateTime::currentDateTime().addDays(-2)));
    EXPECT_EQ(wf::sweepAbandonedTemporaries(dir.path(), QDateTime::currentDateTime()), 0);
    EXPECT_TRUE(QFileInfo::exists(temp));
    ASSERT_EQ(::write(feed, "part two", 8), 8);
    ::close(feed);
    writer.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(wftest::readFile(target), "part one part two");
}
