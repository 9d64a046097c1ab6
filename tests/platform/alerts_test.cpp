// Reports from writer threads reach the reader on the interface thread,
// once per key, and nothing waits for them; a dialog asked for on another
// thread is only reported.
#include "platform/Alerts.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

TEST(Alerts, ReportsFromWritersArriveOnTheInterfaceThreadOncePerKey)
{
    QStringList shown;
    bool offThread = false;
    wf::Alerts::resetReportsForTesting();
    wf::Alerts::setHandler([&](const wf::AlertRequest& r) {
        offThread = offThread || QThread::currentThread() != QCoreApplication::instance()->thread();
        shown.append(r.message);
        return wf::Alerts::FirstButton;
    });
    int answer = 0;
    std::thread writer([&] {
        wf::AlertRequest full;
        full.message = "disk full";
        for (int i = 0; i < 3; ++i)
            wf::Alerts::report(full, "write:/a");
        wf::AlertRequest other;
        other.message = "another file";
        wf::Alerts::report(other, "write:/b");
        wf::Alerts::report(other);  // no key: every time
        wf::AlertRequest question;
        question.message = "asked off the interface thread";
        answer = wf::Alerts::run(question);
    });
    writer.join();
    EXPECT_TRUE(shown.isEmpty());  // nothing ran on the writer's thread
    EXPECT_EQ(answer, wf::Alerts::FirstButton);
    EXPECT_TRUE(wftest::waitUntil([&] { return shown.size() >= 4; }));
    EXPECT_EQ(shown, (QStringList{"disk full", "another file", "another file", "asked off the interface thread"}));
    EXPECT_FALSE(offThread);

    // On the interface thread a report is shown at once.
    wf::AlertRequest here;
    here.message = "here";
    wf::Alerts::report(here, "write:/a");  // that key was said already
    wf::Alerts::report(here, "write:/c");
    EXPECT_EQ(shown.last(), "here");
    EXPECT_EQ(shown.size(), 5);
    wf::Alerts::setHandler({});
    wf::Alerts::resetReportsForTesting();
}
