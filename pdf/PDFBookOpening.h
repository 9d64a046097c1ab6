#pragma once
// What opening a PDF book reads of it before anything is shown: the file
// through poppler (with its password, the view's render settings), each
// page's geometry and label (the view lays out every page at once, so every
// page is read), the table that finds a page by a label of the front
// matter, and the contents outline (cut where a damaged or hostile file's
// goes beyond what we read). The reader (CPDFDocument) is made of it; it
// stands on its own so that whatever opens a book as the reader does reads
// the same, and links poppler and the outline walk alone.
//
// Untrusted: the file (see CPDFDocument.h).
#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>
#include <vector>

#include "pdf/PDFPageGeometry.h"
#include "platform/PdfOutlineWalk.h"

namespace Poppler {
class Document;
}

namespace wf {

class DocOutline;

struct PDFBookOpening {
    struct Page {
        PDFPageGeometry geometry;
        QString label;  // poppler's, or the page's number from 1 where it has none
    };

    std::unique_ptr<Poppler::Document> poppler;
    std::vector<Page> pages;
    QHash<QString, qint64> labelsDict;  // lower-cased label -> page, before the page labelled "1"
    qint64 page1Index = 0;
    std::shared_ptr<DocOutline> outlineRoot;
    bool outlineCut = false;  // the outline went beyond the bounds of the walk

    // The book with a known password (empty for none). Null poppler when it
    // can't be read or the password is wrong (*needsPassword then says so).
    static PDFBookOpening open(const QString& path, const QByteArray& password = {}, bool* needsPassword = nullptr);

private:
    void readPages(bool labels);
    void buildLabelTable();
    void readOutline(const PdfOutlineWalk::Outline& walked);
};

} // namespace wf
