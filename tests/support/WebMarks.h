#pragma once
// Marks on a web book's page as a reader makes them, for tests of what
// becomes of them: some words selected in the page, then marked through the
// view, and the marks the page draws. Main thread; the page answers on the
// event loop, which runs while these wait.
#include <QColor>
#include <QString>
#include <QWebEngineScript>

#include <memory>

#include "annotations/CXMLAnnotation.h"
#include "reader/CWebView.h"
#include "support/TestSupport.h"
#include "support/WebScripts.h"

namespace wftest {

// Selects the first two words (of three letters or more) of the laid-out
// book's pages from fromPage on, or of a topic page shown on its own.
inline bool selectFirstWords(CWebView* view, int fromPage = 1)
{
    runScript(view->bookPage(),
              QStringLiteral(
                  "(function(){var roots=(window.WF&&WF.book&&WF.book.pages&&WF.book.pages.length)?"
                  "Array.prototype.slice.call(WF.book.pages,%1):[document.body];"
                  "for(var i=0;i<roots.length;i++){"
                  "var t=document.createTreeWalker(roots[i],NodeFilter.SHOW_TEXT,null);"
                  "for(var n=t.nextNode();n;n=t.nextNode()){var m=/[A-Za-z]{3,}\\s+[A-Za-z]{3,}/.exec(n.data);"
                  "if(m){var r=document.createRange();r.setStart(n,m.index);r.setEnd(n,m.index+m[0].length);"
                  "var s=getSelection();s.removeAllRanges();s.addRange(r);return;}}}})()")
                  .arg(fromPage),
              QWebEngineScript::ApplicationWorld);
    return waitUntil([&] { return view->hasTextSelection(); }, 5000);
}

// Selects the words from one word's start to another's end, in a book
// whose words say where they are (ids like "c2p3w5" of
// tests/fixtures/make_notes_epub.py).
inline void selectWords(CWebView* view, const QString& from, const QString& to)
{
    runScript(view->bookPage(),
              QStringLiteral(
                  "(function(){function at(w,end){var pages=WF.book.pages;for(var i=0;i<pages.length;i++){"
                  "var t=document.createTreeWalker(pages[i],NodeFilter.SHOW_TEXT,null);"
                  "for(var n=t.nextNode();n;n=t.nextNode()){var k=n.data.indexOf(w);"
                  "if(k>=0&&!/\\d/.test(n.data.charAt(k+w.length)||''))return [n,end?k+w.length:k];}}return null;}"
                  "var a=at('%1',false),b=at('%2',true);var r=document.createRange();r.setStart(a[0],a[1]);"
                  "r.setEnd(b[0],b[1]);var s=getSelection();s.removeAllRanges();s.addRange(r);})()")
                  .arg(from, to),
              QWebEngineScript::ApplicationWorld);
    waitUntil([&] { return view->hasTextSelection(); }, 5000);
}

// Marks the selection with a mark of the kind, in the colour (invalid: the
// tool's); the annotation, or null when the view refused it.
inline std::shared_ptr<wf::CXMLAnnotation> markSelection(CWebView* view, qint64 kind, const QColor& color = QColor())
{
    bool answered = false;
    std::shared_ptr<wf::CXMLAnnotation> made;
    view->addAnnotationWithType(kind, color, [&](std::shared_ptr<wf::CXMLAnnotation> a) {
        made = std::move(a);
        answered = true;
    });
    waitUntil([&] { return answered; }, 10000);
    if (made)
        waitUntil([&] { return !made->rangeText().isEmpty(); }, 5000);
    return made;
}

// How many marks the page draws now (-1 before its scripts are in).
inline int drawnMarks(CWebView* view)
{
    const QVariant n = runScript(view->bookPage(), QStringLiteral("window.WF && WF.marks ? WF.marks.count() : -1"),
                                 QWebEngineScript::ApplicationWorld);
    return n.isValid() ? n.toInt() : -1;
}

} // namespace wftest
