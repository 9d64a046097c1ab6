#include "reader/CWebView.h"

#include "app/CPrefDefaults.h"

#include "app/IDocContentsViewController.h"
#include "app/ReadingFocus.h"
#include "app/WrenfieldDoc.h"
#include "platform/ActionRouter.h"
#include "reader/CBookWindow.h"
#include "reader/CNotePopWindow.h"
#include "reader/DocContentsViewController.h"
#include "reader/WebPageAhead.h"
#include "reader/WebScriptCalls.h"
#include "formats/CDestination.h"
#include "formats/OPEBProtocol.h"
#include "formats/XMLBook.h"
#include "foundation/ColorStrings.h"
#include "platform/Defaults.h"
#include "platform/Notify.h"
#include "platform/Paths.h"
#include "platform/StoredNames.h"

#include <QAction>
#include <QChildEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QMenu>
#include <QFile>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QTimer>
#include <QWebChannel>
#include <QWidgetAction>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>
#include <QFutureWatcher>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

Q_LOGGING_CATEGORY(lcWebView, "wf.webview")
Q_LOGGING_CATEGORY(lcBookScripts, "wf.page.book")

using namespace wf;

// On a page taken from WebPageAhead until its book has loaded: the blank
// page it began with leaves the history then.
constexpr char kClearHistoryOnLoad[] = "wfClearHistoryOnLoad";

QString readResourceText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// A book's merged page is laid out into pages by the page scripts once it
// has loaded; until the first page is cut its text stays out of sight (no
// flash of the unpaginated text and its scroll bar). Run as the document is
// made, before anything of it is painted; the page scripts show the page
// (wfRevealPage) once it is laid out or shows as it is, and a page whose
// scripts never come shows anyway after a while.
const char kUnlaidPageScript[] = R"JS((function () {
    'use strict';
    if (window.wfRevealPage) {
        return;
    }
    var sheet = null;
    try {
        sheet = new CSSStyleSheet();
        sheet.replaceSync('html { visibility: hidden !important; overflow: hidden !important; }');
        document.adoptedStyleSheets = document.adoptedStyleSheets.concat([sheet]);
    } catch (e) {
        sheet = null;
    }
    window.wfRevealPage = function () {
        if (!sheet) {
            return;
        }
        var gone = sheet;
        sheet = null;
        document.adoptedStyleSheets = document.adoptedStyleSheets.filter(function (s) {
            return s !== gone;
        });
    };
    setTimeout(window.wfRevealPage, 15000);
})();
)JS";

const QString kUnlaidScriptName = QStringLiteral("wf-unlaid");

// Qt's channel client, our bridge and the reading style sheet, for the
// application's own script world of every book page.
QString bridgeScriptSource()
{
    static const QString source = [] {
        QString text = readResourceText(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        if (text.isEmpty())
            qCWarning(lcWebView) << "the web channel client is missing: page scripts cannot report";
        text += QLatin1Char('\n');
        text += readResourceText(Paths::resourcePath(QStringLiteral("scripts/wf-bridge.js")));
        text += QLatin1Char('\n');
        text += QStringLiteral("if (window.WF && WF.settings) { WF.settings.countingPages = '%1'; }\n")
                    .arg(WebScript::escaped(QCoreApplication::translate("wf::CWebView", "counting pages\u2026")));
        const QString css = readResourceText(Paths::resourcePath(QStringLiteral("book.css")));
        text += QStringLiteral("if (window.WF && WF.installStyle) { WF.installStyle('wf_book_style', '%1'); }\n")
                    .arg(WebScript::escaped(css));
        return text;
    }();
    return source;
}

} // namespace

QString CWebView::topicPageScriptsSource()
{
    // What the reading view has in a topic page that keeps notes, less what
    // answers the reader (keys, links, search): the marks and ribbons only.
    static const QString source = [] {
        QString text = bridgeScriptSource();
        for (const char* name : {"jquery-1.7.2.min", "rangy-core.min", "rangy-annotation.min"})
            text += WebScript::wrapDocumentCall(
                        readResourceText(Paths::resourcePath(QStringLiteral("scripts/%1.js").arg(QLatin1String(name))))
                        + QLatin1Char('\n'))
                    + QLatin1Char('\n');
        return text;
    }();
    return source;
}

// ---- the page ---------------------------------------------------------------------------------

CWebBookPage::CWebBookPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

bool CWebBookPage::acceptsNavigation(const QUrl& url, bool isMainFrame, const QUrl& bookURL, bool topicPages)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("about"))
        return true;
    if (!isMainFrame || topicPages)
        return OPEBProtocol::canInitWithRequest(url);
    if (!bookURL.isValid() || bookURL.isEmpty())
        return false;
    return url.adjusted(QUrl::RemoveFragment) == bookURL.adjusted(QUrl::RemoveFragment);
}

bool CWebBookPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    const bool ok = acceptsNavigation(url, isMainFrame, m_bookURL, m_topicPages);
    if (ok && isMainFrame)
        m_latestRequest = url;
    if (!ok)
        qCInfo(lcWebView) << "navigation refused:" << url.scheme() << (isMainFrame ? "main frame" : "frame")
                          << int(type);
    return ok;
}

void CWebBookPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                            const QString& source)
{
    // The book's own scripts: kept out of the normal log.
    qCDebug(lcBookScripts).noquote() << message.left(500);
}

// ---- the view -----------------------------------------------------------------------------------

CWebView::CWebView(QWidget* parent) : QWebEngineView(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    makePage();
}

CWebView::~CWebView()
{
    // The note pop-up goes while the view is whole: its going is told to
    // the view.
    delete m_notePopup.data();
    // The children go after this body: none may call back into the view.
    for (QObject* watched : std::as_const(m_watched)) {
        watched->removeEventFilter(this);
        disconnect(watched, nullptr, this, nullptr);
    }
    m_watched.clear();
    if (m_holder)
        m_holder->removeDoc();
    // A page that goes answers its pending script calls with nothing; it must go while this
    // is still a whole view, and the answers must find it going, not call into it.
    m_going = true;
    releaseConsole();
    delete m_page.data();
}

void CWebView::makePage()
{
    // The page a launch with a book started ahead (its page process
    // already up), or a new one.
    WebPageAhead::Taken ahead = WebPageAhead::take();
    if (ahead.page) {
        m_holder = std::move(ahead.holder);
        m_profile = ahead.profile;
        m_page = ahead.page;
        m_page->setParent(this);
        // Its blank page is no place to go back to.
        m_page->setProperty(kClearHistoryOnLoad, true);
    } else {
        m_holder = MyDocDelegate::holderForDoc(std::weak_ptr<OpenEBookDoc>(), QStringLiteral("utf-8"));
        m_profile = OPEBProtocol::newProfile(m_holder);
        m_page = new CWebBookPage(m_profile, this);
    }
    // The profile goes after the page: it is the later child.
    m_profile->setParent(this);

    QWebEngineScript bridge;
    bridge.setName(QStringLiteral("wf-bridge"));
    bridge.setInjectionPoint(QWebEngineScript::DocumentReady);
    bridge.setWorldId(QWebEngineScript::ApplicationWorld);
    bridge.setRunsOnSubFrames(false);
    bridge.setSourceCode(bridgeScriptSource());
    m_page->scripts().insert(bridge);

    m_channel = new QWebChannel(this);
    m_page->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);
    setPage(m_page);
    m_engineTextEncoding = m_page->settings()->defaultTextEncoding();
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] {
        const QWidget* focus = QApplication::focusWidget();
        m_hadKeysAtLoad = focus && (focus == this || isAncestorOf(focus));
    });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this] {
        // The page's widget may be a new one: the keys the view had go to it.
        const QWidget* focus = QApplication::focusWidget();
        if (std::exchange(m_hadKeysAtLoad, false) && (!focus || focus == this || isAncestorOf(focus)))
            ReadingFocus::focusReadingView(this);
    });
    connect(m_page, &QWebEnginePage::loadFinished, this, &CWebView::onLoadFinished);
    connect(m_page, &QWebEnginePage::urlChanged, this, [this] {
        if (IRealViewDelegate* d = delegate())
            d->webViewLocationChanged(this);
    });
    setWebViewPreferences();
}

void CWebView::setWebViewPreferences()
{
    QWebEngineSettings* s = m_page->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    // A page loaded never takes the keyboard by itself: a topic loaded as
    // the reader steps through hits or contents rows with the arrow keys
    // leaves the keys in that list. The view keeps the keys it had (see
    // the load's start), and the reader's moves give them on purpose.
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    s->setAttribute(QWebEngineSettings::ScrollAnimatorEnabled, false);
}

// ---- showing a book --------------------------------------------------------------------------------

IRealViewDelegate* CWebView::delegate() const
{
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

void CWebView::showDocument(const std::shared_ptr<XMLBook>& book, QWidget* tocView,
                            IRealViewDelegate* delegate)
{
    m_delegate = delegate;
    m_delegateObject = dynamic_cast<QObject*>(delegate);
    m_delegateIsObject = m_delegateObject != nullptr;
    m_tocView = tocView;
    if (QObject* console = delegate ? delegate->webConsole() : nullptr) {
        if (m_console != console) {
            releaseConsole();
            m_channel->registerObject(QStringLiteral("console"), console);
            m_console = console;
            // The channel keeps a bare pointer and only learns of the object's end once a
            // page has asked for it: a console that goes first must leave the channel itself,
            // or the next page's hello reaches a dead object.
            connect(console, &QObject::destroyed, this, [this](QObject* gone) {
                m_channel->deregisterObject(gone);
                if (m_console == gone || !m_console)
                    m_console = nullptr;
            });
        }
    }
    setWebViewPreferences();
    setDocument(book);
    _dMode = -1;
}

void CWebView::setDocument(const std::shared_ptr<XMLBook>& book)
{
    m_book = book;
    m_loaded = false;
    pageWillChange();
    ++m_contentGeneration;
    _currentPageIndex = 0;
    m_pendingSteps.clear();
    m_stepBusy = false;
    m_pendingTarget = -1;
    m_movesInFlight = 0;
    if (!book)
        return;
    // A page from the cache is UTF-8 whatever it says; topic pages of a CHM
    // book go by their own encoding, also after a merged page was shown.
    m_page->settings()->setDefaultTextEncoding(book->needEncodingChecking() ? QStringLiteral("UTF-8")
                                                                            : m_engineTextEncoding);
    if (m_holder)
        m_holder->removeDoc();
    m_holder = MyDocDelegate::holderForDoc(std::weak_ptr<OpenEBookDoc>(book), book->usedEncodingName());
    // A large merged page comes in parts, its first pages shown while the
    // rest arrives: the paginator, which runs in the reading layouts only,
    // takes the rest.
    m_holder->setServesPageInParts(!property("wfLargePagesWhole").toBool() && _displayMode < kDisplayPerFile);
    // A laid-out page from the cache comes in parts too, the first holding
    // the page the reader comes back to.
    m_holder->setLeadPage(qint64(_pageToGo));
    if (auto* handler = m_profile->findChild<OPEBSchemeHandler*>())
        handler->setHolder(m_holder);

    // Per-file mode opens at the topic of the page asked for, else at the
    // book's home page.
    const bool topicPages = _displayMode >= kDisplayPerFile && book->isInXMLOrgMode();
    m_page->setTopicPages(topicPages);
    applyPageBackground();
    // Topic files show as they stand: only the merged page waits for its pages.
    QWebEngineScriptCollection& scripts = m_page->scripts();
    const QList<QWebEngineScript> unlaid = scripts.find(kUnlaidScriptName);
    if (topicPages) {
        for (const QWebEngineScript& script : unlaid)
            scripts.remove(script);
    } else if (unlaid.isEmpty()) {
        QWebEngineScript script;
        script.setName(kUnlaidScriptName);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(QString::fromUtf8(kUnlaidPageScript));
        scripts.insert(script);
    }
    _toHighlightedSelection.reset();
    QString path;
    if (!topicPages)
        path = book->getBookPath();
    else if (_pageToGo > 0 && !book->getFilePathByPageIndex(qint64(_pageToGo)).isEmpty())
        path = book->getFilePathByPageIndex(qint64(_pageToGo));
    else
        path = book->getHomePagePath();
    _pageToGo = 0;
    if (path.isEmpty())
        return;
    // The topic shown is the page, from the start: a step asked for while it
    // loads goes on from it, and asking for it again loads nothing.
    if (topicPages)
        _currentPageIndex = quint64(std::max<qint64>(0, book->getPageIndexByFilePath(path)));
    const QUrl url = CDestination::composeURL(path, book->fingerPrint());
    if (!url.isValid())
        return;
    _pagePath = path;
    m_page->setBookURL(url);
    m_page->setLatestRequest(url);
    m_page->load(url);
}

void CWebView::releaseConsole()
{
    if (!m_console)
        return;
    disconnect(m_console, &QObject::destroyed, this, nullptr);
    m_channel->deregisterObject(m_console);
    m_console = nullptr;
}

void CWebView::clearContent()
{
    forgetAnnotations();
    m_bookmarkedPages.clear();
    releaseConsole();
    _toHighlightedSelection.reset();
    m_page->setTopicPages(false);
    m_book.reset();
    m_delegate = nullptr;
    m_delegateObject = nullptr;
    m_delegateIsObject = false;
    m_loaded = false;
    if (m_holder)
        m_holder->removeDoc();
    m_pendingSteps.clear();
    m_stepBusy = false;
    m_pendingTarget = -1;
    ++m_contentGeneration;
    _currentPageIndex = 0;
    m_pageTexts.clear();
    m_currentSelection.reset();
    m_page->history()->clear();
    m_page->setBookURL(QUrl(QStringLiteral("about:blank")));
    m_page->setLatestRequest(QUrl(QStringLiteral("about:blank")));
    m_page->load(QUrl(QStringLiteral("about:blank")));
}

IRealDocument* CWebView::document() const
{
    return m_book.get();
}

bool CWebView::isInXMLOrgMode() const
{
    return m_book && m_book->isInXMLOrgMode();
}

quint64 CWebView::pageCount() const
{
    return m_book ? m_book->pageCount() : 0;
}

void CWebView::onLoadFinished(bool ok)
{
    if (!m_book)
        return;
    // Moves within the page (anchors, history) end in a load too; only a
    // new document starts the page scripts. The scripts' world forgets
    // everything with its document, so a mark in it tells them apart.
    // A blank page's late end (the page started ahead, or one that held
    // nothing) is no book's: the book's own load ends afterwards.
    const QString probe = QStringLiteral(
        "(function(){ if (location.protocol === 'about:') { return 2; }"
        " if (!window.WF) { return 0; } if (WF.__pageStarted) { return 1; }"
        " WF.__pageStarted = true; return 0; })()");
    runScriptText(probe, [this, ok](const QVariant& started) {
        if (!m_book || (ok && started.toInt() == 2))
            return;
        if (started.toInt() == 1) {
            _updateCurrentPage();
            if (IRealViewDelegate* d = delegate())
                d->webViewLocationChanged(this);
            return;
        }
        _updateCurrentPage();
        if (ok && m_page->property(kClearHistoryOnLoad).toBool()) {
            m_page->setProperty(kClearHistoryOnLoad, QVariant());
            m_page->history()->clear();
        }
        // A new document: none of the marks is in it.
        pageWillChange();
        if (!ok)
            qCWarning(lcWebView).noquote() << QStringLiteral("failed to load page:%1").arg(m_page->url().toString());
        m_loaded = ok;
        if (ok) {
            // The text size is the page scripts' to apply; they read it at start.
            runScriptText(WebScript::wrapViewCall(WebScript::setTextMultiplier(m_scale)));
            if (QWidget* proxy = focusProxy())
                watchChild(proxy);
        }
        if (IRealViewDelegate* d = delegate())
            d->webViewDidFinishLoad(this, ok);
        // A topic comes without the marks: its own, when it is bookmarked.
        if (ok && showsTopicPages())
            showBookmarkMarks();
        if (ok)
            highlightPendingSelection();
        emit bookLoadFinished(ok);
    });
}

// ---- the script bridge ---------------------------------------------------------------------------------

void CWebView::runScriptText(const QString& script, ScriptResult done)
{
    QPointer<CWebView> self(this);
    if (!done) {
        m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld);
        return;
    }
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [self, done](const QVariant& v) {
        if (self && !self->m_going)
            done(v);
    });
}

void CWebView::runJavascript(const QString& call, ScriptResult done)
{
    runScriptText(WebScript::wrapViewCall(call), std::move(done));
}

// ---- pages -------------------------------------------------------------------------------------------------

void CWebView::goToPageByIndex(qint64 index)
{
    if (index < 0 || quint64(index) == _currentPageIndex)
        return;
    if (isInXMLOrgMode()) {
        loadChmPageWithIndex(index);
        return;
    }
    _goToPageIndex(index, 0);
}

void CWebView::jumpToPageByIndex(qint64 index)
{
    // Topic pages are loads of their own, each kept by the page's history;
    // in the merged book the page scripts keep the move (section 1), as
    // they do for the book's own links.
    if (index < 0 || quint64(index) == _currentPageIndex || isInXMLOrgMode()) {
        goToPageByIndex(index);
        return;
    }
    _goToPageIndex(index, 1);
}

void CWebView::_goToPageIndex(qint64 index, int section)
{
    if (!m_book || index < 0)
        return;
    if (isInXMLOrgMode()) {
        loadChmPageWithIndex(index);
        return;
    }
    const quint64 count = pageCount();
    // No page count yet: before the page scripts run there is nothing to go
    // to (the document keeps the page for later); while they make the
    // pages, they go there once the page is made.
    if (count == 0 && !isBookShown())
        return;
    const qint64 target = count == 0 ? index : std::min<qint64>(index, qint64(count - 1));
    m_pendingTarget = target;
    ++m_movesInFlight;
    const QUrl url = CDestination::composeURLWithPageIndex(target, m_book->fingerPrint());
    const QString fragment = url.isValid() ? url.fragment() : QStringLiteral("_wf_page-%1").arg(target);
    const quint64 generation = m_contentGeneration;
    runJavascript(WebScript::gotoLocation(fragment, section), [this, generation](const QVariant& answer) {
        if (generation != m_contentGeneration)
            return;
        if (--m_movesInFlight <= 0) {
            m_movesInFlight = 0;
            m_pendingTarget = -1;
        }
        pageShownByScript(answer, generation);
    });
}

void CWebView::pageShownByScript(const QVariant& answer, quint64 generation)
{
    // On a slow machine the answer of a move in the merged page can come
    // after the view went topic by topic: that page number is not a topic's.
    if (generation != m_contentGeneration)
        return;
    bool ok = false;
    const qint64 page = answer.toLongLong(&ok);
    if (!ok || page < 0 || !answer.isValid() || answer.isNull())
        return;
    if (quint64(page) == _currentPageIndex)
        return;
    // The page is already shown; the mirror and the notices follow it as
    // they follow the scripts' own report of it.
    if (IRealViewDelegate* d = delegate())
        d->webviewNotification(QStringLiteral("scrollpage"), page);
    else
        _currentPageIndex = quint64(page);
}

void CWebView::goToPageFromStep(qint64 base, int delta)
{
    const quint64 count = pageCount();
    if (count == 0 && !isBookShown())
        return;
    const qint64 target = base + delta;
    // Past the pages made so far the page scripts wait for the page.
    if (target < 0 || (count > 0 && quint64(target) >= count))
        return;
    _goToPageIndex(target, delta < 0 ? -1 : 0);
}

void CWebView::goToNextPage()
{
    if (!m_book)
        return;
    if (isInXMLOrgMode()) {
        if (canGoToNextPage())
            loadChmPageWithIndex(qint64(_currentPageIndex) + 1);
        return;
    }
    if (isPaged()) {
        enqueueStep(+1);
        return;
    }
    goToPageFromStep(m_pendingTarget >= 0 ? m_pendingTarget : qint64(_currentPageIndex), +1);
}

void CWebView::goToPreviousPage()
{
    if (!m_book)
        return;
    if (isInXMLOrgMode()) {
        if (canGoToPreviousPage())
            loadChmPageWithIndex(qint64(_currentPageIndex) - 1);
        return;
    }
    if (isPaged()) {
        enqueueStep(-1);
        return;
    }
    goToPageFromStep(m_pendingTarget >= 0 ? m_pendingTarget : qint64(_currentPageIndex), -1);
}

void CWebView::enqueueStep(int direction)
{
    m_pendingSteps.append(direction);
    if (!m_stepBusy)
        runNextStep();
}

void CWebView::runNextStep()
{
    if (m_pendingSteps.isEmpty() || !m_book)
        return;
    const int direction = m_pendingSteps.takeFirst();
    m_stepBusy = true;
    const QString call = direction > 0 ? WebScript::flipToNextPageSection() : WebScript::flipToPreviousPageSection();
    runJavascript(call, [this, direction, generation = m_contentGeneration](const QVariant& answer) {
        // A new page cleared the steps and their busy mark.
        if (generation != m_contentGeneration)
            return;
        m_stepBusy = false;
        // No answer (a failed call) turns no page. A turn that waits (for
        // its page, or for the page of the turn before to be drawn) answers
        // the page shown when it was asked; the scripts tell of the page it
        // shows once it is taken, and an answer behind that turns no page
        // back.
        bool ok = false;
        const qint64 shown = answer.toLongLong(&ok);
        const qint64 mirror = qint64(_currentPageIndex);
        if (!ok || !(direction > 0 ? shown < mirror : shown > mirror))
            pageShownByScript(answer, generation);
        runNextStep();
    });
}

bool CWebView::canGoToNextPage() const
{
    // Topics are counted by the book's list of them, known before any page
    // count (a small book shown topic by topic never has one).
    if (isInXMLOrgMode())
        return chmUrlForPageIndex(qint64(_currentPageIndex) + 1).isValid();
    const quint64 count = pageCount();
    return m_book && count > 0 && _currentPageIndex + 1 < count;
}

bool CWebView::canGoToPreviousPage() const
{
    return m_book && _currentPageIndex != 0;
}

void CWebView::goToRealNextPage()
{
    if (canGoToNextPage())
        _goToPageIndex(qint64(_currentPageIndex) + 1, 0);
}

void CWebView::goToRealPreviousPage()
{
    if (canGoToPreviousPage())
        _goToPageIndex(qint64(_currentPageIndex) - 1, 0);
}

bool CWebView::canGoToRealNextPage() const
{
    return canGoToNextPage() && m_book->supportAnnotations();
}

bool CWebView::canGoToRealPreviousPage() const
{
    return canGoToPreviousPage() && m_book->supportAnnotations();
}

void CWebView::goToFirstPage()
{
    _goToPageIndex(0, 0);
}

void CWebView::goToLastPage()
{
    if (isInXMLOrgMode()) {
        qint64 last = qint64(_currentPageIndex);
        while (chmUrlForPageIndex(last + 1).isValid())
            ++last;
        if (quint64(last) != _currentPageIndex)
            loadChmPageWithIndex(last);
        return;
    }
    const quint64 count = pageCount();
    if (count > 0)
        _goToPageIndex(qint64(count - 1), 0);
}

void CWebView::goToHomePage()
{
    if (!m_book)
        return;
    loadURL(CDestination::composeURL(m_book->getHomePagePath(), m_book->fingerPrint()));
}

void CWebView::loadURL(const QUrl& url)
{
    if (!m_book || !url.isValid())
        return;
    if (isInXMLOrgMode()) {
        m_page->setBookURL(url);
        m_page->setLatestRequest(url);
        m_page->load(url);
        return;
    }
    if (!url.hasFragment() || url.fragment().isEmpty())
        return;
    runJavascript(WebScript::gotoLocation(url.fragment(QUrl::FullyDecoded), 0),
                  [this, generation = m_contentGeneration](const QVariant& answer) {
                      pageShownByScript(answer, generation);
                  });
}

QUrl CWebView::chmUrlForPageIndex(qint64 index) const
{
    if (!m_book)
        return {};
    const QString path = m_book->getFilePathByPageIndex(index);
    if (path.isEmpty())
        return {};
    return CDestination::composeURL(path, m_book->fingerPrint());
}

void CWebView::loadChmPageWithIndex(qint64 index)
{
    const QUrl url = chmUrlForPageIndex(index);
    if (!url.isValid())
        return;
    // The page counts as shown at once, so that steps asked for while it
    // loads go on from it.
    _setPagePath(m_book->getFilePathByPageIndex(index));
    loadURL(url);
}

void CWebView::_setPagePath(const QString& path)
{
    _pagePath = path;
    const qint64 page = m_book ? m_book->getPageIndexByFilePath(path) : -1;
    // A topic the contents do not list leaves the page where it was.
    if (page < 0 || quint64(page) == _currentPageIndex)
        return;
    _currentPageIndex = quint64(page);
    Notify::post(kPDFViewPageChangedNotification, this);
}

void CWebView::_updateCurrentPage()
{
    if (!isInXMLOrgMode() || _displayMode < kDisplayPerFile)
        return;
    // A topic asked for since this one began loading sets the page when it
    // is in.
    const QUrl latest = m_page->latestRequest();
    if (latest.isValid() && latest.adjusted(QUrl::RemoveFragment) != m_page->url().adjusted(QUrl::RemoveFragment))
        return;
    // The main frame's file, which a link of the book may have changed.
    QString path = m_page->url().path(QUrl::FullyDecoded);
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    if (!path.isEmpty() && path != _pagePath) {
        m_page->setBookURL(m_page->url());
        _setPagePath(path);
    }
}

void CWebView::highlightPendingSelection()
{
    if (!_toHighlightedSelection || !isInXMLOrgMode())
        return;
    const PendingHighlight hit = *_toHighlightedSelection;
    if (hit.page >= 0 && quint64(hit.page) != _currentPageIndex)
        return;  // its topic is still on its way
    // The topic counts as the page from the moment it is asked for: a load
    // that ends meanwhile is the topic before it (on a busy machine its end
    // reaches the view only now), whose words are not the hit's.
    const QUrl latest = m_page->latestRequest();
    if (latest.isValid() && latest.adjusted(QUrl::RemoveFragment) != m_page->url().adjusted(QUrl::RemoveFragment))
        return;
    _toHighlightedSelection.reset();
    runJavascript(WebScript::highlightInLoadedPage(hit.text, hit.words, hit.page, hit.direction));
}

void CWebView::goToDestination(const CDestination& destination)
{
    if (!m_book)
        return;
    auto selection = std::dynamic_pointer_cast<CDocSelection>(destination.selection());
    if (selection && !selection->string().isEmpty()) {
        if (!isInXMLOrgMode()) {
            runJavascript(WebScript::gotoBookPageAndHighlight(selection->pageIdx(), selection->string(),
                                                              selection->wordsString()));
            return;
        }
        // The hit's topic is loaded first; the hit is shown once it is there.
        _toHighlightedSelection = PendingHighlight{selection->string(), selection->wordsString(),
                                                   qint64(selection->pageIdx())};
        if (quint64(selection->pageIdx()) == _currentPageIndex)
            highlightPendingSelection();
        else
            loadChmPageWithIndex(qint64(selection->pageIdx()));
        return;
    }
    if (isInXMLOrgMode()) {
        loadURL(CDestination::composeURL(destination.rawPath(), m_book->fingerPrint()));
        return;
    }
    const QUrl url = destination.getURLWithDomain(m_book->fingerPrint());
    if (!url.isValid() || !url.hasFragment())
        return;
    runJavascript(WebScript::gotoLocation(url.fragment(QUrl::FullyDecoded), 1),
                  [this, generation = m_contentGeneration](const QVariant& answer) {
                      pageShownByScript(answer, generation);
                  });
}

void CWebView::goBack()
{
    m_page->triggerAction(QWebEnginePage::Back);
}

void CWebView::goForward()
{
    m_page->triggerAction(QWebEnginePage::Forward);
}

bool CWebView::canGoBack() const
{
    return m_page->history()->canGoBack();
}

bool CWebView::canGoForward() const
{
    return m_page->history()->canGoForward();
}

// ---- layout ----------------------------------------------------------------------------------------------------

void CWebView::setDisplayMode(qint64 mode)
{
    applyDisplayMode(mode, true);
}

void CWebView::applyDisplayMode(qint64 mode, bool runScript)
{
    const qint64 old = _displayMode;
    if (mode == old)
        return;
    const bool shown = isBookShown();
    if (shown) {
        if (isPagedDisplayMode(old) && !isPagedDisplayMode(mode))
            m_page->history()->clear();
        if (runScript && mode < kDisplayPerFile)
            runRecutKeepingPage(WebScript::changeBookLayout(mode, qint64(_currentPageIndex)));
    }
    _displayMode = mode;
    m_pendingSteps.clear();
    Notify::post(kPDFViewDisplayModeChangedNotification, this);
    if (shown && m_docViewController) {
        if (isPagedDisplayMode(mode))
            m_docViewController->startPageController();
        else
            m_docViewController->closePageController();
    }
}

void CWebView::setPageColorMode(int mode)
{
    if (mode == _colorMode)
        return;
    _colorMode = mode;
    applyPageBackground();
    if (isBookShown())
        runJavascript(WebScript::changePageColorMode(mode));
}

void CWebView::applyPageBackground()
{
    // What shows before the book's page paints (and between pages) is the
    // page's own background: in the page colour, a night page comes without
    // a white flash. Topic pages keep their own colours, on white.
    m_page->setBackgroundColor(m_page->topicPages() ? QColor(Qt::white)
                                                    : CPrefDefaults::pageColorOfStyle(_colorMode));
}

// ---- text settings -------------------------------------------------------------------------------------------------

void CWebView::setTextLineHeight(qint64 tenths)
{
    if (!isBookShown() || !m_book->supportAnnotations())
        return;
    relayoutAfterTextChange(WebScript::changeTextLineHeight(tenths));
}

void CWebView::setTextFontName(const QString& name)
{
    if (!isBookShown())
        return;
    relayoutAfterTextChange(WebScript::changeTextFontName(textFontShownFamily(name)));
}

void CWebView::changeSubpixelRendering(bool on)
{
    if (isBookShown())
        runJavascript(WebScript::changeSubpixelRendering(on));
}

void CWebView::setPageMargin(qint64 pixels)
{
    setPageMargin(pixels, {});
}

void CWebView::setPageMargin(qint64 pixels, ScriptResult applied)
{
    if (!isBookShown())
        return;
    runJavascript(WebScript::setPageMargin(pixels), std::move(applied));
    relayoutAfterTextChange();
}

// ---- selection and search hits --------------------------------------------------------------------------------------

QString CWebView::textSelection() const
{
    const QString text = m_page->selectedText();
    return text.isEmpty() ? QString() : text;
}

void CWebView::clearSelection()
{
    if (isBookShown())
        runScriptText(QStringLiteral("if (window.WF && WF.selection) { WF.selection.clear(); }"));
}

void CWebView::clearHighlighted()
{
    if (isBookShown())
        runJavascript(WebScript::clearHighlighted());
}

void CWebView::setHighlightedSelections(const QList<std::shared_ptr<wf::ZOduSelection>>& selections)
{
    if (selections.isEmpty())
        clearHighlighted();
}

void CWebView::selectNext(qint64 hitPage, const QString& text, const QString& words, qint64 fromPage,
                          std::function<void(qint64 page)> done)
{
    stepSearch(1, hitPage, text, words, fromPage, std::move(done));
}

void CWebView::selectPrevious(qint64 hitPage, const QString& text, const QString& words, qint64 fromPage,
                              std::function<void(qint64 page)> done)
{
    stepSearch(-1, hitPage, text, words, fromPage, std::move(done));
}

void CWebView::stepSearch(int direction, qint64 hitPage, const QString& text, const QString& words, qint64 fromPage,
                          std::function<void(qint64)> done)
{
    if (!isBookShown()) {
        if (done)
            done(-1);
        return;
    }
    if (isInXMLOrgMode()) {
        stepSearchInTopics(direction, text, words, std::move(done));
        return;
    }
    QPointer<CWebView> self(this);
    runJavascript(WebScript::stepSearchHighlight(text, words, direction, hitPage, fromPage),
                  [self, done](const QVariant& answer) {
                      if (!self || !done)
                          return;
                      bool ok = false;
                      const qint64 page = answer.toLongLong(&ok);
                      done(ok ? page : -1);
                  });
}

qint64 CWebView::nextTopicHolding(qint64 from, int direction, qint64 count, const QStringList& words,
                                  const std::function<QString(qint64)>& textOf)
{
    if (count < 2 || words.isEmpty() || !textOf)
        return -1;
    const int step = direction < 0 ? -1 : 1;
    const qint64 start = std::clamp<qint64>(from, 0, count - 1);
    for (qint64 n = 1; n < count; ++n) {
        const qint64 topic = ((start + step * n) % count + count) % count;
        const QString text = textOf(topic);
        for (const QString& word : words)
            if (!word.isEmpty() && text.contains(word, Qt::CaseInsensitive))
                return topic;
    }
    return -1;
}

void CWebView::stepSearchInTopics(int direction, const QString& text, const QString& words,
                                  std::function<void(qint64)> done)
{
    // The marks of the topic shown first; at its end, the next topic that
    // holds the words, round the book; when no other one does, round this one.
    // A reader who goes elsewhere meanwhile (a hit of the list, the
    // contents, a key) ends the step: it never takes them away again.
    QPointer<CWebView> self(this);
    const qint64 from = qint64(_currentPageIndex);
    const quint64 generation = m_contentGeneration;
    const auto readerMoved = [self, from, generation] {
        return !self || !self->m_book || self->m_contentGeneration != generation
               || qint64(self->_currentPageIndex) != from;
    };
    runJavascript(WebScript::stepHighlightInTopic(text, words, direction), [=](const QVariant& stepped) {
        if (readerMoved())
            return;
        if (stepped.toInt() == 1) {
            if (done)
                done(from);
            return;
        }
        QStringList list;
        for (const QString& w : words.split(QStringLiteral("^^"), Qt::SkipEmptyParts))
            if (!w.trimmed().isEmpty())
                list.append(w.trimmed());
        if (list.isEmpty() && !text.trimmed().isEmpty())
            list.append(text.trimmed());
        // The topic files are read off the interface thread: a help file
        // holds thousands of them.
        const std::shared_ptr<XMLBook> book = self->m_book;
        const QString encoding = book->currentEncoding();
        const qint64 count = qint64(book->pageCount());
        auto* watcher = new QFutureWatcher<qint64>(self);
        connect(watcher, &QFutureWatcher<qint64>::finished, self, [=] {
            const qint64 topic = watcher->result();
            watcher->deleteLater();
            if (readerMoved() || self->m_book != book || !self->isInXMLOrgMode())
                return;
            if (topic < 0 || topic == qint64(self->_currentPageIndex)) {
                self->runJavascript(direction < 0 ? WebScript::selectPreviousHighlightInPage(text, words, from, true)
                                                  : WebScript::selectNextHighlightInPage(text, words, from, true));
                if (done)
                    done(qint64(self->_currentPageIndex));
                return;
            }
            self->_toHighlightedSelection = PendingHighlight{text, words, topic, direction};
            self->loadChmPageWithIndex(topic);
            if (done)
                done(topic);
        });
        watcher->setFuture(QtConcurrent::run([book, encoding, count, from, direction, list] {
            return nextTopicHolding(from, direction, count, list, [&](qint64 topic) {
                const std::optional<QByteArray> raw = book->getSearchTextDataFromPath(XMLBook::pagePath(quint64(topic)));
                return raw ? XMLBook::indexTextFromHTML(*raw, encoding) : QString();
            });
        }));
    });
}

QString CWebView::contextString(const QString& pageText, const QStringList& words)
{
    // Less before the word than after it: the results list shows the first
    // lines of the context, and the word should be among them.
    constexpr qsizetype kBefore = 40;
    constexpr qsizetype kAfter = 160;
    for (const QString& word : words) {
        if (word.isEmpty())
            continue;
        const qsizetype at = pageText.indexOf(word, 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        const qsizetype from = std::max<qsizetype>(0, at - kBefore);
        const qsizetype to = std::min<qsizetype>(pageText.size(), at + word.size() + kAfter);
        return pageText.mid(from, to - from);
    }
    return {};
}

QString CWebView::getContextStringFromWords(qint64 page, const QStringList& words) const
{
    if (words.isEmpty() || page < 0 || !m_book)
        return {};
    // Topic by topic, each page is a topic file of the book: its text is
    // the one the index was made from (a topic is small to read).
    if (m_book->isInXMLOrgMode()) {
        const std::optional<QByteArray> raw = m_book->getSearchTextDataFromPath(XMLBook::pagePath(quint64(page)));
        if (!raw || raw->isEmpty())
            return {};
        return contextString(XMLBook::indexTextFromHTML(*raw, m_book->currentEncoding()), words);
    }
    if (page == 0)
        return contextString(m_book->firstPageText(), words);
    if (page < 1)
        return {};
    // The view's own copy of the texts, taken when the pages were made (the
    // reader's copy goes once the book is indexed).
    const QStringList& texts = m_pageTexts.isEmpty() && m_book ? m_book->pageContents() : m_pageTexts;
    if (page - 1 >= texts.size())
        return {};
    return contextString(texts.at(page - 1), words);
}

void CWebView::contextMenuEvent(QContextMenuEvent* e)
{
    const QPoint at = e->globalPos();
    // A selection's menu comes first, also over a mark: it can be marked again.
    if (!canAnnotateText() || _annotations.isEmpty() || hasTextSelection()) {
        popPageMenu(at);
        return;
    }
    // A click on a mark: the mark's menu (the page scripts noted the mark).
    QPointer<CWebView> self(this);
    runJavascript(WebScript::lastContextMarkPosition(), [self, at](const QVariant& v) {
        if (!self)
            return;
        const QString position = v.toString();
        const auto a = position.isEmpty() ? nullptr : self->_getAnnotationBySelPos(position);
        if (!a) {
            self->popPageMenu(at);
            return;
        }
        self->setActiveAnnotation(a);
        if (QMenu* menu = self->annotationContextMenu())
            menu->popup(at);
    });
}

void CWebView::popPageMenu(const QPoint& at)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setTitle(QStringLiteral("context menu"));
    // The book document's items (they go through the responder chain); a
    // view without one keeps to copying and its history.
    auto* controller = dynamic_cast<DocContentsViewController*>(m_docViewController);
    auto* doc = controller ? qobject_cast<WrenfieldDoc*>(controller->doc()) : nullptr;
    const bool selection = !textSelection().isEmpty();
    if (doc) {
        QList<QAction*> items = selection ? doc->pageContextMenuItemsAtSelection(false, menu)
                                          : doc->pageContextMenuItemsAtBlank(menu);
        // The page's own items follow those of a selection.
        if (selection)
            items << wf::ActionRouter::makeAction(tr("Copy"), "copy", 0, menu);
        // The highlight colours lead a selection's menu: one click marks it.
        if (selection && canAnnotateText()) {
            auto* row = new QWidgetAction(menu);
            row->setDefaultWidget(controller->makeHighlightRow(menu));
            menu->addAction(row);
            menu->addSeparator();
        }
        menu->addActions(items);
        wf::ActionRouter::shared().attachMenu(menu);
        wf::ActionRouter::shared().validateMenu(menu);
    } else {
        if (selection)
            menu->addAction(m_page->action(QWebEnginePage::Copy));
        if (!menu->isEmpty())
            menu->addSeparator();
        QAction* back = menu->addAction(tr("Back"), this, [this] { goBack(); });
        back->setEnabled(canGoBack());
        QAction* forward = menu->addAction(tr("Forward"), this, [this] { goForward(); });
        forward->setEnabled(canGoForward());
    }
    menu->popup(at);
}
