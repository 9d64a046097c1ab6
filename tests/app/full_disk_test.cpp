// Every store of the program on a full disk: the writer is given a few
// bytes of room (or none), as a file system that fills up mid-write. The
// file written before stays byte for byte as it was, no temporary file is
// left behind, and the failure reaches the caller (and the reader: once a
// run for the preferences and the tab history).
#include "annotations/NotesStore.h"
#include "app/CStorage.h"
#include "formats/BookPageCache.h"
#include "library/Database.h"
#include "platform/Alerts.h"
#include "platform/AppFolders.h"
#include "platform/AtomicFile.h"
#include "platform/Defaults.h"
#include "platform/FileBookmark.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>

#include <unistd.h>

namespace {

// What a store answered to a write.
struct Outcome {
    bool ok = false;
    QString error;  // the reason the store gave its caller, when it gives one
};

struct Store {
    const char* name;
    // The file the store keeps.
    std::function<QString()> path;
    // Writes the content through the store.
    std::function<Outcome(const QByteArray& content)> write;
    bool givesReason;  // the caller hears why, not only that
};

class FullDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        xdg = std::make_unique<wftest::ScopedXdg>();
        wf::Alerts::resetReportsForTesting();
        wf::Alerts::setHandler([this](const wf::AlertRequest& r) {
            alerts.append(r.message + " " + r.informativeText);
            return wf::Alerts::FirstButton;
        });
    }
    void TearDown() override
    {
        wf::setAtomicFileSpaceForTesting(-1);
        wf::Alerts::setHandler({});
        wf::Alerts::resetReportsForTesting();
        storage.reset();
        prefs.reset();
        xdg.reset();
    }
    // Lets reports posted by writer threads arrive.
    void settle() { wftest::waitUntil([] { return false; }, 50); }

    std::unique_ptr<wftest::ScopedXdg> xdg;
    std::unique_ptr<wf::Defaults> prefs;
    std::unique_ptr<CStorage> storage;
    QStringList alerts;
};

QStringList temporaries(const QString& folder)
{
    return QDir(folder).entryList({".wftmp-*"}, QDir::Files | QDir::Hidden);
}

TEST_F(FullDisk, NoStoreShrinksAFileAndEveryFailureIsReported)
{
    const QString data = wf::AppFolders::applicationDataFolder();
    const QList<Store> stores = {
        {"Preferences.plist", [&] { return xdg->configHome() + "/Wrenfield/Preferences.plist"; },
         [&](const QByteArray& content) {
             if (!prefs)
                 prefs = std::make_unique<wf::Defaults>(xdg->configHome() + "/Wrenfield/Preferences.plist");
             prefs->setString("CSomeKey", QString::fromLatin1(content));
             return Outcome{prefs->synchronize(), {}};
         },
         false},
        {"History.plist", [&] { return wf::AppFolders::applicationSupportFolder() + "/History.plist"; },
         [&](const QByteArray& content) {
             if (!storage)
                 storage = std::make_unique<CStorage>();
             storage->savePropertyList(QVariantMap{{"ClosedTabs", QVariantList{QString::fromLatin1(content)}}},
                                       wf::AppFolders::applicationSupportFolder() + "/History.plist");
             return Outcome{storage->waitForPendingWrites(5000), {}};
         },
         false},
        {"notes file", [&] { return wf::noteFilePath(QString(32, 'a'), true); },
         [&](const QByteArray& content) {
             Outcome o;
             o.ok = wf::saveNoteData(wf::noteFilePath(QString(32, 'a'), true),
                                     wf::archivedNotesData({QVariantMap{{"contents", QString::fromLatin1(content)}}}),
                                     &o.error);
             return o;
         },
         true},
        {".bmdata", [&] { return data + "/7.bmdata"; },
         [&](const QByteArray& content) {
             Outcome o;
             o.ok = wf::FileBookmark::writeBookmarkFile(content, data + "/7.bmdata", &o.error);
             return o;
         },
         true},
        {"page bookmark picture", [&] { return wf::AppFolders::applicationThumbFolder() + "/bm_1"; },
         [&](const QByteArray& content) {
             QImage image(40, 40, QImage::Format_RGB32);
             image.fill(QColor::fromRgb(qHash(content) & 0xffffff));
             Outcome o;
             o.ok = Database::writeThumbnail(image, wf::AppFolders::applicationThumbFolder() + "/bm_1", &o.error);
             return o;
         },
         true},
        {"page cache", [&] { return wf::AppFolders::applicationCacheFolder() + "/one.epub"; },
         [&](const QByteArray& content) {
             std::optional<bool> done;
             wf::BookPageCache::writeBookCache(QString(32, 'b'), "/books/one.epub", "<html>" + content + "</html>",
                                               QByteArray(), [&](bool ok) { done = ok; });
             wftest::waitUntil([&] { return done.has_value(); }, 5000);
             return Outcome{done.value_or(true), {}};
         },
         false},
        {"copy into the sync folder", [&] { return xdg->root() + "/sync/Notes/copy.pnote.1"; },
         [&](const QByteArray& content) {
             const QString source = xdg->root() + "/source";
             wftest::writeFile(source, content);
             QDir().mkpath(xdg->root() + "/sync/Notes");
             Outcome o;
             o.ok = wf::copyFileAtomically(source, xdg->root() + "/sync/Notes/copy.pnote.1", &o.error);
             return o;
         },
         true},
    };

    // A few bytes fit (the disk fills up mid-write), or none at all.
    for (qint64 room : {qint64(0), qint64(7)}) {
        for (const Store& store : stores) {
            SCOPED_TRACE(std::string(store.name) + ", room " + std::to_string(room));
            wf::setAtomicFileSpaceForTesting(-1);
            const QByteArray first = "first content, long enough to be cut: " + QByteArray(200, 'x');
            ASSERT_TRUE(store.write(first).ok);
            const QString path = store.path();
            const QByteArray before = wftest::readFile(path);
            ASSERT_FALSE(before.isEmpty()) << path.toStdString();

            wf::setAtomicFileSpaceForTesting(room);
            const Outcome failed = store.write("second content " + QByteArray(300, 'y'));
            wf::setAtomicFileSpaceForTesting(-1);
            EXPECT_FALSE(failed.ok);
            if (store.givesReason) {
                EXPECT_EQ(failed.error, qt_error_string(ENOSPC));
            }
            EXPECT_EQ(wftest::readFile(path), before);
            EXPECT_EQ(temporaries(QFileInfo(path).path()), QStringList());
        }
    }

    // The reader heard of the preferences and the history once each, though
    // both failed twice.
    settle();
    EXPECT_EQ(alerts.filter("Your preferences could not be saved.").size(), 1) << alerts.join('\n').toStdString();
    EXPECT_EQ(alerts.filter("Wrenfield could not save “History.plist”.").size(), 1)
        << alerts.join('\n').toStdString();
    EXPECT_EQ(alerts.filter(qt_error_string(ENOSPC)).size(), 2) << alerts.join('\n').toStdString();
}

// The writer itself: a link keeps pointing at the file it names, a file the
// user made read-only is refused, and the permissions of a file are kept.
TEST_F(FullDisk, TheWriterKeepsLinksAndPermissions)
{
    const QString folder = xdg->root() + "/files";
    QDir().mkpath(folder);
    const QString real = folder + "/real.plist";
    const QString link = folder + "/link.plist";
    ASSERT_TRUE(wftest::writeFile(real, "old"));
    ASSERT_TRUE(QFile::link(real, link));
    ASSERT_TRUE(wf::writeFileAtomically(link, "new"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(wftest::readFile(real), "new");

    ASSERT_TRUE(QFile::setPermissions(real, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_TRUE(wf::writeFileAtomically(real, "newer"));
    const QFileDevice::Permissions kept = QFile::permissions(real);
    EXPECT_TRUE(kept.testFlag(QFileDevice::WriteOwner));
    EXPECT_FALSE(kept.testFlag(QFileDevice::ReadGroup) || kept.testFlag(QFileDevice::ReadOther));

    if (::geteuid() == 0)
        return;  // the superuser writes read-only files
    ASSERT_TRUE(QFile::setPermissions(real, QFileDevice::ReadOwner));
    QString error;
    EXPECT_FALSE(wf::writeFileAtomically(real, "refused", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(wftest::readFile(real), "newer");
    EXPECT_EQ(temporaries(folder), QStringList());
}

} // namespace
