#pragma once
// The pages of a PDF file as text, for the search index: the search
// subsystem's data source (WorkerDataSource) opens a file through this for
// the time of one index build, on the worker's index thread. The text is our
// own text model's (PDFTextPage), so the index holds what find and the
// painted hits match.
//
// Each instance owns its own poppler document and lives on the thread that
// opened it. Untrusted: the file (poppler parses it).
#include <QByteArray>
#include <QString>
#include <memory>

#include "formats/search/WorkerDataSource.h"

namespace Poppler {
class Document;
}

namespace wf {

class PDFPageTexts : public IPageTextDocument {
public:
    // Null when the file can't be read or the password doesn't open it.
    static std::unique_ptr<PDFPageTexts> open(const QString& path, const QByteArray& password);
    ~PDFPageTexts() override;

    qint64 pageCount() const override;
    QString pageText(qint64 index) override;

private:
    explicit PDFPageTexts(std::unique_ptr<Poppler::Document> document);
    std::unique_ptr<Poppler::Document> m_document;
};

} // namespace wf
