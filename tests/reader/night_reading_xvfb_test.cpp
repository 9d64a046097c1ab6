// Reading in the night colours, for real: the view is dark before the
// book's page paints (no white flash at opening), marked text stays
// readable on its mark, and the selection menu with its row of highlight
// colours stays wholly on the screen when it opens at the screen's right
// edge. All in one process: each web view start costs seconds.
#include "annotations/CXMLAnnotation.h"
#include "app/CPrefDefaults.h"
#include "reader/BookContentSession.h"
#include "reader/CNoteButtons.h"
#include "reader/CWebView.h"
#include "reader/DocContentsViewController.h"
#include "reader/WebScriptCalls.h"
#include "support/TestSupport.h"
#include "support/WebBookFixture.h"
#include "support/WebMarks.h"

#include <QAbstractButton>
#include <QFile>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWebEnginePage>
#include <gtest/gtest.h>
#include <poppler-qt6.h>

using namespace wf;

namespace {

using wftest::app;

class NightReadingBook : public wftest::TestWebBook {
public:
    NightReadingBook() : TestWebBook(11, QStringLiteral("Night Test")) {}
};

class NightReading : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_books = new wftest::SuiteBooks();
        s_made = s_books->make(QStringLiteral("make_notes_epub.py"), QStringLiteral("notes.epub")).has_value();
    }
    static void TearDownTestSuite()
    {
        CPrefDefaults::setBookStyle(0, nullptr);
        delete s_books;
    }
    void SetUp() override { ASSERT_TRUE(s_made); }

    static std::unique_ptr<wftest::WebReading<NightReadingBook>> open(bool fresh)
    {
        auto r = wftest::openWebBook<NightReadingBook>(s_books->path(QStringLiteral("notes.epub")),
                                                       {{QStringLiteral("display mode"), 1}}, fresh);
        return r;
    }
    static bool laidOut(wftest::WebReading<NightReadingBook>& r)
    {
        return wftest::waitUntil(
            [&] { return r.session->count(QStringLiteral("contentinit")) > 0 && r.doc->book->pageCount() > 1; },
            60000);
    }

    static wftest::SuiteBooks* s_books;
    static bool s_made;
};

wftest::SuiteBooks* NightReading::s_books = nullptr;
bool NightReading::s_made = false;

// The text colour the page shows on a mark's first span.
QString inkOfMark(CWebView* view, const std::shared_ptr<CXMLAnnotation>& a)
{
    return app(view, QStringLiteral("(function(){var s=document.querySelectorAll('span.wf_mark');"
                                    "for(var i=0;i<s.length;i++){if(s[i].getAttribute('data-pos')==='%1')"
                                    "return getComputedStyle(s[i]).color;}return '';})()")
                         .arg(WebScript::escaped(a->inPagePosition())))
        .toString();
}

QMenu* shownSelectionMenu(CWebView* view)
{
    for (QMenu* m : view->findChildren<QMenu*>())
        if (m->isVisible() && m->title() == QStringLiteral("context menu"))
            return m;
    return nullptr;
}

} // namespace

TEST_F(NightReading, TheViewIsInThePageColourBeforeThePagePaints)
{
    CPrefDefaults::setBookStyle(3, nullptr);
    auto r = open(true);
    ASSERT_TRUE(r);
    // Right after the view is told to show the book, long before the page
    // is laid out: what the view paints meanwhile is the night page colour.
    EXPECT_EQ(r->view->bookPage()->backgroundColor(), QColor(0x1d, 0x1d, 0x1f));
    ASSERT_TRUE(laidOut(*r));
    EXPECT_TRUE(wftest::waitUntil(
        [&] {
            return app(r->view, QStringLiteral("getComputedStyle(document.documentElement).backgroundColor"))
                       .toString()
                == QStringLiteral("rgb(29, 29, 31)");
        },
        30000));
    // Pages put on paper are white whatever the view shows.
    ASSERT_TRUE(wftest::waitUntil([&] { return r->view->canRenderPagesToPDF(); }, 30000));
    QByteArray pdf;
    bool made = false;
    r->view->renderPagesToPDF({1}, [&](const QByteArray& data) { pdf = data, made = true; }, {});
    ASSERT_TRUE(wftest::waitUntil([&] { return made; }, 60000));
    std::unique_ptr<Poppler::Document> paper = Poppler::Document::loadFromData(pdf);
    ASSERT_TRUE(paper && paper->numPages() == 1);
    const QImage sheet = paper->page(0)->renderToImage(36, 36);
    ASSERT_FALSE(sheet.isNull());
    EXPECT_EQ(sheet.pixelColor(2, 2), QColor(Qt::white));
    EXPECT_EQ(sheet.pixelColor(sheet.width() - 3, sheet.height() - 3), QColor(Qt::white));
    EXPECT_EQ(r->view->bookPage()->backgroundColor(), QColor(0x1d, 0x1d, 0x1f));

    // Another page colour chosen while reading takes the view along.
    CPrefDefaults::setBookStyle(1, nullptr);
    EXPECT_EQ(r->view->bookPage()->backgroundColor(), QColor(0xf4, 0xec, 0xd8));
    CPrefDefaults::setBookStyle(0, nullptr);
    EXPECT_EQ(r->view->bookPage()->backgroundColor(), QColor(Qt::white));
}

TEST_F(NightReading, TopicPagesOfACHMBookKeepTheirOwnWhiteInTheNight)
{
    // A topic shown as it stands has its own (mostly dark) text colours: a
    // dark view behind it would hide that text.
    CPrefDefaults::setBookStyle(3, nullptr);
    QTemporaryDir dir;
    const QString chm = dir.filePath(QStringLiteral("org.chm"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/chm/org.chm"), chm));
    wftest::WebReading<NightReadingBook> r;
    r.doc = std::make_unique<NightReadingBook>();
    ASSERT_TRUE(r.doc->open(chm, QStringLiteral("CHM")));
    r.show();
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return r.view->isInXMLOrgMode() && app(r.view, QStringLiteral("!!(window.WF && document.body)")).toBool(); },
        30000));
    EXPECT_EQ(r.view->bookPage()->backgroundColor(), QColor(Qt::white));
    CPrefDefaults::setBookStyle(0, nullptr);
}

TEST_F(NightReading, MarkedTextTakesAnInkThatReadsOnItsMark)
{
    CPrefDefaults::setBookStyle(3, nullptr);
    auto r = open(false);
    ASSERT_TRUE(r);
    ASSERT_TRUE(laidOut(*r));
    CWebView* view = r->view;
    r->session->goToPage(1);
    wftest::selectWords(view, QStringLiteral("c1p0w2"), QStringLiteral("c1p0w4"));
    auto light = wftest::markSelection(view, 106, QColor(0xff, 0xed, 0x91));
    ASSERT_TRUE(light);
    wftest::selectWords(view, QStringLiteral("c1p1w2"), QStringLiteral("c1p1w4"));
    auto dark = wftest::markSelection(view, 106, QColor(0x33, 0x66, 0x99));
    ASSERT_TRUE(dark);
    wftest::selectWords(view, QStringLiteral("c1p2w2"), QStringLiteral("c1p2w4"));
    auto underline = wftest::markSelection(view, 108, QColor(0xff, 0x58, 0x52));
    ASSERT_TRUE(underline);

    // Dark text on a light highlight, light text on a dark one; a line
    // under the text leaves the night text colour as it is.
    const struct {
        std::shared_ptr<CXMLAnnotation> mark;
        const char* night;
    } cases[] = {{light, "rgb(29, 29, 31)"}, {dark, "rgb(242, 242, 242)"}, {underline, "rgb(207, 207, 207)"}};
    for (const auto& c : cases)
        EXPECT_TRUE(wftest::waitUntil([&] { return inkOfMark(view, c.mark) == QLatin1String(c.night); }, 10000))
            << c.night << " got " << inkOfMark(view, c.mark).toStdString();
    // Recoloured, a mark takes the ink of its new colour.
    view->setAnnotationColor(dark.get(), QColor(0xff, 0xf9, 0xbe));
    EXPECT_TRUE(wftest::waitUntil([&] { return inkOfMark(view, dark) == QStringLiteral("rgb(29, 29, 31)"); }, 10000))
        << inkOfMark(view, dark).toStdString();

    // In the white page colour the book's own text colour stays on a mark.
    CPrefDefaults::setBookStyle(0, nullptr);
    const QString bookInk =
        app(view, QStringLiteral("getComputedStyle(WF.book.pages[0].querySelector('p')||document.body).color"))
            .toString();
    EXPECT_TRUE(wftest::waitUntil([&] { return inkOfMark(view, light) == bookInk; }, 10000))
        << inkOfMark(view, light).toStdString() << " vs " << bookInk.toStdString();
}

TEST_F(NightReading, TheSelectionMenuStaysOnTheScreenAtItsRightEdge)
{
    auto r = open(false);
    ASSERT_TRUE(r);
    ASSERT_TRUE(laidOut(*r));
    CWebView* view = r->view;
    QWidget* window = view->window();
    QScreen* screen = window->screen();
    ASSERT_TRUE(screen);
    const QRect available = screen->availableGeometry();
    // The window's right side at the screen's right edge.
    window->move(available.right() - window->frameGeometry().width() + 1, available.top());
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return view->mapToGlobal(QPoint(view->width(), 0)).x() >= available.right() - 20; }, 5000));
    r->session->goToPage(1);

    const auto checkWhollyOnScreen = [&](QMenu* menu, const char* how) {
        ASSERT_TRUE(menu) << how;
        ASSERT_TRUE(wftest::waitUntil([&] { return menu->isVisible(); }, 5000)) << how;
        const QRect shown = menu->geometry();
        EXPECT_TRUE(available.contains(shown)) << how << ": menu at " << shown.x() << "," << shown.y() << " "
                                                << shown.width() << "x" << shown.height();
        // Every colour of the row is inside the menu and on the screen.
        const QList<QAbstractButton*> colours = menu->findChildren<QAbstractButton*>();
        EXPECT_GE(colours.size(), 13) << how;
        for (QAbstractButton* b : colours) {
            const QRect g(b->mapToGlobal(QPoint(0, 0)), b->size());
            EXPECT_TRUE(available.contains(g) && shown.contains(g)) << how << ": " << b->objectName().toStdString();
        }
        menu->close();
        wftest::flushDeletes();
    };

    // The menu that follows a selection made with Ctrl held, led by the
    // highlight colours: at the view's right edge, and where a drag ended
    // beyond the window (and the screen).
    const QPoint ends[] = {QPoint(view->width() - 2, view->height() / 3), QPoint(view->width() + 400, 40)};
    int paragraph = 1;
    for (const QPoint& end : ends) {
        // Other words each time: the menu comes for a new selection only.
        const QString words = QStringLiteral("c1p%1w").arg(paragraph++);
        wftest::selectWords(view, words + QLatin1Char('2'), words + QLatin1Char('4'));
        view->mouseUp(end, Qt::ControlModifier);
        QMenu* menu = nullptr;
        ASSERT_TRUE(wftest::waitUntil([&] { return (menu = shownSelectionMenu(view)) != nullptr; }, 10000));
        checkWhollyOnScreen(menu, end.x() > view->width() ? "beyond the window" : "at the edge");
    }
}

// The square "Highlight" button leading a selection's menu shows the colour
// its click gives, also before the book has any highlight (it was blank),
// and a highlight made with it takes that colour.
TEST_F(NightReading, TheSelectionMenusHighlightButtonShowsTheColourItGives)
{
    CPrefDefaults::setBookStyle(0, nullptr);
    auto r = open(true);
    ASSERT_TRUE(r);
    ASSERT_TRUE(laidOut(*r));
    CWebView* view = r->view;
    r->session->goToPage(1);
    ASSERT_FALSE(view->getLastHighlightColor().isValid());

    wftest::selectWords(view, QStringLiteral("c1p1w2"), QStringLiteral("c1p1w4"));
    view->mouseUp(QPoint(view->width() / 2, view->height() / 3), Qt::ControlModifier);
    QMenu* menu = nullptr;
    ASSERT_TRUE(wftest::waitUntil([&] { return (menu = shownSelectionMenu(view)) != nullptr; }, 10000));
    auto* button = menu->findChild<CNoteButton*>(QStringLiteral("highlightButton"));
    ASSERT_NE(button, nullptr);
    const QColor shown = button->backgroundColor();
    ASSERT_TRUE(shown.isValid());
    EXPECT_EQ(shown, view->nextHighlightColor());

    const int before = view->annotationCount();
    button->click();
    ASSERT_TRUE(wftest::waitUntil([&] { return view->annotationCount() > before; }, 10000));
    EXPECT_EQ(view->getLastHighlightColor(), shown);
    wftest::flushDeletes();
}
