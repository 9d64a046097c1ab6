#pragma once
#include <QApplication>
#include <QIcon>

// The application object. Window restoration of the platform is not used:
// the tab history takes its place. The application delegate watches its
// quit (AppDelegate::eventFilter).
class WrenfieldApplication : public QApplication {
    Q_OBJECT
public:
    WrenfieldApplication(int& argc, char** argv);

    // What the desktop knows the running program by: its name, version,
    // desktop entry and the icon of every window; the watch that keeps the
    // palette's placeholder text readable in a dark palette, and the one of
    // the text fields the reader chose (ReadingFocus). The
    // constructor does it (tests, on their own application object).
    static void presentToDesktop();
    // The program's icon, drawn for it (null without the resources).
    static QIcon applicationIcon();
};
