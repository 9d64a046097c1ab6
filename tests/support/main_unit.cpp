// Entry of the headless test programs: a core application (event loop,
// queued calls, timers) and GoogleTest.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Wrenfield");
    return RUN_ALL_TESTS();
}
