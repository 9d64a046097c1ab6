// The reader's keys and presentation, through the window as a user meets
// them: after anything that moves the reader (opening a book, a click in
// the contents, Go to Page, another book handed over) the page takes the
// keys, so Right turns it with no click into it first; presentation (F11)
// shows the pages the reader had, and Escape gives back the page, the page
// count and the text size, also with a reading font, line height and
// margin of the reader's own. The zoom keys of the menus zoom a PDF and a
// comic too.
#include "app/CDocumentController.h"
#include "app/IDocContentsViewController.h"
#include "app/WrenfieldDoc.h"
#include "formats/XMLBook.h"
#include "platform/Defaults.h"
#include "reader/BookContentSession.h"
#include "reader/BookSheets.h"
#include "reader/CBookWindow.h"
#include "reader/CWebView.h"
#include "reader/DocContentsViewController.h"
#include "support/LaunchedApp.h"
#include "support/TestPdfs.h"
#include "support/TestSupport.h"
#include "support/WebScripts.h"
#include "support/WebViewScripts.h"
#include "../formats/comic_fixtures.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeySequence>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QWebEngineScript>
#include <gtest/gtest.h>

#include <optional>

namespace {

using wftest::runApp;
using wftest::laidOut;

class ReadingKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.emplace();
        app->recordAlerts();
        const QString folder = app->folder("books");
        for (const QString& name : {QStringLiteral("Keys Test.epub"), QStringLiteral("Second Book.epub")}) {
            QProcess p;
            p.start(QStringLiteral("python3"),
                    {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_reading_epub.py"), folder + "/" + name});
            madeBooks = madeBooks && p.waitForFinished(60000) && p.exitCode() == 0;
            books.append(folder + "/" + name);
        }
    }
    void TearDown() override { app.reset(); }

    // The book handed to the application as the desktop (or a second start)
    // does; its document once its pages are made, else null.
    WrenfieldDoc* openBook(const QString& path)
    {
        app->services()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path));
        WrenfieldDoc* doc = nullptr;
        if (auto* c = CDocumentController::sharedDocumentController())
            for (CTabDoc* d : c->documents())
                if (auto* w = qobject_cast<WrenfieldDoc*>(d); w && w->fileURL() == QUrl::fromLocalFile(path))
                    doc = w;
        if (!doc || !dynamic_cast<BookContentSession*>(doc->bookContent()))
            return nullptr;
        if (!wftest::waitUntil([&] { return doc->pageCount() > 1 && !doc->xmlBook()->bookCache().isEmpty(); },
                               60000))
            return nullptr;
        return doc;
    }

    // The open document of the file, once it has a view in a window; else null.
    static WrenfieldDoc* documentOf(const QString& path)
    {
        WrenfieldDoc* doc = nullptr;
        wftest::waitUntil([&] {
            if (auto* c = CDocumentController::sharedDocumentController())
                for (CTabDoc* d : c->documents())
                    if (auto* w = qobject_cast<WrenfieldDoc*>(d); w && w->fileURL() == QUrl::fromLocalFile(path))
                        doc = w;
            return doc && doc->realView() && doc->window();
        });
        return doc && doc->realView() && doc->window() ? doc : nullptr;
    }

    static CWebView* webViewOf(WrenfieldDoc* doc)
    {
        auto* controller = dynamic_cast<DocContentsViewController*>(doc->docViewController());
        return controller ? controller->webView() : nullptr;
    }

    // The window in front and active, as the user has it.
    static bool activate(QWidget* window)
    {
        window->show();
        window->raise();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window, 10000);
    }

    // A key as the user presses it: to whatever has the keyboard.
    static bool press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return false;
        QTest::keyClick(focus, key, modifiers);
        return true;
    }

    // Right turns the page: the view goes from the page it shows to the next.
    static bool rightTurnsPage(CWebView* view, const char* after)
    {
        const quint64 from = view->currentPageIndex();
        QWidget* focus = QApplication::focusWidget();
        const bool inPage = focus && (focus == view || view->isAncestorOf(focus));
        EXPECT_TRUE(inPage) << "after " << after << " the keys go to "
                            << (focus ? focus->metaObject()->className() : "nothing");
        if (!press(Qt::Key_Right))
            return false;
        const bool turned = wftest::waitUntil([&] { return view->currentPageIndex() == from + 1; }, 10000);
        EXPECT_TRUE(turned) << "after " << after << " Right left the reader on " << view->currentPageIndex()
                            << " (was " << from << ")";
        return turned;
    }

    std::optional<wftest::LaunchedApp> app;
    QStringList books;
    bool madeBooks = true;
};

} // namespace

TEST_F(ReadingKeys, RightTurnsThePageAfterEveryMoveWithoutAClickIntoIt)
{
    ASSERT_TRUE(madeBooks);
    WrenfieldDoc* doc = openBook(books[0]);
    ASSERT_TRUE(doc);
    CWebView* view = webViewOf(doc);
    ASSERT_TRUE(view);
    QWidget* window = doc->window();
    ASSERT_TRUE(window);
    window->resize(1100, 800);
    ASSERT_TRUE(activate(window));
    QAction singlePage;
    singlePage.setData(100);
    doc->docViewController()->layoutBookPage(&singlePage);
    ASSERT_TRUE(laidOut(view));

    // Opened.
    rightTurnsPage(view, "opening");

    // A click on a contents row.
    auto* toc = qobject_cast<QTreeView*>(doc->docViewController()->tocView());
    ASSERT_TRUE(toc && toc->model());
    const QModelIndex top = toc->model()->index(0, 0);
    QModelIndex chapter4;
    for (int row = 0; row < toc->model()->rowCount(top); ++row)
        if (toc->model()->index(row, 0, top).data().toString() == QStringLiteral("Chapter 4"))
            chapter4 = toc->model()->index(row, 0, top);
    ASSERT_TRUE(chapter4.isValid());
    toc->scrollTo(chapter4);
    const quint64 before = view->currentPageIndex();
    QTest::mouseClick(toc->viewport(), Qt::LeftButton, Qt::NoModifier, toc->visualRect(chapter4).center());
    ASSERT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() > before + 1; }, 10000));
    ASSERT_TRUE(laidOut(view));
    rightTurnsPage(view, "a click on a contents row");

    // Return on a contents row chosen with the keys.
    toc->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(wftest::waitUntil([&] { return toc->hasFocus(); }));
    press(Qt::Key_Down);  // the next row: the page follows, the keys stay in the list
    ASSERT_TRUE(wftest::waitUntil([&] { return toc->currentIndex() != chapter4; }));
    EXPECT_TRUE(toc->hasFocus());
    press(Qt::Key_Return);
    ASSERT_TRUE(wftest::waitUntil([&] { return !toc->hasFocus(); }));
    ASSERT_TRUE(laidOut(view));
    rightTurnsPage(view, "Return on a contents row");

    // Go to Page, asked for from the menu's keys while the contents had them.
    toc->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(press(Qt::Key_G, Qt::ControlModifier | Qt::AltModifier));
    PageSheetController* sheet = nullptr;
    ASSERT_TRUE(wftest::waitUntil([&] { return (sheet = window->findChild<PageSheetController*>()) != nullptr; }));
    auto* number = sheet->findChild<QLineEdit*>(QStringLiteral("pageNumber"));
    ASSERT_TRUE(number);
    number->setText(QStringLiteral("5"));
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    ASSERT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() == 4u; }, 10000));
    ASSERT_TRUE(wftest::waitUntil([&] { return QApplication::activeWindow() == window; }, 10000));
    ASSERT_TRUE(laidOut(view));
    rightTurnsPage(view, "Go to Page");

    // Another book handed over while the contents of this one have the keys:
    // its tab's page takes them.
    toc->setFocus(Qt::MouseFocusReason);
    WrenfieldDoc* second = openBook(books[1]);
    ASSERT_TRUE(second);
    CWebView* secondView = webViewOf(second);
    ASSERT_TRUE(secondView);
    ASSERT_TRUE(activate(second->window()));
    second->docViewController()->layoutBookPage(&singlePage);
    ASSERT_TRUE(laidOut(secondView));
    rightTurnsPage(secondView, "another book handed over");
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}

TEST_F(ReadingKeys, PresentationShowsThePagesTheReaderHadAndEscapeGivesThemBack)
{
    ASSERT_TRUE(madeBooks);
    WrenfieldDoc* doc = openBook(books[0]);
    ASSERT_TRUE(doc);
    CWebView* view = webViewOf(doc);
    ASSERT_TRUE(view);
    auto* window = qobject_cast<CBookWindow*>(doc->window());
    ASSERT_TRUE(window);
    window->resize(900, 700);
    ASSERT_TRUE(activate(window));
    const QSize windowSize = window->size();
    QAction singlePage;
    singlePage.setData(100);
    doc->docViewController()->layoutBookPage(&singlePage);
    ASSERT_TRUE(laidOut(view));

    // What the reader sees: the page, how many there are, the words the
    // page starts with, the text size and the pages drawn at their size.
    struct Seen {
        quint64 page = 0;
        quint64 count = 0;
        QString words;
        double scale = 0;
        double fit = 0;
    };
    const auto seen = [&] {
        Seen s;
        s.page = view->currentPageIndex();
        s.count = doc->pageCount();
        s.words = runApp(view, QStringLiteral("WF.book.pages[WF.book.current].textContent"
                                              ".replace(/\\s+/g,' ').trim().slice(0, 40)"))
                      .toString();
        s.scale = view->scaleFactor();
        s.fit = runApp(view, QStringLiteral("WF.book.m.fit")).toDouble();
        return s;
    };
    // The same place, pages and size (the pages never drawn smaller).
    const auto expectSame = [](const Seen& a, const Seen& b, const char* when) {
        EXPECT_EQ(b.page, a.page) << when;
        EXPECT_EQ(b.count, a.count) << when;
        EXPECT_EQ(b.words, a.words) << when;
        EXPECT_NEAR(b.scale, a.scale, 1e-9) << when;
        EXPECT_GE(b.fit, a.fit - 1e-3) << when;
    };

    const struct {
        const char* what;
        std::function<void()> settings;
    } readings[] = {
        {"the book's own settings", [] {}},
        {"a reading font, line height and margin",
         [&] {
             view->setTextFontName(QStringLiteral("Serif"));
             view->setTextLineHeight(16);
             view->setPageMargin(40);
         }},
    };
    for (const auto& reading : readings) {
        SCOPED_TRACE(reading.what);
        reading.settings();
        QTest::qWait(200);
        ASSERT_TRUE(laidOut(view));
        doc->goToPage(qint64(doc->pageCount()) * 2 / 5);
        ASSERT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() == doc->pageCount() * 2 / 5; }, 10000));
        ASSERT_TRUE(laidOut(view));
        const Seen reading0 = seen();

        // F11 from the page, as the user presses it.
        view->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(press(Qt::Key_F11));
        ASSERT_TRUE(wftest::waitUntil([&] { return doc->inPresentationMode(); }, 5000));
        // Without a window manager the window is given the screen here, as
        // one would give it.
        if (window->size() == windowSize)
            window->setGeometry(window->screen()->geometry());
        ASSERT_TRUE(wftest::waitUntil([&] { return view->width() > windowSize.width(); }, 10000));
        QTest::qWait(300);  // the page scripts follow the screen's size
        ASSERT_TRUE(laidOut(view));
        expectSame(reading0, seen(), "in presentation");

        ASSERT_TRUE(press(Qt::Key_Escape));
        ASSERT_TRUE(wftest::waitUntil([&] { return !doc->inPresentationMode(); }, 5000));
        if (window->size() != windowSize)
            window->setGeometry(QRect(window->geometry().topLeft(), windowSize));
        ASSERT_TRUE(wftest::waitUntil([&] { return window->size() == windowSize; }, 10000));
        QTest::qWait(300);
        ASSERT_TRUE(laidOut(view));
        expectSame(reading0, seen(), "after Escape");
        EXPECT_TRUE(wftest::waitUntil([&] { return QApplication::focusWidget() && view->isAncestorOf(QApplication::focusWidget()); }));
    }

    // Presentation stored nothing of its own as the book's.
    const Seen last = seen();
    doc->close();
    wftest::flushDeletes();
    doc = openBook(books[0]);
    ASSERT_TRUE(doc);
    view = webViewOf(doc);
    ASSERT_TRUE(view);
    doc->window()->resize(windowSize);
    ASSERT_TRUE(laidOut(view));
    EXPECT_EQ(view->displayMode(), 0);
    EXPECT_EQ(doc->pageCount(), last.count);
    EXPECT_NEAR(view->scaleFactor(), last.scale, 1e-6);
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}

// A PDF book handed over as the desktop does reads from the keys as soon as
// its window is up, without a click into its page first.
TEST_F(ReadingKeys, APdfBookTakesTheKeysOnceItsWindowIsUp)
{
    const QString path = app->root() + "/books/Keys.pdf";
    ASSERT_TRUE(wftest::writeTestPdf(path, 6));
    app->services()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path));
    WrenfieldDoc* doc = documentOf(path);
    ASSERT_TRUE(doc);
    IRealView* view = doc->realView();
    ASSERT_TRUE(activate(doc->window()));
    ASSERT_TRUE(wftest::waitUntil([&] {
        const QWidget* focus = QApplication::focusWidget();
        return focus && (focus == view->viewWidget() || view->viewWidget()->isAncestorOf(focus));
    }, 10000)) << "the keys go to "
               << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    const quint64 from = view->currentPageIndex();
    ASSERT_TRUE(press(Qt::Key_Right));
    EXPECT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() == from + 1; }, 10000))
        << "Right left the reader on " << view->currentPageIndex();
}

// The zoom keys the menus name zoom a PDF and a comic as they zoom an EPUB:
// Ctrl+= (the unshifted key beside "-") as well as Ctrl++, Ctrl+- and Ctrl+0.
TEST_F(ReadingKeys, TheZoomKeysZoomAPdfAndAComic)
{
    const QString pdf = app->root() + "/books/Zoom.pdf";
    ASSERT_TRUE(wftest::writeTestPdf(pdf, 3));
    const QString comic = app->root() + "/books/Zoom.cbz";
    ASSERT_TRUE(QFile::copy(comictest::fixture(QStringLiteral("pages.cbz")), comic));
    for (const QString& path : {pdf, comic}) {
        SCOPED_TRACE(path.toStdString());
        app->services()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path));
        WrenfieldDoc* doc = documentOf(path);
        ASSERT_TRUE(doc);
        ASSERT_TRUE(wftest::waitUntil([&] { return doc->pageCount() > 0; }, 20000));
        IRealView* view = doc->realView();
        ASSERT_TRUE(activate(doc->window()));
        ASSERT_TRUE(wftest::waitUntil([&] {
            const QWidget* focus = QApplication::focusWidget();
            return focus && (focus == view->viewWidget() || view->viewWidget()->isAncestorOf(focus));
        }, 10000));
        const struct {
            Qt::Key key;
            int change;  // 1 larger, -1 smaller than before, 0 back to the actual size
        } steps[] = {{Qt::Key_Equal, 1}, {Qt::Key_Equal, 1}, {Qt::Key_Minus, -1}, {Qt::Key_Plus, 1}, {Qt::Key_0, 0}};
        for (const auto& step : steps) {
            const double before = view->scaleFactor();
            ASSERT_TRUE(press(step.key, Qt::ControlModifier));
            const bool changed = wftest::waitUntil(
                [&] {
                    const double now = view->scaleFactor();
                    return step.change > 0 ? now > before + 1e-6
                           : step.change < 0 ? now < before - 1e-6
                                             : std::abs(now - view->actualSizeScale()) < 1e-6;
                },
                5000);
            EXPECT_TRUE(changed) << "Ctrl+" << QKeySequence(step.key).toString().toStdString() << ": " << before
                                 << " -> " << view->scaleFactor();
        }
    }
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}
