#pragma once
// Alert panels. The handler is injectable so that tests never block on a
// dialog; without a GUI the alert is logged and answered as Escape would
// answer it (the cancel button, else the first).
//
// run() asks and waits for the answer: interface thread only (called on
// another thread it only reports, and is answered as without a GUI). report()
// tells without asking, from any thread: what a writer or the start-up
// finds goes to the interface thread and is shown there in a window that
// stops nothing (start-up, quit and the writers go on, and a program
// started by a test never hangs on it).
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

namespace wf {

struct AlertRequest {
    enum Style { Warning, Informational, Critical };
    QString message;          // the bold first line
    QString informativeText;  // the detail below it
    QStringList buttons;      // first is the default; empty = "OK"
    // The button that Escape and closing the box choose (an index into
    // buttons): the one that cancels or changes nothing, wherever it
    // stands. -1: none, and Escape does nothing (a box of one button is
    // closed by it all the same).
    int cancelButton = -1;
    Style style = Warning;
    QWidget* parent = nullptr;
};

class Alerts {
public:
    // Return codes of run(): the first button is 1000, the second 1001, …
    static constexpr int FirstButton = 1000;
    // A question closed without an answer (its window gone) that has no
    // cancel button.
    static constexpr int NoButton = 0;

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

    // The box run() shows for a question, not yet shown, and the answer it
    // gives once closed: a test presses its keys without running a loop of
    // its own (interface thread, with a GUI).
    static std::unique_ptr<QMessageBox> makeBox(const AlertRequest& request);
    static int answerOfBox(const QMessageBox& box, const AlertRequest& request);
};

} // namespace wf
