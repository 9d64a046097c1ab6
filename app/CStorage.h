#pragma once
// Writes property lists on a background thread so that neither the saving
// timer nor a closing window waits for the disk. At most one write per file
// waits in the queue, and it always carries the newest content: a burst of
// writes to one file collapses into one.
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class COperationWorker;

class CStorage {
public:
    CStorage();
    // Stops after the write in progress; what is still queued is dropped.
    // Shut-down waits with waitForPendingWrites() first.
    ~CStorage();
    CStorage(const CStorage&) = delete;
    CStorage& operator=(const CStorage&) = delete;

    // The application's one writer, made at launch.
    static void createSharedStorage();
    static CStorage* sharedStorage();

    // Queues a write of object to path and returns at once. A QVariantMap is
    // written as a binary property list, a QByteArray as it is; the file is
    // replaced atomically. The caller hands over its own copy.
    void savePropertyList(const QVariant& object, const QString& path);

    // Waits at most timeoutMs for the queue to drain. Answers true when
    // nothing is left to write and no write failed since the previous call.
    bool waitForPendingWrites(int timeoutMs);

    // Tests: called on the writer's thread, outside the lock, right before
    // each write (a test may block in it to hold the writer inside a write).
    using WriteHook = std::function<void(const QString& path, const QVariant& object)>;
    void setWillWriteHookForTesting(WriteHook hook);

private:
    struct WriteJob {
        QVariant dict;
        QString file;
    };

    void startWriterLocked();
    void saveWriteJobs();
    static bool writeJob(const WriteJob& job);

    // Guarded by the worker's lock.
    QList<WriteJob> _writeJobs;
    bool m_writerRunning = false;
    bool m_stopping = false;
    bool m_writeFailed = false;
    WriteHook m_hook;

    std::unique_ptr<COperationWorker> _worker;
};
