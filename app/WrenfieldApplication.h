#pragma once
#include <QApplication>

// The application object. Window restoration of the platform is not used:
// the tab history takes its place. The application delegate watches its
// quit (AppDelegate::eventFilter).
class WrenfieldApplication : public QApplication {
    Q_OBJECT
public:
    WrenfieldApplication(int& argc, char** argv);
};
