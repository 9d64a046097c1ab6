// A book handed to the running application by a second start while another
// program has the keyboard: its window comes to the front and its page
// takes the keys at once, so the page keys turn its pages with no click.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/AppDelegate.h"
#include "app/CDocumentController.h"
#include "app/IRealView.h"
#include "app/ReadingFocus.h"
#include "reader/BookWindowController.h"
#include "shelf/ShelfDoc.h"
#include "support/TestEpubs.h"
#include "app/WrenfieldDoc.h"
#include "reader/ComicContentSession.h"
#include "reader/ComicView.h"
#include "reader/DocContentsViewController.h"
#include "support/LaunchedApp.h"
#include "support/TestSupport.h"
#include "../formats/comic_fixtures.h"

#include <optional>

namespace {

DocContentsViewController* handoverControllerOf(WrenfieldDoc* doc)
{
    return doc ? dynamic_cast<DocContentsViewController*>(doc->docViewController()) : nullptr;
}

ComicView* handoverComicViewOf(WrenfieldDoc* doc)
{
    DocContentsViewController* c = handoverControllerOf(doc);
    return c ? c->comicView() : nullptr;
}

// Opens a new book of that name from the library tab, as a double click
// there does; the book's document and its window's search field.
void openFromTheLibrary(wftest::LaunchedApp& app, const QString& name, WrenfieldDoc*& doc, QLineEdit*& field)
{
    const QString epub = app.folder("books") + "/" + name + ".epub";
    ASSERT_TRUE(wftest::writeEpubBook(epub));
    app.delegate()->doSafeInitialisation();
    auto* c = CDocumentController::sharedDocumentController();
    CTabDoc* library = c->openDocumentWithContentsOfURL2(QUrl("channel://localhost/folder/4"));
    ASSERT_TRUE(qobject_cast<ShelfDoc*>(library));
    library->showWindows();
    ASSERT_TRUE(wftest::waitUntil([&] { return QApplication::activeWindow() != nullptr; }, 10000));

    app.services()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(epub));
    doc = qobject_cast<WrenfieldDoc*>(c->documentForURL(QUrl::fromLocalFile(epub)));
    ASSERT_NE(doc, nullptr) << app.alertTexts();
    auto* window = dynamic_cast<BookWindowController*>(doc->windowController());
    ASSERT_TRUE(window);
    field = window->getSearchField();
    ASSERT_TRUE(field);
}

} // namespace

TEST(HandedOverBook, ItsWindowComesForwardAndItsPageTakesTheKeys)
{
    std::optional<wftest::LaunchedApp> app;
    app.emplace();
    app->recordAlerts();
    const QString books = app->folder("books");
    const QString first = books + "/First.cbz";
    const QString second = books + "/Second.cbz";
    ASSERT_TRUE(QFile::copy(comictest::fixture("pages.cbz"), first));
    ASSERT_TRUE(QFile::copy(comictest::fixture("pages.cbz"), second));
    app->delegate()->doSafeInitialisation();
    WrenfieldDoc* reading = app->open(first);
    ASSERT_NE(reading, nullptr);
    ComicView* firstView = handoverComicViewOf(reading);
    ASSERT_NE(firstView, nullptr);
    ASSERT_TRUE(wftest::waitUntil([&] { return firstView->isVisible(); }));

    // Another program in front, with the keyboard.
    QLabel elsewhere("another program");
    elsewhere.setGeometry(40, 40, 200, 80);
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(wftest::waitUntil([&] { return QApplication::activeWindow() == &elsewhere; }, 10000));

    app->delegate()->openItems({second});
    auto* documents = CDocumentController::sharedDocumentController();
    ASSERT_TRUE(wftest::waitUntil([&] { return documents->documentCount() == 2; }, 10000));
    auto* handed = qobject_cast<WrenfieldDoc*>(documents->documents().last());
    ASSERT_NE(handed, reading);
    ComicView* view = handoverComicViewOf(handed);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(wftest::waitUntil([&] { return view->isVisible(); }, 10000));
    EXPECT_TRUE(wftest::waitUntil([&] { return QApplication::activeWindow() == view->window(); }, 10000));
    EXPECT_TRUE(wftest::waitUntil(
        [&] {
            QWidget* keys = QApplication::focusWidget();
            return keys && (keys == view || view->isAncestorOf(keys));
        },
        10000))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");

    // The page keys reach the page.
    ASSERT_EQ(handoverControllerOf(handed)->getBookPageLabel(), QStringLiteral("Page 1 (5)"));
    if (QWidget* keys = QApplication::focusWidget())
        QTest::keyClick(keys, Qt::Key_Right);
    EXPECT_TRUE(wftest::waitUntil(
        [&] { return handoverControllerOf(handed)->getBookPageLabel() == QStringLiteral("Page 2 (5)"); }, 10000));
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}

// A book opened from the library tab: the library's view goes, and the
// window hands the keys to its first control, the toolbar's search field.
// Once the book shows, its page takes them, as nobody typed there.
TEST(HandedOverBook, ABookOpenedFromTheLibraryTakesTheKeysFromTheEmptySearchField)
{
    std::optional<wftest::LaunchedApp> app;
    app.emplace();
    app->recordAlerts();
    WrenfieldDoc* doc = nullptr;
    QLineEdit* field = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFromTheLibrary(*app, "Keys", doc, field));
    IRealView* view = doc->realView();
    ASSERT_TRUE(view && view->viewWidget());
    // Where the window put the keys while the book was on its way.
    if (field->isVisible())
        field->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(wftest::waitUntil([&] { return doc->pageCount() > 1; }, 30000));
    QWidget* page = view->viewWidget();
    EXPECT_TRUE(wftest::waitUntil(
        [&] {
            QWidget* keys = QApplication::focusWidget();
            return keys && (keys == page || page->isAncestorOf(keys) || keys == page->focusProxy());
        },
        30000))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}

// The reader clicked into the empty search field while the book was on its
// way: they are about to type there, and the page showing must not take
// the keys from them.
TEST(HandedOverBook, AnEmptySearchFieldTheReaderClickedKeepsTheKeysWhenTheBookShows)
{
    std::optional<wftest::LaunchedApp> app;
    app.emplace();
    app->recordAlerts();
    ReadingFocus::watchChosenFields();
    WrenfieldDoc* doc = nullptr;
    QLineEdit* field = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFromTheLibrary(*app, "Clicked", doc, field));
    ASSERT_TRUE(wftest::waitUntil([&] { return field->isVisible(); }, 30000));
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(wftest::waitUntil([&] { return QApplication::focusWidget() == field; }, 10000));

    ASSERT_TRUE(wftest::waitUntil([&] { return doc->pageCount() > 1; }, 30000));
    IRealView* view = doc->realView();
    ASSERT_TRUE(view && view->viewWidget());
    ASSERT_TRUE(wftest::waitUntil([&] { return view->viewWidget()->isVisible(); }, 30000));
    // The book chose where the keys go when its page loaded, before its
    // pages were counted.
    EXPECT_EQ(QApplication::focusWidget(), field)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}
