// The real program under a real X server: books given on the command line
// become tabs of one window, a second start adds its book as a tab of the
// running instance, and a start without books shows the library.
#include "platform/Plist.h"
#include "support/AppProcess.h"
#include "support/TestEpubs.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <gtest/gtest.h>



TEST(TabsEndToEnd, BooksOpenAsTabsOfOneWindowAndASecondStartAddsOne)
{
    wftest::ScopedXdg xdg;
    ASSERT_TRUE(wftest::AppProcess::isBuilt()) << "build the wrenfield target first";
    // Books are read for real: they must be books.
    const QString book = xdg.root() + "/book.epub";
    const QString other = xdg.root() + "/other.epub";
    const QString another = xdg.root() + "/another.epub";
    for (const QString& f : {book, other, another})
        ASSERT_TRUE(wftest::writeEpubBook(f));

    wftest::AppProcess first(xdg);
    ASSERT_TRUE(first.start({book, other}));
    const QByteArray& out = first.output();
    EXPECT_TRUE(first.waitForLines({"tab>>\"book\" tab 1 of 1 in window 1", "tab>>\"other\" tab 2 of 2 in window 1"}))
        << out.constData();

    EXPECT_EQ(first.handOver({another}), 0);
    EXPECT_TRUE(first.waitForLines({"tab>>\"another\" tab 3 of 3 in window 1"})) << out.constData();
    // Launched with books: no library tab of its own.
    EXPECT_FALSE(out.contains("tab>>\"Library\"")) << out.constData();
    EXPECT_EQ(out.count("tab>>"), 3) << out.constData();

    ASSERT_TRUE(first.terminate());
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    // The three books are remembered as visited, the last one first.
    const QVariantMap history =
        wf::Plist::readFile(xdg.dataHome() + "/Wrenfield/History.plist").toMap();
    const QVariantList visited = history.value("VisitedTabs").toList();
    ASSERT_EQ(visited.size(), 3) << out.constData();
    EXPECT_EQ(visited.at(0).toMap().value("visitedItem").toMap().value("title").toString().toStdString(),
              "another.epub");
}

TEST(TabsEndToEnd, AStartWithoutBooksShowsTheLibraryAndBooksJoinIt)
{
    wftest::ScopedXdg xdg;
    ASSERT_TRUE(wftest::AppProcess::isBuilt()) << "build the wrenfield target first";
    const QString book = xdg.root() + "/late.epub";
    ASSERT_TRUE(wftest::writeEpubBook(book));

    wftest::AppProcess first(xdg);
    ASSERT_TRUE(first.start());
    // A new library shows its books folder.
    EXPECT_TRUE(first.waitForLines({"tab>>\"Folders\" tab 1 of 1 in window 1"})) << first.output().constData();

    EXPECT_EQ(first.handOver({book}), 0);
    EXPECT_TRUE(first.waitForLines({"tab>>\"late\" tab 2 of 2 in window 1"})) << first.output().constData();
    ASSERT_TRUE(first.terminate());
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
}
