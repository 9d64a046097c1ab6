// What reaches the shown book, and what it reaches: the reader's search
// hits, text settings, pinches and note commands apply to the page; the
// book's own scripts, links and requests reach neither the bridge nor
// anything outside the book.
#include "reading_view_fixture.h"

#include "formats/CDestination.h"
#include "formats/OPEBProtocol.h"
#include "reader/DocContentsViewController.h"
#include "reader/WebScriptCalls.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <algorithm>
#include <vector>

using namespace wf;

TEST_F(ReadingView, TheBridgeIsOutOfReachOfTheBookAndLinksOnlyOpenOnAClick)
{
    QList<QUrl> opened;
    BookContentSession::setURLOpener([&](const QUrl& url) { opened.append(url); });
    auto r = open({{QStringLiteral("display mode"), 1}});
    ASSERT_TRUE(r);
    CWebView* view = r->view;

    // The book's own script ran and found none of ours.
    EXPECT_EQ(mainWorld(view, QStringLiteral("window.__bookSawBridge")).toString(),
              QStringLiteral("undefined,undefined,undefined,undefined"));
    EXPECT_EQ(mainWorld(view, QStringLiteral("typeof console.webviewNotificationFromJS")).toString(),
              QStringLiteral("undefined"));
    EXPECT_EQ(mainWorld(view, QStringLiteral("typeof qt")).toString(), QStringLiteral("undefined"));
    EXPECT_EQ(app(view, QStringLiteral("typeof console.webviewNotificationFromJS")).toString(),
              QStringLiteral("function"));
    // What the book tries to send goes nowhere.
    mainWorld(view, QStringLiteral("try { console.webviewNotificationFromJS('linkaction', 'https://evil.example/'); }"
                                   " catch (e) {} try { qt.webChannelTransport.send('x'); } catch (e) {}"));
    QTest::qWait(300);
    EXPECT_EQ(r->session->count(QStringLiteral("linkaction")), 0);

    // A link clicked by the book's script is not followed.
    mainWorld(view, QStringLiteral("document.querySelector('[id$=lnk_web]').click();"
                                   "document.querySelector('[id$=lnk_script]').click();"));
    QTest::qWait(300);
    EXPECT_TRUE(opened.isEmpty());

    // The user's clicks: the web link opens outside; a local file and a
    // script link go nowhere; the book stays.
    const auto clickLink = [&](const QString& id) {
        app(view, QStringLiteral("document.querySelector('[id$=%1]').scrollIntoView({block:'center'})").arg(id));
        QTest::qWait(200);
        const QVariantList rect =
            app(view, QStringLiteral("(function(){var b=document.querySelector('[id$=%1]').getBoundingClientRect();"
                                     "return [b.left+b.width/2, b.top+b.height/2];})()")
                          .arg(id))
                .toList();
        ASSERT_EQ(rect.size(), 2);
        const QPoint at(int(rect[0].toDouble()), int(rect[1].toDouble()));
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(400);
    };
    const QUrl bookURL = view->bookPage()->url().adjusted(QUrl::RemoveFragment);
    clickLink(QStringLiteral("lnk_file"));
    clickLink(QStringLiteral("lnk_script"));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(mainWorld(view, QStringLiteral("window.__wfLinkRan")).isNull());
    clickLink(QStringLiteral("lnk_web"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(QStringLiteral("https://example.com/page")));
    EXPECT_EQ(view->bookPage()->url().adjusted(QUrl::RemoveFragment), bookURL);

    // A link into the book goes to its target's page, and back returns.
    const qint64 before = qint64(view->currentPageIndex());
    clickLink(QStringLiteral("lnk_internal"));
    const qint64 target =
        app(view, QStringLiteral("(function(){var n=document.getElementById('OEBPSTextch5.xhtmlc5target')"
                                 "||document.querySelector('[id$=\"c5target\"]');"
                                 "while(n&&!(n.id&&n.id.indexOf('wf_bp_')===0))n=n.parentNode;"
                                 "return n?parseInt(n.id.slice(6),10):-1;})()"))
            .toLongLong();
    ASSERT_GT(target, before);
    EXPECT_TRUE(wftest::waitUntil([&] { return qint64(view->currentPageIndex()) == target; }, 10000));
    EXPECT_TRUE(wftest::waitUntil([&] { return view->canGoBack(); }, 5000));
    view->goBack();
    EXPECT_TRUE(wftest::waitUntil([&] { return qint64(view->currentPageIndex()) == before; }, 10000));
    // Go to Page is a move Back returns from (so is a link mark, which
    // goes to its page the same way).
    ASSERT_GT(qint64(r->doc->book->pageCount()), before + 3);
    r->session->goToPageByLabel(QString::number(before + 4));
    EXPECT_TRUE(wftest::waitUntil([&] { return qint64(view->currentPageIndex()) == before + 3; }, 10000));
    EXPECT_TRUE(wftest::waitUntil([&] { return view->canGoBack(); }, 5000));
    view->goBack();
    EXPECT_TRUE(wftest::waitUntil([&] { return qint64(view->currentPageIndex()) == before; }, 10000));
    EXPECT_TRUE(wftest::waitUntil([&] { return view->canGoForward(); }, 5000));
    // Moves within the page never start the page scripts again.
    QTest::qWait(300);
    EXPECT_EQ(r->session->count(QStringLiteral("contentinit")), 1);

    // The page's menu keeps to the book: back and forward, no source, no saving.
    QTest::mouseClick(view->focusProxy(), Qt::RightButton, Qt::NoModifier, QPoint(300, 300));
    QMenu* menu = nullptr;
    ASSERT_TRUE(wftest::waitUntil(
        [&] {
            for (QMenu* m : view->findChildren<QMenu*>())
                if (m->isVisible())
                    menu = m;
            return menu != nullptr;
        },
        5000));
    QStringList items;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            items << a->text();
    EXPECT_EQ(items, (QStringList{QStringLiteral("Back"), QStringLiteral("Forward")}));
    menu->close();
    BookContentSession::setURLOpener({});
}

// A book that asks a listener of ours for a picture, a style sheet, a frame
// and a script (in its markup and from its own script) gets none of them:
// the listener hears nothing, each request was refused on its way out, and
// the book's script reached neither a local file nor the bridge.
TEST_F(ReadingView, ABookPageReachesNothingOutsideTheBook)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    int heard = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = listener.nextPendingConnection()) {
            ++heard;
            socket->close();
            socket->deleteLater();
        }
    });
    const QString path = s_dir->filePath(QStringLiteral("outside.epub"));
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_outside_requests_epub.py"),
                                        path, QString::number(listener.serverPort())});
    ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0);

    QList<QUrl> opened;
    BookContentSession::setURLOpener([&](const QUrl& url) { opened.append(url); });
    auto r = start({{QStringLiteral("display mode"), 1}}, nullptr, path);
    ASSERT_TRUE(r);
    ASSERT_TRUE(wftest::waitUntil([&] { return r->session->count(QStringLiteral("contentinit")) > 0; }, 60000));
    auto* guard = r->view->bookPage()->profile()->findChild<BookRequestInterceptor*>();
    ASSERT_TRUE(guard);
    // (The frames never get as far: the page refuses to navigate them.)
    const QStringList asked{QStringLiteral("/picture.png"),      QStringLiteral("/picture-style.png"),
                            QStringLiteral("/sheet.css"),        QStringLiteral("/script.js"),
                            QStringLiteral("/picture-made.png"), QStringLiteral("/sheet-made.css"),
                            QStringLiteral("/script-made.js"),   QStringLiteral("/fetch")};
    const auto refusedPaths = [&] {
        QSet<QString> paths;
        for (const QUrl& url : guard->refusedRequests())
            if (url.host() == QLatin1String("127.0.0.1"))
                paths.insert(url.path());
        return paths;
    };
    EXPECT_TRUE(wftest::waitUntil(
        [&] {
            const QSet<QString> paths = refusedPaths();
            return std::all_of(asked.begin(), asked.end(), [&](const QString& a) { return paths.contains(a); });
        },
        15000))
        << "refused: " << QStringList(refusedPaths().values()).join(' ').toStdString();
    // The book's script has had its answers.
    EXPECT_TRUE(wftest::waitUntil(
        [&] {
            return mainWorld(r->view, QStringLiteral("window.__outside && window.__outside.fetched")).toString()
                != QLatin1String("no");
        },
        10000));
    QTest::qWait(500);
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(mainWorld(r->view, QStringLiteral("window.__outside.fetched")).toString(), QStringLiteral("refused"));
    EXPECT_NE(mainWorld(r->view, QStringLiteral("window.__outside.local")).toString(), QStringLiteral("read"));
    EXPECT_EQ(mainWorld(r->view, QStringLiteral("window.__outside.bridge")).toString(),
              QStringLiteral("undefined,undefined,undefined"));
    EXPECT_EQ(r->session->count(QStringLiteral("linkaction")), 0);
    EXPECT_TRUE(opened.isEmpty());
    // The book itself still reads: its own pages came through the content scheme.
    EXPECT_EQ(r->view->bookPage()->url().scheme(), QStringLiteral("opeb"));
    EXPECT_GT(r->doc->book->pageCount(), 1u);
    BookContentSession::setURLOpener({});
}

// The rule itself: the book's schemes and inline data only.
TEST(BookRequests, OnlyTheBooksOwnSchemesAndInlineDataGoThrough)
{
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"opeb://fp/OEBPS/Text/ch1.xhtml", true},
        {"itss://fp/topic.htm", true},
        {"OPEB://fp/a.css", true},
        {"data:image/png;base64,iVBORw0KGgo=", true},
        {"about:blank", true},
        {"about:srcdoc", false},
        {"http://127.0.0.1:9/x.png", false},
        {"https://example.com/", false},
        {"file:///etc/passwd", false},
        {"blob:opeb://fp/1234", false},
        {"ws://127.0.0.1:9/", false},
        {"ftp://example.com/", false},
        {"javascript:alert(1)", false},
        {"chrome://settings", false},
        {"qrc:/scripts/wf-bridge.js", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BookRequestInterceptor::allowsRequest(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
}

TEST_F(ReadingView, SearchHitsAndTextSettingsApplyToTheShownBook)
{
    auto r = open({{QStringLiteral("display mode"), 0}});
    ASSERT_TRUE(r);
    CWebView* view = r->view;
    const auto marks = [&](qint64 page) {
        return app(view, QStringLiteral("document.getElementById('wf_bp_%1').querySelectorAll('span.wf_search_hl').length")
                             .arg(page))
            .toInt();
    };
    // A hit from the search list: its page shows with its words marked, the
    // current one apart; stepping moves between them.
    auto hit = CDocSelection::initWithPageIdx(12, QStringLiteral("lantern"),
                                              QStringList{QStringLiteral("lantern"), QStringLiteral("orchard")}, 1.0f);
    view->goToDestination(CDestination(hit));
    EXPECT_TRUE(showsPage(*r, 12));
    const int words =
        app(view, QStringLiteral("(document.getElementById('wf_bp_12').textContent.match(/lantern|orchard/gi)||[]).length"))
            .toInt();
    ASSERT_GT(words, 0);
    EXPECT_TRUE(wftest::waitUntil([&] { return marks(12) == words; }, 5000));
    EXPECT_EQ(app(view, QStringLiteral("document.querySelectorAll('span.wf_search_current').length")).toInt(), 1);
    EXPECT_EQ(app(view, QStringLiteral("document.querySelector('span.wf_search_current').textContent.toLowerCase()"))
                  .toString(),
              QStringLiteral("lantern"));
    const auto currentMark = [&] {
        return app(view, QStringLiteral("Array.prototype.indexOf.call(document.querySelectorAll("
                                        "'#wf_bp_12 span.wf_search_hl'), document.querySelector('span.wf_search_current'))"))
            .toInt();
    };
    const int before = currentMark();
    if (before + 1 < words) {
        qint64 shown = -2;
        view->selectNext(-1, QStringLiteral("lantern"), QStringLiteral("lantern^^orchard"), 12,
                         [&](qint64 page) { shown = page; });
        ASSERT_TRUE(wftest::waitUntil([&] { return shown != -2; }, 5000));
        EXPECT_EQ(shown, 12);
        EXPECT_EQ(currentMark(), before + 1);
    }
    EXPECT_TRUE(showsPage(*r, 12));
    view->clearHighlighted();
    EXPECT_TRUE(wftest::waitUntil([&] { return marks(12) == 0; }, 5000));
    // The text around the first word of a hit, from the page texts.
    const QString context = view->getContextStringFromWords(12, {QStringLiteral("lantern")});
    EXPECT_TRUE(context.contains(QStringLiteral("lantern"), Qt::CaseInsensitive));
    EXPECT_LE(context.size(), 40 + 7 + 160);

    // Line height, font and margin reach the page; the pages are cut again
    // for them, and the text read stays in sight.
    const QString readWords =
        app(view, QStringLiteral("WF.book.pages[12].textContent.replace(/\\s+/g,' ').trim().slice(0, 12)")).toString();
    r->session->setTextLineHeight(16);
    r->session->selectTextFontIndex(1);
    r->session->setPageMargin(120);
    EXPECT_TRUE(wftest::waitUntil(
        [&] {
            return app(view, QStringLiteral("document.documentElement.classList.contains('wfl_lh') && "
                                            "document.documentElement.classList.contains('wfl_font') && "
                                            "WF.settings.margin === 120"))
                .toBool();
        },
        5000));
    EXPECT_EQ(r->doc->prefs.value(QStringLiteral("TextLineHeight")).toInt(), 16);
    EXPECT_EQ(r->doc->prefs.value(QStringLiteral("PageMargin")).toInt(), 120);
    ASSERT_TRUE(wftest::waitUntil(
        [&] {
            return app(view, QStringLiteral("WF.book.ready && !WF.book.paginating && "
                                            "document.documentElement.getAttribute('data-wf-cut-key') === WF.cutKey()"))
                .toBool();
        },
        60000));
    const qint64 place = qint64(view->currentPageIndex());
    EXPECT_TRUE(showsPage(*r, place));
    EXPECT_TRUE(app(view, QStringLiteral("(WF.book.pages[%1].textContent+' '+(WF.book.pages[%2]||{textContent:''})"
                                         ".textContent).replace(/\\s+/g,' ').indexOf(%3)>=0")
                              .arg(place)
                              .arg(place + 1)
                              .arg(QStringLiteral("'") + readWords + QStringLiteral("'")))
                    .toBool())
        << readWords.toStdString();
    // A colour mode, and no call at all for the mode already set.
    view->setPageColorMode(3);
    EXPECT_TRUE(wftest::waitUntil(
        [&] { return app(view, QStringLiteral("document.documentElement.classList.contains('wfl_color3')")).toBool(); },
        5000));
}

// Two pages side by side: finding again runs through the marks of both
// pages of the spread, then on through the book; a change of layout marks
// what shows then.
TEST_F(ReadingView, FindingAgainInASpreadStepsThroughBothPagesThenOn)
{
    auto r = open({{QStringLiteral("display mode"), 2}});
    ASSERT_TRUE(r);
    CWebView* view = r->view;
    const QString word = QStringLiteral("lantern");
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return app(view, QStringLiteral("WF.book.ready && !WF.book.paginating && !!WF.book.win")).toBool(); },
        60000));
    // A spread both of whose pages hold the word, and a later page too.
    const qint64 left =
        app(view, QStringLiteral("(function(){var P=WF.book.pages,has=function(i){return /lantern/i.test(P[i].textContent);};"
                                 "for(var i=2;i+3<P.length;i+=2){ if(has(i)&&has(i+1)){ for(var j=i+2;j<P.length;j++)"
                                 " if(has(j)) return i; } } return -1;})()"))
            .toLongLong();
    ASSERT_GE(left, 0);
    const auto hitsOn = [&](qint64 page) {
        return app(view, QStringLiteral("(WF.book.pages[%1].textContent.match(/lantern/gi)||[]).length").arg(page)).toInt();
    };
    const auto marksOn = [&](qint64 page) {
        return app(view, QStringLiteral("WF.book.pages[%1].querySelectorAll('span.wf_search_hl').length").arg(page))
            .toInt();
    };
    const auto allMarks = [&] {
        return app(view, QStringLiteral("document.querySelectorAll('span.wf_search_hl').length")).toInt();
    };
    const auto currentOn = [&] {
        return app(view, QStringLiteral("(function(){var c=document.querySelector('span.wf_search_current');"
                                        "if(!c) return -1; for(var i=0;i<WF.book.pages.length;i++)"
                                        " if(WF.book.pages[i].contains(c)) return i; return -2;})()"))
            .toLongLong();
    };
    const auto findAgain = [&] {
        qint64 shown = -2;
        view->selectNext(-1, word, word, qint64(view->currentPageIndex()), [&](qint64 page) { shown = page; });
        return wftest::waitUntil([&] { return shown != -2; }, 10000) ? shown : -2;
    };
    auto hit = CDocSelection::initWithPageIdx(left, word, QStringList{word}, 1.0f);
    view->goToDestination(CDestination(hit));
    ASSERT_TRUE(showsPage(*r, left));
    view->clearHighlighted();

    // Every mark of the left page, every one of the right page (both pages
    // marked all along), then a page past the spread.
    std::vector<qint64> steps;
    const int inSpread = hitsOn(left) + hitsOn(left + 1);
    for (int i = 0; i < inSpread + 1; ++i) {
        const qint64 shown = findAgain();
        ASSERT_NE(shown, -2);
        steps.push_back(shown);
        if (i < inSpread) {
            EXPECT_EQ(currentOn(), shown);
            EXPECT_EQ(marksOn(left), hitsOn(left));
            EXPECT_EQ(marksOn(left + 1), hitsOn(left + 1));
        }
    }
    const std::vector<qint64> inOrder(steps.begin(), steps.begin() + inSpread);
    std::vector<qint64> expected(size_t(hitsOn(left)), left);
    expected.insert(expected.end(), size_t(hitsOn(left + 1)), left + 1);
    EXPECT_EQ(inOrder, expected);
    EXPECT_GT(steps.back(), left + 1);
    EXPECT_GT(qint64(view->currentPageIndex()), left + 1);
    EXPECT_EQ(currentOn(), steps.back());

    // One page at a time again: the marks are those of the page shown now.
    view->setDisplayMode(0);
    EXPECT_TRUE(wftest::waitUntil(
        [&] {
            if (!app(view, QStringLiteral("WF.book.ready && !WF.book.paginating && WF.book.m && WF.book.m.cols === 1"))
                     .toBool())
                return false;
            const qint64 page = qint64(view->currentPageIndex());
            return marksOn(page) == hitsOn(page) && allMarks() == hitsOn(page);
        },
        60000))
        << "page " << view->currentPageIndex() << " marks " << allMarks();
}

TEST(SearchContext, TheTextAroundTheFirstWordFound)
{
    const QString text = QString(150, u'a') + QStringLiteral(" River ") + QString(200, u'b');
    const QString around = CWebView::contextString(text, {QStringLiteral("nowhere"), QStringLiteral("river")});
    // Less before the word than after: the results list shows the first lines.
    EXPECT_EQ(around.size(), 40 + 5 + 160);
    EXPECT_TRUE(around.startsWith(QString(39, u'a') + QStringLiteral(" River")));
    EXPECT_EQ(CWebView::contextString(QStringLiteral("short river text"), {QStringLiteral("river")}),
              QStringLiteral("short river text"));
    EXPECT_TRUE(CWebView::contextString(text, {QStringLiteral("absent")}).isNull());
    EXPECT_TRUE(CWebView::contextString(text, {}).isNull());
}

TEST_F(ReadingView, PinchesAndNoteCommandsReachTheShownBook)
{
    auto r = open({{QStringLiteral("display mode"), 0}});
    ASSERT_TRUE(r);
    CWebView* view = r->view;
    QWidget* proxy = view->focusProxy();
    ASSERT_TRUE(proxy);
    r->session->goToPage(3);
    ASSERT_TRUE(showsPage(*r, 3));

    // A pinch changes the text size by its magnification; the page itself
    // is never zoomed.
    view->setScaleFactor(1.0);
    const auto pinch = [&](Qt::NativeGestureType type, double value) {
        const QPointF at(300, 300);
        QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, at, at, proxy->mapToGlobal(at),
                              value, QPointF(), 1);
        QApplication::sendEvent(proxy, &e);
    };
    pinch(Qt::BeginNativeGesture, 0);
    pinch(Qt::ZoomNativeGesture, 0.25);
    pinch(Qt::ZoomNativeGesture, 0.2);
    pinch(Qt::SmartZoomNativeGesture, 1);
    pinch(Qt::EndNativeGesture, 0);
    EXPECT_NEAR(view->scaleFactor(), 1.25 * 1.2, 1e-9);
    EXPECT_NEAR(r->doc->prefs.value(QStringLiteral("ZoomFactor")).toDouble(), 1.5, 1e-6);
    EXPECT_TRUE(wftest::waitUntil(
        [&] { return app(view, QStringLiteral("WF.settings.scale")).toDouble() > 1.49; }, 5000));
    QTest::qWait(300);
    EXPECT_DOUBLE_EQ(view->bookPage()->zoomFactor(), 1.0);
    EXPECT_DOUBLE_EQ(app(view, QStringLiteral("window.visualViewport.scale")).toDouble(), 1.0);
    // The larger text is cut into pages again; the reader stays at its place.
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return app(view, QStringLiteral("WF.book.ready && !WF.book.paginating")).toBool(); }, 60000));
    const qint64 shown = qint64(view->currentPageIndex());
    EXPECT_GE(shown, 1);
    EXPECT_TRUE(showsPage(*r, shown));

    // The note commands reach the view: with no tool and no annotation no
    // menu item is on and a colour changes nothing; a colour button marks
    // the selection (which goes) on the page shown.
    DocContentsViewController* c = r->controller.get();
    for (int tag : {1, 3, 11, 20}) {
        QAction a;
        a.setData(tag);
        EXPECT_FALSE(c->validateNoteLineMenuItem(&a)) << tag;
        EXPECT_FALSE(c->validateNoteColorMenuItem(&a)) << tag;
    }
    const QColor before = view->notationColor();
    c->changeNotationWithColorTag(3);
    EXPECT_EQ(view->notationColor(), before);
    app(view, QStringLiteral("(function(){var r=document.createRange();"
                             "r.selectNodeContents(document.querySelector('#wf_flipboxpage p'));"
                             "var s=getSelection();s.removeAllRanges();s.addRange(r);})()"));
    ASSERT_TRUE(wftest::waitUntil([&] { return view->hasTextSelection(); }, 5000));
    QAction yellow;
    yellow.setData(103);
    c->createHighlightNoteFromContext(&yellow);
    EXPECT_TRUE(wftest::waitUntil([&] { return !view->hasTextSelection(); }, 5000));
    EXPECT_TRUE(wftest::waitUntil(
        [&] { return app(view, QStringLiteral("document.querySelectorAll('span.wf_mark[data-pos]').length")).toInt() > 0; },
        5000));
    EXPECT_EQ(view->annotationCount(), 1);
    EXPECT_TRUE(showsPage(*r, shown));
}

TEST(TopicPageScripts, SearchHitsAreMarkedAndSteppedThroughInATopic)
{
    // The scripts of a topic page (a CHM book shown file by file), loaded
    // as the book document loads them, on a plain page.
    QWebEngineView view;
    view.resize(800, 400);
    view.show();
    QWebEnginePage& page = *view.page();
    QString topic = QStringLiteral("<html><body><h1>Harbour</h1>");
    for (int i = 0; i < 40; ++i)
        topic += QStringLiteral("<p>Line %1 of the topic about the harbour and its lantern.</p>").arg(i);
    topic += QStringLiteral("<p id='last'>The last lantern of the harbour.</p></body></html>");
    ASSERT_TRUE(wftest::loadPlainPage(&page, topic));
    const auto run = [&](const QString& script) {
        return wftest::runScript(&page, script, QWebEngineScript::ApplicationWorld);
    };
    for (const QString& name : BookContentSession::chmScriptNames(true)) {
        const QString text = BookContentSession::javascriptFileText(name);
        ASSERT_FALSE(text.isEmpty()) << name.toStdString();
        run(WebScript::wrapDocumentCall(text + QLatin1Char('\n')));
    }
    run(WebScript::wrapDocumentCall(WebScript::chmBookInit(true, 10, 80)));
    const auto marks = [&] {
        return run(QStringLiteral("document.querySelectorAll('span.wf_search_hl').length")).toInt();
    };
    const auto current = [&] {
        return run(QStringLiteral("(function(){var c=document.querySelector('span.wf_search_current');"
                                  "return c ? c.parentNode.id + ':' + c.textContent : '';})()"))
            .toString();
    };

    // The form used once a hit's topic has loaded: every word is marked and
    // the hit's own text is the current mark.
    run(WebScript::wrapViewCall(WebScript::highlightInLoadedPage(QStringLiteral("lantern"),
                                                                  QStringLiteral("lantern^^harbour"), 7)));
    EXPECT_EQ(marks(), 1 + 41 * 2);
    EXPECT_EQ(current(), QStringLiteral(":lantern"));
    // Back through the marks, round to the last one, brought into view.
    const auto previous = [&] {
        run(WebScript::wrapViewCall(WebScript::selectPreviousHighlightInPage(
            QStringLiteral("lantern"), QStringLiteral("lantern^^harbour"), 7, true)));
        return current();
    };
    EXPECT_EQ(previous(), QStringLiteral(":harbour"));
    EXPECT_EQ(previous(), QStringLiteral(":Harbour"));
    EXPECT_EQ(run(QStringLiteral("window.pageYOffset")).toDouble(), 0.0);
    EXPECT_EQ(previous(), QStringLiteral("last:harbour"));
    EXPECT_GT(run(QStringLiteral("window.pageYOffset")).toDouble(), 0.0);
    run(WebScript::wrapViewCall(WebScript::selectNextHighlightInPage(QStringLiteral("lantern"),
                                                                      QStringLiteral("lantern^^harbour"), 7, true)));
    EXPECT_EQ(current(), QStringLiteral(":Harbour"));
    EXPECT_EQ(marks(), 1 + 41 * 2);

    // Cleared: the text is as it was.
    run(WebScript::wrapViewCall(WebScript::clearHighlighted()));
    EXPECT_EQ(marks(), 0);
    EXPECT_EQ(run(QStringLiteral("document.getElementById('last').innerHTML")).toString(),
              QStringLiteral("The last lantern of the harbour."));
    EXPECT_EQ(run(QStringLiteral("document.body.childNodes.length")).toInt(), 1 + 41);
}
