/*
 * Opens a PDF with poppler and extracts a page's text on request, keeping none of it.
 */
#include "pdf/PDFPageTexts.h"

#include "pdf/PDFTextPage.h"
#include "pdf/PopplerSupport.h"

#include <poppler-qt6.h>

namespace wf {

std::unique_ptr<PDFPageTexts> PDFPageTexts::open(const QString& path, const QByteArray& password)
{
    std::unique_ptr<Poppler::Document> document = loadPopplerDocument(path, password);
    // Poppler can return a document that is still locked, so a non-null pointer alone doesn't mean
    // the password fitted.
    if (!document || document->isLocked())
        return nullptr;
    return std::unique_ptr<PDFPageTexts>(new PDFPageTexts(std::move(document)));
}

PDFPageTexts::PDFPageTexts(std::unique_ptr<Poppler::Document> document) : m_document(std::move(document)) {}

PDFPageTexts::~PDFPageTexts() = default;

qint64 PDFPageTexts::pageCount() const
{
    return std::max(0, m_document->numPages());
}

QString PDFPageTexts::pageText(qint64 index)
{
    // Checked at 64 bits, before the index is narrowed to int.
    if (index < 0 || index >= pageCount())
        return QString();
    std::unique_ptr<Poppler::Page> page = m_document->page(int(index));
    return page ? PDFTextPage::fromPopplerPage(*page).text() : QString();
}

} // namespace wf
