#include "platform/Alerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWindow>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>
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

// A window of ours that a reader works in (not a box or a pop-up) is up.
bool anyWindowShown()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [](const QWidget* w) {
        return w->isVisible() && !qobject_cast<const QDialog*>(w) && w->windowType() == Qt::Window;
    });
}

// A box told before any window is up stays above all, but the first window
// shown takes the keys from it: Return and Escape would go to that window,
// and only a click closes the box. The box moves onto that window when it
// takes the keys, and takes them back, as a box told over a window does.
void moveOntoFirstWindow(QMessageBox* box)
{
    QPointer<QMessageBox> guard(box);
    auto connection = std::make_shared<QMetaObject::Connection>();
    const auto onFocus = [guard, connection](QWindow* focused) {
        if (!guard || !focused || focused == guard->windowHandle())
            return;
        const QWidgetList windows = QApplication::topLevelWidgets();
        const auto found = std::find_if(windows.cbegin(), windows.cend(), [focused](const QWidget* w) {
            return w->windowHandle() == focused;
        });
        // Another box (two told at start-up), a menu or a pop-up is no place for it.
        QWidget* window = found == windows.cend() ? nullptr : *found;
        if (!window || qobject_cast<QDialog*>(window) || window->windowType() != Qt::Window)
            return;
        QObject::disconnect(*connection);
        // Once the window has taken the focus: a box made anew while it is
        // handed over would lose it again.
        QPointer<QWidget> onto(window);
        QTimer::singleShot(0, guard, [guard, onto] {
            if (!guard || !onto || !onto->isVisible())
                return;
            guard->setParent(onto, guard->windowFlags() & ~Qt::WindowStaysOnTopHint);
            guard->show();
            guard->raise();
            guard->activateWindow();
        });
    };
    *connection = QObject::connect(qApp, &QGuiApplication::focusWindowChanged, box, onFocus);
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
    if (!parent) {
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
        if (!anyWindowShown())
            moveOntoFirstWindow(box);
    }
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
