#pragma once
// Runs a script in a web page and waits for its answer, for tests that look
// into what a web view shows. The page answers on the main thread's event
// loop, which runs meanwhile.
#include <QString>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <memory>

#include "support/TestSupport.h"

namespace wftest {

// The script's answer in that world of the page (the page's own by
// default); an invalid QVariant when none came in time.
inline QVariant runScript(QWebEnginePage* page, const QString& script,
                          quint32 world = QWebEngineScript::MainWorld, int timeoutMs = 10000)
{
    // Shared with the callback, which may come after the wait has given up.
    struct Answer {
        QVariant value;
        bool done = false;
    };
    auto answer = std::make_shared<Answer>();
    page->runJavaScript(script, world, [answer](const QVariant& v) {
        answer->value = v;
        answer->done = true;
    });
    waitUntil([&] { return answer->done; }, timeoutMs);
    return answer->value;
}

// Loads the markup into the page (a plain page, no book's); false when it
// did not load in time.
inline bool loadPlainPage(QWebEnginePage* page, const QString& html, int timeoutMs = 20000)
{
    auto loaded = std::make_shared<bool>(false);
    const auto connection =
        QObject::connect(page, &QWebEnginePage::loadFinished, [loaded](bool ok) { *loaded = ok; });
    page->setHtml(html, QUrl(QStringLiteral("about:blank")));
    const bool done = waitUntil([&] { return *loaded; }, timeoutMs);
    QObject::disconnect(connection);
    return done;
}

// Every message the page scripts of a book page sent so far has reached
// the application and been handled: the answer of a call sent after them
// on the same channel is back.
inline bool pageMessagesHandled(QWebEnginePage* page, int timeoutMs = 30000)
{
    runScript(page,
              QStringLiteral("window.wfHandled = false;"
                             "console.currentPageIndex(function () { window.wfHandled = true; }); true"),
              QWebEngineScript::ApplicationWorld);
    return waitUntil(
        [&] {
            return runScript(page, QStringLiteral("window.wfHandled === true"), QWebEngineScript::ApplicationWorld)
                .toBool();
        },
        timeoutMs);
}

} // namespace wftest
