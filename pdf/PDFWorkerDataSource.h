#pragma once
// What the search worker indexes of a PDF book: the text of each page
// (our text model of it), each page a document of the index named
// "DOCPAGE:<book id>/<page index>", in the index file "<fingerprint>-pdf.wfidx3".
//
// Made on the interface thread by the PDF document; the worker calls it on
// its index and search threads. It never touches the PDF document: it opens
// the file with a poppler document of its own for each index build, and it
// holds only copies (path, password, book id, index name).
#include <QByteArray>
#include <QString>
#include <atomic>

#include "formats/IRealDocument.h"

namespace wf {

class PDFWorkerDataSource : public ISearchWorkerDataSource {
public:
    PDFWorkerDataSource(const QString& path, const QByteArray& password, qint64 bookId, const QString& indexName);

    static QString indexNameForFingerprint(const QString& fingerprint);
    // The address of a page in the index, and back (-1 for an address that
    // names no page: the page is the number after the first "/").
    static QString pageDocumentAddress(qint64 bookId, qint64 page);
    static qint64 pageIndexFromAddress(const QString& address);

    bool indexingOver() const { return m_indexingOver.load(); }

    // ---- ISearchWorkerDataSource ----
    QString searchWorkerBuildIndexGetIndexName() const override { return m_indexName; }
    bool searchWorkerBuildIndex(ISearchWorker* worker, const std::function<bool()>& isCancelled) override;
    void searchWorkerBuildIndexDone(bool success) override { m_indexingOver = success; }
    std::shared_ptr<CDocSelection> searchWorkerDoSearch(const QString& hitURL, const QString& queryString,
                                                        const QStringList& words, float score) override;

private:
    const QString m_path;
    const QByteArray m_password;
    const qint64 m_bookId;
    const QString m_indexName;
    std::atomic<bool> m_indexingOver{false};
};

} // namespace wf
