// Bookmarks of a PDF book as a reader makes them: the toolbar's Bookmark
// button, the Bookmarks menu, the page's menu and the ribbon on the page;
// the sidebar list, stepping from bookmark to bookmark, renaming, removing
// (undone), removing all, and the ribbon where it belongs at any scale.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QFile>
#include <QThreadPool>
#include <QMenu>
#include <QPrinter>
#include <QTest>
#include <poppler-qt6.h>
#include <QToolButton>
#include <QTreeView>
#include <sqlite3.h>

#include "annotations/BookmarkLists.h"
#include "app/AppDelegate.h"
#include "app/BookBookmarks.h"
#include "app/CDocumentController.h"
#include "app/IDocContentsViewController.h"
#include "app/MainMenu.h"
#include "app/WrenfieldDoc.h"
#include "library/Database.h"
#include "pdf/CPDFDocument.h"
#include "pdf/CPDFView.h"
#include "platform/ActionRouter.h"
#include "platform/Defaults.h"
#include "reader/BookWindowController.h"
#include "reader/BookmarkPictures.h"
#include "reader/CBookThumbView.h"
#include "reader/DocContentsViewController.h"
#include "reader/PageThumbnailStore.h"
#include "support/LaunchedApp.h"
#include "support/TestPdfs.h"
#include "support/TestSupport.h"

namespace {

class PDFBookmarks : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.emplace();
        app->recordAlerts();
        // What the launch does once the library is open.
        app->services()->loadBookmarkLists();
        path = app->folder("books") + "/marks.pdf";
        ASSERT_TRUE(wftest::writeTestPdf(path, 6, {{"Opening", 0}, {"Ghosts", 2}}));
        app->services()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path));
        auto* c = CDocumentController::sharedDocumentController();
        ASSERT_TRUE(c && c->documentCount() > 0);
        doc = qobject_cast<WrenfieldDoc*>(c->documents().last());
        ASSERT_TRUE(doc && doc->docViewController());
        view = dynamic_cast<CPDFView*>(doc->docViewController()->realView());
        ASSERT_TRUE(view);
        ASSERT_TRUE(wftest::waitUntil([&] { return doc->pageCount() == 6; }));
        window = dynamic_cast<BookWindowController*>(doc->windowController());
        ASSERT_TRUE(window);
        list = qobject_cast<QTreeView*>(doc->docViewController()->bookmarkView());
        ASSERT_TRUE(list);
    }
    void TearDown() override { app.reset(); }

    // The pages of the sidebar's rows, top to bottom.
    QList<qint64> rows() const
    {
        QList<qint64> out;
        QAbstractItemModel* m = list->model();
        if (!m)
            return out;
        const QModelIndex top = m->index(0, 0);
        for (int i = 0; i < m->rowCount(top); ++i)
            out << wf::COutlineItemModel::nodeOf(m->index(i, 0, top))->pageIndex();
        return out;
    }
    QList<qint64> ribbons() const
    {
        QList<qint64> out;
        auto* pdf = static_cast<wf::CPDFDocument*>(doc->pdfDoc());
        for (qint64 i = 0; i < qint64(pdf->pageCount()); ++i)
            if (pdf->page(i)->bookmark())
                out << i;
        return out;
    }
    // Opens the menu of the bar as a user does and chooses the item.
    bool chooseFromMenu(const QByteArray& menuId, const QString& title)
    {
        QMenu* menu = MainMenu::findMenu(window->window(), menuId);
        if (!menu)
            return false;
        emit menu->aboutToShow();
        for (QAction* a : menu->actions())
            if (a->text() == title && a->isVisible() && a->isEnabled()) {
                a->trigger();
                emit menu->aboutToHide();
                return true;
            }
        emit menu->aboutToHide();
        return false;
    }
    QToolButton* bookmarkButton() const
    {
        for (QToolButton* b : window->findChildren<QToolButton*>())
            if (b->toolTip() == QLatin1String("Bookmark") && b->isVisibleTo(window))
                return b;
        return nullptr;
    }
    void goTo(qint64 page)
    {
        view->goToPageByIndex(page);
        QCoreApplication::processEvents();
    }

    std::optional<wftest::LaunchedApp> app;
    QString path;
    WrenfieldDoc* doc = nullptr;
    CPDFView* view = nullptr;
    BookWindowController* window = nullptr;
    QTreeView* list = nullptr;
};

TEST_F(PDFBookmarks, ToolbarMenusAndRibbonBookmarkPagesAndTheListFollows)
{
    EXPECT_TRUE(doc->docViewController()->isSideGroupShown(3));
    // The toolbar button on page 1.
    QToolButton* button = bookmarkButton();
    ASSERT_TRUE(button);
    window->validateToolbarItems();
    ASSERT_TRUE(button->isEnabled());
    goTo(0);
    button->click();
    // The Bookmarks menu on page 3 (a chapter's page: the label says so).
    goTo(2);
    ASSERT_TRUE(chooseFromMenu("bookmarks", "Insert Bookmark"));
    // The page menu of page 5, away from the current page.
    goTo(4);
    QMenu* pageMenu = view->menuForPoint(view->pageRectInView(4).center().toPoint());
    ASSERT_TRUE(pageMenu);
    QAction* item = pageMenu->findChild<QAction*>("pageBookmarkItem");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(), "Insert Bookmark");
    item->trigger();
    delete pageMenu;

    EXPECT_EQ(ribbons(), (QList<qint64>{0, 2, 4}));
    EXPECT_EQ(rows(), (QList<qint64>{0, 2, 4}));
    EXPECT_EQ(doc->bookmarks()->getBookmarkAtPage(2)->label(), "Page 3 - Ghosts");
    EXPECT_EQ(bookmarksOfBook(doc->article()).size(), 3);
    EXPECT_EQ(doc->firstBookmarkPage(), 0);

    // From bookmark to bookmark, and nothing past the last.
    goTo(3);
    ASSERT_TRUE(chooseFromMenu("bookmarks", "Previous Bookmark"));
    EXPECT_EQ(view->currentPageIndex(), 2u);
    ASSERT_TRUE(chooseFromMenu("bookmarks", "Next Bookmark"));
    EXPECT_EQ(view->currentPageIndex(), 4u);
    EXPECT_FALSE(chooseFromMenu("bookmarks", "Next Bookmark"));

    // The menu names the current page's command; the button removes it.
    QMenu* bookmarksMenu = MainMenu::findMenu(window->window(), "bookmarks");
    emit bookmarksMenu->aboutToShow();
    EXPECT_EQ(bookmarksMenu->actions().first()->text(), "Remove Bookmark");
    emit bookmarksMenu->aboutToHide();
    button->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(ribbons(), (QList<qint64>{0, 2}));
    EXPECT_EQ(rows(), (QList<qint64>{0, 2}));
    // Undone, it is back on its page and in the list.
    doc->undoManager()->undo();
    EXPECT_EQ(ribbons(), (QList<qint64>{0, 2, 4}));
    EXPECT_EQ(rows(), (QList<qint64>{0, 2, 4}));

    // A click on a ribbon takes that page's bookmark away.
    goTo(0);
    const QPoint ribbon = view->bookmarkRectInView(0).center().toPoint();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ribbon);
    EXPECT_EQ(ribbons(), (QList<qint64>{2, 4}));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ribbon);
    EXPECT_EQ(ribbons(), (QList<qint64>{0, 2, 4}));

    // The menu of the book's bookmarks shows the library's bookmark picture
    // on each (once the library's pictures are loaded, as at launch).
    app->services()->loadShelfIcons();
    QMenu listed;
    MainMenu::makeFilledMenu(&listed, "bookmarksMenu");
    app->delegate()->fillMenu(&listed);
    ASSERT_EQ(listed.actions().size(), 3);
    for (QAction* mark : listed.actions())
        EXPECT_FALSE(mark->icon().isNull()) << mark->text().toStdString();
}

TEST_F(PDFBookmarks, TheListRenamesDeletesWithUndoAndClearsAll)
{
    for (qint64 p : {1, 3, 5})
        doc->bookmarks()->insertNewBookmarkAtPage(p);
    QCoreApplication::processEvents();  // each user step is an undo step of its own
    ASSERT_EQ(rows(), (QList<qint64>{1, 3, 5}));
    QAbstractItemModel* m = list->model();
    const QModelIndex top = m->index(0, 0);
    const QModelIndex second = m->index(1, 0, top);

    // One row: Rename and Delete only.
    std::unique_ptr<QMenu> menu(doc->contextMenuForItems({second}, list));
    ASSERT_TRUE(menu);
    QStringList titles;
    for (QAction* a : menu->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{"Rename", "Delete"}));
    // Renamed in place.
    EXPECT_TRUE(m->setData(second, QStringLiteral("Where the ghost walks")));
    EXPECT_EQ(doc->bookmarks()->getBookmarkAtPage(3)->label(), "Where the ghost walks");
    EXPECT_FALSE(m->setData(m->index(0, 0, top), QString()));  // an empty label is refused

    // Deleted from the list, and undone like a deletion on the page.
    menu->actions().at(1)->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(rows(), (QList<qint64>{1, 5}));
    EXPECT_EQ(ribbons(), (QList<qint64>{1, 5}));
    doc->undoManager()->undo();
    EXPECT_EQ(rows(), (QList<qint64>{1, 3, 5}));
    ASSERT_TRUE(doc->bookmarks()->getBookmarkAtPage(3));
    EXPECT_EQ(doc->bookmarks()->getBookmarkAtPage(3)->label(), "Where the ghost walks");

    // No rows: the list's own commands; Clear All asks, then empties everything.
    menu.reset(doc->contextMenuForItems({}, list));
    ASSERT_TRUE(menu);
    QStringList listTitles;
    for (QAction* a : menu->actions())
        listTitles << a->text();
    EXPECT_EQ(listTitles,
              (QStringList{"Export Bookmarked Pages...", "Clear All Bookmarks...", "Print Bookmarked Pages..."}));
    ASSERT_TRUE(chooseFromMenu("bookmarks", "Clear All Bookmarks..."));
    ASSERT_FALSE(app->alerts().isEmpty());
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(ribbons().isEmpty());
    EXPECT_FALSE(bookHasBookmarkGroup(doc->article()));
    // Nothing of the bookmarks cleared is offered to undo or redo: the
    // Edit menu's Undo names no step that would do nothing.
    EXPECT_FALSE(doc->undoManager()->canUndo()) << doc->undoManager()->undoActionName().toStdString();
    EXPECT_FALSE(doc->undoManager()->canRedo()) << doc->undoManager()->redoActionName().toStdString();
    QMenu* edit = MainMenu::findMenu(window->window(), "edit");
    ASSERT_TRUE(edit);
    emit edit->aboutToShow();
    for (QAction* a : edit->actions())
        if (a->text().startsWith("Undo")) {
            EXPECT_EQ(a->text(), "Undo");
            EXPECT_FALSE(a->isEnabled());
        }
    emit edit->aboutToHide();
}

// The library's database full (cloud.db, where bookmarks are kept): a
// bookmark it refuses is not shown as made, and the reader hears why; with
// room again the same command makes it.
TEST_F(PDFBookmarks, ABookmarkTheLibraryCannotKeepIsNotShownAndTheReaderToldWhy)
{
    Database* db = Database::sharedDatabase();
    ASSERT_TRUE(db);
    db->executeSQL("pragma clouddb.max_page_count = 1");  // no more pages than it has
    // The pages it has are filled up as well.
    int rc = SQLITE_OK;
    for (int i = 0; i < 10000 && rc == SQLITE_OK; ++i)
        rc = db->executeSQL("insert into clouddb.bookmarks_cloud (fingerprint, page_idx, last_update, label) "
                            "values('filler', 0, '', ?)",
                            {QString(1000, QChar('f'))});
    ASSERT_EQ(rc, SQLITE_FULL);
    app->alerts().clear();

    goTo(2);
    doc->toggleBookmark();
    ASSERT_TRUE(wftest::waitUntil([&] { return !app->alerts().isEmpty(); }));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(ribbons().isEmpty());
    EXPECT_FALSE(doc->bookmarks()->getBookmarkAtPage(2));
    EXPECT_FALSE(bookHasBookmarkGroup(doc->article()));
    EXPECT_FALSE(doc->undoManager()->canUndo());
    ASSERT_EQ(app->alerts().size(), 1) << app->alertTexts();
    EXPECT_TRUE(app->alerts().first().message.contains("could not be saved")) << app->alertTexts();
    EXPECT_TRUE(app->alerts().first().message.contains("page 3")) << app->alertTexts();
    EXPECT_TRUE(app->alerts().first().informativeText.contains("full")) << app->alertTexts();

    db->executeSQL("pragma clouddb.max_page_count = 1073741823");
    doc->toggleBookmark();
    EXPECT_EQ(rows(), (QList<qint64>{2}));
    EXPECT_EQ(ribbons(), (QList<qint64>{2}));
    QCoreApplication::processEvents();
    EXPECT_EQ(app->alerts().size(), 1) << app->alertTexts();
}

TEST_F(PDFBookmarks, ARibbonIsTwentyFourByFortyEightPointsAtEveryScale)
{
    const QRectF letter(0, 0, 612, 792);
    const struct {
        double scale;
        QRectF page;
    } cases[] = {{1.0, {568, 744, 24, 48}}, {2.0, {590, 768, 12, 24}}, {0.5, {524, 696, 48, 96}}};
    view->setAutoScales(false);
    for (const auto& c : cases) {
        EXPECT_EQ(CPDFView::bookmarkRectForBounds(letter, c.scale), c.page) << c.scale;
        view->setScaleFactor(c.scale);
        QCoreApplication::processEvents();
        const QRectF inView = view->bookmarkRectInView(0);
        const QRectF page = view->pageRectInView(0);
        EXPECT_EQ(inView.size(), QSizeF(24, 48)) << c.scale;
        EXPECT_DOUBLE_EQ(inView.top(), page.top()) << c.scale;
        EXPECT_DOUBLE_EQ(page.right() - inView.right(), 20.0) << c.scale;
        const QRectF onPage = view->bookmarkRectOfPage(0);
        EXPECT_NEAR(onPage.width(), c.page.width(), 0.01) << c.scale;
        EXPECT_NEAR(onPage.top(), c.page.top(), 0.01) << c.scale;
    }
    EXPECT_EQ(CPDFView::bookmarkRectForBounds(QRectF(), 0.0), QRectF());
}

// Whether two pictures show the same page: equal sizes, and equal colours
// wherever the picture is opaque (its soft shadow survives a file's round
// trip only nearly).
bool samePicture(const QImage& a, const QImage& b)
{
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return false;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            if (qAlpha(p) == 255 && p != y.pixel(col, row))
                return false;
        }
    return true;
}

TEST_F(PDFBookmarks, ABookmarkGetsItsPagesPictureAndTheSidebarShowsThemAsThumbnails)
{
    auto* controller = dynamic_cast<DocContentsViewController*>(doc->docViewController());
    ASSERT_TRUE(controller);
    window->window()->show();
    for (qint64 page : {4, 2})
        doc->bookmarks()->insertNewBookmarkAtPage(page);
    // Another machine's bookmark of a page the book doesn't have: no
    // picture, no harm.
    BookmarkPtr far = CBookMark::initWithArticle(doc->article(), 39, "far away");
    addBookmark(far, QImage());
    controller->bookmarkPictures()->makePicture(far);
    EXPECT_FALSE(QFile::exists(far->thumbPath()));

    // Each bookmark's picture file is the picture of its own page.
    std::shared_ptr<wf::PageThumbnailStore> store = controller->thumbnailStore();
    ASSERT_TRUE(store);
    for (qint64 page : {2, 4}) {
        BookmarkPtr bm = bookmarkFromOutline(doc->bookmarks()->getBookmarkAtPage(page));
        ASSERT_TRUE(bm);
        ASSERT_TRUE(wftest::waitUntil([&] { return QFile::exists(bm->thumbPath()); }, 20000)) << page;
        const QImage stored(bm->thumbPath());
        EXPECT_TRUE(samePicture(stored, store->thumbnail(page, BookmarkPictures::kSide))) << page;
        EXPECT_FALSE(samePicture(stored, store->thumbnail(6 - page, BookmarkPictures::kSide))) << page;
    }
    EXPECT_TRUE(controller->bookmarkPictures()->isIdle());
    // A bookmark removed at once leaves no picture behind, however the
    // writing and the removal fall.
    doc->bookmarks()->insertNewBookmarkAtPage(1);
    const QString gone = bookmarkFromOutline(doc->bookmarks()->getBookmarkAtPage(1))->thumbPath();
    doc->bookmarks()->removeTheBookmark(doc->bookmarks()->getBookmarkAtPage(1), false);
    ASSERT_TRUE(wftest::waitUntil([&] {
        QThreadPool::globalInstance()->waitForDone();
        return controller->bookmarkPictures()->isIdle();
    }, 20000));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(gone));

    // The bookmark list's thumbnails: one row per bookmark in page order,
    // each with its page's picture; the far one with none.
    doc->bookmarks()->setupBookmarkSource();
    controller->selectTabViewGroupItem(3);
    QToolButton* toggle = controller->bookmarkThumbsButton();
    ASSERT_TRUE(toggle && toggle->isVisibleTo(controller));
    toggle->click();
    CBookThumbView* thumbs = controller->bookmarkThumbsView();
    ASSERT_TRUE(thumbs->isVisible());
    const auto pages = [&] {
        QList<qint64> out;
        for (const auto& row : thumbs->outlineRows())
            out << row.page;
        return out;
    };
    ASSERT_TRUE(wftest::waitUntil([&] { return pages() == QList<qint64>{2, 4, 39}; }));
    QAbstractItemModel* model = thumbs->tableView()->model();
    const auto picture = [&](int row) { return model->index(row, 0).data(Qt::DecorationRole).value<QImage>(); };
    ASSERT_TRUE(wftest::waitUntil([&] { return !picture(0).isNull() && !picture(1).isNull(); }, 20000));
    for (int row : {0, 1})
        EXPECT_TRUE(samePicture(picture(row), store->thumbnail(pages()[row], thumbs->thumbnailSide()))) << row;
    EXPECT_TRUE(picture(2).isNull());
    EXPECT_EQ(model->index(1, 0).data().toString(), doc->bookmarks()->getBookmarkAtPage(4)->label());

    // A thumbnail chosen goes to its bookmark; a page turned selects its row.
    goTo(0);
    thumbs->tableView()->setCurrentIndex(model->index(1, 0));
    EXPECT_EQ(view->currentPageIndex(), 4u);
    goTo(2);
    EXPECT_EQ(thumbs->tableView()->currentIndex().row(), 0);
    // Removing a bookmark takes its row away.
    doc->bookmarks()->removeTheBookmark(doc->bookmarks()->getBookmarkAtPage(4), false);
    EXPECT_TRUE(wftest::waitUntil([&] { return pages() == QList<qint64>{2, 39}; }));
}

TEST_F(PDFBookmarks, ABookmarkBeyondTheLastPageIsKeptListedAndNeverGoneTo)
{
    // Another machine's library marked page 40 of a 6-page book.
    BookmarkPtr far = CBookMark::initWithArticle(doc->article(), 39, "far away");
    addBookmark(far, QImage());
    doc->bookmarks()->setupBookmarkSource();
    EXPECT_EQ(rows(), (QList<qint64>{39}));
    EXPECT_TRUE(ribbons().isEmpty());
    goTo(1);
    EXPECT_FALSE(doc->bookmarks()->canGoToNextBookmark());
    doc->bookmarks()->jumpToBookmark(far);
    EXPECT_EQ(view->currentPageIndex(), 1u);
    EXPECT_EQ(doc->firstBookmarkPage(), -1);
    EXPECT_EQ(far->pageIndex(), 39u);
    EXPECT_EQ(far->label(), "far away");
}

} // namespace

namespace {

TEST_F(PDFBookmarks, ABookOpensAtItsFirstBookmarkWhenAskedTo)
{
    wf::Defaults::standard().setInteger(QStringLiteral("COpenDocWithLocation"), 2);
    doc->bookmarks()->insertNewBookmarkAtPage(4);
    doc->bookmarks()->insertNewBookmarkAtPage(2);
    goTo(5);
    wftest::LaunchedApp::closeAllDocuments();
    app->services()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path));
    auto* again = qobject_cast<WrenfieldDoc*>(CDocumentController::sharedDocumentController()->documents().last());
    ASSERT_TRUE(again && again->docViewController());
    auto* reopened = dynamic_cast<CPDFView*>(again->docViewController()->realView());
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->currentPageIndex(), 2u);
    EXPECT_EQ(again->bookmarks()->count(), 2);
}

} // namespace

TEST_F(PDFBookmarks, TheBookmarkedPagesExportAndPrintInPageOrderFromTheMenuAndTheList)
{
    // Out of order and with the annotations of their pages.
    for (qint64 p : {4, 1})
        doc->bookmarks()->insertNewBookmarkAtPage(p);
    QCoreApplication::processEvents();
    const auto pageTexts = [](const QString& file) {
        QStringList out;
        std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(file);
        for (int i = 0; pdf && i < pdf->numPages(); ++i)
            out << pdf->page(i)->text(QRectF()).simplified();
        return out;
    };
    const auto idle = [&] { return wftest::waitUntil([&] { return !doc->inWritingPDF(); }, 30000); };

    const QString exported = app->folder("out") + "/marks-bookmarks.pdf";
    QString proposed;
    WrenfieldDoc::setSavePanelRunner([&](const QString& name, QWidget*, WrenfieldDoc::ExportRange*) {
        proposed = name;
        return exported;
    });
    ASSERT_TRUE(chooseFromMenu("bookmarks", "Export Bookmarked Pages..."));
    ASSERT_TRUE(idle());
    EXPECT_TRUE(proposed.endsWith("marks-bookmarks.pdf")) << proposed.toStdString();
    EXPECT_EQ(pageTexts(exported), (QStringList{"Page 2", "Page 5"}));

    const QString printed = app->folder("out") + "/marks-printed.pdf";
    WrenfieldDoc::setPrintPanelRunner([&](QPrinter* printer, QWidget*, QWidget*) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(printed);
        printer->setResolution(72);
        return true;
    });
    std::unique_ptr<QMenu> menu(doc->contextMenuForItems({}, list));
    ASSERT_TRUE(menu);
    QAction* print = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Print Bookmarked Pages...")
            print = a;
    ASSERT_TRUE(print);
    print->trigger();
    ASSERT_TRUE(idle());
    EXPECT_EQ(pageTexts(printed), (QStringList{"Page 2", "Page 5"}));
    WrenfieldDoc::setSavePanelRunner({});
    WrenfieldDoc::setPrintPanelRunner({});
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();

    // Without bookmarks there is nothing to print or export.
    ASSERT_TRUE(chooseFromMenu("bookmarks", "Clear All Bookmarks..."));
    EXPECT_FALSE(chooseFromMenu("bookmarks", "Print Bookmarked Pages..."));
    EXPECT_FALSE(chooseFromMenu("bookmarks", "Export Bookmarked Pages..."));
}
