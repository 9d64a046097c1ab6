#include "platform/SingleInstance.h"

#include "platform/Paths.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QUrl>

namespace wf {

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::socketPath()
{
    return Paths::runtimeFolder() + QStringLiteral("/wrenfield.sock");
}

QStringList SingleInstance::normaliseArguments(const QStringList& args, const QString& workingDir)
{
    QStringList out;
    for (const QString& a : args) {
        if (a.isEmpty())
            continue;
        const QUrl url(a);
        // "wfbook://…", "file://…": a URL. A bare path (even "C:x") is a file.
        if (url.isValid() && url.scheme().size() > 1 && a.contains(QLatin1String("://"))) {
            out.append(url.isLocalFile() ? QFileInfo(url.toLocalFile()).absoluteFilePath() : a);
            continue;
        }
        out.append(QFileInfo(QDir(workingDir), a).absoluteFilePath());
    }
    return out;
}

bool SingleInstance::handOverOrListen(const QStringList& items, int timeoutMs)
{
    const QString path = socketPath();
    // Two starts at once: without this, both may find nobody listening and the
    // later one would remove the socket of the earlier. The lock is only held
    // while asking and starting to listen; a lock left by a killed run goes stale.
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(2 * timeoutMs))
        qWarning("single instance: going on without the start-up lock");
    {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(timeoutMs)) {
            QByteArray payload;
            QDataStream out(&payload, QIODevice::WriteOnly);
            out << items;
            QByteArray framed;
            QDataStream f(&framed, QIODevice::WriteOnly);
            f << payload;
            socket.write(framed);
            socket.waitForBytesWritten(timeoutMs);
            // Wait for the receipt so that the items are not lost when we exit.
            if (socket.waitForReadyRead(timeoutMs) && socket.readAll().startsWith("ok"))
                return true;
            socket.abort();
            qWarning("single instance: the running Wrenfield did not answer");
            return true;
        }
    }
    // Nobody answers: a stale socket file from a crashed run is removed.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        qWarning("single instance: cannot listen on %s: %s", qPrintable(path),
                 qPrintable(m_server->errorString()));
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return false;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<QLocalSocket> guard(socket);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, guard, buffer] {
            if (!guard)
                return;
            buffer->append(guard->readAll());
            if (buffer->size() > 4 * 1024 * 1024) {  // no honest hand-over is that big
                guard->abort();
                return;
            }
            QDataStream in(*buffer);
            QByteArray payload;
            in.startTransaction();
            in >> payload;
            if (!in.commitTransaction())
                return;
            QDataStream p(payload);
            QStringList items;
            p >> items;
            guard->write("ok");
            guard->flush();
            // Opening the items may show an alert, whose event loop would
            // delete this socket (the other side hangs up) while its signal
            // is still being delivered: they are handed on from the loop.
            if (p.status() == QDataStream::Ok)
                QMetaObject::invokeMethod(this, [this, items] { emit itemsReceived(items); }, Qt::QueuedConnection);
        });
    }
}

} // namespace wf
