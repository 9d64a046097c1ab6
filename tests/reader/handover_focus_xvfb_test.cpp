// A book handed to the running application by a second start while another
// program has the keyboard: its window comes to the front and its page
// takes the keys at once, so the page keys turn its pages with no click.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTest>

#include "app/AppDelegate.h"
#include "app/CDocumentController.h"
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
