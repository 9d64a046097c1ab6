#pragma once
// Alert panels. The handler is injectable so that tests never block on a
// dialog; without a GUI the alert is logged and the first button answers.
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
    Style style = Warning;
    QWidget* parent = nullptr;
};

class Alerts {
public:
    // Return codes of run(): the first button is 1000, the second 1001, …
    static constexpr int FirstButton = 1000;

    using Handler = std::function<int(const AlertRequest&)>;

    static int run(const AlertRequest& request);
    // Replaces the handler (tests); an empty handler restores the real one.
    static void setHandler(Handler handler);
};

} // namespace wf
