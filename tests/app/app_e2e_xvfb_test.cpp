// The real program under a real X server: folders and markers, the hand-over
// of a second start, and an orderly quit on SIGTERM.
#include "platform/Plist.h"
#include "support/TestEpubs.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QProcess>
#include <QUrl>
#include <gtest/gtest.h>

#include <csignal>

namespace {

QProcessEnvironment envFor(const wftest::ScopedXdg& xdg)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", xdg.dataHome());
    env.insert("XDG_CACHE_HOME", xdg.cacheHome());
    env.insert("XDG_CONFIG_HOME", xdg.configHome());
    env.insert("XDG_RUNTIME_DIR", xdg.runtimeDir());
    env.insert("QT_QPA_PLATFORM", "xcb");
    return env;
}

} // namespace

TEST(Application, StartsHandsOverAndQuitsInOrder)
{
    wftest::ScopedXdg xdg;
    const QString exe = QStringLiteral(WF_BINARY_DIR) + "/wrenfield";
    ASSERT_TRUE(QFileInfo(exe).isExecutable()) << "build the wrenfield target first";
    const QString support = xdg.dataHome() + "/Wrenfield";

    QProcess first;
    first.setProcessEnvironment(envFor(xdg));
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(exe, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    // The markers are made one after the other: wait for both.
    ASSERT_TRUE(wftest::waitUntil([&] {
        return QFileInfo::exists(support + "/crash.tmp") && QFileInfo::exists(support + "/db2.tmp");
    }, 20000)) << first.readAll().constData();

    const QString book = xdg.root() + "/second book.epub";
    ASSERT_TRUE(wftest::writeFile(book, "not really a book"));
    QProcess second;
    second.setProcessEnvironment(envFor(xdg));
    second.start(exe, {book});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);

    QByteArray out;
    EXPECT_TRUE(wftest::waitUntil([&] {
        first.waitForReadyRead(50);
        out += first.readAll();
        return out.contains("open>>file://");
    }, 10000)) << out.constData();
    EXPECT_TRUE(out.contains(QUrl::fromLocalFile(book).toString(QUrl::FullyEncoded).toUtf8())) << out.constData();

    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(20000));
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
    const QString exe = QStringLiteral(WF_BINARY_DIR) + "/wrenfield";
    ASSERT_TRUE(QFileInfo(exe).isExecutable()) << "build the wrenfield target first";
    const QString support = xdg.dataHome() + "/Wrenfield";

    QProcess app;
    app.setProcessEnvironment(envFor(xdg));
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(exe, {});
    ASSERT_TRUE(app.waitForStarted(10000));
    QByteArray out;
    ASSERT_TRUE(wftest::waitUntil([&] {
        app.waitForReadyRead(50);
        out += app.readAll();
        return out.contains("tab>>") && QFileInfo::exists(support + "/crash.tmp");
    }, 20000)) << out.constData();

    const QString book = xdg.root() + "/Summer Tales.epub";
    ASSERT_TRUE(wftest::writeEpubBook(book));
    for (const QString& item : {book, QStringLiteral("channel://localhost/folder/4"),
                                QStringLiteral("channel://localhost/folder/99")}) {
        QProcess second;
        second.setProcessEnvironment(envFor(xdg));
        second.start(exe, {item});
        ASSERT_TRUE(second.waitForFinished(20000));
        EXPECT_EQ(second.exitCode(), 0);
    }
    // Four tabs, one window: closing it by hand would record a group.
    const QRegularExpression fourth(QStringLiteral("tab>>.* tab 4 of 4 in window 1"));
    EXPECT_TRUE(wftest::waitUntil([&] {
        app.waitForReadyRead(50);
        out += app.readAll();
        return fourth.match(QString::fromUtf8(out)).hasMatch();
    }, 20000)) << out.constData();

    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(20000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(support + "/crash.tmp"));

    const QVariantMap history = wf::Plist::readFile(support + "/History.plist").toMap();
    ASSERT_TRUE(history.contains("ClosedTabs")) << out.constData();
    EXPECT_TRUE(history.value("ClosedTabs").toList().isEmpty()) << out.constData();
    // The tabs of the run are kept as the temporary tabs, one group for the
    // window: the book by its id, the library folder by its location (the
    // fixed folders are not kept).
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
    EXPECT_FALSE(kept.contains("channel://localhost/folder/4")) << kept.join(", ").toStdString();
    EXPECT_EQ(history.value("VisitedTabs").toList().size(), 1);

    // The next launch (without restoring them) offers them first among the
    // recently closed tabs.
    QProcess next;
    next.setProcessEnvironment(envFor(xdg));
    next.setProcessChannelMode(QProcess::MergedChannels);
    next.start(exe, {});
    ASSERT_TRUE(next.waitForStarted(10000));
    QByteArray nextOut;
    ASSERT_TRUE(wftest::waitUntil([&] {
        next.waitForReadyRead(50);
        nextOut += next.readAll();
        return nextOut.contains("tab>>") && QFileInfo::exists(support + "/crash.tmp");
    }, 20000)) << nextOut.constData();
    ::kill(pid_t(next.processId()), SIGTERM);
    ASSERT_TRUE(next.waitForFinished(20000));
    const QVariantMap after = wf::Plist::readFile(support + "/History.plist").toMap();
    const QVariantList closed = after.value("ClosedTabs").toList();
    ASSERT_EQ(closed.size(), 1) << nextOut.constData();
    EXPECT_EQ(closed.at(0).toMap().value("tabs").toList(), tabs);
}

// A library file that is not a database: the launch says so in an alert and
// ends without touching the file or leaving markers behind.
TEST(Application, ALibraryThatCannotBeOpenedEndsTheLaunch)
{
    wftest::ScopedXdg xdg;
    const QString exe = QStringLiteral(WF_BINARY_DIR) + "/wrenfield";
    ASSERT_TRUE(QFileInfo(exe).isExecutable()) << "build the wrenfield target first";
    const QString support = xdg.dataHome() + "/Wrenfield";
    const QString library = support + "/Data/books.db";
    const QByteArray garbage(8192, '\x5a');
    ASSERT_TRUE(wftest::writeFile(library, garbage));

    QProcess app;
    app.setProcessEnvironment(envFor(xdg));
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(exe, {});
    ASSERT_TRUE(app.waitForStarted(10000));
    QByteArray out;
    EXPECT_TRUE(wftest::waitUntil([&] {
        app.waitForReadyRead(50);
        out += app.readAll();
        return out.contains("Cannot open database");
    }, 20000)) << out.constData();
    // The alert waits for the user; the application has not gone on.
    EXPECT_FALSE(app.waitForFinished(1000));
    EXPECT_FALSE(QFileInfo::exists(support + "/crash.tmp"));
    EXPECT_FALSE(QFileInfo::exists(support + "/db2.tmp"));

    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(20000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(app.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(support + "/crash.tmp"));
    EXPECT_FALSE(QFileInfo::exists(support + "/db2.tmp"));
    EXPECT_EQ(wftest::readFile(library), garbage);
}
