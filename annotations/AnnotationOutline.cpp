/*
 * Decides which annotations a list shows and what text each row carries. The filter functions map
 * an annotation to one bit and test it against the chosen filters. Row texts come from
 * annotationOutlineLabel(), with the title of a link worked out separately by pdfLinkTitle() or
 * xmlLinkTitle(), because that can need the library and the table of contents.
 * annotationLabelIsTip() repeats the label's order of choices, so the two have to be changed
 * together.
 */
#include "annotations/AnnotationOutline.h"

#include "annotations/CPDFAnnotationLink.h"
#include "annotations/IAnnotationPage.h"
#include "formats/DocOutline.h"
#include "library/Article.h"
#include "library/Database.h"
#include "platform/StoredNames.h"

#include <QCoreApplication>
#include <QUrl>

namespace wf {

namespace {

// A "wfbook" link names its book by the last path component and its page
// by the query after "page=".
qint64 bookIdOf(const QUrl& url)
{
    // A last component that is not a number gives 0, which xmlLinkTitle() takes to mean that no
    // book is named.
    return url.path().section(QLatin1Char('/'), -1).toLongLong();
}

QString pageOfQuery(const QUrl& url)
{
    // Drops the five characters of "page=" without checking them, so "page=12" gives "12". A
    // shorter query gives an empty string.
    return url.query(QUrl::FullyDecoded).mid(5);
}

QString libraryBookTitle(qint64 bookId)
{
    Database* db = Database::sharedDatabase();
    Article* book = db ? db->articleFromBookId(bookId) : nullptr;
    return book ? book->titleWithoutExt() : QString();
}

QString pageTitle(const QString& page, DocOutline* contentsRoot, qint64 pageIndex)
{
    QString chapter;
    // A negative index means the page is unknown and skips the search. A hit on the root itself
    // names no chapter, so the title stays at "Page 12" and does not become "Page 12 - Chapter".
    if (contentsRoot && pageIndex >= 0)
        if (DocOutline* node = outlineItemForPageIndex(pageIndex, contentsRoot); node && node != contentsRoot)
            chapter = node->labelClean();
    if (chapter.isEmpty())
        return QStringLiteral("%1 %2").arg(annotationPageWord(), page);
    return QStringLiteral("%1 %2 - %3").arg(annotationPageWord(), page, chapter);
}

} // namespace

qint64 annotationFilterBit(const ZOduAnnotation& annotation, bool pdfBook)
{
    // Markup is tested before the kind, so it falls under its own filter whatever its kind is.
    // Outside PDF books, only markups and links have a filter at all.
    if (annotation.isMarkup())
        return AnnotationFilter::Markups;
    const qint64 kind = annotation.annoteMode();
    if (kind == kLinkAnnotation)
        return AnnotationFilter::Links;
    if (!pdfBook)
        return 0;
    switch (kind) {
    case kLineAnnotation:
    case kSquareAnnotation:
    case kCircleAnnotation:
    case kInkAnnotation:
        return AnnotationFilter::Shapes;
    case kFreeTextAnnotation:
        return AnnotationFilter::Text;
    case kNoteAnnotation:
        return AnnotationFilter::Notes;
    default:
        return 0;
    }
}

bool isListedByFilters(const ZOduAnnotation& annotation, qint64 filters, bool pdfBook)
{
    const qint64 bit = annotationFilterBit(annotation, pdfBook);
    // An annotation without a bit is listed even when every filter is off.
    return bit == 0 || (filters & bit) != 0;
}

QString annotationPageWord()
{
    return QCoreApplication::translate("AnnotationOutline", "Page");
}

// The first match wins: tip text for markup, then the annotation's own contents, then the link
// title, then tip text for other PDF kinds. A PDF note without contents gets an empty label.
QString annotationOutlineLabel(const ZOduAnnotation& annotation, bool pdfBook, const QString& linkTitle)
{
    if (annotation.isMarkup())
        return annotation.getTipText();
    const QString contents = annotation.contents();
    if (!contents.isEmpty())
        return contents;
    const qint64 kind = annotation.annoteMode();
    if (kind == kLinkAnnotation)
        return linkTitle;
    if (pdfBook && kind != kNoteAnnotation)
        return annotation.getTipText();
    return QString();
}

bool annotationLabelIsTip(const ZOduAnnotation& annotation, bool pdfBook)
{
    if (annotation.isMarkup())
        return true;
    const qint64 kind = annotation.annoteMode();
    return pdfBook && kind != kNoteAnnotation && kind != kLinkAnnotation && annotation.contents().isEmpty();
}

// With deferred tips an empty string is returned at once, without asking for the tip text. The
// linkTitle callback runs just for links without contents, so the title lookup is not paid for on
// other rows; it may also be an empty function.
QString AnnotationListGenerator::rowLabel(const ZOduAnnotation& annotation, bool pdfBook,
                                          const std::function<QString()>& linkTitle) const
{
    if (m_deferTipLabels && annotationLabelIsTip(annotation, pdfBook))
        return QString();
    const bool link = annotation.annoteMode() == kLinkAnnotation && annotation.contents().isEmpty();
    return annotationOutlineLabel(annotation, pdfBook, link && linkTitle ? linkTitle() : QString());
}

QString pdfLinkTitle(const CPDFAnnotationLink& link, DocOutline* contentsRoot)
{
    const QUrl url = link.URL();
    const PDFLinkAction action = link.mouseUpAction();
    // Page indexes count from 0, so index 11 starts out as "12". The label the page itself reports
    // replaces that number when the document can supply the page.
    if (url.isEmpty() && action.kind == PDFLinkAction::GoTo) {
        QString label = QString::number(action.pageIndex + 1);
        if (IAnnotationDocument* doc = link.document())
            if (IAnnotationPage* page = doc->annotationPage(action.pageIndex))
                label = page->annotationPageLabel();
        return pageTitle(label, contentsRoot, action.pageIndex);
    }
    if (url.scheme() == Scheme::Wfbook.view()) {
        const QString title = libraryBookTitle(bookIdOf(url));
        // If the library does not know the book, the code falls through and the whole URL is
        // shown.
        if (!title.isEmpty())
            return QStringLiteral("%1 / %2 %3").arg(title, annotationPageWord(), pageOfQuery(url));
    }
    return url.isEmpty() ? QString() : url.toString();
}

QString xmlLinkTitle(const ZOduAnnotation& annotation, DocOutline* contentsRoot)
{
    const QUrl url = annotation.URL();
    if (url.scheme() != Scheme::Wfbook.view())
        return url.isEmpty() ? QString() : url.toString();
    const qint64 bookId = bookIdOf(url);
    const QString page = pageOfQuery(url);
    if (bookId != 0) {
        const QString title = libraryBookTitle(bookId);
        // Unlike pdfLinkTitle(), an unknown book leaves just the page text here and not the URL.
        return title.isEmpty() ? page : QStringLiteral("%1 / %2 %3").arg(title, annotationPageWord(), page);
    }
    bool ok = false;
    const qint64 number = page.toLongLong(&ok);
    // Without a book id the page is looked up in the given contents. Page "12" becomes index 11,
    // while text that is not a number becomes -1, which shows the page without a chapter.
    return pageTitle(page, contentsRoot, ok ? number - 1 : -1);
}

} // namespace wf
