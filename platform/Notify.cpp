/*
 * Keeps one process-wide list of observers and hands each posted notification to those that match.
 * A post from another thread is queued to the application's thread. There the matching observers
 * are copied out under the mutex and their handlers run without it, so a handler may itself
 * observe, remove or post.
 */
#include "platform/Notify.h"

#include <QCoreApplication>
#include <QThread>

namespace wf {
namespace {

struct Observer {
    QPointer<QObject> receiver;
    QString name;
    QPointer<QObject> sender;
    // Fixed at registration, because sender also reads as null once the object it pointed to is
    // destroyed.
    bool anySender = true;
    Notify::Handler handler;
    quint64 id = 0;
};

std::mutex g_notifyMutex;
std::vector<Observer> g_observers;
quint64 g_nextId = 1;

} // namespace

void Notify::observe(QObject* receiver, const QString& name, QObject* sender, Handler handler)
{
    if (!receiver || !handler)
        return;
    std::lock_guard lock(g_notifyMutex);
    g_observers.push_back(Observer{receiver, name, sender, sender == nullptr, std::move(handler), g_nextId++});
}

void Notify::removeObserver(QObject* receiver, const QString& name)
{
    std::lock_guard lock(g_notifyMutex);
    std::erase_if(g_observers, [&](const Observer& o) {
        // An empty name drops every observer of the receiver; those whose receiver has died go
        // along with them.
        return o.receiver.isNull() || (o.receiver == receiver && (name.isEmpty() || o.name == name));
    });
}

void Notify::post(const QString& name, QObject* sender, const QVariantMap& userInfo)
{
    Notification n{name, sender, userInfo};
    auto* app = QCoreApplication::instance();
    // Without an application object there is no event loop to queue to, so the handlers run at
    // once in the calling thread.
    if (!app || QThread::currentThread() == app->thread()) {
        deliver(n);
        return;
    }
    QMetaObject::invokeMethod(app, [n] { deliver(n); }, Qt::QueuedConnection);
}

void Notify::deliver(const Notification& n)
{
    std::vector<Observer> targets;
    {
        std::lock_guard lock(g_notifyMutex);
        std::erase_if(g_observers, [](const Observer& o) { return o.receiver.isNull(); });
        for (const Observer& o : g_observers) {
            if (!o.name.isEmpty() && o.name != n.name)
                continue;
            if (!o.anySender && o.sender != n.sender)
                continue;
            targets.push_back(o);
        }
    }
    for (const Observer& o : targets) {
        // A handler may remove observers, or destroy a receiver: check again.
        if (!o.receiver)
            continue;
        // Looked up by id, as one receiver may hold several observers of the same name.
        bool stillThere = false;
        {
            std::lock_guard lock(g_notifyMutex);
            for (const Observer& cur : g_observers)
                if (cur.id == o.id) {
                    stillThere = true;
                    break;
                }
        }
        if (stillThere)
            o.handler(n);
    }
}

} // namespace wf
