// The real program under a real X server: folders and markers, the hand-over
// of a second start, and an orderly quit on SIGTERM.
#include "platform/Plist.h"
#include "support/AppProcess.h"
#include "support/TestEpubs.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <gtest/gtest.h>



TEST(Application, StartsHandsOverAndQuitsInOrder)
{
    wftest::ScopedXdg xdg;
    ASSERT_TRUE(wftest::AppProcess::isBuilt()) << "build the wrenfield target first";
    const QString support = xdg.dataHome() + "/Wrenfield";

    wftest::AppProcess first(xdg);
    ASSERT_TRUE(first.start());
    // The markers are made one after the other: wait for both.
    ASSERT_TRUE(first.readUntil([&] {
        return QFileInfo::exists(support + "/crash.tmp") && QFileInfo::exists(support + "/db2.tmp");
    })) << first.output().constData();

    const QString book = xdg.root() + "/second book.epub";
    ASSERT_TRUE(wftest::writeFile(book, "not really a book"));
    EXPECT_EQ(first.handOver({book}), 0);

    EXPECT_TRUE(first.waitForLines({"open>>file://"})) << first.output().constData();
    EXPECT_TRUE(first.output().contains(QUrl::fromLocalFile(book).toString(QUrl::FullyEncoded).toUtf8()))
        << first.output().constData();

    ASSERT_TRUE(first.terminate());
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(support + "/crash.tmp"));
    EXPECT_TRUE(QFileInfo::exists(support + "/db2.tmp"));
    EXPECT_TRUE(QFileInfo::exists(xdg.configHome() + "/Wrenfield"));
    // The tab history is written on the writer's thread; quitting waited for it.
    EXPECT_TRUE(wftest::readFile(support + "/History.plist").startsWith("bplist00"));
}

// Quitting is no closing of windows: the tabs of the run (a book and two
// library tabs in one window with the untitled one) leave no recently closed
// group but are kept for the next launch, the history is written by the
// orderly shut-down, and the book goes with the application without harm.
TEST(Application, AQuitRecordsNoClosedGroupForTheOpenWindows)
{
    wftest::ScopedXdg xdg;
    ASSERT_TRUE(wftest::AppProcess::isBuilt()) << "build the wrenfield target first";
    const QString support = xdg.dataHome() + "/Wrenfield";

    wftest::AppProcess app(xdg);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.readUntil([&] {
        return app.output().contains("tab>>") && QFileInfo::exists(support + "/crash.tmp");
    })) << app.output().constData();

    const QString book = xdg.root() + "/Summer Tales.epub";
    ASSERT_TRUE(wftest::writeEpubBook(book));
    for (const QString& item : {book, QStringLiteral("channel://localhost/folder/4"),
                                QStringLiteral("channel://localhost/folder/99")})
        EXPECT_EQ(app.handOver({item}), 0);
    // Four tabs, one window: closing it by hand would record a group.
    EXPECT_TRUE(app.waitForMatch(QRegularExpression(QStringLiteral("tab>>.* tab 4 of 4 in window 1"))))
        << app.output().constData();
    const QByteArray out = app.output();

    ASSERT_TRUE(app.terminate());
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(support + "/crash.tmp"));

    const QVariantMap history = wf::Plist::readFile(support + "/History.plist").toMap();
    ASSERT_TRUE(history.contains("ClosedTabs")) << out.constData();
    EXPECT_TRUE(history.value("ClosedTabs").toList().isEmpty()) << out.constData();
    // The tabs of the run are kept as the temporary tabs, one group for the
    // window: the book by its id, the library's folders by their locations
    // (the fixed ones too: the next start shows every tab again).
    const QVariantList temp = history.value("TempTabs").toList();
    ASSERT_EQ(temp.size(), 1) << out.constData();
    const QVariantList tabs = temp.at(0).toMap().value("tabs").toList();
    QStringList kept;
    for (const QVariant& t : tabs) {
        const QVariantMap tab = t.toMap();
        kept << (tab.contains("BookID") ? QString("book %1").arg(tab.value("BookID").toLongLong())
                                        : tab.value("url").toString());
    }
    EXPECT_TRUE(kept.contains("book 1")) << kept.join(", ").toStdString();
    EXPECT_TRUE(kept.contains("channel://localhost/folder/99")) << kept.join(", ").toStdString();
    EXPECT_TRUE(kept.contains("channel://localhost/folder/4")) << kept.join(", ").toStdString();
    EXPECT_EQ(history.value("VisitedTabs").toList().size(), 1);

    // The next launch (without restoring them) offers them first among the
    // recently closed tabs.
    wftest::AppProcess next(xdg);
    ASSERT_TRUE(next.start());
    ASSERT_TRUE(next.readUntil([&] {
        return next.output().contains("tab>>") && QFileInfo::exists(support + "/crash.tmp");
    })) << next.output().constData();
    const QByteArray nextOut = next.output();
    ASSERT_TRUE(next.terminate());
    const QVariantMap after = wf::Plist::readFile(support + "/History.plist").toMap();
    const QVariantList closed = after.value("ClosedTabs").toList();
    ASSERT_EQ(closed.size(), 1) << nextOut.constData();
    EXPECT_EQ(closed.at(0).toMap().value("tabs").toList(), tabs);
}

// A library file that is not a database no longer ends the launch: the
// running program keeps it aside byte for byte and goes on with a new one.
TEST(Application, ALibraryThatCannotBeOpenedIsKeptAsideAndTheLaunchGoesOn)
{
    wftest::ScopedXdg xdg;
    ASSERT_TRUE(wftest::AppProcess::isBuilt()) << "build the wrenfield target first";
    const QString support = xdg.dataHome() + "/Wrenfield";
    const QString library = support + "/Data/books.db";
    const QByteArray garbage(8192, '\x5a');
    ASSERT_TRUE(wftest::writeFile(library, garbage));

    wftest::AppProcess app(xdg);
    ASSERT_TRUE(app.start());
    EXPECT_TRUE(app.waitForLines({"is damaged; it is kept as"}, 60000)) << app.output().constData();
    EXPECT_FALSE(app.waitForFinished(1000));
    ASSERT_TRUE(app.terminate());
    EXPECT_EQ(wftest::readFile(library + ".bad"), garbage);
    EXPECT_NE(wftest::readFile(library), garbage);
}

// Damaged stores never keep the program from starting: the preferences, the
// tab history and the library's cloud.db holding garbage are each kept
// beside a new one as "<name>.bad", the reader is told (in windows that do
// not stop the start), and the quit writes whole new files.
TEST(Application, DamagedStoresAreKeptAsideAndTheProgramStarts)
{
    wftest::ScopedXdg xdg;
    ASSERT_TRUE(wftest::AppProcess::isBuilt()) << "build the wrenfield target first";
    const QString support = xdg.dataHome() + "/Wrenfield";
    const QString prefs = xdg.configHome() + "/Wrenfield/Preferences.plist";
    const QString history = support + "/History.plist";
    const QString cloud = support + "/Data/cloud.db";
    const QByteArray garbage(4096, '\x5a');
    for (const QString& path : {prefs, history, cloud})
        ASSERT_TRUE(wftest::writeFile(path, garbage));

    wftest::AppProcess app(xdg);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.readUntil([&] {
        return app.output().contains("tab>>") && QFileInfo::exists(support + "/crash.tmp");
    })) << app.output().constData();
    EXPECT_TRUE(app.waitForLines({"Your preferences could not be read.", "The tab history could not be read.",
                                  "page bookmarks of the library could not be read."}))
        << app.output().constData();
    for (const QString& path : {prefs, history, cloud})
        EXPECT_EQ(wftest::readFile(path + ".bad"), garbage) << path.toStdString();

    ASSERT_TRUE(app.terminate());
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(wftest::readFile(history).startsWith("bplist00"));
    EXPECT_TRUE(wftest::readFile(cloud).startsWith("SQLite format 3"));
}
