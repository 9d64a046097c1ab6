// The bookmark marks of web books: the ribbon picture in the page mark of a
// bookmarked page. The marks are drawn by a small script in the page
// scripts' world; pages are numbered as the paginator numbers them
// ("wf_bp_<n>" is page n). A book with a cover shows it as page 0 in a
// block of its own, without a page mark, so its cover never carries a
// ribbon; a book without one starts its text on "wf_bp_0", which does. A
// page that is not laid out (yet) gets no mark: the document reads the
// bookmarks again once the pages are made.
//
// A book shown topic by topic has one page in the view at a time, the topic
// file, whose body is the page: its mark is put at the top of the body when
// the topic is bookmarked. The view keeps the bookmarked pages, so that
// every topic loaded later shows its own mark without asking the document.
#include "reader/CWebView.h"

#include "annotations/CXMLAnnotation.h"
#include "formats/DocOutline.h"
#include "reader/WebScriptCalls.h"

#include <QStringList>

#include <algorithm>

namespace {

// Puts the mark on (or takes it off) the pages; with clearFirst every mark
// goes first, so that the marks follow the list. topic: the page is the
// body of the topic shown (one page). scroll: the mark of a single page is
// brought into view, if it is not in view already.
QString webBookmarkMarkScript(const QList<qint64>& pages, bool on, bool clearFirst, bool topic, bool scroll)
{
    QStringList numbers;
    for (qint64 p : pages)
        numbers << QString::number(p);
    const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral(
               "(function(pages,on,clear,topic,scroll){"
               "function isMark(m){return !!m&&m.localName==='div'&&m.classList.contains('wf_pagemark');}"
               "if(clear){var old=document.querySelectorAll('.wf_pagemark > img.wf_bmimg');"
               "for(var k=0;k<old.length;k++)old[k].parentNode.removeChild(old[k]);}"
               "var last=null;"
               "for(var i=0;i<pages.length;i++){"
               "var p=topic?document.body:document.getElementById('wf_bp_'+pages[i]);if(!p)continue;"
               "var m=p.firstElementChild;"
               "if(topic&&on&&!isMark(m)){m=document.createElement('div');m.className='wf_pagemark';"
               "m.setAttribute('data-wf-injected','1');p.insertBefore(m,p.firstChild);}"
               "if(!isMark(m))continue;"
               "var img=m.querySelector('img.wf_bmimg');"
               "if(on){if(!img){img=document.createElement('img');img.className='wf_bmimg';"
               "img.setAttribute('data-wf-injected','1');img.alt='';m.appendChild(img);}"
               "img.src='/_wf_res_bookmark.png';last=img;}"
               "else{if(img)img.parentNode.removeChild(img);last=m;}}"
               "if(scroll&&last&&pages.length===1){var r=last.getBoundingClientRect();"
               "if(r.top<0||r.top>=window.innerHeight)last.scrollIntoView({block:'nearest'});}"
               "return true;})([%1],%2,%3,%4,%5)")
        .arg(numbers.join(QLatin1Char(',')), flag(on), flag(clearFirst), flag(topic), flag(scroll));
}

} // namespace

bool CWebView::showsTopicPages() const
{
    return isInXMLOrgMode() && _displayMode >= kDisplayPerFile;
}

bool CWebView::scrollsToBookmarkMarks() const
{
    return _displayMode == kDisplaySinglePageContinuous || _displayMode == kDisplayTwoUpContinuous;
}

QString CWebView::topicMarksScript(qint64 page) const
{
    QList<WebScript::SerializedMark> marks;
    for (const auto& a : _annotations)
        if (a && a->pageIndex() == page && a->status() != 1 && !a->selPosition().isEmpty())
            marks.append({a->jsType(), a->selPosition(), a->hexColor(), a->linkURL(), a->hasNoteText()});
    const bool bookmarked = m_bookmarkedPages.contains(page);
    if (marks.isEmpty() && !bookmarked)
        return QString();
    QString script = topicPageScriptsSource();
    if (!marks.isEmpty())
        script += WebScript::wrapDocumentCall(WebScript::addAnnotationsWithSerializedPositions(marks))
                  + QLatin1Char('\n');
    if (bookmarked)
        script += WebScript::wrapDocumentCall(webBookmarkMarkScript({page}, true, false, true, false));
    return script;
}

void CWebView::markBookmarkedPage(qint64 page, bool on, bool intoView)
{
    if (showsTopicPages()) {
        // Only the topic shown has its page in the view.
        if (quint64(page) == _currentPageIndex)
            runScriptText(webBookmarkMarkScript({page}, on, false, true, false));
        return;
    }
    runScriptText(webBookmarkMarkScript({page}, on, false, false, intoView && scrollsToBookmarkMarks()));
}

void CWebView::insertBookmark(const std::shared_ptr<wf::IOutlineBookmark>& bookmark)
{
    if (!bookmark)
        return;
    const qint64 page = qint64(bookmark->pageIndex());
    m_bookmarkedPages.insert(page);
    markBookmarkedPage(page, true, true);
}

void CWebView::removeBookmarkAtPage(qint64 page, bool intoView)
{
    if (page < 0)
        return;
    m_bookmarkedPages.remove(page);
    markBookmarkedPage(page, false, intoView);
}

void CWebView::readBookmarks(const QList<std::shared_ptr<wf::IOutlineBookmark>>& bookmarks)
{
    m_bookmarkedPages.clear();
    for (const auto& bm : bookmarks)
        if (bm)
            m_bookmarkedPages.insert(qint64(bm->pageIndex()));
    showBookmarkMarks();
}

void CWebView::showBookmarkMarks()
{
    if (showsTopicPages()) {
        const qint64 shown = qint64(_currentPageIndex);
        runScriptText(webBookmarkMarkScript({shown}, m_bookmarkedPages.contains(shown), true, true, false));
        return;
    }
    QList<qint64> pages(m_bookmarkedPages.cbegin(), m_bookmarkedPages.cend());
    std::sort(pages.begin(), pages.end());
    runScriptText(webBookmarkMarkScript(pages, true, true, false, false));
}
