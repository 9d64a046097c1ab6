#include "platform/Alerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <mutex>

namespace wf {
namespace {
std::mutex g_mutex;
Alerts::Handler g_handler;
// Under g_mutex. Never destroyed: a store may report a failed write from the
// destructors that run after main.
QSet<QString>& reported()
{
    static auto* keys = new QSet<QString>;
    return *keys;
}

QMessageBox::Icon iconOf(AlertRequest::Style style)
{
    return style == AlertRequest::Critical        ? QMessageBox::Critical
           : style == AlertRequest::Informational ? QMessageBox::Information
                                                  : QMessageBox::Warning;
}

// On the interface thread: through the handler, else a window that closes
// itself when answered.
void showReport(const AlertRequest& r)
{
    Alerts::Handler h;
    {
        std::lock_guard lock(g_mutex);
        h = g_handler;
    }
    if (h) {
        h(r);
        return;
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;  // logged already
    // Above the window in front; before any window exists (a damaged store
    // found at start-up) above all, or the first window would hide it.
    QWidget* parent = r.parent ? r.parent : QApplication::activeWindow();
    auto* box = new QMessageBox(iconOf(r.style), QString(), r.message, QMessageBox::Ok, parent);
    box->setInformativeText(r.informativeText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    if (!parent)
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->show();
}

// The button that Escape and closing the box choose: the request's cancel
// button, else the only one; -1 for none.
int cancelIndex(const AlertRequest& r, qsizetype buttonCount)
{
    if (r.cancelButton >= 0 && r.cancelButton < buttonCount)
        return r.cancelButton;
    return buttonCount <= 1 ? 0 : -1;
}

// What answers when nobody can be asked: what Escape would choose, else the first button.
int unaskedAnswer(const AlertRequest& r)
{
    return Alerts::FirstButton + std::max(0, cancelIndex(r, std::max<qsizetype>(1, r.buttons.size())));
}

// Which button of the request a button of the box is.
const char* const kButtonIndex = "alertButtonIndex";

int defaultHandler(const AlertRequest& r)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qWarning("alert: %s %s", qPrintable(r.message), qPrintable(r.informativeText));
        return unaskedAnswer(r);
    }
    const std::unique_ptr<QMessageBox> box = Alerts::makeBox(r);
    box->exec();
    return Alerts::answerOfBox(*box, r);
}
} // namespace

int Alerts::run(const AlertRequest& request)
{
    // A dialog belongs to the interface thread: elsewhere the alert is only
    // told, and answered as without a GUI.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        report(request);
        return unaskedAnswer(request);
    }
    Handler h;
    {
        std::lock_guard lock(g_mutex);
        h = g_handler;
    }
    return h ? h(request) : defaultHandler(request);
}

void Alerts::report(const AlertRequest& request, const QString& onceKey)
{
    qWarning("%s %s", qPrintable(request.message), qPrintable(request.informativeText));
    if (!onceKey.isEmpty()) {
        std::lock_guard lock(g_mutex);
        if (reported().contains(onceKey))
            return;
        reported().insert(onceKey);
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread()) {
        showReport(request);
        return;
    }
    AlertRequest copy = request;
    copy.parent = nullptr;  // a widget belongs to the interface thread, and may be gone by then
    QMetaObject::invokeMethod(app, [copy] { showReport(copy); }, Qt::QueuedConnection);
}

void Alerts::resetReportsForTesting()
{
    std::lock_guard lock(g_mutex);
    reported().clear();
}

void Alerts::setHandler(Handler handler)
{
    std::lock_guard lock(g_mutex);
    g_handler = std::move(handler);
}

std::unique_ptr<QMessageBox> Alerts::makeBox(const AlertRequest& r)
{
    auto box = std::make_unique<QMessageBox>(r.parent);
    box->setText(r.message);
    box->setInformativeText(r.informativeText);
    box->setIcon(iconOf(r.style));
    const QStringList buttons = r.buttons.isEmpty() ? QStringList{QObject::tr("OK")} : r.buttons;
    const int cancel = cancelIndex(r, buttons.size());
    QList<QAbstractButton*> made;
    for (int i = 0; i < buttons.size(); ++i) {
        // The roles only place the buttons; Escape goes to the cancel button
        // alone, never to whichever button the box would guess (a box
        // without a cancel button has no rejecting one for it to guess).
        QMessageBox::ButtonRole role = QMessageBox::ActionRole;
        if (i == 0)
            role = QMessageBox::AcceptRole;
        else if (i == 1 && cancel >= 0)
            role = QMessageBox::RejectRole;
        made.append(box->addButton(buttons[i], role));
        made.last()->setProperty(kButtonIndex, i);
    }
    box->setDefaultButton(qobject_cast<QPushButton*>(made.first()));
    if (cancel >= 0)
        box->setEscapeButton(made[cancel]);
    return box;
}

int Alerts::answerOfBox(const QMessageBox& box, const AlertRequest& r)
{
    if (const QAbstractButton* clicked = box.clickedButton())
        return FirstButton + clicked->property(kButtonIndex).toInt();
    // Closed with no button chosen (its window gone).
    const int cancel = cancelIndex(r, std::max<qsizetype>(1, r.buttons.size()));
    return cancel >= 0 ? FirstButton + cancel : NoButton;
}

} // namespace wf
