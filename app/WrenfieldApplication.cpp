#include "app/WrenfieldApplication.h"

WrenfieldApplication::WrenfieldApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Wrenfield"));
    setApplicationDisplayName(QStringLiteral("Wrenfield"));
    setDesktopFileName(QStringLiteral("wrenfield"));
}
