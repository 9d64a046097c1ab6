#include "platform/Alerts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <mutex>

namespace wf {
namespace {
std::mutex g_mutex;
Alerts::Handler g_handler;

int defaultHandler(const AlertRequest& r)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qWarning("alert: %s %s", qPrintable(r.message), qPrintable(r.informativeText));
        return Alerts::FirstButton;
    }
    QMessageBox box(r.parent);
    box.setText(r.message);
    box.setInformativeText(r.informativeText);
    box.setIcon(r.style == AlertRequest::Critical ? QMessageBox::Critical
                : r.style == AlertRequest::Informational ? QMessageBox::Information
                                                         : QMessageBox::Warning);
    const QStringList buttons = r.buttons.isEmpty() ? QStringList{QObject::tr("OK")} : r.buttons;
    QList<QAbstractButton*> made;
    for (int i = 0; i < buttons.size(); ++i) {
        auto role = i == 0 ? QMessageBox::AcceptRole : (i == 1 ? QMessageBox::RejectRole : QMessageBox::ActionRole);
        made.append(box.addButton(buttons[i], role));
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(made.first()));
    box.exec();
    const int index = made.indexOf(box.clickedButton());
    return Alerts::FirstButton + (index < 0 ? (buttons.size() > 1 ? 1 : 0) : index);
}
} // namespace

int Alerts::run(const AlertRequest& request)
{
    Handler h;
    {
        std::lock_guard lock(g_mutex);
        h = g_handler;
    }
    return h ? h(request) : defaultHandler(request);
}

void Alerts::setHandler(Handler handler)
{
    std::lock_guard lock(g_mutex);
    g_handler = std::move(handler);
}

} // namespace wf
