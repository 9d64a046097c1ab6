#include "platform/Notify.h"
#include "platform/Paths.h"
#include "platform/SingleInstance.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFileInfo>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

#include <unistd.h>

TEST(SingleInstance, SecondStartHandsItsItemsToTheFirst)
{
    wftest::ScopedXdg xdg;
    wf::SingleInstance first;
    ASSERT_FALSE(first.handOverOrListen({}));
    QStringList received;
    QObject::connect(&first, &wf::SingleInstance::itemsReceived, [&](const QStringList& l) { received += l; });

    // The second start runs in another thread here (another process for real).
    const QStringList items{"/books/a b.epub", "wfbook://localhost/12?pageidx=3"};
    // The second instance is made, used and destroyed inside the worker, because a QObject belongs
    // to the thread that creates it. Called on this thread, the hand-over would hold up the very
    // thread that the listening instance lives on.
    auto future = QtConcurrent::run([&] {
        wf::SingleInstance second;
        return second.handOverOrListen(items, 5000);
    });
    // Must be fatal: result() blocks until the worker ends, so going on with an unfinished future
    // could hang the test.
    ASSERT_TRUE(wftest::waitUntil([&] { return future.isFinished(); }, 8000));
    EXPECT_TRUE(future.result());
    // The sender's call may return before the signal has been delivered here, so the count is
    // waited for; the comparison after it then checks order and exact text.
    EXPECT_TRUE(wftest::waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, items);
}

// A start with another library (other data folders) runs on its own: the
// books it is given never land in the first one's window.
TEST(SingleInstance, AStartWithAnotherLibraryIsNotHandedOver)
{
    wftest::ScopedXdg xdg;
    wf::SingleInstance first;
    ASSERT_FALSE(first.handOverOrListen({}));
    // Read before the second ScopedXdg exists, since socketPath() is static and answers for the
    // folders in force at the time of the call.
    const QString firstSocket = wf::SingleInstance::socketPath();
    QStringList received;
    QObject::connect(&first, &wf::SingleInstance::itemsReceived, [&](const QStringList& l) { received += l; });
    {
        wftest::ScopedXdg other;
        EXPECT_NE(wf::SingleInstance::socketPath(), firstSocket);
        wf::SingleInstance second;
        // False means this start found nobody to hand its book to. It can run on this thread
        // because no answer from the first instance is expected.
        EXPECT_FALSE(second.handOverOrListen({"/books/theirs.epub"}, 500));
    }
    // Gives a wrongly delivered message its chance to arrive; without this turn the list could be
    // empty merely because nothing had been processed yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.isEmpty());
}

TEST(SingleInstance, StaleSocketFromACrashIsReplaced)
{
    wftest::ScopedXdg xdg;
    // An ordinary file at the socket's path: the name is taken, but nobody answers there.
    ASSERT_TRUE(wftest::writeFile(wf::SingleInstance::socketPath(), "stale"));
    wf::SingleInstance inst;
    EXPECT_FALSE(inst.handOverOrListen({}, 500));
    // The false above would also come from an instance that failed to listen. Only a hand-over
    // that succeeds proves the path was taken over.
    auto future = QtConcurrent::run([] { return wf::SingleInstance().handOverOrListen({"/x"}, 3000); });
    ASSERT_TRUE(wftest::waitUntil([&] { return future.isFinished(); }, 6000));
    EXPECT_TRUE(future.result());
}

// Without XDG_RUNTIME_DIR the socket goes to a private folder of ours; a
// folder of that name that another user prepared is never used.
TEST(SingleInstance, SocketFolderWithoutARuntimeDirIsOursAlone)
{
    wftest::ScopedXdg xdg;
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(xdg.root()));
    // Puts the environment back on every way out, including a failed ASSERT and the early return
    // for ordinary users. Declared after xdg, it is destroyed before it, so the variables are
    // restored while the test's folders still exist.
    struct Restore {
        QByteArray runtime, tmp;
        ~Restore()
        {
            qputenv("XDG_RUNTIME_DIR", runtime);
            qputenv("TMPDIR", tmp);
            wf::Paths::resetForTesting();
        }
    } restore{savedRuntime, savedTmp};

    // Makes Paths work out the folder again under the changed environment; the same is needed
    // after the change of owner below.
    wf::Paths::resetForTesting();
    const QString folder = wf::Paths::runtimeFolder();
    ASSERT_FALSE(folder.isEmpty());
    const QFileInfo info(folder);
    EXPECT_TRUE(info.isDir());
    EXPECT_EQ(info.ownerId(), ::getuid());
    // Masks out the owner's bits and demands that nothing is left: mode 0700 passes, while 0750
    // would leave ReadGroup and ExeGroup and fail.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());

    if (::getuid() != 0)
        return;  // only root can hand the folder to someone else
    // The folder keeps its name and place but now has a foreign owner, so the next call has to
    // settle on a different one.
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    wf::Paths::resetForTesting();
    const QString other = wf::Paths::runtimeFolder();
    EXPECT_NE(other, folder);
    EXPECT_EQ(QFileInfo(other).ownerId(), ::getuid());
}

TEST(SingleInstance, ArgumentsBecomeAbsolutePathsOrStayLinks)
{
    // Five arguments become four: the relative name is joined to the given folder, the file URL
    // loses its scheme and has %20 decoded, the wfbook link stays untouched and the empty argument
    // is dropped.
    const QStringList out = wf::SingleInstance::normaliseArguments(
        {"book.epub", "/abs/x.pdf", "wfbook://localhost/3?page=ii", "file:///tmp/a%20b.mobi", ""}, "/home/u");
    EXPECT_EQ(out, (QStringList{"/home/u/book.epub", "/abs/x.pdf", "wfbook://localhost/3?page=ii", "/tmp/a b.mobi"}));
}

// Anyone who can reach the socket may write to it: a count of items that
// the bytes don't hold was once taken at its word and room reserved for
// it, which takes the application down.
TEST(SingleInstance, HandOverMessagesAreReadWithinTheirBytes)
{
    using HandOver = wf::SingleInstance::HandOver;
    // The empty string in the middle has to survive the round trip, unlike in normaliseArguments.
    const QStringList items{"/books/a b.epub", "", "wfbook://localhost/3?page=ii"};
    const QByteArray message = wf::SingleInstance::handOverMessage(items);
    const HandOver whole = wf::SingleInstance::readHandOverMessage(message);
    EXPECT_EQ(whole.state, HandOver::Whole);
    EXPECT_EQ(whole.items, items);
    // Cuts at 0 and 2 end inside the four-byte length, 4 leaves the length alone, 9 ends inside
    // the payload and the last lacks one byte. Each is a possible beginning of a good message,
    // hence Incomplete and not Refused.
    for (qsizetype cut : {0, 2, 4, 9, int(message.size()) - 1})
        EXPECT_EQ(wf::SingleInstance::readHandOverMessage(message.left(cut)).state, HandOver::Incomplete) << cut;

    // QDataStream writes a byte array as a 32-bit length and then the bytes, so the outer length
    // is right here and the fault lies inside the payload.
    const auto framed = [](const QByteArray& payload) {
        QByteArray out;
        QDataStream stream(&out, QIODevice::WriteOnly);
        stream << payload;
        return out;
    };
    // Same layout as a streamed QStringList, but with the count passed separately so that it can
    // disagree with the strings.
    const auto payload = [](quint32 count, const QStringList& strings) {
        QByteArray out;
        QDataStream s(&out, QIODevice::WriteOnly);
        s << count;
        for (const QString& str : strings)
            s << str;
        return out;
    };
    // Only a length of 67108864 with no payload behind it. It must be refused on the length alone,
    // not reported as Incomplete, which would invite waiting for the rest.
    QByteArray tooLong;
    QDataStream tooLongStream(&tooLong, QIODevice::WriteOnly);
    tooLongStream << quint32(64 * 1024 * 1024);
    // One "x" takes 10 bytes: 4 for the count, 4 for the string's length and 2 for its UTF-16
    // unit, so left(7) ends inside the string's length.
    const struct {
        const char* what;
        QByteArray bytes;
    } refused[] = {
        {"a count far beyond the bytes", framed(payload(0x7FFFFFFF, {"x"}))},
        {"a count one beyond the items", framed(payload(2, {"x"}))},
        {"an item cut short", framed(payload(1, {"x"}).left(7))},
        {"bytes after the items", framed(payload(1, {"x"}) + "zz")},
        {"bytes after the message", message + "z"},
        {"a length beyond any message", tooLong},
        {"no list at all", framed("ab")},
    };
    for (const auto& c : refused)
        EXPECT_EQ(wf::SingleInstance::readHandOverMessage(c.bytes).state, HandOver::Refused) << c.what;
}

TEST(Notify, DeliversOnMainThreadAndForgetsDeadReceivers)
{
    int count = 0;
    QString lastStyle;
    auto* receiver = new QObject;
    wf::Notify::observe(receiver, "MA_Notify_StyleChange", nullptr, [&](const wf::Notification& n) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        ++count;
        lastStyle = n.userInfo.value("style").toString();
    });
    // Posted on the main thread, the notification is delivered before post returns, which is why
    // the count is checked without waiting.
    wf::Notify::post("MA_Notify_StyleChange", nullptr, {{"style", 2}});
    EXPECT_EQ(count, 1);
    QThread* t = QThread::create([] { wf::Notify::post("MA_Notify_StyleChange", nullptr, {{"style", 3}}); });
    t->start();
    t->wait();
    delete t;
    // The worker's end doesn't mean delivery: the callback still has to run on the main thread, so
    // the test waits for it.
    EXPECT_TRUE(wftest::waitUntil([&] { return count == 2; }));
    EXPECT_EQ(lastStyle, "3");
    wf::Notify::post("Other");
    delete receiver;
    // Posts on this thread deliver at once, so an unchanged count shows that neither the other
    // name nor the deleted receiver led to a call.
    wf::Notify::post("MA_Notify_StyleChange");
    EXPECT_EQ(count, 2);
}
