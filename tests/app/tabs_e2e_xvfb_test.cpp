// The real program under a real X server: books given on the command line
// become tabs of one window, a second start adds its book as a tab of the
// running instance, and a start without books shows the library.
#include "platform/Plist.h"
#include "support/TestEpubs.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

namespace {

QProcessEnvironment programEnvironment(const wftest::ScopedXdg& xdg)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", xdg.dataHome());
    env.insert("XDG_CACHE_HOME", xdg.cacheHome());
    env.insert("XDG_CONFIG_HOME", xdg.configHome());
    env.insert("XDG_RUNTIME_DIR", xdg.runtimeDir());
    env.insert("QT_QPA_PLATFORM", "xcb");
    return env;
}

// Reads the program's output until it holds every expected line.
bool waitForLines(QProcess& p, QByteArray& out, const QList<QByteArray>& lines, int timeoutMs = 20000)
{
    return wftest::waitUntil([&] {
        p.waitForReadyRead(50);
        out += p.readAll();
        for (const QByteArray& l : lines)
            if (!out.contains(l))
                return false;
        return true;
    }, timeoutMs);
}

void quit(QProcess& p)
{
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

} // namespace

TEST(TabsEndToEnd, BooksOpenAsTabsOfOneWindowAndASecondStartAddsOne)
{
    wftest::ScopedXdg xdg;
    const QString exe = QStringLiteral(WF_BINARY_DIR) + "/wrenfield";
    ASSERT_TRUE(QFileInfo(exe).isExecutable()) << "build the wrenfield target first";
    // Books are read for real: they must be books.
    const QString book = xdg.root() + "/book.epub";
    const QString other = xdg.root() + "/other.epub";
    const QString another = xdg.root() + "/another.epub";
    for (const QString& f : {book, other, another})
        ASSERT_TRUE(wftest::writeEpubBook(f));

    QProcess first;
    first.setProcessEnvironment(programEnvironment(xdg));
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(exe, {book, other});
    ASSERT_TRUE(first.waitForStarted(10000));
    QByteArray out;
    EXPECT_TRUE(waitForLines(first, out,
                             {"tab>>\"book\" tab 1 of 1 in window 1", "tab>>\"other\" tab 2 of 2 in window 1"}))
        << out.constData();

    QProcess second;
    second.setProcessEnvironment(programEnvironment(xdg));
    second.start(exe, {another});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitForLines(first, out, {"tab>>\"another\" tab 3 of 3 in window 1"})) << out.constData();
    // Launched with books: no library tab of its own.
    EXPECT_FALSE(out.contains("tab>>\"Library\"")) << out.constData();
    EXPECT_EQ(out.count("tab>>"), 3) << out.constData();

    quit(first);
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
    const QString exe = QStringLiteral(WF_BINARY_DIR) + "/wrenfield";
    ASSERT_TRUE(QFileInfo(exe).isExecutable()) << "build the wrenfield target first";
    const QString book = xdg.root() + "/late.epub";
    ASSERT_TRUE(wftest::writeEpubBook(book));

    QProcess first;
    first.setProcessEnvironment(programEnvironment(xdg));
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(exe, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    QByteArray out;
    EXPECT_TRUE(waitForLines(first, out, {"tab>>\"Library\" tab 1 of 1 in window 1"})) << out.constData();

    QProcess second;
    second.setProcessEnvironment(programEnvironment(xdg));
    second.start(exe, {book});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_TRUE(waitForLines(first, out, {"tab>>\"late\" tab 2 of 2 in window 1"})) << out.constData();
    quit(first);
}
