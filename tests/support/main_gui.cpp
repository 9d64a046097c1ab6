// Entry of the widget and web-view test programs. The content schemes must be
// known before the application object exists, as in the real program.
#include "platform/WebSchemes.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    wf::registerBookSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("Wrenfield");
    return RUN_ALL_TESTS();
}
