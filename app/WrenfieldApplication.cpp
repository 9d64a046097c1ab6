#include "app/WrenfieldApplication.h"

#include "app/AppDelegate.h"

#include <QEvent>

WrenfieldApplication::WrenfieldApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Wrenfield"));
    setApplicationDisplayName(QStringLiteral("Wrenfield"));
    setApplicationVersion(QStringLiteral(WF_VERSION));
    setDesktopFileName(QStringLiteral("wrenfield"));
}

bool WrenfieldApplication::event(QEvent* event)
{
    if (event->type() != QEvent::Quit)
        return QApplication::event(event);
    if (AppDelegate* delegate = AppDelegate::shared())
        delegate->applicationWillTerminate();
    const bool handled = QApplication::event(event);
    // A window that would not close cancels a quit; ours have been shut
    // down already, so the quit goes on.
    if (!event->isAccepted())
        QCoreApplication::exit(0);
    return handled;
}
