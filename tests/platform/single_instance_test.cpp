#include "platform/Notify.h"
#include "platform/SingleInstance.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

TEST(SingleInstance, SecondStartHandsItsItemsToTheFirst)
{
    wftest::ScopedXdg xdg;
    wf::SingleInstance first;
    ASSERT_FALSE(first.handOverOrListen({}));
    QStringList received;
    QObject::connect(&first, &wf::SingleInstance::itemsReceived, [&](const QStringList& l) { received += l; });

    // The second start runs in another thread here (another process for real).
    const QStringList items{"/books/a b.epub", "wfbook://localhost/12?pageidx=3"};
    auto future = QtConcurrent::run([&] {
        wf::SingleInstance second;
        return second.handOverOrListen(items, 5000);
    });
    ASSERT_TRUE(wftest::waitUntil([&] { return future.isFinished(); }, 8000));
    EXPECT_TRUE(future.result());
    EXPECT_TRUE(wftest::waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, items);
}

TEST(SingleInstance, StaleSocketFromACrashIsReplaced)
{
    wftest::ScopedXdg xdg;
    ASSERT_TRUE(wftest::writeFile(wf::SingleInstance::socketPath(), "stale"));
    wf::SingleInstance inst;
    EXPECT_FALSE(inst.handOverOrListen({}, 500));
    auto future = QtConcurrent::run([] { return wf::SingleInstance().handOverOrListen({"/x"}, 3000); });
    ASSERT_TRUE(wftest::waitUntil([&] { return future.isFinished(); }, 6000));
    EXPECT_TRUE(future.result());
}

TEST(SingleInstance, ArgumentsBecomeAbsolutePathsOrStayLinks)
{
    const QStringList out = wf::SingleInstance::normaliseArguments(
        {"book.epub", "/abs/x.pdf", "wfbook://localhost/3?page=ii", "file:///tmp/a%20b.mobi", ""}, "/home/u");
    EXPECT_EQ(out, (QStringList{"/home/u/book.epub", "/abs/x.pdf", "wfbook://localhost/3?page=ii", "/tmp/a b.mobi"}));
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
    wf::Notify::post("MA_Notify_StyleChange", nullptr, {{"style", 2}});
    EXPECT_EQ(count, 1);
    QThread* t = QThread::create([] { wf::Notify::post("MA_Notify_StyleChange", nullptr, {{"style", 3}}); });
    t->start();
    t->wait();
    delete t;
    EXPECT_TRUE(wftest::waitUntil([&] { return count == 2; }));
    EXPECT_EQ(lastStyle, "3");
    wf::Notify::post("Other");
    delete receiver;
    wf::Notify::post("MA_Notify_StyleChange");
    EXPECT_EQ(count, 2);
}
