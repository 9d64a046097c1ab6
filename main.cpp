#include "platform/WebSchemes.h"

#include <QApplication>

int main(int argc, char** argv)
{
    wf::registerBookSchemes();
    QApplication app(argc, argv);
    return 0;
}
