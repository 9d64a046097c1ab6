#pragma once
// What an annotation needs of the page it lies on and of the page's
// document: the page's box and turn for geometry, the text under a place
// for a markup's tip, and page labels for links. The PDF reader's pages and
// document implement it (pdf/), so the annotation model stays below the
// PDF view and can be tested without a PDF.
//
// A page outlives the annotations it holds only as long as its document:
// a page going away detaches its annotations first. Interface thread only.
#include <QList>
#include <QRectF>
#include <QString>

namespace wf {

class IAnnotationDocument;

class IAnnotationPage {
public:
    virtual ~IAnnotationPage() = default;
    virtual qint64 pageIndex() const = 0;
    // The page's box as shown (its crop box), in page space (y up).
    virtual QRectF annotationPageBounds() const = 0;
    // The page's turn as shown: 0, 90, 180 or 270.
    virtual int annotationPageRotation() const = 0;
    virtual QString annotationPageLabel() const = 0;
    // The text of the characters within the rects (page space), in reading
    // order, white space collapsed; empty when there is none.
    virtual QString selectionStringForRects(const QList<QRectF>& rects) const = 0;
    virtual IAnnotationDocument* annotationDocument() const = 0;
};

class IAnnotationDocument {
public:
    virtual ~IAnnotationDocument() = default;
    virtual qint64 annotationPageCount() const = 0;
    // Null outside the document.
    virtual IAnnotationPage* annotationPage(qint64 index) const = 0;
    // The page a label names: a front-matter label, else the label's number
    // counted from the page labelled "1"; 0 when nothing fits.
    virtual qint64 indexForPageLabel(const QString& label) const = 0;
    // The page a label names when some page is so labelled, or the label is
    // a number that counts to a page (from the page labelled "1"); -1 when
    // no page fits.
    virtual qint64 findPageLabel(const QString& label) const { return -1; }
};

// The lines of a text selection on its first page, as markups are made
// from it: the selection's bounds there and each line's bounds and text.
struct AnnotationSelectionLines {
    struct Line {
        QRectF bounds;  // page space
        QString string;
    };
    IAnnotationPage* page = nullptr;
    QRectF bounds;  // page space
    QList<Line> lines;
};

} // namespace wf
