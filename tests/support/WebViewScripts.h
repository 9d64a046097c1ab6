#pragma once
// Questions a test puts to the page scripts of a book's web view.
#include <QString>
#include <QVariant>
#include <QWebEngineScript>

#include "reader/CWebView.h"
#include "support/TestSupport.h"
#include "support/WebScripts.h"

namespace wftest {

// The answer of a script run in the world of the page scripts.
inline QVariant runApp(CWebView* view, const QString& script)
{
    return runScript(view->bookPage(), script, QWebEngineScript::ApplicationWorld);
}

// The page scripts have cut every page and show the view's page.
inline bool laidOut(CWebView* view)
{
    return waitUntil(
        [&] {
            return runApp(view, QStringLiteral("WF.book.ready && !WF.book.paginating && !WF.book.recutting")).toBool()
                && runApp(view, QStringLiteral("WF.book.current")).toLongLong() == qint64(view->currentPageIndex());
        },
        60000);
}

} // namespace wftest
