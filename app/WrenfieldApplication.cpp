#include "app/WrenfieldApplication.h"
#include "app/ReadingFocus.h"

#include "platform/Appearance.h"
#include "platform/Paths.h"

#include <QFile>

WrenfieldApplication::WrenfieldApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    presentToDesktop();
}

void WrenfieldApplication::presentToDesktop()
{
    setApplicationName(QStringLiteral("Wrenfield"));
    setApplicationDisplayName(QStringLiteral("Wrenfield"));
    setApplicationVersion(QStringLiteral(WF_VERSION));
    // The desktop entry's name: window lists and docks that look the
    // entry up find its icon there too.
    setDesktopFileName(QStringLiteral("wrenfield"));
    setWindowIcon(applicationIcon());
    wf::AppearanceNotifier::shared();
    ReadingFocus::watchChosenFields();
}

QIcon WrenfieldApplication::applicationIcon()
{
    const QString file = wf::Paths::resourcePath(QStringLiteral("images/wrenfield.svg"));
    return QFile::exists(file) ? QIcon(file) : QIcon();
}
