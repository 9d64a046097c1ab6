#pragma once
// What the sidebar's annotation list shows of a book's annotations, shared
// by the list's generators (the PDF reader's and the web view's) and the
// commands that keep the list in step with the page: which kinds the kind
// filters let through, the text of a row, and the titles of links.
//
// Interface thread only (the library is asked for the titles of linked books).
#include <QString>
#include <QtGlobal>
#include <functional>

#include "formats/COutline.h"

namespace wf {

class CPDFAnnotationLink;
class IAnnotationDocument;
class ZOduAnnotation;

// The kind filters of the list: a kind is listed when its bit is set.
namespace AnnotationFilter {
inline constexpr qint64 Shapes = 0x1;     // line, square, circle, ink
inline constexpr qint64 Markups = 0x10;   // highlight, strike-out, underline
inline constexpr qint64 Links = 0x100;
inline constexpr qint64 Text = 0x1000;    // free text
inline constexpr qint64 Notes = 0x10000;  // anchored notes
inline constexpr qint64 All = Shapes | Markups | Links | Text | Notes;
} // namespace AnnotationFilter

// The filter bit that governs the kind; 0 for a kind no filter names.
// Web books know only the markup and link filters: their other kinds are
// always listed.
qint64 annotationFilterBit(const ZOduAnnotation& annotation, bool pdfBook);
bool isListedByFilters(const ZOduAnnotation& annotation, qint64 filters, bool pdfBook);

// The localised word "Page" of the list's group rows and link titles.
QString annotationPageWord();

// The text of a list row: a markup shows the text it marks; any other
// annotation its contents. Empty contents give a link its title and a PDF
// annotation other than a note the text under it; a note, and a web-book
// annotation other than a link, stay empty.
QString annotationOutlineLabel(const ZOduAnnotation& annotation, bool pdfBook, const QString& linkTitle);
// Whether that text is the text under the annotation, which a PDF book
// reads from its page (the page's text is laid out first).
bool annotationLabelIsTip(const ZOduAnnotation& annotation, bool pdfBook);

// What the generators of the annotation list share: a list that shows its
// rows lazily may leave the rows that show the text under their annotation
// without text (a null label), to be labelled when first shown, so that a
// long book's list does not wait for the text of every page.
class AnnotationListGenerator : public ZOduTOCGenerator {
public:
    void setDeferTipLabels(bool defer) { m_deferTipLabels = defer; }
    bool deferTipLabels() const { return m_deferTipLabels; }

protected:
    // The row's label, null when deferred.
    QString rowLabel(const ZOduAnnotation& annotation, bool pdfBook, const std::function<QString()>& linkTitle) const;

private:
    bool m_deferTipLabels = false;
};

// The title of a PDF link: "Page <label> - <chapter>" for a page of this
// book (the chapter from the contents under contentsRoot), "<book> / Page
// <label>" for a page of a library book, else its address.
QString pdfLinkTitle(const CPDFAnnotationLink& link, DocOutline* contentsRoot);
// The title of a web-book link of the "wfbook" scheme: "Page <n> - <chapter>"
// for this book (book id 0), "<book> / Page <n>" for a library book, else
// the address.
QString xmlLinkTitle(const ZOduAnnotation& annotation, DocOutline* contentsRoot);

} // namespace wf
