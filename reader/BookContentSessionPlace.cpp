// Where the reader is in a reflowable book: the page asked for, the place
// the reading opens at until the view shows it, and the reader's place
// while the pages are cut (again) on their way to it. Pages shown on the
// way (the first ones made) are not the reader's place: a save meanwhile
// keeps the place.
#include "reader/BookContentSession.h"

#include "app/IRealView.h"
#include "formats/XMLBook.h"
#include "platform/Defaults.h"
#include "platform/Notify.h"

#include <limits>
#include <utility>

using namespace wf;

void BookContentSession::goToPage(qint64 pageIndex)
{
    showPageAt(pageIndex, true);
}

void BookContentSession::showPageAt(qint64 pageIndex, bool recorded)
{
    if (pageIndex == std::numeric_limits<qint64>::max())
        pageIndex = -1;
    auto book = m_host ? m_host->xmlBook() : nullptr;
    IRealView* view = realView();
    // Until every page is in, the pages shown on the way there are not the
    // reader's: this one is, once it shows. (A cut again on its way to the
    // reader's place hears from the page scripts where the reader went.)
    if (pageIndex >= 0 && view && view->displayMode() < kDisplayPerFile && !m_allPagesIn && !m_placeThroughCut)
        m_placeToShow = pageIndex;
    if (!book || !view || book->pageCount() == 0) {
        // While the pages are still being made the page scripts go there as
        // soon as that page is made: no wait for the whole count.
        if (book && view && pageIndex >= 0 && m_pagesBegun) {
            _pageToGo = -1;
            if (recorded)
                view->jumpToPageByIndex(pageIndex);
            else
                view->goToPageByIndex(pageIndex);
            return;
        }
        _pageToGo = pageIndex;
        return;
    }
    if (pageIndex < 0)
        return;
    if (recorded)
        view->jumpToPageByIndex(pageIndex);
    else
        view->goToPageByIndex(pageIndex);
}

void BookContentSession::goToPageByLabel(const QString& label)
{
    bool ok = false;
    const qint64 number = label.trimmed().toLongLong(&ok);
    goToPage(ok && number >= 2 ? number - 1 : 0);
}

QString BookContentSession::currentPageLabel() const
{
    IRealView* view = realView();
    return QString::number(qint64(view ? view->currentPageIndex() : 0) + 1);
}

qint64 BookContentSession::_getLastViewedPage() const
{
    return lastViewedPage(_pageToGo, Defaults::standard().integerForKey(QStringLiteral("COpenDocWithLocation")),
                          m_host ? m_host->firstBookmarkPage() : -1, getPreferenceWithKey(kLastPathKey));
}

qint64 BookContentSession::_gotoLastViewedPage()
{
    const qint64 page = _getLastViewedPage();
    _pageToGo = -1;
    if (page >= 0)
        showPageAt(page, false);
    return page;
}

void BookContentSession::applyPendingPage()
{
    if (_pageToGo < 0)
        return;
    const qint64 page = _pageToGo;
    _pageToGo = -1;
    if (IRealView* view = realView())
        view->goToPageByIndex(page);
}

qint64 BookContentSession::readingPlace() const
{
    if (_pageToGo >= 0)
        return _pageToGo;
    if (m_placeToShow >= 0)
        return m_placeToShow;
    IRealView* view = realView();
    return view && view->document() ? qint64(view->currentPageIndex()) : -1;
}

void BookContentSession::showPageWhenRead(qint64 page)
{
    if (page >= 0)
        _pageToGo = page;
}

void BookContentSession::goToLastViewedPageWhenMade(IRealView* view)
{
    // The first pages show before the others are made: the page read last
    // is asked for now, and the page scripts go there once it is made.
    const qint64 page = _getLastViewedPage();
    _pageToGo = -1;
    if (page > 0 && view)
        view->goToPageByIndex(page);
}

void BookContentSession::keepPlaceThroughCut()
{
    // A cut again while one is on its way to the place keeps that place.
    if (m_placeThroughCut)
        return;
    IRealView* view = realView();
    if (m_placeToShow < 0 && view && view->document())
        m_placeToShow = qint64(view->currentPageIndex());
    m_placeThroughCut = m_placeToShow >= 0;
    m_pageShownInCut = -1;
}

void BookContentSession::endPlaceThroughCut()
{
    if (!std::exchange(m_placeThroughCut, false))
        return;
    m_placeToShow = -1;
    if (const qint64 shown = std::exchange(m_pageShownInCut, -1); shown >= 0)
        handleScrollPage(shown);
}

void BookContentSession::handleScrollPage(qint64 page)
{
    IRealView* view = realView();
    if (!view)
        return;
    if (m_allPagesIn || page == m_placeToShow)
        m_placeToShow = -1;
    if (quint64(page) != view->currentPageIndex()) {
        view->setCurrentPageIndex(quint64(page));
        Notify::post(kPDFViewPageChangedNotification, view->viewWidget());
    }
    if (m_heldPictureUntilPage >= 0 && page == m_heldPictureUntilPage) {
        m_heldPictureUntilPage = -1;
        if (auto* web = dynamic_cast<IWebBookView*>(view))
            web->releaseHeldPicture();
    }
    if (isPagedDisplayMode(view->displayMode()))
        Notify::post(kCBookViewPageFlipNotification, view->viewWidget());
}
