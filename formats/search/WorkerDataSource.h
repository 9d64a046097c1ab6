#pragma once
// The search worker's data source for a PDF file: it opens the file only for
// the time of an index build, hands each page's text to the worker, and
// turns hits back into pages. A page document is named "%ld/%lu" (library
// book id, page index from 0) under the scheme "DOCPAGE"; its key in the
// index is "DOCPAGE:" followed by the name.
//
// Both an open PDF book (its reader, CPDFDocument, makes one with the
// password the user gave, so an encrypted book is indexed too) and the
// library's index builder (CIndexBuilder, without a password) use it.
//
// The PDF text comes from the PDF layer above, which registers an opener at
// start-up; without one a build fails. A page without text (a scanned page)
// is an empty page, not a failed build: such books are indexed once, not at
// every opening. The build runs on the worker's index thread; the PDF
// document it opens lives on that thread only, and the source keeps only
// copies (address, password, book id, index name), never the reader.
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "formats/IRealDocument.h"

namespace wf {

// The pages of a document as text.
class IPageTextDocument {
public:
    virtual ~IPageTextDocument() = default;
    virtual qint64 pageCount() const = 0;
    // The page's text; empty for a page without text.
    virtual QString pageText(qint64 index) = 0;
};

class WorkerDataSource : public ISearchWorkerDataSource {
public:
    // The file's pages as text, opened with the password (empty: none);
    // null when the file can't be read or the password is wrong.
    using PageTextOpener =
        std::function<std::unique_ptr<IPageTextDocument>(const QString& path, const QByteArray& password)>;
    // Registered by the PDF layer at start-up; any thread may call it.
    static void setPageTextOpener(PageTextOpener opener);

    // "<fingerprint>-pdf.wfidx3".
    static QString indexNameForFingerprint(const QString& fingerprint);

    static inline const QString kPageScheme = QStringLiteral("DOCPAGE");
    // "DOCPAGE:<bookId>/<page>".
    static QString pageDocumentKey(qint64 bookId, quint64 pageIndex);
    // The page index of a key or name ("DOCPAGE:42/7", "42/7"): the number
    // after the first "/" of the name; -1 when there is none.
    static qint64 pageIndexOfDocument(const QString& keyOrName);

    explicit WorkerDataSource(const QUrl& documentURL);

    QUrl documentURL() const { return m_documentURL; }
    void setIndexName(const QString& name);
    void setBookId(qint64 bookId) { m_bookId = bookId; }
    // The password the file was opened with (set before the first build).
    void setPassword(const QByteArray& password);
    bool indexingOver() const { return _indexingOver.load(); }

    // ---- ISearchWorkerDataSource ----
    QString searchWorkerBuildIndexGetIndexName() const override;
    bool searchWorkerBuildIndex(ISearchWorker* worker, const std::function<bool()>& isCancelled) override;
    void searchWorkerBuildIndexDone(bool success) override;
    std::shared_ptr<CDocSelection> searchWorkerDoSearch(const QString& hitURL, const QString& queryString,
                                                        const QStringList& words, float score) override;

private:
    const QUrl m_documentURL;
    mutable std::mutex m_mutex;
    QString _indexName;
    QByteArray m_password;
    std::atomic<qint64> m_bookId{0};
    std::atomic<bool> _indexingOver{false};
};

} // namespace wf
