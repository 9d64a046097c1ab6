// What a start finds left by an earlier run that ended badly: a library
// file SQLite finds damaged is kept aside and the application starts with
// a new one (the reader told once), and the temporaries of writes a kill cut
// short are swept from every folder Wrenfield writes to, finished files
// left alone.
#include "support/LaunchedApp.h"

#include "platform/AppFolders.h"
#include "platform/Paths.h"
#include "platform/Plist.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

TEST(StartupRecovery, ADamagedLibraryIsKeptAsideAndTheApplicationStarts)
{
    wftest::LaunchedApp app;
    app.recordAlerts();
    const QString books = wf::AppFolders::applicationDataFolder() + "/books.db";
    const QByteArray garbage(16384, '\x5a');
    ASSERT_TRUE(wftest::writeFile(books, garbage));

    ASSERT_TRUE(app.services()->openDatabase());
    EXPECT_EQ(wftest::readFile(books + ".bad"), garbage);
    ASSERT_EQ(app.alerts().size(), 1) << app.alertTexts();
    EXPECT_TRUE(app.alerts().first().informativeText.contains(books + ".bad")) << app.alertTexts();
    Database* db = Database::sharedDatabase();
    ASSERT_TRUE(db);
    EXPECT_EQ(db->databaseVersion(), 200);
}

// The books read lately come back from the tab history, under the ids it
// names them by, and join Recent Books again; the message says so, and
// says how many could not be found.
TEST(StartupRecovery, ADamagedLibraryGetsItsRecentBooksBackFromTheTabHistory)
{
    wftest::LaunchedApp app;
    app.recordAlerts();
    wf::Alerts::resetReportsForTesting();
    const QString read = app.folder("books") + "/read lately.epub";
    ASSERT_TRUE(wftest::writeFile(read, "a book's bytes"));
    const auto visited = [](qint64 id, const QString& path) {
        return QVariantMap{{"visitedItem", QVariantMap{{"BookID", id},
                                                       {"url", QUrl::fromLocalFile(path).toString()},
                                                       {"title", QFileInfo(path).completeBaseName()}}}};
    };
    ASSERT_TRUE(wf::Plist::writeFile(
        wf::AppFolders::applicationSupportFolder() + "/History.plist",
        QVariantMap{{"VisitedTabs", QVariantList{visited(7, read), visited(8, app.root() + "/books/gone.epub")}}}));
    const QString books = wf::AppFolders::applicationDataFolder() + "/books.db";
    ASSERT_TRUE(wftest::writeFile(books, QByteArray(16384, '\x5a')));

    ASSERT_TRUE(app.services()->openDatabase());
    Database* db = Database::sharedDatabase();
    ASSERT_TRUE(db);
    EXPECT_EQ(db->booksForListFolderId(Database::kRecentFolder), QList<qint64>{7});
    Article* book = db->articleFromBookId(7);
    ASSERT_TRUE(book);
    EXPECT_EQ(book->fileURL().toLocalFile(), read);
    ASSERT_EQ(app.alerts().size(), 1) << app.alertTexts();
    const QString told = app.alerts().first().informativeText;
    EXPECT_TRUE(told.contains("Recent Books was filled again from the tab history (1 books)")) << app.alertTexts();
    EXPECT_TRUE(told.contains("are no longer in Recent Books: 1")) << app.alertTexts();
}

TEST(StartupRecovery, TemporariesOfWritesCutShortAreSweptAtStart)
{
    wftest::LaunchedApp app;
    const QDateTime earlier = QDateTime::currentDateTime().addSecs(-3600);
    const QStringList folders{wf::AppFolders::localNotesPath(), wf::AppFolders::applicationDataFolder(),
                              wf::Paths::discardableFolder(), wf::Paths::configFolder()};
    QStringList stale;
    QStringList kept;
    for (const QString& folder : folders) {
        const QString temp = folder + "/.wftmp-" + QString::number(stale.size());
        const QString finished = folder + "/finished-" + QString::number(kept.size()) + ".pnote";
        for (const QString& path : {temp, finished}) {
            ASSERT_TRUE(wftest::writeFile(path, QByteArray(4096, 'n')));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(earlier, QFileDevice::FileModificationTime));
        }
        stale << temp;
        kept << finished;
    }
    app.services()->sweepAbandonedTemporaryFiles(QDateTime::currentDateTime());
    EXPECT_TRUE(wftest::waitUntil(
        [&] { return std::none_of(stale.begin(), stale.end(), [](const QString& p) { return QFileInfo::exists(p); }); },
        30000));
    for (const QString& path : kept)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
}
