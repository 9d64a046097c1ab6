// The library's bookmarks folder: every bookmark of every book, one group
// per book with its disclosure, removals that reach the lists, the library
// and the books' own lists, and the folder as it is after a restart.
#include "annotations/BookmarkLists.h"
#include "app/IDocContentsViewController.h"
#include "app/PageBookmarks.h"
#include "app/WrenfieldDoc.h"
#include "platform/Alerts.h"
#include "platform/Notify.h"
#include "shelf/ShelfMetadataLoader.h"
#include "shelf/ShelfOutlineViewController.h"
#include "shelf/ShelfView.h"
#include "support/DarkPalette.h"
#include "support/LibraryFixture.h"
#include "support/TestPdfs.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QScopeGuard>
#include <QTimer>

namespace {

class LibraryBookmarks : public wftest::LibraryFixture {
protected:
    Article* add(const QString& name)
    {
        const qint64 id = db->createBook(QUrl::fromLocalFile(book(name)), {});
        EXPECT_GT(id, 0);
        return db->articleFromBookId(id);
    }
    static void mark(Article* a, qint64 page)
    {
        addBookmark(CBookMark::initWithArticle(a, page, QStringLiteral("Page %1").arg(page + 1)), QImage());
    }
    // "[Title] label" of a group's first item (a closed group tells its size), "label" of the others.
    static QStringList shown(ShelfView* view)
    {
        QStringList out;
        for (const ShelfItemPtr& item : view->contentItems())
            out << item->name;
        return out;
    }
    // Moby with three bookmarks (the newest on page 21) around Walden's one.
    std::pair<Article*, Article*> twoBooksMarked()
    {
        Article* moby = add("moby.epub");
        Article* walden = add("walden.epub");
        mark(moby, 2);
        mark(moby, 9);
        mark(walden, 4);
        mark(moby, 20);
        return {moby, walden};
    }
    ShelfDoc* showBookmarksIn()
    {
        ShelfDoc* doc = openLibrary();
        doc->setLocation(QUrl(QStringLiteral("channel://localhost/folder/6")));
        QCoreApplication::processEvents();
        return doc;
    }
    ShelfView* showBookmarks() { return showBookmarksIn()->shelfView(); }
};

TEST_F(LibraryBookmarks, EveryBookmarkIsListedByBookAndRemovalsReachEveryList)
{
    auto [moby, walden] = twoBooksMarked();

    const QString m = "[" + moby->title() + "] ", w = "[" + walden->title() + "] ";
    QStringList asked;
    wf::Alerts::setHandler([&asked](const wf::AlertRequest& r) {
        asked << r.message;
        return wf::Alerts::FirstButton;
    });
    ShelfView* view = showBookmarks();
    ASSERT_TRUE(view->showsBookmarks());
    EXPECT_EQ(shown(view), (QStringList{m + "Page 21 (3 bookmarks)", w + "Page 5"}));
    // The disclosure of a group with others.
    const ShelfItemPtr lead = view->contentItems().first();
    EXPECT_TRUE(view->removeBookmarksTitle({lead}).endsWith("3 Bookmarks"));
    view->toggleBookmarkGroup(lead);
    EXPECT_EQ(shown(view), (QStringList{m + "Page 21", "Page 10", "Page 3", w + "Page 5"}));

    // Removing one bookmark of an open group: the book's list hears of it.
    QList<QString> heard;
    QObject receiver;
    for (const QString& name : {PageBookmarks::kDidRemoveBookmarkNotification,
                                PageBookmarks::kDidRemoveAllBookmarksNotification})
        wf::Notify::observe(&receiver, name, nullptr, [&heard](const wf::Notification& n) { heard << n.name; });
    const ShelfItemPtr middle = view->contentItems().at(1);
    std::unique_ptr<QMenu> menu(view->contextMenuForItems({1}, nullptr));
    ASSERT_TRUE(menu);
    QAction* remove = menu->findChild<QAction*>("removeFromBookmarkList");
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->text(), "Remove Bookmark");
    remove->trigger();
    EXPECT_EQ(shown(view), (QStringList{m + "Page 21", "Page 3", w + "Page 5"}));
    EXPECT_EQ(heard, QList<QString>{PageBookmarks::kDidRemoveBookmarkNotification});
    EXPECT_EQ(bookmarksOfBook(moby).size(), 2);

    // A bookmark made in a book shows at once, its book first.
    mark(walden, 7);
    wf::Notify::post(PageBookmarks::kDidAddBookmarkNotification);
    EXPECT_EQ(shown(view).first(), w + "Page 8 (2 bookmarks)");

    // A closed group's first item removes the whole group.
    view->removeFromBookmarkList({view->contentItems().first()});
    EXPECT_FALSE(bookHasBookmarkGroup(walden));
    EXPECT_EQ(heard.last(), PageBookmarks::kDidRemoveAllBookmarksNotification);
    // Each removal asked first, naming the book and how many go.
    EXPECT_EQ(asked, (QStringList{"Remove the bookmark of \"" + moby->title() + "\"?",
                                  "Remove 2 bookmarks of \"" + walden->title() + "\"?"}));
    EXPECT_EQ(shown(view), (QStringList{m + "Page 21", "Page 3"}));

    // After a restart the folder lists what was left.
    loadBookmarkLists();
    ShelfView* again = showBookmarks();
    EXPECT_EQ(shown(again).first(), m + "Page 21 (2 bookmarks)");
    EXPECT_EQ(shown(again).size(), 1);
}

TEST_F(LibraryBookmarks, ABookmarkShowsThePictureOfItsPageAndOneWithoutItsBooksCover)
{
    Article* moby = add("moby.epub");
    Article* walden = add("walden.epub");
    QImage page(60, 80, QImage::Format_RGB32);
    page.fill(QColor(20, 160, 60));
    addBookmark(CBookMark::initWithArticle(moby, 3, QStringLiteral("Page 4")), page);
    mark(walden, 4);

    ShelfView* view = showBookmarks();
    ASSERT_EQ(view->contentItems().size(), 2);
    const auto pictureOf = [&](Article* book) {
        for (const ShelfItemPtr& item : view->contentItems())
            if (item->article() == book)
                return view->itemImage(*item, 128, nullptr);
        return QImage();
    };
    ASSERT_TRUE(wftest::waitUntil([&] {
        view->requestItemImages(view->contentItems(), 128);
        view->waitForImageJobs();
        QCoreApplication::processEvents();
        return !pictureOf(moby).isNull() && !pictureOf(walden).isNull();
    }));
    const QImage marked = pictureOf(moby);
    EXPECT_EQ(QColor(marked.pixel(marked.width() / 2, marked.height() / 2)), QColor(20, 160, 60));
    const QImage cover = pictureOf(walden);
    EXPECT_NE(QColor(cover.pixel(cover.width() / 2, cover.height() / 2)), QColor(20, 160, 60));
}

// A bookmark opened from the folder opens its book at its page, with the
// book's bookmarks in the sidebar and that bookmark's row chosen there.
TEST_F(LibraryBookmarks, ABookmarkOpenedFromTheFolderIsTheRowChosenInTheBooksList)
{
    const QString path = books + "/marks.pdf";
    ASSERT_TRUE(wftest::writeTestPdf(path, 6, {{"Opening", 0}}));
    const qint64 id = db->createBook(QUrl::fromLocalFile(path), {});
    ASSERT_GT(id, 0);
    Article* pdf = db->articleFromBookId(id);
    ASSERT_NE(pdf, nullptr);
    mark(pdf, 1);
    mark(pdf, 4);  // the newest: the group's first item

    ShelfView* view = showBookmarks();
    ASSERT_EQ(shown(view).size(), 1);
    view->openItem(view->contentItems().first(), 1);
    auto* doc = qobject_cast<WrenfieldDoc*>(CDocumentController::sharedDocumentController()->documents().last());
    ASSERT_TRUE(doc && doc->docViewController());
    IDocContentsViewController* sidebar = doc->docViewController();
    auto* list = qobject_cast<QTreeView*>(sidebar->bookmarkView());
    ASSERT_NE(list, nullptr);
    const auto selectedPage = [&] {
        const QModelIndexList rows = list->selectionModel() ? list->selectionModel()->selectedRows() : QModelIndexList();
        const wf::DocOutline* node = rows.size() == 1 ? wf::COutlineItemModel::nodeOf(rows.first()) : nullptr;
        return node ? node->pageIndex() : qint64(-1);
    };
    ASSERT_TRUE(wftest::waitUntil([&] { return doc->pageCount() == 6 && selectedPage() == 4; }, 30000))
        << selectedPage();
    EXPECT_EQ(sidebar->selectedSideGroup(), 3);
    EXPECT_EQ(doc->currentPageIndex(), 4);
    // (The second row of the list, in page order.)
    EXPECT_EQ(list->model()->rowCount(list->model()->index(0, 0)), 2);
}

// The list layout: a click selects the row clicked, a context menu (by the
// mouse or the Menu key) acts on that row, the selection outlives a refresh,
// and nothing is removed without the question being answered.
TEST_F(LibraryBookmarks, TheListLayoutsMenuRemovesTheRowChosenAndAsksFirst)
{
    Article* moby = add("moby.epub");
    Article* walden = add("walden.epub");
    ShelfView* view = showBookmarks();
    view->changeLayout(1);
    ShelfOutlineView* list = view->outlineViewController()->outlineView();
    ASSERT_TRUE(list->header()->isVisible());
    QCoreApplication::processEvents();

    enum How { RightClickSelected, RightClickUnselected, MenuKey };
    struct Case {
        How how;
        bool answer;  // Remove (true) or Cancel
    };
    for (const Case& c : {Case{RightClickSelected, true}, Case{RightClickUnselected, true}, Case{MenuKey, true},
                          Case{RightClickSelected, false}}) {
        SCOPED_TRACE(int(c.how) * 2 + int(c.answer));
        for (const BookmarkPtr& head : bookmarkGroupHeads())
            removeBookmarkGroup(head);
        mark(walden, 4);
        mark(moby, 2);  // the newest leads: moby's row, then walden's
        wf::Notify::post(PageBookmarks::kDidAddBookmarkNotification);
        ASSERT_EQ(list->model()->rowCount(), 2);
        const QModelIndex second = list->model()->index(1, 0);
        ASSERT_EQ(second.data(ShelfItemsModel::ItemRole).value<ShelfItemPtr>()->article(), walden);
        const QPoint at = list->visualRect(second).center();

        if (c.how == RightClickUnselected) {
            list->selectionModel()->select(list->model()->index(0, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        } else {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            EXPECT_EQ(view->outlineViewController()->selectionIndexes(), QList<int>{1});
            // A bookmark made in a book rebuilds the rows: the selection stays.
            wf::Notify::post(PageBookmarks::kDidAddBookmarkNotification);
            EXPECT_EQ(view->outlineViewController()->selectionIndexes(), QList<int>{1});
        }

        // What the list reads of a book it knows little of (its own title)
        // renames its rows and leaves the selection.
        const QList<int> chosen = view->outlineViewController()->selectionIndexes();
        view->requestItemImages(view->contentItems(), 16);
        view->waitForImageJobs();
        QCoreApplication::processEvents();
        EXPECT_EQ(shown(view), (QStringList{"[" + moby->title() + "] Page 3", "[" + walden->title() + "] Page 5"}));
        EXPECT_EQ(view->outlineViewController()->selectionIndexes(), chosen);

        QStringList asked;
        wf::Alerts::setHandler([&](const wf::AlertRequest& r) {
            asked << r.message;
            return c.answer ? wf::Alerts::FirstButton : wf::Alerts::FirstButton + 1;
        });
        QString title;
        QTimer::singleShot(0, [&title] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QAction* remove = menu ? menu->findChild<QAction*>("removeFromBookmarkList") : nullptr;
            if (menu)
                menu->close();
            if (remove) {
                title = remove->text();
                remove->trigger();
            }
        });
        if (c.how == MenuKey) {
            QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5), list->mapToGlobal(QPoint(5, 5)));
            QCoreApplication::sendEvent(list, &key);
        } else {
            // A mouse's menu event reaches the view through its viewport.
            QContextMenuEvent click(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
            QCoreApplication::sendEvent(list->viewport(), &click);
        }
        EXPECT_EQ(title, "Remove Bookmark");
        EXPECT_EQ(asked, QStringList{"Remove the bookmark of \"" + walden->title() + "\"?"});
        EXPECT_EQ(bookHasBookmarkGroup(walden), !c.answer);
        EXPECT_TRUE(bookHasBookmarkGroup(moby));
        EXPECT_EQ(list->model()->rowCount(), c.answer ? 1 : 2);
    }
}

// The list layout of the folder: each bookmark's date, and ahead of the
// name the size of its book's group, whose click opens the group and closes
// it again; the bookmarks that follow the first of their book are lighter.
// Other folders have neither column.
TEST_F(LibraryBookmarks, ARowNamesItsBookByTheTitleItHasNow)
{
    auto [moby, walden] = twoBooksMarked();
    ShelfView* view = showBookmarks();
    view->changeLayout(1);
    // (The library reads the books' own titles meanwhile.)
    wf::sharedMetadataLoader()->waitUntilDone();
    QCoreApplication::processEvents();
    QAbstractItemModel* list = view->outlineViewController()->outlineView()->model();
    // A new title, as Book Info or a reading of the book's metadata gives it.
    const auto retitle = [&](Article* book, const QString& title) {
        book->setTitle(title);
        db->updateArticleMeta(book);
        wf::Notify::post(QStringLiteral("CBookMetaChangedNotification"), nullptr,
                         {{QStringLiteral("book"), QVariant::fromValue(static_cast<QObject*>(book))}});
        QCoreApplication::processEvents();
    };
    retitle(moby, "Whale Tales");
    EXPECT_EQ(shown(view), (QStringList{"[Whale Tales] Page 21 (3 bookmarks)", "[" + walden->title() + "] Page 5"}));
    EXPECT_TRUE(list->index(0, ShelfOutlineModel::TitleColumn).data().toString().contains("Whale Tales"));
    // Two books of one title now: their files' names tell them apart.
    retitle(walden, "Whale Tales");
    EXPECT_EQ(shown(view), (QStringList{"[" + moby->titleWithFileName() + "] Page 21 (3 bookmarks)",
                                        "[" + walden->titleWithFileName() + "] Page 5"}));
    EXPECT_NE(moby->titleWithFileName(), walden->titleWithFileName());
}

TEST_F(LibraryBookmarks, TheListShowsTheDatesAndItsGroupCountOpensAndClosesTheGroup)
{
    auto [moby, walden] = twoBooksMarked();
    ShelfDoc* doc = showBookmarksIn();
    ShelfView* view = doc->shelfView();
    view->changeLayout(1);
    ShelfOutlineViewController* controller = view->outlineViewController();
    ShelfOutlineView* list = controller->outlineView();
    QCoreApplication::processEvents();
    ASSERT_EQ(list->model()->rowCount(), 2);
    EXPECT_FALSE(list->isColumnHidden(ShelfOutlineModel::FoldableColumn));
    EXPECT_FALSE(list->isColumnHidden(ShelfOutlineModel::CreateDateColumn));
    EXPECT_EQ(list->header()->visualIndex(ShelfOutlineModel::FoldableColumn), 0);

    // The rows' labels, a group's book left out (the library may read its
    // title from the book meanwhile): the rows' books are checked by the
    // rows' items.
    const auto labels = [&] {
        QStringList out;
        for (const QString& name : shown(view))
            out << (name.startsWith('[') ? name.mid(name.indexOf("] ") + 2) : name);
        return out;
    };
    const auto books = [&] {
        QList<Article*> out;
        for (const ShelfItemPtr& item : view->contentItems())
            out << item->article();
        return out;
    };
    const auto cell = [&](int row, int column) { return list->model()->index(row, column); };
    // Each row's date is its bookmark's.
    const BookmarkPtr newest = bookmarksOfBook(moby).first();
    ASSERT_FALSE(newest->timeString().isEmpty());
    EXPECT_EQ(cell(0, ShelfOutlineModel::CreateDateColumn).data().toString(), newest->timeString());

    const auto clickCount = [&](int row) {
        const QModelIndex at = cell(row, ShelfOutlineModel::FoldableColumn);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(at).center());
        QCoreApplication::processEvents();
    };
    const QBrush lighter = QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
    clickCount(0);
    EXPECT_EQ(labels(), (QStringList{"Page 21", "Page 10", "Page 3", "Page 5"}));
    EXPECT_EQ(books(), (QList<Article*>{moby, moby, moby, walden}));
    ASSERT_EQ(list->model()->rowCount(), 4);
    for (int row = 0; row < 4; ++row)
        for (int column : {int(ShelfOutlineModel::TitleColumn), int(ShelfOutlineModel::CreateDateColumn)}) {
            const QVariant fg = cell(row, column).data(Qt::ForegroundRole);
            if (row == 1 || row == 2)
                EXPECT_EQ(fg.value<QBrush>(), lighter) << row << " " << column;
            else
                EXPECT_FALSE(fg.isValid()) << row << " " << column;
        }
    // The click on a follower's (empty) count, or on a group of one, changes nothing.
    clickCount(1);
    clickCount(3);
    EXPECT_EQ(labels(), (QStringList{"Page 21", "Page 10", "Page 3", "Page 5"}));
    // Closed again, and opened by the context menu's item the same way.
    clickCount(0);
    EXPECT_EQ(labels(), (QStringList{"Page 21 (3 bookmarks)", "Page 5"}));
    EXPECT_EQ(books(), (QList<Article*>{moby, walden}));
    view->toggleBookmarkGroup(view->contentItems().first());
    EXPECT_EQ(list->model()->rowCount(), 4);
    clickCount(0);
    EXPECT_EQ(list->model()->rowCount(), 2);

    // The header's menu offers the date; not the count, which always shows.
    const auto menuTitles = [&] {
        QStringList titles;
        std::unique_ptr<QMenu> menu(controller->makeHeaderMenu(list));
        for (QAction* a : menu->actions())
            titles << a->text();
        return titles;
    };
    EXPECT_TRUE(menuTitles().contains("Date Created"));
    EXPECT_FALSE(menuTitles().contains(QString()));

    // A folder of books has neither column, nor offers them.
    doc->setLocation(QUrl(db->folderFromID(Database::kLibBooksFolder)->url()));
    QCoreApplication::processEvents();
    ASSERT_FALSE(view->showsBookmarks());
    controller->setSettingsFolder(Database::kLibBooksFolder);
    EXPECT_TRUE(list->isColumnHidden(ShelfOutlineModel::FoldableColumn));
    EXPECT_TRUE(list->isColumnHidden(ShelfOutlineModel::CreateDateColumn));
    EXPECT_FALSE(menuTitles().contains("Date Created"));
    controller->toggleColumn(ShelfOutlineModel::CreateDateColumn);
    EXPECT_TRUE(list->isColumnHidden(ShelfOutlineModel::CreateDateColumn));
}

} // namespace

TEST_F(LibraryBookmarks, TheTabsRibbonStandsOutOnLightAndDarkPalettes)
{
    const QPalette original = QApplication::palette();
    auto restore = qScopeGuard([&] { QApplication::setPalette(original); });
    ShelfDoc* doc = showBookmarksIn();
    // The strongest difference of a drawn pixel of the tab's picture from
    // the window's ground, as the tab draws it now.
    const auto contrast = [&] {
        const QImage picture = doc->docIcon().pixmap(QSize(32, 32)).toImage();
        const int ground = QApplication::palette().color(QPalette::Window).lightness();
        int best = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (const QColor c = picture.pixelColor(x, y); c.alpha() > 200)
                    best = std::max(best, std::abs(c.lightness() - ground));
        return best;
    };
    ASSERT_FALSE(doc->docIcon().isNull());
    EXPECT_GT(contrast(), 110);
    QApplication::setPalette(wftest::darkPalette());
    EXPECT_GT(contrast(), 110);
}
