/*
 * Finds PDF files, tells which books already have a finished index, and indexes a list of books on
 * one worker thread. start() puts run() on that thread, where it goes through the job's own list
 * and reports by signals. The shared flag is read between books only, so a book once begun is
 * finished. waitForDone() joins the thread and clears m_thread, without which start() does nothing
 * a second time.
 */
#include "shelf/ShelfIndexBuilder.h"

#include "formats/search/CIndexBuilder.h"
#include "formats/search/SearchWorker.h"
#include "formats/search/WorkerDataSource.h"
#include "library/Article.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QUrl>
#include <QVariant>

namespace wf::ShelfIndexing {

// The set holds absolute paths, so a file given both by itself and through its folder comes out
// once. A folder whose name ends in ".pdf" is still walked, since only files pass the test.
QStringList pdfFilesIn(const QStringList& paths)
{
    QSet<QString> found;
    auto isPdf = [](const QFileInfo& info) {
        return info.isFile() && info.fileName().endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
    };
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (isPdf(info)) {
            found.insert(info.absoluteFilePath());
            continue;
        }
        if (!info.isDir())
            continue;
        // Hidden entries are left out (QDir::Hidden not given); links to
        // folders are not followed, so a loop ends.
        QDirIterator it(info.absoluteFilePath(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo entry = it.fileInfo();
            if (isPdf(entry))
                found.insert(entry.absoluteFilePath());
        }
    }
    QStringList out(found.begin(), found.end());
    out.sort();
    return out;
}

// Both signs are needed: the mark alone would not show that the index file has since been deleted.
bool isIndexComplete(const QString& fingerprint, const QVariant& indexingPreference)
{
    if (fingerprint.isEmpty() || indexingPreference.toString() != QLatin1String("over"))
        return false;
    return QFileInfo::exists(wf::SearchWorker::indexPath(wf::WorkerDataSource::indexNameForFingerprint(fingerprint)));
}

} // namespace wf::ShelfIndexing

ShelfIndexBuildJob::ShelfIndexBuildJob(QList<Book> books, QObject* parent)
    : QObject(parent), m_books(std::move(books)), m_cancelled(std::make_shared<std::atomic<bool>>(false))
{
}

// The worker uses this object, so it must end before the members go.
ShelfIndexBuildJob::~ShelfIndexBuildJob()
{
    cancel();
}

// The cancel flag is not reset here, so a job started again after cancel() ends before its first
// book.
void ShelfIndexBuildJob::start()
{
    if (m_thread)
        return;
    m_thread = QThread::create([this] { run(); });
    connect(m_thread, &QThread::finished, this, &ShelfIndexBuildJob::finished);
    // Reading and indexing whole books must not slow the window down.
    m_thread->start(QThread::LowPriority);
}

bool ShelfIndexBuildJob::isRunning() const
{
    return m_thread && m_thread->isRunning();
}

void ShelfIndexBuildJob::cancel()
{
    m_cancelled->store(true);
    waitForDone();
}

// Call it on the job's own thread. The worker's queued finished() is delivered from here, so its
// receivers may run before this returns.
void ShelfIndexBuildJob::waitForDone()
{
    if (!m_thread)
        return;
    m_thread->wait();
    // The last results are delivered before the job is forgotten.
    QCoreApplication::sendPostedEvents(this);
    delete m_thread;
    m_thread = nullptr;
}

void ShelfIndexBuildJob::run()
{
    int done = 0;
    for (const Book& book : std::as_const(m_books)) {
        if (m_cancelled->load())
            return;
        bool success = false;
        QString fingerprint = book.fingerprint;
        // A book whose file is gone is never indexed (its old index stays).
        if (QFileInfo(book.path).isFile()) {
            if (fingerprint.isEmpty())
                fingerprint = Article::fingerprintForFile(book.path);
            if (!fingerprint.isEmpty()) {
                wf::CIndexBuilder builder;
                success = builder.buildIndexForBook(QUrl::fromLocalFile(book.path), fingerprint, book.id);
                builder.close();
            }
        }
        // Skipped and failed books are reported too, so progress reaches the length of the list
        // unless the job is stopped. The fingerprint goes along because it may have been computed
        // here.
        emit bookIndexed(book.id, fingerprint, success);
        emit progress(++done);
    }
}
