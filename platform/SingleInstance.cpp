#include "platform/SingleInstance.h"

#include "platform/Paths.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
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
    // One running Wrenfield per library: a start with other data folders
    // (another XDG_DATA_HOME, another person's session on a shared runtime
    // folder) is a Wrenfield of its own, never handed to this one.
    const QByteArray library =
        QCryptographicHash::hash(QFile::encodeName(Paths::supportFolder()), QCryptographicHash::Md5).toHex().left(12);
    return Paths::runtimeFolder() + QStringLiteral("/wrenfield-") + QString::fromLatin1(library) +
           QStringLiteral(".sock");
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

QByteArray SingleInstance::handOverMessage(const QStringList& items)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << quint32(items.size());
    for (const QString& item : items)
        out << item;
    QByteArray framed;
    QDataStream f(&framed, QIODevice::WriteOnly);
    f << payload;
    return framed;
}

SingleInstance::HandOver SingleInstance::readHandOverMessage(const QByteArray& received)
{
    HandOver result;
    if (received.size() > kMaxHandOverBytes) {
        result.state = HandOver::Refused;
        return result;
    }
    QDataStream in(received);
    quint32 length = 0;
    in >> length;
    if (in.status() != QDataStream::Ok)
        return result;  // the length itself is still on its way
    if (length == 0xffffffff || length > quint32(kMaxHandOverBytes) - sizeof(quint32)) {
        result.state = HandOver::Refused;
        return result;
    }
    if (received.size() - qsizetype(sizeof(quint32)) < qsizetype(length))
        return result;
    // The list is read item by item: the stream's own list reader reserves
    // room for the count the bytes state before it reads a single item.
    QDataStream p(received.mid(sizeof(quint32), length));
    quint32 count = 0;
    p >> count;
    // Each item takes at least its 4-byte length.
    if (p.status() != QDataStream::Ok || count > (length - sizeof(quint32)) / 4) {
        result.state = HandOver::Refused;
        return result;
    }
    QStringList items;
    items.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        QString item;
        p >> item;
        if (p.status() != QDataStream::Ok) {
            result.state = HandOver::Refused;
            return result;
        }
        items.append(item);
    }
    if (!p.atEnd() || received.size() != qsizetype(sizeof(quint32)) + qsizetype(length)) {
        result.state = HandOver::Refused;
        return result;
    }
    result.state = HandOver::Whole;
    result.items = std::move(items);
    return result;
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
            socket.write(handOverMessage(items));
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
            HandOver handOver = readHandOverMessage(*buffer);
            if (handOver.state == HandOver::Incomplete)
                return;
            if (handOver.state == HandOver::Refused) {
                qWarning("single instance: a hand-over that is no list of items was refused");
                buffer->clear();
                guard->abort();
                return;
            }
            buffer->clear();
            guard->write("ok");
            guard->flush();
            // Opening the items may show an alert, whose event loop would
            // delete this socket (the other side hangs up) while its signal
            // is still being delivered: they are handed on from the loop.
            QMetaObject::invokeMethod(
                this, [this, items = std::move(handOver.items)] { emit itemsReceived(items); },
                Qt::QueuedConnection);
        });
    }
}

} // namespace wf
