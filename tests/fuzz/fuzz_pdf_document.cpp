// Any bytes as a PDF book: open it as the reader does and ask for what the
// view and the book document ask of it (labels, outline, page geometry, the
// text model with its lines, selections and find, links), and scan the
// bytes for the trailer's identifiers. Neither our code nor what it asks of
// poppler may crash or read outside what it was given.
#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "pdf/CPDFDocument.h"
#include "support/FuzzInput.h"

using namespace wf;

namespace {

wftest::FuzzInputFile& book()
{
    static wftest::FuzzInputFile file("fuzz_pdf");
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    CPDFDocument::scanTrailerFileID(bytes);
    if (!book().write(data, size))
        return 0;
    std::shared_ptr<CPDFDocument> pdf = CPDFDocument::openFile(book().path());
    if (!pdf)
        return 0;
    pdf->indexForPageLabel(QStringLiteral("ii"));
    pdf->indexForPageLabel(QStringLiteral("12"));
    pdf->fileIDStrings(bytes);
    const qint64 count = std::min<qint64>(qint64(pdf->pageCount()), 3);
    for (qint64 p = 0; p < count; ++p) {
        const CPDFPage* page = pdf->page(p);
        const QSizeF size = page->displaySize();
        page->geometry().cropBox();
        const PDFTextPage& text = pdf->textPage(p);
        const QPointF corner(0, 0);
        const QPointF middle(size.width() / 2, size.height() / 2);
        const QPointF far(size.width(), size.height());
        text.positionAtPoint(middle);
        text.wordAtPoint(middle);
        text.lineAtPoint(corner);
        const PDFTextRange all = text.rangeBetweenPoints(corner, far);
        text.rectsForRange(all);
        text.string(all);
        text.find(QStringLiteral("e"), text.length(), true);
        pdf->links(p);
        pdf->pageLabelAtIndex(p);
    }
    if (count > 0)
        pdf->findSelection(QStringLiteral("the"), nullptr, CPDFDocument::CaseInsensitiveSearch, 0, count - 1);
    return 0;
}
