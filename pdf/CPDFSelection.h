#pragma once
// A stretch of text of a PDF book: one text range per page it touches, in
// reading order, over the pages' text (PDFTextPage). It is what the view
// selects, what find answers and what the view paints as search hits (with
// the colour given). It keeps its document weakly: once the document is
// gone it is empty.
//
// Interface thread only.
#include <QColor>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <memory>

#include "formats/CDestination.h"
#include "pdf/PDFTextPage.h"

namespace wf {

class CPDFDocument;
class CPDFPage;

class CPDFSelection : public ZOduSelection {
public:
    struct Piece {
        qint64 page = -1;
        PDFTextRange range;
    };

    explicit CPDFSelection(CPDFDocument* document);
    CPDFSelection(CPDFDocument* document, qint64 page, PDFTextRange range);
    // An empty selection at a place of a page's text: where a find starts.
    // It has no characters, but a find from it searches from that place.
    static std::shared_ptr<CPDFSelection> anchor(CPDFDocument* document, qint64 page, qsizetype position);

    CPDFDocument* document() const;
    const QList<Piece>& pieces() const { return m_pieces; }
    // Adds a range; pieces stay in reading order, and ranges of one page merge.
    void addRange(qint64 page, PDFTextRange range);
    void addSelection(const CPDFSelection& other);

    // ---- ZOduSelection ----
    QUrl url() const override { return {}; }
    // The first page's index; -1 without pages.
    qint64 pageIdx() const override;

    qint64 lastPageIdx() const;
    QList<qint64> pages() const;
    CPDFPage* firstPage() const;
    CPDFPage* lastPage() const;
    // The page when the selection has characters on it, else null.
    CPDFPage* safePage(qint64 page) const;
    CPDFPage* safeFirstPage() const;
    CPDFPage* safeLastPage() const;
    bool hasCharacters() const { return safeFirstPage() != nullptr; }
    bool isEmpty() const { return !hasCharacters(); }

    // The text, pages joined by a line break.
    QString string() const;
    // Without foreign characters, white space collapsed, trimmed.
    QString cleanedString() const;
    // The text widened by 100 characters on each side (within the pages it
    // touches), cleaned.
    QString contextString() const;

    // Display space of the page (rotation 0): one box per line piece.
    QList<QRectF> rectsForPage(qint64 page) const;
    QRectF displayBoundsForPage(qint64 page) const;
    // Page space (y up), as annotations and other parts take it.
    QRectF boundsForPage(qint64 page) const;

    // Reading order: an earlier page, or on the same page an earlier start.
    // Equal positions are not before.
    bool isBeforeSelection(const CPDFSelection& other) const;
    bool isEqual(const CPDFSelection& other) const;

    // The colour a search hit is painted in; invalid: the selection colour.
    QColor color() const { return m_color; }
    void setColor(const QColor& color) { m_color = color; }

private:
    QPointer<CPDFDocument> m_document;
    QList<Piece> m_pieces;
    QColor m_color;
};

} // namespace wf
