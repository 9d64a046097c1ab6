#pragma once
// Alert panels. The handler is injectable so that tests never block on a
// dialog; without a GUI the alert is logged and the first button answers.
//
// run() asks and waits for the answer: interface thread only (called on
// another thread it only reports, and the first button answers). report()
// tells without asking, from any thread: what a writer or the start-up
// finds goes to the interface thread and is shown there in a window that
// stops nothing (start-up, quit and the writers go on, and a program
// started by a test never hangs on it).
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace wf {

struct AlertRequest {
    enum Style { Warning, Informational, Critical };
    QString message;          // the bold first line
    QString informativeText;  // the detail below it
    QStringList buttons;      // first is the default; empty = "OK"
    int escapeButton = 1;     // the one Escape (and closing the panel) answers
    Style style = Warning;
    QWidget* parent = nullptr;
};

class Alerts {
public:
    // Return codes of run(): the first button is 1000, the second 1001, …
    static constexpr int FirstButton = 1000;

    using Handler = std::function<int(const AlertRequest&)>;

    static int run(const AlertRequest& request);
    // Logs the alert at once and shows it on the interface thread without
    // waiting for it (through the handler when one is set). With a key,
    // only the first report of that key in the run is shown: a store that
    // fails at every save says so once. The request's parent is used only
    // from the interface thread.
    static void report(const AlertRequest& request, const QString& onceKey = QString());
    // Tests: the keys reported so far are forgotten.
    static void resetReportsForTesting();
    // Replaces the handler (tests); an empty handler restores the real one.
    static void setHandler(Handler handler);
};

} // namespace wf
