#include "app/WrenfieldApplication.h"

WrenfieldApplication::WrenfieldApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Wrenfield"));
    setApplicationDisplayName(QStringLiteral("Wrenfield"));
    setApplicationVersion(QStringLiteral(WF_VERSION));
    setDesktopFileName(QStringLiteral("wrenfield"));
}
