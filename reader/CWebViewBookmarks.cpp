// The bookmark marks of web books: the ribbon picture in the page mark of a
// bookmarked page. The marks are drawn by a small script in the page
// scripts' world; pages are numbered as the paginator numbers them
// ("wf_bp_<n>" is page n; the cover, page 0, has no mark). A page that is
// not laid out (yet) gets no mark: the document reads the bookmarks again
// once the pages are made.
#include "reader/CWebView.h"

#include "formats/DocOutline.h"

#include <QStringList>

namespace {

// Puts the mark on (or takes it off) the pages; with clearFirst every mark
// goes first, so that the marks follow the list.
QString markScript(const QList<qint64>& pages, bool on, bool clearFirst)
{
    QStringList numbers;
    for (qint64 p : pages)
        numbers << QString::number(p);
    return QStringLiteral(
               "(function(pages,on,clear){"
               "if(clear){var old=document.querySelectorAll('img.wf_bmimg');"
               "for(var k=0;k<old.length;k++)old[k].parentNode.removeChild(old[k]);}"
               "for(var i=0;i<pages.length;i++){"
               "if(pages[i]<1)continue;"
               "var p=document.getElementById('wf_bp_'+pages[i]);if(!p)continue;"
               "var m=p.firstElementChild;"
               "if(!m||m.tagName.toLowerCase()!=='div'||!m.classList.contains('wf_pagemark'))continue;"
               "var img=m.querySelector('img.wf_bmimg');"
               "if(on){if(!img){img=document.createElement('img');img.className='wf_bmimg';"
               "img.setAttribute('data-wf-injected','1');img.alt='';m.appendChild(img);}"
               "img.src='/_wf_res_bookmark.png';}"
               "else if(img){img.parentNode.removeChild(img);}}"
               "return true;})([%1],%2,%3)")
        .arg(numbers.join(QLatin1Char(',')), on ? QStringLiteral("true") : QStringLiteral("false"),
             clearFirst ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace

void CWebView::insertBookmark(const std::shared_ptr<wf::IOutlineBookmark>& bookmark)
{
    if (bookmark)
        runScriptText(markScript({qint64(bookmark->pageIndex())}, true, false));
}

void CWebView::removeBookmarkAtPage(qint64 page, bool)
{
    if (page >= 0)
        runScriptText(markScript({page}, false, false));
}

void CWebView::readBookmarks(const QList<std::shared_ptr<wf::IOutlineBookmark>>& bookmarks)
{
    QList<qint64> pages;
    for (const auto& bm : bookmarks)
        if (bm)
            pages << qint64(bm->pageIndex());
    runScriptText(markScript(pages, true, true));
}
