#pragma once
// The notification centre: string names, a sender and user info. Delivery is
// always on the main thread; an observer is forgotten when its receiver dies.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <vector>

namespace wf {

struct Notification {
    QString name;
    QPointer<QObject> sender;
    QVariantMap userInfo;
};

class Notify {
public:
    using Handler = std::function<void(const Notification&)>;

    // Registers handler for name (empty = every name) from sender (null = any
    // sender). The observation ends when receiver is destroyed or removed.
    static void observe(QObject* receiver, const QString& name, QObject* sender, Handler handler);
    static void removeObserver(QObject* receiver, const QString& name = {});
    // Posts now when on the main thread, else queues it to the main thread.
    static void post(const QString& name, QObject* sender = nullptr, const QVariantMap& userInfo = {});

private:
    static void deliver(const Notification& n);
};

} // namespace wf
