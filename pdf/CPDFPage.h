#pragma once
// One page of a PDF book (the page class of CPDFDocument): its geometry and
// label, the rotation the user gave it, its bookmark slot, the program's own
// annotations placed on it, its text and links (kept by the document), its
// thumbnails, and the page tint that every PDF page of the process shares.
//
// Pages belong to their document and live as long as it; interface thread
// only (the render thread works from its own copy of the geometry).
#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <memory>

#include "annotations/IAnnotationPage.h"
#include "pdf/PDFPageGeometry.h"
#include "pdf/PDFTextPage.h"

namespace wf {

class CPDFDocument;
class IOutlineBookmark;
// The program's own annotations (lines, notes, markups, ...): pages keep
// them, in order, and tell each one its page.
class CPDFAnnotation;

// A link of the page, as the view follows it.
struct PDFLink {
    enum Kind {
        GoToPage,   // a page of this book
        URI,        // an address (only some schemes are ever opened)
        Named,      // next page, previous page, first, last, back, forward
        Inert,      // anything else: files, programs, scripts, other documents
    };
    enum NamedAction { NoAction, FirstPage, PreviousPage, NextPage, LastPage, HistoryBack, HistoryForward };

    Kind kind = Inert;
    QRectF rect;          // display space of the page (rotation 0)
    qint64 page = -1;     // GoToPage: the target page
    double top = -1;      // GoToPage: the target's top, 0..1 from the top of the page; -1 the page's top
    QUrl url;             // URI
    NamedAction action = NoAction;
};

class CPDFPage : public IAnnotationPage {
public:
    CPDFPage(CPDFDocument* document, qint64 index, const PDFPageGeometry& geometry, const QString& label);
    ~CPDFPage() override;
    CPDFPage(const CPDFPage&) = delete;
    CPDFPage& operator=(const CPDFPage&) = delete;

    CPDFDocument* document() const { return m_document; }
    qint64 pageIndex() const override { return m_index; }
    // The page's own label ("iv", "12"), or its number from 1 when the
    // book gives none.
    QString label() const { return m_label; }
    const PDFPageGeometry& geometry() const { return m_geometry; }

    // The turn the user gave the page on top of its own (0, 90, 180, 270).
    int rotation() const { return m_rotation; }
    void setRotation(int degrees);
    // The page's own rotation and the user's together.
    int displayRotation() const { return PDFPageGeometry::normalizedRotation(m_geometry.intrinsicRotation() + m_rotation); }
    // Points, as shown (both rotations applied).
    QSizeF displaySize() const { return m_geometry.displaySize(m_rotation); }
    // The crop box in page space.
    QRectF bounds() const { return m_geometry.cropBox(); }

    // ---- bookmark slot ----
    std::shared_ptr<IOutlineBookmark> bookmark() const { return m_bookmark; }
    void addBookmark(std::shared_ptr<IOutlineBookmark> bookmark) { m_bookmark = std::move(bookmark); }
    void removeBookmark() { m_bookmark.reset(); }

    // ---- the program's own annotations on the page, in order ----
    QList<std::shared_ptr<CPDFAnnotation>> myAnnotations() const { return m_annotations; }
    const QList<std::shared_ptr<CPDFAnnotation>>& annotationList() const { return m_annotations; }
    // The annotation learns its page; removed, it keeps the page's index.
    // Added at the end of the page's annotations, or at a place in them
    // (where Undo puts back one that was removed).
    void addAnnotation(std::shared_ptr<CPDFAnnotation> annotation, qsizetype at = -1);
    void removeAnnotation(const CPDFAnnotation* annotation);

    // ---- what annotations ask of their page ----
    QRectF annotationPageBounds() const override { return bounds(); }
    int annotationPageRotation() const override { return displayRotation(); }
    QString annotationPageLabel() const override { return m_label; }
    QString selectionStringForRects(const QList<QRectF>& rects) const override;
    IAnnotationDocument* annotationDocument() const override;

    // ---- text and links (made when first asked for, kept by the document) ----
    const PDFTextPage& text() const;
    QList<PDFLink> links() const;

    // ---- thumbnails ----
    // The page on a white card of the given size (its longer side; 0 or
    // less: the page's own size), with a drop shadow of the blur radius
    // falling by the offset (y down). Rendered here: small sizes only on
    // the interface thread.
    QImage thumbnailWithSize(double size, double blurRadius, QPointF shadowOffset) const;
    // Blur size / 32 rounded, the shadow three quarters of it down.
    QImage thumbnailWithSize(double size) const;
    QImage thumbnailWithSizeNoShadow(double size) const;

    // ---- the page tint shared by every PDF page ----
    // Mode 1 a warm paper tone, 2 grey, anything else none.
    static bool setPageColorMode(int mode);
    static int pageColorMode();
    // Invalid when there is none.
    static QColor pageTintColor();

private:
    CPDFDocument* m_document;
    qint64 m_index;
    PDFPageGeometry m_geometry;
    QString m_label;
    int m_rotation = 0;
    std::shared_ptr<IOutlineBookmark> m_bookmark;
    QList<std::shared_ptr<CPDFAnnotation>> m_annotations;
};

} // namespace wf
