#pragma once
// One Wrenfield per user session. The first process listens on a local socket
// in the runtime folder; a later start hands its files and "wfbook" links to
// it (this stands for the system's open-file and 'GURL' events) and exits.
#include <QLocalServer>
#include <QObject>
#include <QStringList>

namespace wf {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Socket path in the runtime folder.
    static QString socketPath();

    // When another instance answers, hands it the items and answers true: the
    // caller then exits. Otherwise starts listening and answers false.
    bool handOverOrListen(const QStringList& items, int timeoutMs = 3000);

    // Files become absolute paths; URLs with a scheme stay as they are.
    static QStringList normaliseArguments(const QStringList& args, const QString& workingDir);

    // The hand-over as it goes over the socket: the list of items framed by
    // its length, so that the receiver knows when it has all of it.
    static QByteArray handOverMessage(const QStringList& items);
    // What the bytes received so far hold. Anyone who can reach the socket
    // may write to it: every count and length is checked against the bytes
    // there, and no message is larger than kMaxHandOverBytes.
    static constexpr qsizetype kMaxHandOverBytes = 4 * 1024 * 1024;
    struct HandOver {
        enum State { Incomplete, Whole, Refused };
        State state = Incomplete;
        QStringList items;
    };
    static HandOver readHandOverMessage(const QByteArray& received);

signals:
    // Items handed over by a later start, in the order given.
    void itemsReceived(const QStringList& items);

private:
    void onNewConnection();
    QLocalServer* m_server = nullptr;
};

} // namespace wf
