#include "app/CStorage.h"

#include "foundation/COperationWorker.h"
#include "platform/Alerts.h"
#include "platform/AtomicFile.h"
#include "platform/Plist.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QtGlobal>

#include <chrono>
#include <mutex>

namespace {

// Said once a run for each file: a full disk fails every save alike. From
// the writer's thread; shown on the interface thread.
void reportWriteFailure(const QString& path, const QString& reason)
{
    wf::AlertRequest alert;
    alert.message = QCoreApplication::translate("CStorage", "Wrenfield could not save “%1”.")
                        .arg(QFileInfo(path).fileName());
    alert.informativeText =
        QCoreApplication::translate("CStorage", "“%1”: %2. The file keeps what was saved before.").arg(path, reason);
    wf::Alerts::report(alert, QStringLiteral("write:") + path);
}

std::unique_ptr<CStorage>& sharedStorageHolder()
{
    static std::unique_ptr<CStorage> storage;
    return storage;
}

} // namespace

CStorage::CStorage() : _worker(std::make_unique<COperationWorker>()) {}

CStorage::~CStorage()
{
    {
        std::lock_guard l(_worker->mutex());
        m_stopping = true;
    }
    // Our own stop flag ends the loop even when the worker's in-work flag has
    // already been cleared by a predecessor thread on its way out; the cancel
    // then joins every thread the worker started.
    _worker->cancelAllOperations();
}

void CStorage::createSharedStorage()
{
    auto& holder = sharedStorageHolder();
    if (!holder)
        holder = std::make_unique<CStorage>();
}

CStorage* CStorage::sharedStorage()
{
    return sharedStorageHolder().get();
}

void CStorage::savePropertyList(const QVariant& object, const QString& path)
{
    if (path.isEmpty())
        return;
    std::lock_guard l(_worker->mutex());
    bool replaced = false;
    for (WriteJob& job : _writeJobs) {
        if (job.file == path) {
            job.dict = object;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        _writeJobs.append(WriteJob{object, path});
    if (m_writerRunning || m_stopping)
        return;
    startWriterLocked();
}

void CStorage::startWriterLocked()
{
    // The worker's in-work flag is cleared once more by the worker itself after
    // our loop has returned, which may be after a successor has started: the
    // loop's state is therefore kept in our own flag, under the same lock.
    m_writerRunning = true;
    try {
        _worker->addThread([this] { saveWriteJobs(); });
    } catch (const std::exception& e) {
        qWarning("history writer could not start: %s", e.what());
        m_writerRunning = false;
        _worker->setInWork(false);
    }
}

void CStorage::saveWriteJobs()
{
    for (;;) {
        WriteJob job;
        WriteHook hook;
        {
            std::lock_guard l(_worker->mutex());
            if (_writeJobs.isEmpty() || m_stopping) {
                // Leave in the same hold of the lock in which the queue was
                // found empty: a job queued from now on starts a new writer.
                m_writerRunning = false;
                _worker->quitWorkingThreadLocked();
                return;
            }
            job = _writeJobs.takeFirst();
            hook = m_hook;
        }
        if (hook)
            hook(job.file, job.dict);
        const bool ok = writeJob(job);
        std::lock_guard l(_worker->mutex());
        if (!ok)
            m_writeFailed = true;
        if (_worker->isCancelled()) {
            m_writerRunning = false;
            _worker->quitWorkingThreadLocked();
            return;
        }
    }
}

bool CStorage::writeJob(const WriteJob& job)
{
    const int type = job.dict.metaType().id();
    QByteArray data;
    if (type == QMetaType::QVariantMap || type == QMetaType::QVariantHash) {
        data = wf::Plist::toData(job.dict, wf::Plist::Format::Binary);
        if (data.isEmpty()) {
            // Nothing is written: the file keeps its previous content.
            qWarning("property list for %s could not be serialised", qUtf8Printable(job.file));
            return false;
        }
    } else if (type == QMetaType::QByteArray) {
        data = job.dict.toByteArray();
    } else {
        qWarning("nothing written to %s: not a dictionary or data", qUtf8Printable(job.file));
        return false;
    }
    QString error;
    if (!wf::writeFileAtomically(job.file, data, &error)) {
        reportWriteFailure(job.file, error);
        return false;
    }
    return true;
}

bool CStorage::waitForPendingWrites(int timeoutMs)
{
    std::unique_lock l(_worker->mutex());
    // A writer that could not be started earlier gets another chance.
    if (!m_writerRunning && !m_stopping && !_writeJobs.isEmpty())
        startWriterLocked();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(qMax(0, timeoutMs));
    const bool drained = _worker->condition().wait_until(
        l, deadline, [this] { return !m_writerRunning && _writeJobs.isEmpty(); });
    const bool ok = drained && !m_writeFailed;
    m_writeFailed = false;
    return ok;
}

void CStorage::setWillWriteHookForTesting(WriteHook hook)
{
    std::lock_guard l(_worker->mutex());
    m_hook = std::move(hook);
}
