#pragma once
// A link a reader drew (kind 105): a box on the page that goes to a page of
// this book, another book of the library ("wfbook://localhost/<id>?page=<label>")
// or an address. Its label is made from where it goes.
#include "annotations/CPDFAnnotation.h"

#include <QUrl>

namespace wf {

// What a click on the link does.
struct PDFLinkAction {
    enum Kind { None, URL, GoTo };
    Kind kind = None;
    QUrl url;             // URL
    qint64 pageIndex = -1;  // GoTo: a page of this book
    QPointF point;        // GoTo: where on that page (page space)
};

class CPDFAnnotationLink : public CPDFAnnotation {
public:
    // Always: a border of width 2 in the selection colour, shown and printed.
    explicit CPDFAnnotationLink(const QRectF& bounds, const CAnnotationAttributes* attributes = nullptr);

    qint64 annoteMode() const override { return kLinkAnnotation; }
    QVariantMap noteProperties() const override;

    // The label: "Page <label>" for a page of this book, "<title> / Page
    // <label>" for a page of a library book, else the address.
    QString contents() const override;

    QString linkURL() const override;
    // The click goes to the address; nothing for a null text.
    void setLinkURL(const QString& url) override;
    QUrl URL() const override { return m_url; }
    void setURL(const QUrl& url) { m_url = url; }
    // The link's address, else its action's; empty when it has none.
    QUrl trueURL() const override;
    PDFLinkAction mouseUpAction() const { return m_action; }
    void setMouseUpAction(const PDFLinkAction& action) { m_action = action; }
    // The click goes to the top of the page of doc with that label (the
    // first page without a document); the address is left as it is.
    void setGoToPageLabel(const QString& label, IAnnotationDocument* doc);
    // The click goes to the top of that page of doc; a page outside doc
    // leaves the link going nowhere.
    void setGoToPageIndex(qint64 index, IAnnotationDocument* doc);
    // Kept and saved, nothing else.
    qint64 borderType() const { return m_borderType; }
    void setBorderType(qint64 type) { m_borderType = type; }

    // Where the link goes travels with it, so that it comes back when
    // imported and other PDF programs follow it: a page of this book as a
    // GoTo action to that page (by its index, as an FDF file names pages),
    // anything else as a URI action.
    void appendFDFBody(FDF::Output& out) const override;

    void draw(QPainter& painter) const override;
    void drawSelectionHighlight(QPainter& painter, double scaleFactor) const override;

protected:
    void readProperties(const QVariantMap& properties, IAnnotationDocument* doc) override;

private:
    QString pageLabel(qint64 index) const;
    void goToPage(qint64 index, IAnnotationPage* page);

    QUrl m_url;
    PDFLinkAction m_action;
    qint64 m_borderType = 0;
};

} // namespace wf
