// The pointer and text side of the PDF view: pressing, dragging and clicking
// (links, text selection by line, hand scrolling, the rectangle of tool
// mode 3, the zoom tool), the cursor, keys, copying, search hits painted on
// a page, destinations of the contents and search lists, and the page
// context menu.
#include "pdf/CPDFView.h"

#include "annotations/CPDFAnnotationLink.h"

#include "foundation/Cursors.h"
#include "foundation/EventUtils.h"
#include "pdf/CPDFDocument.h"
#include "pdf/CPDFPage.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace wf;

namespace {

// How far a press may move and still be a click.
constexpr double kClickSlop = 4.0;
// How much wheel turning beyond the end of a paged view turns the page.
constexpr double kWheelPageTurn = 120.0;

bool isOpenableLinkScheme(const QString& scheme)
{
    // Schemes do not depend on case, so "HTTPS" passes like "https". A link without a scheme gives
    // an empty string here and is refused.
    const QString s = scheme.toLower();
    return s == QLatin1String("http") || s == QLatin1String("https") || s == QLatin1String("mailto")
           || s == QLatin1String("wfbook");
}

} // namespace

// ---- selection --------------------------------------------------------------------------------------------

bool CPDFView::hasTextSelection() const
{
    // A selection of nothing but spaces or line ends counts as none, which decides both what copy
    // takes and which context menu appears.
    return m_selection && !m_selection->string().trimmed().isEmpty();
}

QString CPDFView::textSelection() const
{
    // This is the cleaned text, while copy puts the selection's plain string on the clipboard.
    return m_selection ? m_selection->cleanedString() : QString();
}

void CPDFView::setCurrentPDFSelection(std::shared_ptr<CPDFSelection> selection)
{
    // A selection made in another document has pages and positions that mean nothing here, so it
    // is dropped, which clears the present selection. A null one clears it as well.
    if (selection && selection->document() != m_document.get())
        selection.reset();
    m_selection = std::move(selection);
    viewport()->update();
}

void CPDFView::clearSelection()
{
    // Without a selection no repaint is asked for.
    if (!m_selection)
        return;
    m_selection.reset();
    viewport()->update();
}

// Selects and scrolls to the selection. It adds nothing to the history itself; goToDestination
// wraps it in jumpTo for that.
void CPDFView::chooseCurrentSelection(std::shared_ptr<CPDFSelection> selection)
{
    setCurrentPDFSelection(selection);
    // Tests m_selection and not the argument, since the call above may have refused a selection of
    // another document.
    if (!m_selection || !m_selection->hasCharacters())
        return;
    const qint64 page = m_selection->pageIdx();
    // The page needs a place in the layout before its bounds can be mapped to the view, and a
    // paged view lays out only the row it shows.
    if (!m_layout.isLaidOut(page))
        showPage(page, -1);
    else
        setCurrentPageInternal(page, true);
    const QRectF bounds = displayToView(page).mapRect(m_selection->displayBoundsForPage(page));
    // From view coordinates to the document coordinates that revealDocumentRect expects.
    if (!bounds.isNull())
        revealDocumentRect(bounds.translated(-contentOrigin()));
}

// Looks only at the part on the selection's last page, and only at its height: one scrolled out
// sideways still counts as visible.
bool CPDFView::isSelectionVisible(const CPDFSelection& selection) const
{
    const qint64 page = selection.lastPageIdx();
    const QRectF r = displayToView(page).mapRect(selection.displayBoundsForPage(page));
    if (r.isNull() || !m_layout.isLaidOut(page))
        return false;
    // Any overlap is enough. In a view 600 high, a rectangle from 590 to 610 is visible, one from
    // 600 on is not.
    return r.top() < viewport()->height() && r.bottom() > 0;
}

std::shared_ptr<CPDFSelection> CPDFView::selectionBetween(qint64 pageA, qsizetype posA, qint64 pageB,
                                                          qsizetype posB) const
{
    if (!m_document)
        return nullptr;
    // The ends may come in either order, as when dragging upwards; the loop below needs the
    // earlier one first.
    if (pageB < pageA || (pageA == pageB && posB < posA)) {
        std::swap(pageA, pageB);
        std::swap(posA, posB);
    }
    auto selection = std::make_shared<CPDFSelection>(m_document.get());
    // From position 50 of page 2 to position 10 of page 4, this takes page 2 from 50 to its end,
    // all of page 3 and the first 10 characters of page 4.
    for (qint64 p = pageA; p <= pageB; ++p) {
        const qsizetype length = m_document->textPage(p).length();
        const qsizetype start = p == pageA ? posA : 0;
        const qsizetype end = p == pageB ? posB : length;
        // A range is a start and a length, not a start and an end.
        selection->addRange(p, PDFTextRange{start, end - start});
    }
    return selection;
}

// ---- search hits and destinations -------------------------------------------------------------------------

std::shared_ptr<CPDFSelection> CPDFView::_highlightWords(const QStringList& words, qint64 page)
{
    // Stays empty if the page does not exist, and is still handed on below, so that marks of an
    // earlier search disappear.
    QList<std::shared_ptr<CPDFSelection>> hits;
    std::shared_ptr<CPDFSelection> first;
    if (m_document && m_document->page(page)) {
        // The words are looked for on their page only: a hit of the index
        // names its page, and a word found nowhere there paints nothing.
        for (const QString& word : words) {
            for (const std::shared_ptr<CPDFSelection>& hit : m_document->findAllOnPage(word, page)) {
                hit->setColor(Qt::yellow);
                hits.append(hit);
                // The words are searched one after another, so the first hit found need not be the
                // first on the page. The earliest in reading order is kept, whichever word it
                // belongs to.
                if (!first || hit->isBeforeSelection(*first))
                    first = hit;
            }
        }
    }
    setHighlightedPDFSelections(hits);
    return first;
}

// Replaces all the marks at once; the chosen selection in m_selection is separate and stays.
void CPDFView::setHighlightedPDFSelections(QList<std::shared_ptr<CPDFSelection>> selections)
{
    m_highlighted = std::move(selections);
    viewport()->update();
}

// ---- find, as the book document steps through matches -------------------------------------------------------

void CPDFView::setHighlightedSelections(const QList<std::shared_ptr<ZOduSelection>>& selections)
{
    QList<std::shared_ptr<CPDFSelection>> marks;
    // Selections of another kind, or of another document, are left out without a word.
    for (const std::shared_ptr<ZOduSelection>& s : selections)
        if (auto pdf = std::dynamic_pointer_cast<CPDFSelection>(s); pdf && pdf->document() == m_document.get())
            marks.append(pdf);
    setHighlightedPDFSelections(marks);
}

void CPDFView::setCurrentSelection(const std::shared_ptr<ZOduSelection>& selection)
{
    // A selection that is not a PDF one becomes null in the cast, and so clears the present
    // selection.
    setCurrentPDFSelection(std::dynamic_pointer_cast<CPDFSelection>(selection));
}

std::shared_ptr<ZOduSelection> CPDFView::getFirstmostAnchorSelection(qint64 page) const
{
    if (!m_document || !m_document->page(page))
        return nullptr;
    // A place at the very start of the page's text, from which a search can set out.
    return CPDFSelection::anchor(m_document.get(), page, 0);
}

std::shared_ptr<ZOduSelection> CPDFView::getLastmostAnchorSelection(qint64 page) const
{
    if (!m_document || !m_document->page(page))
        return nullptr;
    // The counterpart at the end of the page's text, for searching backwards.
    return CPDFSelection::anchor(m_document.get(), page, m_document->textPage(page).length());
}

namespace {

// The first (last) match of any of the words on the page, in reading order.
std::shared_ptr<CPDFSelection> edgeMatchOnPage(const CPDFDocument& document, qint64 page, const QStringList& words,
                                               bool last)
{
    // The last match is looked for from the end of the text backwards, the first from its start
    // forwards.
    const qsizetype from = last ? document.textPage(page).length() : 0;
    auto anchor = CPDFSelection::anchor(const_cast<CPDFDocument*>(&document), page, from);
    const int options = CPDFDocument::CaseInsensitiveSearch | (last ? CPDFDocument::BackwardsSearch : 0);
    std::shared_ptr<CPDFSelection> edge;
    for (const QString& word : words) {
        // The page is given as both the first and the last to search, so a match on a neighbouring
        // page is never returned.
        std::shared_ptr<CPDFSelection> found = document.findSelection(word, anchor.get(), options, page, page);
        // With two words found at positions 40 and 15, the forward search keeps 15 and the
        // backward one 40.
        if (found && (!edge || (last ? edge->isBeforeSelection(*found) : found->isBeforeSelection(*edge))))
            edge = found;
    }
    return edge;
}

} // namespace

bool CPDFView::isFirstSelection(const ZOduSelection& selection, const QStringList& words) const
{
    const auto* pdf = dynamic_cast<const CPDFSelection*>(&selection);
    // Without characters there is no match to compare, and a selection of another kind cannot
    // belong to this view.
    if (!m_document || !pdf || !pdf->hasCharacters())
        return false;
    const std::shared_ptr<CPDFSelection> first = edgeMatchOnPage(*m_document, pdf->pageIdx(), words, false);
    // True only if the selection is that match itself, not merely one on the same page.
    return first && first->isEqual(*pdf);
}

bool CPDFView::isLastSelection(const ZOduSelection& selection, const QStringList& words) const
{
    const auto* pdf = dynamic_cast<const CPDFSelection*>(&selection);
    if (!m_document || !pdf || !pdf->hasCharacters() || pdf->pageIdx() >= qint64(m_document->pageCount()) - 1)
        return false;
    const std::shared_ptr<CPDFSelection> last = edgeMatchOnPage(*m_document, pdf->pageIdx(), words, true);
    return last && last->isEqual(*pdf);
}

bool CPDFView::isBeforeSelection(const ZOduSelection& selection, const ZOduSelection& other) const
{
    const auto* a = dynamic_cast<const CPDFSelection*>(&selection);
    const auto* b = dynamic_cast<const CPDFSelection*>(&other);
    // Selections that are not both PDF ones have no order here, and the answer is false.
    return a && b && a->isBeforeSelection(*b);
}

// Steps to a match, painting the page's hits only when the page changes.
void CPDFView::gotoSelectionPage(const std::shared_ptr<ZOduSelection>& selection, const QStringList& words)
{
    auto pdf = std::dynamic_pointer_cast<CPDFSelection>(selection);
    if (!pdf)
        return;
    // While the chosen selection is on the same page, its marks are taken to be painted already,
    // which saves a search of the page for each step.
    if (!(m_selection && m_selection->pageIdx() == pdf->pageIdx()))
        _highlightWords(words, pdf->pageIdx());
    chooseCurrentSelection(pdf);
}

// Unlike gotoSelectionPage it paints the hits every time, so it does not depend on which marks
// were there before.
void CPDFView::showSelectionAtPlace(const std::shared_ptr<ZOduSelection>& selection, const QStringList& words)
{
    auto pdf = std::dynamic_pointer_cast<CPDFSelection>(selection);
    if (!pdf)
        return;
    _highlightWords(words, pdf->pageIdx());
    chooseCurrentSelection(pdf);
}

QString CPDFView::getContextStringFromWords(qint64 page, const QStringList& words) const
{
    if (!m_document)
        return QString();
    for (const QString& word : words) {
        const QList<std::shared_ptr<CPDFSelection>> hits = m_document->findAllOnPage(word, page);
        // The order of the words decides, not their order on the page: a later word is tried only
        // if none before it was found.
        if (!hits.isEmpty())
            return hits.first()->contextString();
    }
    return QString();
}

// Goes to an entry of the contents, a search hit or an annotation's text. The moves run through
// jumpTo or goToPageByIndex, so Back leads to where the reader was.
void CPDFView::goToDestination(const CDestination& destination)
{
    if (!m_document)
        return;
    // The cover has a path of its own instead of a selection, so it is handled before the check
    // for one.
    if (destination.path() == QLatin1String("#wf_bookcover")) {
        goToPageByIndex(0);
        return;
    }
    const std::shared_ptr<ZOduSelection>& target = destination.selection();
    if (!target)
        return;
    // A hit of the index knows its page and words but no position in the PDF's text; the words
    // have to be found on the page first.
    if (auto hit = std::dynamic_pointer_cast<CDocSelection>(target)) {
        // A search hit: its words painted on its page, the first one chosen.
        const qint64 page = hit->pageIdx();
        if (!m_document->page(page))
            return;
        // The marks are painted outside the jump: only the change of place belongs in the history.
        std::shared_ptr<CPDFSelection> first = _highlightWords(hit->words(), page);
        // The words may be missing from the text of the page, for instance if it is split up
        // differently there. The page is then shown without a selection.
        if (first)
            jumpTo([this, first] { chooseCurrentSelection(first); });
        else
            goToPageByIndex(page);
        return;
    }
    // A selection made elsewhere (an annotation's text): its selections
    // painted orange, the selection chosen.
    QList<std::shared_ptr<CPDFSelection>> marks;
    for (const std::shared_ptr<ZOduSelection>& s : destination.selections()) {
        if (auto pdf = std::dynamic_pointer_cast<CPDFSelection>(s)) {
            pdf->setColor(QColor(255, 165, 0));
            marks.append(pdf);
        }
    }
    setHighlightedPDFSelections(marks);
    // A target that is not a PDF selection can still name its page, and then at least that page is
    // shown.
    if (auto chosen = std::dynamic_pointer_cast<CPDFSelection>(target))
        jumpTo([this, chosen] { chooseCurrentSelection(chosen); });
    else if (target->pageIdx() >= 0)
        goToPageByIndex(target->pageIdx());
}

// ---- copy ----------------------------------------------------------------------------------------------------

bool CPDFView::canCopy() const
{
    if (hasTextSelection())
        return true;
    // Without selected text, the rectangle of tool mode 3 can be copied as a picture, provided
    // that it has an area and a page.
    return m_toolMode == 3 && !m_selectionRect.isEmpty() && m_selectionPageIndex != kNoPage;
}

void CPDFView::copy()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    // Text goes first, so a rectangle is copied only when no text is selected.
    if (hasTextSelection()) {
        // Plain text only: a copied selection carries no rich text.
        clipboard->setText(m_selection->string());
        return;
    }
    if (canCopy()) {
        // The rectangle is kept in page coordinates and mapped to the view now, rounded outwards
        // so that no edge is cut. The picture is taken from the view, so it has the scale on the
        // screen and not that of the PDF.
        const QRect area = convertRectFromPage(m_selectionRect, m_selectionPageIndex).toAlignedRect();
        clipboard->setImage(viewport()->grab(area).toImage());
    }
}

// ---- the rectangle of tool mode 3 ----------------------------------------------------------------------------

QRectF CPDFView::currentSelectionRect() const
{
    // A rectangle left from tool mode 3 is not reported while another tool is in use.
    return m_toolMode == 3 ? m_selectionRect : QRectF();
}

void CPDFView::setCurrentSelectionRect(const QRectF& rect)
{
    if (m_toolMode != 3)
        return;
    // The repaint happens later, from the event loop, so it may be asked for before the new
    // rectangle is stored.
    if (rect != m_selectionRect)
        viewport()->update();
    // Rectangle and page are cleared together; a page without a rectangle would otherwise be left
    // behind for the next one.
    if (rect.isEmpty()) {
        m_selectionRect = QRectF();
        m_selectionPageIndex = kNoPage;
        return;
    }
    m_selectionRect = rect;
    // A rectangle set from outside before any page was chosen belongs to the current page.
    if (m_selectionPageIndex == kNoPage)
        m_selectionPageIndex = m_currentPage;
}

CPDFPage* CPDFView::currentSelectionPage() const
{
    return m_document && m_selectionPageIndex != kNoPage ? m_document->page(m_selectionPageIndex) : nullptr;
}

// Chooses the page of the rectangle; null removes the rectangle as well.
void CPDFView::setCurrentSelectionPage(CPDFPage* page)
{
    if (m_toolMode != 3)
        return;
    const qint64 index = page ? page->pageIndex() : kNoPage;
    if (index != m_selectionPageIndex)
        viewport()->update();
    if (!page) {
        m_selectionRect = QRectF();
        m_selectionPageIndex = kNoPage;
        return;
    }
    m_selectionPageIndex = index;
    // A page chosen without a rectangle is selected as a whole, while a rectangle already drawn
    // keeps its coordinates on the new page.
    if (m_selectionRect.isEmpty())
        m_selectionRect = page->bounds();
}

// ---- links ------------------------------------------------------------------------------------------------------

std::optional<PDFLink> CPDFView::linkAt(QPointF viewPoint, qint64* pageOut) const
{
    // Only a page that really lies under the point counts here, not the nearest one.
    const qint64 page = pageForPoint(viewPoint, false);
    if (page < 0 || !m_document)
        return std::nullopt;
    // The reader's own links lie over the page's: the topmost of them first.
    if (CPDFPage* onPage = m_document->page(page)) {
        // Annotation bounds are in page coordinates; the links of the PDF itself, further down,
        // are compared in display coordinates.
        const QPointF pagePoint = convertPointToPage(viewPoint, page);
        const QList<std::shared_ptr<CPDFAnnotation>>& list = onPage->annotationList();
        // From the end of the list, as later annotations lie on top of earlier ones.
        for (qsizetype i = list.size() - 1; i >= 0; --i) {
            if (!list[i]->isLink() || !list[i]->bounds().contains(pagePoint))
                continue;
            const auto* own = static_cast<const CPDFAnnotationLink*>(list[i].get());
            PDFLink link;
            const PDFLinkAction action = own->mouseUpAction();
            // An address wins over a page: a link holding both opens the address.
            if (const QUrl url = own->trueURL(); !url.isEmpty()) {
                link.kind = PDFLink::URI;
                link.url = url;
            } else if (action.kind == PDFLinkAction::GoTo && action.pageIndex >= 0) {
                link.kind = PDFLink::GoToPage;
                link.page = action.pageIndex;
            }
            if (pageOut)
                *pageOut = page;
            // Returned even if it has neither address nor page, so that a link of the reader's
            // covers one of the PDF beneath it.
            return link;
        }
    }
    const QList<PDFLink> links = m_document->links(page);
    const QPointF p = viewToDisplay(page).map(viewPoint);
    // The topmost (last) link under the point wins.
    for (qsizetype i = links.size() - 1; i >= 0; --i) {
        if (links[i].rect.contains(p)) {
            if (pageOut)
                *pageOut = page;
            return links[i];
        }
    }
    return std::nullopt;
}

// Carries out a link's action; a kind or name without a case of its own to act on leaves the view
// as it is.
void CPDFView::followLink(const PDFLink& link)
{
    switch (link.kind) {
    case PDFLink::GoToPage:
        // Goes through the history, so the reader can come back from a cross-reference.
        goToPage(link.page, link.top);
        break;
    case PDFLink::URI:
        // A book's links may lead to the web, to mail or to another book;
        // files, scripts and everything else do nothing.
        if (isOpenableLinkScheme(link.url.scheme()))
            if (auto* d = dynamic_cast<ICPDFViewDelegate*>(delegate()))
                d->openLinkURL(link.url);
        break;
    case PDFLink::Named:
        // First and last page are jumps in the history, while previous and next are plain turns by
        // one page, also in the two-page layouts.
        switch (link.action) {
        case PDFLink::FirstPage:
            goToFirstPage();
            break;
        case PDFLink::PreviousPage:
            goToRealPreviousPage();
            break;
        case PDFLink::NextPage:
            goToRealNextPage();
            break;
        case PDFLink::LastPage:
            goToLastPage();
            break;
        case PDFLink::HistoryBack:
            goBack();
            break;
        case PDFLink::HistoryForward:
            goForward();
            break;
        case PDFLink::NoAction:
            break;
        }
        break;
    case PDFLink::Inert:
        break;
    }
}

// ---- the pointer ------------------------------------------------------------------------------------------------

bool CPDFView::pointIsOnText(QPointF viewPoint) const
{
    const qint64 page = pageForPoint(viewPoint, false);
    if (page < 0 || !m_document)
        return false;
    const PDFTextPage& text = m_document->textPage(page);
    const QPointF p = viewToDisplay(page).map(viewPoint);
    // The quick test first: the point lies on a character.
    if (text.charIndexAtPoint(p) >= 0)
        return true;
    // Between the words of a line counts as text too.
    for (qsizetype i = 0; i < text.lines().size(); ++i) {
        // Each line is widened by 2 units on every side, so the cursor does not flicker between
        // the lines of a paragraph.
        if (text.lineRect(i).adjusted(-2, -2, 2, 2).contains(p))
            return true;
    }
    return false;
}

// The first case that fits sets the cursor. The order matters: a running drag comes before what
// lies under the pointer, and an annotation before links and text.
void CPDFView::updateCursor(QPointF viewPoint, Qt::KeyboardModifiers modifiers)
{
    if (!m_document) {
        viewport()->unsetCursor();
        return;
    }
    // While the page is dragged by hand the closed hand stays, even over links or outside the
    // pages.
    if (m_drag == Drag::Hand) {
        viewport()->setCursor(Qt::ClosedHandCursor);
        return;
    }
    // With Ctrl held, a press does not follow a link, so the link's hand is not shown either.
    if (!visibleContentRect().contains(viewPoint) || (modifiers & Qt::ControlModifier)) {
        viewport()->setCursor(Qt::ArrowCursor);
        return;
    }
    // A page's ribbon area is a button.
    if (m_inBmPage >= 0 && bookmarkRectInView(m_inBmPage).contains(viewPoint)) {
        viewport()->setCursor(Qt::PointingHandCursor);
        return;
    }
    // True means that the annotation code has already set the cursor for this place.
    if (annotationCursor(viewPoint, modifiers))
        return;
    switch (m_toolMode) {
    case 1:
        viewport()->setCursor(linkAt(viewPoint, nullptr) ? Qt::PointingHandCursor : Qt::OpenHandCursor);
        return;
    case 3: {
        // The rectangle is stored in page coordinates, so it is mapped to the view before it is
        // compared with the pointer.
        const QRectF r = m_selectionPageIndex == kNoPage ? QRectF()
                                                         : convertRectFromPage(m_selectionRect, m_selectionPageIndex);
        viewport()->setCursor(r.contains(viewPoint) ? Qt::OpenHandCursor : Qt::CrossCursor);
        return;
    }
    case 4:
        // The zoom tool: in, or out with Shift.
        viewport()->setCursor((modifiers & Qt::ShiftModifier) ? NSCursor_Utils::zoomOutCursor()
                                                               : NSCursor_Utils::zoomInCursor());
        return;
    default:
        break;
    }
    // A link usually lies on text, so it has to be tested before the text.
    if (linkAt(viewPoint, nullptr))
        viewport()->setCursor(Qt::PointingHandCursor);
    else if (pointIsOnText(viewPoint))
        viewport()->setCursor(Qt::IBeamCursor);
    else
        viewport()->setCursor(Qt::OpenHandCursor);
}

// Sets the anchor a drag extends from: a place between characters for one click, a word for two, a
// line for three. With extend, an existing anchor is kept and only the far end moves.
void CPDFView::beginTextSelection(QPointF viewPoint, int clicks, bool extend)
{
    // A point beside or between the pages is taken to the nearest page, so a selection can start
    // in the margin.
    const qint64 page = pageForPoint(viewPoint, true);
    if (page < 0 || !m_document)
        return;
    const PDFTextPage& text = m_document->textPage(page);
    const QPointF p = viewToDisplay(page).map(viewPoint);
    // More than three clicks count as three, as there is no larger unit than the line.
    m_clickUnit = std::clamp(clicks, 1, 3);
    if (extend && m_selection && m_anchorPage >= 0) {
        extendTextSelection(viewPoint);
        return;
    }
    PDFTextRange unit;
    if (m_clickUnit == 2)
        unit = text.wordAtPoint(p);
    else if (m_clickUnit == 3)
        unit = text.lineAtPoint(p);
    // No word or line at the point: the press is treated as a single click, and the drag that
    // follows goes by characters.
    if (m_clickUnit > 1 && unit.isEmpty())
        m_clickUnit = 1;
    m_anchorPage = page;
    if (m_clickUnit == 1) {
        m_anchorPosition = text.positionAtPoint(p);
        // Length 0, because a single click selects nothing; it only marks where a drag would
        // start.
        m_anchorUnit = PDFTextRange{m_anchorPosition, 0};
        setCurrentPDFSelection(nullptr);
    } else {
        m_anchorPosition = unit.location;
        // The whole unit is remembered and not just its start, so that dragging backwards still
        // includes all of it.
        m_anchorUnit = unit;
        setCurrentPDFSelection(m_document->selectionForRange(page, unit));
    }
}

// Called for each move of a drag and on release; the selection is built anew from the anchor each
// time, so it can shrink as well as grow.
void CPDFView::extendTextSelection(QPointF viewPoint)
{
    const qint64 page = pageForPoint(viewPoint, true);
    if (page < 0 || !m_document || m_anchorPage < 0)
        return;
    const PDFTextPage& text = m_document->textPage(page);
    const QPointF p = viewToDisplay(page).map(viewPoint);
    // By characters the end is a bare position. For words and lines it is widened below, and stays
    // a bare position where there is no word or line.
    PDFTextRange here{text.positionAtPoint(p), 0};
    if (m_clickUnit == 2) {
        const PDFTextRange word = text.wordAtPoint(p);
        if (!word.isEmpty())
            here = word;
    } else if (m_clickUnit == 3) {
        const PDFTextRange line = text.lineAtPoint(p);
        if (!line.isEmpty())
            here = line;
    }
    // From the far end of the anchor's unit to the far end of this one.
    const bool forward = page > m_anchorPage || (page == m_anchorPage && here.location >= m_anchorUnit.location);
    // With the anchor on the word 10 to 15, dragging to the word 30 to 36 selects 10 to 36, and
    // dragging back to the word 2 to 6 selects 2 to 15. The word first clicked stays selected
    // either way.
    std::shared_ptr<CPDFSelection> selection =
        forward ? selectionBetween(m_anchorPage, m_anchorUnit.location, page, here.end())
                : selectionBetween(page, here.location, m_anchorPage, m_anchorUnit.end());
    // A drag back to its start leaves no characters, and then there is no selection rather than an
    // empty one.
    setCurrentPDFSelection(selection && selection->hasCharacters() ? selection : nullptr);
}

void CPDFView::mousePressEvent(QMouseEvent* event)
{
    // A press anywhere on the view but in the text box being typed ends
    // the typing: the text becomes the box's, for its list row and the
    // notes, whatever the press goes on to do.
    commitEditing();
    setFocus(Qt::MouseFocusReason);
    // Other buttons, and any press without a document, keep the standard handling.
    if (event->button() != Qt::LeftButton || !m_document) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // A page's ribbon area: its bookmark goes, or one is made.
    if (const qint64 bmPage = bookmarkPageAtPoint(event->position()); bmPage >= 0) {
        // Remembers that this press was the ribbon's, so that its release is used up in
        // mouseReleaseEvent and does not end or start anything else.
        m_inClickBm = true;
        viewport()->update(bookmarkRectInView(bmPage).toAlignedRect().adjusted(-2, -2, 2, 2));
        if (auto* d = dynamic_cast<ICPDFViewDelegate*>(delegate()))
            d->clickBookmarkSectionAtPage(bmPage);
        return;
    }
    // Annotations lie over the page, so they get the press before links, text and the tools do.
    if (annotationMousePress(event)) {
        if (m_drag != Drag::Annotation)
            updateCursor(event->position(), event->modifiers());
        return;
    }
    const QPointF point = event->position();
    m_pressPoint = point;
    // Where the bars stood at the press; a hand drag is measured from here.
    m_pressScroll = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    m_pressLinkPage = -1;
    m_drag = Drag::None;
    // With Ctrl the link test is skipped, so text inside a link can be selected from its middle.
    const bool command = event->modifiers() & Qt::ControlModifier;
    qint64 linkPage = -1;
    // A press on a link is not yet a click. It is followed on release, unless the pointer moves
    // away first and turns the press into a selection or a hand drag.
    if (!command && (m_toolMode == 1 || m_toolMode == 2 || m_toolMode == 5) && linkAt(point, &linkPage)) {
        m_pressLinkPage = linkPage;
        m_drag = Drag::Link;
        return;
    }
    switch (m_toolMode) {
    case 1:
        m_drag = Drag::Hand;
        break;
    case 3: {
        const qint64 page = pageForPoint(point, true);
        m_drag = Drag::Rectangle;
        // The rectangle belongs to the page where the press began and cannot be drawn across to
        // another one.
        m_selectionPageIndex = page;
        m_selectionRect = QRectF();
        viewport()->update();
        break;
    }
    case 4:
        break;  // the zoom acts on release
    // The text tools. A third click is recognised here as a press that comes soon after a double
    // click and close to it, as Qt has no event of its own for it.
    default:
        if (m_lastDoubleClick.isValid()
            && m_lastDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()
            && (point - m_doubleClickPoint).manhattanLength() <= kClickSlop) {
            // Used up, so that a fourth quick press starts over as a single click.
            m_lastDoubleClick.invalidate();
            m_drag = Drag::Select;
            beginTextSelection(point, 3, false);
        } else if ((event->modifiers() & Qt::ShiftModifier) && m_selection) {
            m_drag = Drag::Select;
            // Extends in the unit of the last click: after a double click, Shift extends by whole
            // words.
            beginTextSelection(point, m_clickUnit, true);
        } else if (pointIsOnText(point)) {
            m_drag = Drag::Select;
            beginTextSelection(point, 1, false);
        } else {
            // A press on blank paper removes the selection, and dragging from there moves the
            // page.
            clearSelection();
            m_drag = Drag::Hand;
        }
        break;
    }
    updateCursor(point, event->modifiers());
}

void CPDFView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (annotationDoubleClick(event))
        return;
    // Words are selected by the two text tools only. Elsewhere the base class handles the event;
    // Qt's own version passes it on as a press.
    if (event->button() != Qt::LeftButton || !m_document || (m_toolMode != 2 && m_toolMode != 5)) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    // A double click selects a word; a third click soon after, the line.
    m_lastDoubleClick.restart();
    // Time and place are both kept, since mousePressEvent takes a third click for a line only if
    // it is near in both.
    m_doubleClickPoint = event->position();
    m_pressPoint = event->position();
    m_drag = Drag::Select;
    beginTextSelection(event->position(), 2, false);
}

void CPDFView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    // No drag is running, so only hovering is left to handle: the ribbon, the cursor and the
    // page-turn overlay.
    if (!(event->buttons() & Qt::LeftButton) || m_drag == Drag::None) {
        // With a button held the ribbon does not light up under the pointer.
        setBookmarkHover(event->buttons() == Qt::NoButton ? bookmarkPageAtPoint(point) : -1);
        updateCursor(point, event->modifiers());
        // In the page-by-page layouts the pointer near an edge offers the page-turn overlay.
        if (IRealViewDelegate* d = delegate(); d && (m_displayMode == 0 || m_displayMode == 2))
            d->CBookView_toggleOperationsWindow(this, viewport()->mapTo(this, point.toPoint()));
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    if (annotationMouseMove(event))
        return;
    // The distance is the sum across and down: 3 right and 2 down make 5, which is more than the
    // slop of 4 and so counts as a drag.
    const bool moved = (point - m_pressPoint).manhattanLength() > kClickSlop;
    switch (m_drag) {
    case Drag::Link:
        if (moved) {
            // Decided by the place of the press and not by where the pointer is now, so that the
            // selection starts at the letter pressed.
            m_drag = pointIsOnText(m_pressPoint) ? Drag::Select : Drag::Hand;
            if (m_drag == Drag::Select)
                beginTextSelection(m_pressPoint, 1, false);
        }
        break;
    case Drag::Hand: {
        const QPointF delta = point - m_pressPoint;
        // Counted from the press and not from the last move, so that rounding does not add up.
        // With the bar at 500 at the press and the pointer 30 pixels to the left, the new value is
        // 530.
        horizontalScrollBar()->setValue(m_pressScroll.x() - int(delta.x()));
        verticalScrollBar()->setValue(m_pressScroll.y() - int(delta.y()));
        viewport()->setCursor(Qt::ClosedHandCursor);
        break;
    }
    case Drag::Select: {
        // Dragging past an edge scrolls the text on.
        if (point.y() < 0)
            verticalScrollBar()->setValue(verticalScrollBar()->value() + int(point.y()));
        else if (point.y() > viewport()->height())
            verticalScrollBar()->setValue(verticalScrollBar()->value() + int(point.y() - viewport()->height()));
        // After the scrolling, since the point now lies over other text. Each move scrolls by the
        // distance beyond the edge, so 20 pixels above the view scroll 20 further up.
        extendTextSelection(point);
        break;
    }
    case Drag::Rectangle: {
        if (m_selectionPageIndex == kNoPage)
            break;
        const QRectF page = pageRectInView(m_selectionPageIndex);
        // Normalized because the drag may go up or left, and cut to the page so that no part lies
        // outside it.
        const QRectF inView = QRectF(m_pressPoint, point).normalized().intersected(page);
        // Kept in page coordinates, so the rectangle stays on the same part of the page when the
        // view scrolls or zooms.
        m_selectionRect = convertRectToPage(inView, m_selectionPageIndex);
        viewport()->update();
        break;
    }
    default:
        break;  // the annotation gestures are handled above
    }
}

void CPDFView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    // The release of a press on the ribbon ends here; the flag is cleared in the same step, so the
    // next click is an ordinary one.
    if (std::exchange(m_inClickBm, false)) {
        if (m_inBmPage >= 0)
            viewport()->update(bookmarkRectInView(m_inBmPage).toAlignedRect().adjusted(-2, -2, 2, 2));
        return;
    }
    if (annotationMouseRelease(event))
        return;
    const QPointF point = event->position();
    const Drag drag = m_drag;
    // Cleared before anything is done with the release, since following a link may move the view,
    // and the cursor update below must not see a drag still running.
    m_drag = Drag::None;
    if (drag == Drag::Link) {
        qint64 page = -1;
        const std::optional<PDFLink> link = linkAt(point, &page);
        // The pointer has stayed within the slop, or the drag would have changed its kind. A
        // release that found a link on another page follows nothing.
        if (link && page == m_pressLinkPage)
            followLink(*link);
    } else if (drag == Drag::Select) {
        // The last move may not have been reported: the drag ends where it is released.
        extendTextSelection(point);
        // The selection is the desktop's primary selection too.
        QClipboard* clipboard = QGuiApplication::clipboard();
        // Only some platforms have a primary selection; on the others nothing is written.
        if (hasTextSelection() && clipboard && clipboard->supportsSelection())
            clipboard->setText(m_selection->string(), QClipboard::Selection);
    } else if (m_toolMode == 4 && (point - m_pressPoint).manhattanLength() <= kClickSlop) {
        // The zoom tool acts on a click, not on a drag. Automatic scaling is turned off first, or
        // the next layout change would undo the zoom.
        m_autoScales = false;
        setScaleInternal(event->modifiers() & Qt::ShiftModifier ? m_scale / M_SQRT2 : m_scale * M_SQRT2, point);
        storeZoomFactor(m_scale);
    } else if (drag == Drag::Rectangle && m_selectionRect.isEmpty()) {
        // A click without a drag leaves no rectangle, so the page chosen at the press is given up
        // too.
        m_selectionPageIndex = kNoPage;
    }
    // The hand closed during a drag opens again, or the cursor changes to suit what now lies under
    // the pointer.
    updateCursor(point, event->modifiers());
    popActionMenuIfSelectionChanged(point, event->modifiers());
}

void CPDFView::wheelEvent(QWheelEvent* event)
{
    if (!m_document) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // One notch of an ordinary wheel is 120; turning towards the end of the page gives negative
    // values.
    const double delta = event->angleDelta().y();
    if (event->modifiers() & Qt::ControlModifier) {
        // Zoom about the pointer.
        if (delta != 0) {
            m_autoScales = false;
            // One notch up multiplies the scale by 1.1 and one down divides it by that. Fine steps
            // add up to the same: two of 60 are 1.1 to the power 0.5, twice. The point under the
            // pointer stays put.
            setScaleInternal(m_scale * std::pow(1.1, delta / 120.0), event->position());
            storeZoomFactor(m_scale);
        }
        event->accept();
        return;
    }
    if (!PDFPageLayout::isContinuous(int(m_displayMode)) && delta != 0) {
        // A paged view turns the page when the wheel keeps going at its end.
        QScrollBar* bar = verticalScrollBar();
        // A page that fits the view has equal minimum and maximum, so it is at its end in both
        // directions and each full turn of the wheel changes the page.
        const bool atEnd = delta < 0 ? bar->value() >= bar->maximum() : bar->value() <= bar->minimum();
        if (atEnd) {
            // Touchpads send many small steps, so they are added up: three of -40 reach 120 and
            // turn one page forward.
            m_wheelBeyondEdge += delta;
            if (std::abs(m_wheelBeyondEdge) >= kWheelPageTurn) {
                const bool forward = m_wheelBeyondEdge < 0;
                // Starts from zero again, so one long movement turns one page for each 120 and not
                // one for each event.
                m_wheelBeyondEdge = 0;
                if (forward && canGoToNextPage()) {
                    goToNextPage();
                } else if (!forward && canGoToPreviousPage()) {
                    goToPreviousPage();
                    // Going back, reading continues at the foot of the earlier page. The maximum
                    // is read after the turn, as the new page may be of another height.
                    scrollDocumentTo(QPointF(horizontalScrollBar()->value(), verticalScrollBar()->maximum()));
                }
            }
            // Taken even when no page was turned, so the movement at the edge does not go on to
            // the standard scrolling.
            event->accept();
            return;
        }
        // Scrolling within the page drops what was collected, so that a turn needs a full movement
        // beyond the end.
        m_wheelBeyondEdge = 0;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void CPDFView::keyPressEvent(QKeyEvent* event)
{
    // Before the annotation keys and the document check. The shortcut is taken even when there is
    // nothing to copy.
    if (event->matches(QKeySequence::Copy)) {
        if (canCopy())
            copy();
        event->accept();
        return;
    }
    // An annotation may use keys such as the arrows for itself; the page moves only if it does
    // not.
    if (m_document && annotationKeyPress(event)) {
        event->accept();
        return;
    }
    if (!m_document) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const bool paged = !PDFPageLayout::isContinuous(int(m_displayMode));
    QScrollBar* v = verticalScrollBar();
    QScrollBar* h = horizontalScrollBar();
    const unsigned short key = firstCharacter(event);
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (key) {
    case kPageDownKey:
    case ' ':
        // Space goes on and Shift with Space goes back. A screenful leaves 24 pixels of overlap,
        // so that the last line read is still in view: a page step of 800 scrolls 776.
        if (key == ' ' && shift) {
            if (paged && v->value() <= v->minimum())
                goToPreviousPage();
            else
                v->setValue(v->value() - v->pageStep() + 24);
        } else if (paged && v->value() >= v->maximum()) {
            goToNextPage();
        } else {
            v->setValue(v->value() + v->pageStep() - 24);
        }
        break;
    case kPageUpKey:
        if (paged && v->value() <= v->minimum()) {
            goToPreviousPage();
            // Shows the foot of the earlier page, as the wheel does when it turns back.
            scrollDocumentTo(QPointF(h->value(), v->maximum()));
        } else {
            v->setValue(v->value() - v->pageStep() + 24);
        }
        break;
    case kDownArrowKey:
        // Steps through the page and turns it only from its end, where a further step would do
        // nothing.
        if (paged && v->value() >= v->maximum())
            goToNextPage();
        else
            v->setValue(v->value() + v->singleStep());
        break;
    case kUpArrowKey:
        if (paged && v->value() <= v->minimum())
            goToPreviousPage();
        else
            v->setValue(v->value() - v->singleStep());
        break;
    case kRightArrowKey:
        // A page wider than the view is first scrolled to its right edge; only then, or if it
        // fits, does the key turn the page.
        if (h->maximum() > 0 && h->value() < h->maximum())
            h->setValue(h->value() + h->singleStep());
        else
            goToNextPage();
        break;
    case kLeftArrowKey:
        if (h->maximum() > 0 && h->value() > h->minimum())
            h->setValue(h->value() - h->singleStep());
        else
            goToPreviousPage();
        break;
    case kHomeKey:
        // Home and End are jumps, so Back returns from them, while the keys above leave no
        // history.
        goToFirstPage();
        break;
    case kEndKey:
        goToLastPage();
        break;
    default:
        // Returns before the accept below, so the base class decides whether a key unknown here
        // goes on to the parent.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

// ---- the context menu ----------------------------------------------------------------------------------------

QMenu* CPDFView::menuForPoint(QPoint viewPoint)
{
    // On an annotation: its own menu.
    if (const qint64 page = pageForPoint(viewPoint, false); page >= 0 && (m_toolMode == 2 || m_toolMode == 5)) {
        int code = 0;
        // The annotation must be hit in page coordinates. It becomes the active one before its
        // menu is built, so the reader sees what the menu is about.
        if (std::shared_ptr<CPDFAnnotation> hit = hitAnnotation(page, convertPointToPage(viewPoint, page), &code)) {
            setActiveAnnotation(hit);
            return menuForAnnotation(hit);
        }
    }
    auto* menu = new QMenu(this);
    // Null if the delegate is not one for PDF views; the menu then has only the view's own items.
    auto* d = dynamic_cast<ICPDFViewDelegate*>(delegate());
    if (hasTextSelection()) {
        // The document's items for the selection, then "Copy".
        if (d)
            for (QAction* a : d->pageContextMenuItemsAtSelection(menu))
                menu->addAction(a);
        QAction* copyItem = menu->addAction(tr("Copy"), this, &CPDFView::copy);
        copyItem->setShortcut(QKeySequence::Copy);
        // The menu is built once for this click, so the state is set here and does not follow
        // later changes.
        copyItem->setEnabled(canCopy());
        return menu;
    }
    // Blank page: the annotation tools and a new note here first.
    addBlankPageAnnotationItems(menu, viewPoint);
    if (d)
        for (QAction* a : d->pageContextMenuItemsAtBlank(menu))
            menu->addAction(a);
    return menu;
}

void CPDFView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = menuForPoint(event->pos());
    // The popup below returns at once, while the menu is still open, so the menu has to delete
    // itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A menu without items would never open and so never close, which is why it is deleted here.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(event->globalPos());
}
