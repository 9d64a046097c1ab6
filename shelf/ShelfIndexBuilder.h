#pragma once
// Building the content search index of library PDFs that were never
// opened, so that a content search of the library finds them: one book
// after another on a worker thread of low priority, each through the
// index builder (CIndexBuilder), which adds its pages to the library-wide
// content index too.
//
// Resumable: a book whose index is complete is marked ("indexing" "over")
// as soon as it is done, and such books are left out of the next build,
// so a build stopped by closing the tab goes on where it stopped. Books
// whose files are gone are skipped, never indexed.
//
// Threads: the job is made, started, cancelled and told of each book on
// the interface thread; the worker reads only its copy of the list (ids,
// paths, fingerprints) and the files. The library's records are touched
// on the interface thread only. PDF files are untrusted: the PDF layer's
// reader opens them.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QThread;

namespace wf::ShelfIndexing {

// The PDF files of these paths: a folder is walked through (hidden files
// and folders left out), a PDF file is taken as it is. Sorted, each once.
QStringList pdfFilesIn(const QStringList& paths);
// Whether the book's index was completed before: its file "%@-pdf.wfidx3"
// is in the search folder and its "indexing" is "over".
bool isIndexComplete(const QString& fingerprint, const QVariant& indexingPreference);

} // namespace wf::ShelfIndexing

class ShelfIndexBuildJob : public QObject {
    Q_OBJECT
public:
    struct Book {
        qint64 id = 0;
        QString path;
        QString fingerprint;  // empty: computed on the worker
    };
    explicit ShelfIndexBuildJob(QList<Book> books, QObject* parent = nullptr);
    ~ShelfIndexBuildJob() override;

    void start();
    // Stops after the book being indexed and waits for the worker.
    void cancel();
    // The same without waiting: finished() follows once the book is done.
    void stop() { m_cancelled->store(true); }
    bool isRunning() const;
    // Waits until the worker ends (tests and the benchmark).
    void waitForDone();

signals:
    // Each book, done or skipped; success: its index is complete.
    void bookIndexed(qint64 id, const QString& fingerprint, bool success);
    void progress(int done);
    void finished();

private:
    void run();

    QList<Book> m_books;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    QThread* m_thread = nullptr;
};
