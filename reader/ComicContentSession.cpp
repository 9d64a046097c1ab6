/*
 * Connects a comic's stored reading state with the view that shows it. showDocumentContent reads
 * mode, zoom and page through the host and hands them to the view; saveBookPreferences writes page
 * and mode back. A page asked for before the comic is shown waits in m_pageToGo and is used up by
 * the next showing. Saving has to come before releaseSources, because without a document in the
 * view nothing is written.
 */
#include "reader/ComicContentSession.h"

#include <limits>

#include <QApplication>
#include <QTimer>

#include "app/IDocContentsViewController.h"
#include "app/ReadingFocus.h"
#include "formats/comic/CBZDocument.h"
#include "platform/Defaults.h"
#include "reader/BookContentSession.h"
#include "reader/ComicView.h"

using namespace wf;

ComicContentSession::ComicContentSession(IBookContentHost* host, IDocContentsViewController* controller,
                                         ComicView* view, QObject* parent)
    : QObject(parent), m_host(host), m_controller(controller), m_view(view)
{
}

// A stored value counts if it converts to a number from 0 to 3. A stored 7 with a first reading
// mode of 2 gives 2; if that is out of range as well, the result is 0.
qint64 ComicContentSession::displayModeFor(const QVariant& stored, qint64 firstReadingMode)
{
    if (stored.isValid() && !stored.isNull()) {
        bool ok = false;
        const qint64 mode = stored.toLongLong(&ok);
        if (ok && mode >= 0 && mode <= 3)
            return mode;
    }
    return firstReadingMode >= 0 && firstReadingMode <= 3 ? firstReadingMode : 0;
}

std::shared_ptr<CBZDocument> ComicContentSession::comic() const
{
    return m_host ? std::dynamic_pointer_cast<CBZDocument>(m_host->realDocument()) : nullptr;
}

QVariant ComicContentSession::getPreferenceWithKey(const QString& key) const
{
    return m_host ? m_host->getPreferenceWithKey(key) : QVariant();
}

void ComicContentSession::setPreference(const QVariant& value, const QString& key)
{
    if (m_host)
        m_host->setPreference(value, key);
}

void ComicContentSession::showDocumentContent()
{
    const std::shared_ptr<CBZDocument> book = comic();
    if (!book || !m_view)
        return;
    // Showing the book again re-arms prepareForClosing, which otherwise does its work once.
    m_closing = false;
    Defaults& defaults = Defaults::standard();
    // Mode and zoom are set before showDocument, so that the first page is drawn in the right
    // surface at the right size and not drawn twice.
    m_view->setDisplayMode(displayModeFor(getPreferenceWithKey(kDisplayModeKey),
                                          defaults.integerForKey(QStringLiteral("CDuduDIFirstReadingMode"))));
    setupScale();
    book->setDelegate(m_host->documentObject());
    m_view->showDocument(book, m_controller ? m_controller->tocView() : nullptr, this);
    // A comic has no contents to list: its pages are what the sidebar offers.
    if (m_controller)
        m_controller->changeToThumbView();

    const qint64 page = BookContentSession::lastViewedPage(
        m_pageToGo, defaults.integerForKey(QStringLiteral("COpenDocWithLocation")), m_host->firstBookmarkPage(),
        getPreferenceWithKey(kLastPathKey));
    // The request is spent: a later showing must not jump to it again.
    m_pageToGo = -1;
    if (page >= 0)
        m_view->goToPageByIndex(page);
    // The page reads from the keys at once: now, and again once the tab
    // that shows it is in its window (putting it there hands the keys to
    // the window's first control), unless the reader types elsewhere.
    if (!ReadingFocus::readerIsTypingIn(QApplication::focusWidget()))
        m_view->setFocus(Qt::OtherFocusReason);
    // The view may be gone when the event loop gets to the timer, hence the guarded pointer and
    // the second look at where the reader types.
    QPointer<ComicView> shown = m_view;
    QTimer::singleShot(0, m_view, [shown] {
        if (shown && !ReadingFocus::readerIsTypingIn(QApplication::focusWidget()))
            ReadingFocus::focusReadingView(shown);
    });
}

void ComicContentSession::setupScale()
{
    // Without a stored zoom a comic keeps the view's own scale, unless
    // every book opens unzoomed.
    BookContentSession::applyScaleChoice(
        m_view, BookContentSession::scaleChoice(
                    getPreferenceWithKey(kZoomFactorKey),
                    Defaults::standard().integerForKey(QStringLiteral("COpenFirstZoomMode")) != 0, std::nullopt));
}

void ComicContentSession::releaseSources()
{
    if (m_view)
        m_view->clearContent();
}

void ComicContentSession::goToPage(qint64 pageIndex)
{
    // The largest number means no particular page. It becomes -1, which clears a waiting request
    // when no comic is shown and moves nothing when one is.
    if (pageIndex == std::numeric_limits<qint64>::max())
        pageIndex = -1;
    if (!m_view || !m_view->document()) {
        m_pageToGo = pageIndex;
        return;
    }
    if (pageIndex >= 0)
        m_view->goToPageByIndex(pageIndex);
}

QString ComicContentSession::currentPageOwnLabel() const
{
    if (!m_view || !m_view->document() || !wf::ComicPager::isTwoPageMode(m_view->pager().displayMode()))
        return QString();
    const wf::ComicPager::Spread spread = m_view->pager().spread();
    // Indexes count from 0 and labels from 1: a spread of indexes 4 and 5 is labelled 5.
    return spread.first >= 0 ? QString::number(spread.first + 1) : QString();
}

void ComicContentSession::saveBookPreferences()
{
    if (!m_view || !m_view->document())
        return;
    setPreference(qint64(m_view->currentPageIndex()), kLastPathKey);
    setPreference(m_view->displayMode(), kDisplayModeKey);
    if (m_controller)
        m_controller->saveDocSidebarSettings();
}

void ComicContentSession::prepareForClosing()
{
    // A second call must not save again, since the view may have been emptied or moved on in
    // between.
    if (m_closing)
        return;
    saveBookPreferences();
    m_closing = true;
}

void ComicContentSession::CBookView_toggleOperationsWindow(QWidget* view, const QPoint& location)
{
    if (m_controller)
        m_controller->toggleOperationsWindow(view, location);
}
