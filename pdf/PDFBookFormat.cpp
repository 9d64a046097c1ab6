/*
 * Builds a single descriptor of PDF books, whose factory and cover callbacks lead from the generic
 * format list into the PDF code.
 */
#include "pdf/PDFBookFormat.h"

#include "pdf/CPDFDocument.h"

namespace wf {

const BookFormat& pdfBookFormat()
{
    // The lambda runs once, on the first call, even when threads race; later calls return the same
    // const object.
    static const BookFormat format = [] {
        BookFormat f;
        f.typeName = QStringLiteral("PDF");
        f.typeAliases = {QStringLiteral("com.adobe.pdf")};
        f.docType = QStringLiteral("pdf");
        f.extensions = {QStringLiteral("pdf")};
        f.mimeTypes = {QStringLiteral("application/pdf")};
        f.kind = BookKind::Pdf;
        f.label = QStringLiteral("PDF");
        f.colour = QColor(0xc6, 0x3b, 0x32);
        // The annotation tools of PDF books come with their own model.
        f.supportsAnnotations = false;
        // Captures nothing, so it can be called long after this initialiser has returned.
        f.factory = [](IBookDocumentServices* doc, const QUrl& url, Error* error) -> std::shared_ptr<IRealDocument> {
            return CPDFDocument::openBook(doc, url, error);
        };
        f.coverThumbnail = pdfCoverThumbnail;
        return f;
    }();
    return format;
}

} // namespace wf
