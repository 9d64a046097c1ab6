// The sidebar's contents and the page follow each other: the contents entry
// of a page, the CHM topic of a page and the page of a topic.
#include "reader/BookContentSession.h"

#include "app/IDocContentsViewController.h"
#include "formats/COutline.h"
#include "formats/CDestination.h"
#include "formats/DocOutline.h"
#include "formats/XMLBook.h"
#include "formats/chm/CHMDocument.h"
#include "formats/chm/CHMObjects.h"
#include "reader/CWebView.h"

#include <QModelIndex>
#include <QTimer>

#include <utility>

namespace {

using namespace wf;

// A CHM topic as the layouts compare it: the file (no place in it) inside
// the book, in any case.
QString topicKey(const QString& path)
{
    const QString topic = chmBookTopicPath(path.section(u'#', 0, 0));
    return topic.isNull() ? QString() : topic.toLower();
}

} // namespace

// ---- sidebar and page follow each other ------------------------------------------------------------------------

DocOutline* BookContentSession::contentsEntryOfPage(qint64 page, DocOutline* root)
{
    return contentsEntryForPageIndex(page, root);
}

qint64 BookContentSession::pageOfTopic(const QString& topic, const DocOutline* root)
{
    const QString key = topicKey(topic);
    if (key.isEmpty() || !root)
        return -1;
    for (const auto& child : root->children()) {
        if (child->pageIndex() >= 0 && topicKey(child->rawPath()) == key)
            return child->pageIndex();
        const qint64 page = pageOfTopic(topic, child.get());
        if (page >= 0)
            return page;
    }
    return -1;
}

QString BookContentSession::topicOfPage(qint64 page, const DocOutline* root)
{
    // A page holds the ends and starts of several short topics: the first
    // one that starts on it is the one its page leads back to; a page that
    // starts none is in the last topic begun before it.
    QString before;
    std::function<QString(const DocOutline*)> walk = [&](const DocOutline* node) -> QString {
        for (const auto& child : node->children()) {
            const QString topic = chmBookTopicPath(child->rawPath().section(u'#', 0, 0));
            const qint64 at = child->pageIndex();
            if (!topic.isEmpty() && at == page)
                return topic;
            if (!topic.isEmpty() && at >= 0 && at < page)
                before = topic;
            const QString inside = walk(child.get());
            if (!inside.isEmpty())
                return inside;
        }
        return QString();
    };
    const QString starting = root && page >= 0 ? walk(root) : QString();
    return starting.isEmpty() ? before : starting;
}

QString BookContentSession::currentTopic() const
{
    auto chm = std::dynamic_pointer_cast<CHMDocument>(m_host ? m_host->xmlBook() : nullptr);
    IRealView* view = realView();
    if (!chm || !view)
        return {};
    const qint64 page = qint64(view->currentPageIndex());
    if (chm->isInXMLOrgMode())
        return chm->getFilePathByPageIndex(page);
    COutline* toc = tocSource();
    return topicOfPage(page, toc ? toc->getRootOutline().get() : nullptr);
}

qint64 BookContentSession::showTopicToShow()
{
    if (m_topicToShow.isEmpty() || m_closing)
        return -1;
    COutline* toc = tocSource();
    const qint64 page = pageOfTopic(std::exchange(m_topicToShow, QString()), toc ? toc->getRootOutline().get() : nullptr);
    if (page >= 0)
        showPageAt(page, false);
    return page;
}

void BookContentSession::keepPageShownUntilReadAgain()
{
    m_heldPictureUntilPage = -1;
    if (auto* view = dynamic_cast<IWebBookView*>(realView()))
        view->holdPicture();
}

void BookContentSession::releasePictureAt(qint64 page)
{
    auto* view = dynamic_cast<IWebBookView*>(realView());
    // (Pages being cut again keep their picture until the reader's place
    // shows: the page scripts tell when.)
    if (!view || !view->holdsPicture() || m_paginating)
        return;
    if (page < 0 || quint64(page) == view->currentPageIndex()) {
        m_heldPictureUntilPage = -1;
        view->releaseHeldPicture();
        return;
    }
    m_heldPictureUntilPage = page;
}

void BookContentSession::_handlePageChangedNotification()
{
    IRealView* view = realView();
    if (_tocChanged || m_closing || !view)
        return;
    const qint64 page = qint64(view->currentPageIndex());
    // While the pages are cut again, a page of the new cut looked up in
    // the contents' old pages names another chapter: the row stays on the
    // reader's place (which the cut keeps) until the new pages are in.
    if (m_contents.isShown() && tocSource() && !m_contentsOfOldCut)
        m_contents.showRowOf(contentsEntryOfPage(page, tocSource()->getRootOutline().get()));
    m_annotations->scrollPageToTop(page);
}

void BookContentSession::_handleTocExpandedNotification(const QModelIndex& item)
{
    if (m_closing || !m_contents.isShown() || !tocSource())
        return;
    if (IRealView* view = realView())
        m_contents.showRowBelow(
            item, contentsEntryOfPage(qint64(view->currentPageIndex()), tocSource()->getRootOutline().get()));
}

void BookContentSession::outlineSelectionChanged()
{
    DocOutline* node = m_contents.selectedNode();
    IRealView* view = realView();
    if (!node || !view)
        return;
    _tocChanged = true;
    const QString path = node->path();
    auto book = m_host ? m_host->xmlBook() : nullptr;
    // Topic pages go by the topic file the contents name.
    if (book && book->isInXMLOrgMode() && node->destination() && !node->rawPath().isEmpty())
        view->goToDestination(*node->destination());
    else if (!path.isEmpty() && path.contains(QLatin1Char('#')))
        view->goToDestination(CDestination(path));
    else if (node->action())
        node->action()();
    else if (node->pageIndex() >= 0)
        view->goToPageByIndex(node->pageIndex());
    // The page-changed notices of the move must not move the selection back.
    QTimer::singleShot(100, this, [this] { _tocChanged = false; });
}
