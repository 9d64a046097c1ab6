// Entry of the widget and web-view test programs. The content schemes must be
// known before the application object exists, as in the real program.
#include "platform/Alerts.h"
#include "platform/WebSchemes.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

// An alert nobody expected would run a modal dialog that no one answers
// here, and the test would hang until CTest gives up. Before and after every
// test the alerts go to a handler that fails the running test with the
// alert's text and answers the first button. Tests that expect alerts
// install their own (and may put back the real one when they end).
void failOnAlerts()
{
    wf::Alerts::setHandler([](const wf::AlertRequest& r) {
        ADD_FAILURE() << "unexpected alert: " << r.message.toStdString() << " | "
                      << r.informativeText.toStdString();
        return wf::Alerts::FirstButton;
    });
}

class UnexpectedAlertsFail : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { failOnAlerts(); }
    void OnTestEnd(const ::testing::TestInfo&) override { failOnAlerts(); }
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new UnexpectedAlertsFail);
    wf::registerBookSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("Wrenfield");
    return RUN_ALL_TESTS();
}
