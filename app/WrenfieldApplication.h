#pragma once
#include <QApplication>

// The application object. Window restoration of the platform is not used:
// the tab history takes its place.
class WrenfieldApplication : public QApplication {
    Q_OBJECT
public:
    WrenfieldApplication(int& argc, char** argv);

protected:
    // A quit (the menu, SIGTERM, SIGINT) first runs the orderly shut-down
    // and only then lets the windows close: Qt closes every window before
    // it reports the quit, and a book window closing on its own would record
    // its tabs as a closed group and close its documents out of order.
    bool event(QEvent* event) override;
};
