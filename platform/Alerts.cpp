#include "platform/Alerts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QThread>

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

int defaultHandler(const AlertRequest& r)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qWarning("alert: %s %s", qPrintable(r.message), qPrintable(r.informativeText));
        return Alerts::FirstButton;
    }
    QMessageBox box(r.parent);
    box.setText(r.message);
    box.setInformativeText(r.informativeText);
    box.setIcon(iconOf(r.style));
    const QStringList buttons = r.buttons.isEmpty() ? QStringList{QObject::tr("OK")} : r.buttons;
    QList<QAbstractButton*> made;
    for (int i = 0; i < buttons.size(); ++i) {
        auto role = i == r.escapeButton ? QMessageBox::RejectRole
                    : i == 0              ? QMessageBox::AcceptRole
                                          : QMessageBox::ActionRole;
        made.append(box.addButton(buttons[i], role));
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(made.first()));
    box.exec();
    const int index = made.indexOf(box.clickedButton());
    const int escape = r.escapeButton >= 0 && r.escapeButton < buttons.size() ? r.escapeButton : 0;
    return Alerts::FirstButton + (index < 0 ? escape : index);
}
} // namespace

int Alerts::run(const AlertRequest& request)
{
    // A dialog belongs to the interface thread: elsewhere the alert is only
    // told, and the first button answers as without a GUI.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        report(request);
        return FirstButton;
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

} // namespace wf
