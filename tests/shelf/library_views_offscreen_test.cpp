// The library's other viewers and the commands on its items, as a user
// meets them: the context menu of a book in a collection and in the books
// folder, colour tags given through a tagged collection, removal from a
// collection against removal from the library, Delete, the list sorted by
// a column with its columns kept per folder, the cover flow's keys, wheel
// and clicks, and a content index built for a PDF nobody opened.
#include "app/CDocumentController.h"
#include "formats/BookFormats.h"
#include "formats/Fingerprint.h"
#include "formats/search/ContentIndex.h"
#include "library/Database.h"
#include "library/Folder.h"
#include "platform/Alerts.h"
#include "platform/Appearance.h"
#include "platform/Defaults.h"
#include "platform/FileManager.h"
#include "reader/BookWindowController.h"
#include "reader/CProgressController.h"
#include "shelf/HomeShelfViewController.h"
#include "shelf/IconViewController.h"
#include "shelf/LibraryOutlineModel.h"
#include "shelf/ShelfCoverFlow.h"
#include "shelf/ShelfDoc.h"
#include "shelf/ShelfIndexBuilder.h"
#include "shelf/ShelfMetadataLoader.h"
#include "shelf/ShelfOutlineViewController.h"
#include "shelf/ShelfSearchWorker.h"
#include "shelf/ShelfView.h"
#include "support/LibraryFixture.h"
#include "support/DarkPalette.h"
#include "support/StandInReaders.h"
#include "support/TestPdfs.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QLocale>
#include <QScopeGuard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

namespace {

class LibraryViewsTest : public wftest::LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        if (HasFatalFailure())
            return;
        wf::Alerts::setHandler([this](const wf::AlertRequest& r) {
            alerts.append(r.message);
            return wf::Alerts::FirstButton;
        });
        wf::FileManager::setRevealerForTesting([this](const QString& path) { revealed.append(path); });
    }
    void TearDown() override
    {
        wf::FileManager::setRevealerForTesting({});
        wf::Alerts::setHandler({});
        LibraryFixture::TearDown();
    }

    static QStringList names(const ShelfItemList& items)
    {
        QStringList out;
        // Items of a collection meet their books when first drawn or used.
        for (const ShelfItemPtr& i : items) {
            i->article();
            out.append(i->name);
        }
        return out;
    }
    // The names of a menu's entries (object names for actions that have
    // them, the menu's own name for submenus), in order; separators "-".
    static QStringList entries(QMenu* menu)
    {
        QStringList out;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                out.append("-");
            else if (a->menu())
                out.append(a->menu()->objectName().isEmpty() ? a->text() : a->menu()->objectName());
            else
                out.append(a->objectName().isEmpty() ? a->text() : a->objectName());
        }
        return out;
    }
    static QAction* find(QMenu* menu, const QString& name, const QString& text = {})
    {
        for (QAction* a : menu->actions()) {
            if (a->menu()) {
                if (QAction* inner = find(a->menu(), name, text))
                    return inner;
            } else if (a->objectName() == name && (text.isEmpty() || a->text() == text)) {
                return a;
            }
        }
        return nullptr;
    }
    static int rowOf(ShelfView* view, const QString& name)
    {
        const ShelfItemList items = view->currentContentsViewer()->items();
        for (int i = 0; i < items.size(); ++i)
            if (items.at(i)->article() && items.at(i)->name == name)
                return i;
        return -1;
    }

    QStringList alerts;
    QStringList revealed;
};

TEST_F(LibraryViewsTest, TheContextMenuOfBooksAndFoldersAndWhatItsEntriesDo)
{
    ShelfDoc* doc = openLibrary();
    Folder* sea = makeList(doc, "Sea");
    Folder* red = makeList(doc, "Red");
    Folder* other = makeList(doc, "Other");
    ASSERT_TRUE(sea && red && other);
    windowOf(doc)->setCollectionColor(red, 1);
    ASSERT_TRUE(dropOnFolder(doc, sea, {book("moby.epub"), book("walden.epub"), book("plain.epub")}));
    ASSERT_TRUE(dropOnFolder(doc, other, {book("walden.epub")}));
    wf::sharedMetadataLoader()->waitUntilDone();
    doc->setLocation(QUrl(sea->url()));
    ShelfView* view = doc->shelfView();
    ASSERT_EQ(view->contentItems().size(), 3);

    // What each place offers, top to bottom.
    struct Case {
        const char* where;
        QList<int> rows;
        QStringList expected;
    };
    const int walden = rowOf(view, "Walden");
    const int moby = rowOf(view, "Moby Dick");
    const QList<Case> cases = {
        {"one book in a collection",
         {walden},
         {"openItemInTab", "openItemInWindow", "showItemInFinder", "Open With", "-", "editItemBookInfo", "-",
          "atc Menu", "rfc Menu", "removeFromReadingList"}},
        {"two books", {moby, walden}, {"openItemInTab", "openItemInWindow", "-", "atc Menu", "removeFromReadingList"}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QMenu> menu(view->contextMenuForItems(c.rows, nullptr));
        ASSERT_TRUE(menu) << c.where;
        EXPECT_EQ(menu->objectName(), "shelfview context menu");
        EXPECT_EQ(entries(menu.get()), c.expected) << c.where;
    }

    // Add to Collection: a new one, then the collections after the recent
    // books; the one that holds the book already is ticked and disabled.
    std::unique_ptr<QMenu> menu(view->contextMenuForItems({walden}, nullptr));
    QMenu* atc = menu->findChild<QMenu*>("atc Menu");
    ASSERT_NE(atc, nullptr);
    QStringList atcTexts;
    for (QAction* a : atc->actions())
        atcTexts.append(a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(atcTexts, QStringList({"A New Collection", "-", "Sea", "Red", "Other"}));
    QAction* inOther = find(atc, "addFilesToReadingList", "Other");
    ASSERT_NE(inOther, nullptr);
    EXPECT_TRUE(inOther->isChecked());
    EXPECT_FALSE(inOther->isEnabled());
    // Remove from Collection lists where the book is.
    QMenu* rfc = menu->findChild<QMenu*>("rfc Menu");
    ASSERT_NE(rfc, nullptr);
    QStringList rfcTexts;
    for (QAction* a : rfc->actions())
        rfcTexts.append(a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(rfcTexts.first(), "All");
    EXPECT_TRUE(rfcTexts.contains("Sea") && rfcTexts.contains("Other"));

    // Show in File Manager reveals the file.
    find(menu.get(), "showItemInFinder")->trigger();
    EXPECT_EQ(revealed, QStringList({book("walden.epub")}));

    // A colour tag: the book joins the red collection and shows its tag.
    ShelfItemPtr waldenItem = view->contentItems().at(walden);
    EXPECT_EQ(shelfItemColorTags(*waldenItem), "");
    find(atc, "addFilesToReadingList", "Red")->trigger();
    EXPECT_EQ(db->booksForListFolderId(red->itemId()).size(), 1);
    EXPECT_EQ(shelfItemColorTags(*waldenItem), "1");
    // Taken out of it again from the Remove from Collection menu: no tag.
    menu.reset(view->contextMenuForItems({walden}, nullptr));
    rfc = menu->findChild<QMenu*>("rfc Menu");
    QAction* outOfRed = find(rfc, "removeFromListFolders", "Red");
    ASSERT_NE(outOfRed, nullptr);
    outOfRed->trigger();
    EXPECT_EQ(db->booksForListFolderId(red->itemId()).size(), 0);
    EXPECT_EQ(shelfItemColorTags(*waldenItem), "");
    // "All" takes it out of every collection, the shown one included.
    menu.reset(view->contextMenuForItems({walden}, nullptr));
    find(menu->findChild<QMenu*>("rfc Menu"), "removeFromListFolders", "All")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(db->booksForListFolderId(other->itemId()).size(), 0);
    EXPECT_EQ(names(view->contentItems()), QStringList({"Moby Dick", "plain.epub"}));

    // A new collection made from the menu holds the book.
    const int before = int(db->booksForListFolderId(Database::kCollectionsFolder).size());
    Q_UNUSED(before);
    menu.reset(view->contextMenuForItems({rowOf(view, "Moby Dick")}, nullptr));
    find(menu.get(), "addFilesToNewReadingList")->trigger();
    QApplication::processEvents();
    Folder* made = db->folderFromName("Untitled Collection");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(db->booksForListFolderId(made->itemId()).size(), 1);

    // Open in New Tab opens the book.
    auto* controller = CDocumentController::sharedDocumentController();
    const int open = controller->documentCount();
    menu.reset(view->contextMenuForItems({rowOf(view, "Moby Dick")}, nullptr));
    find(menu.get(), "openItemInTab")->trigger();
    EXPECT_EQ(controller->documentCount(), open + 1);
}

TEST_F(LibraryViewsTest, ARightClickInTheListOpensTheMenuOfTheRowUnderThePointer)
{
    ShelfDoc* doc = openLibrary();
    Folder* sea = makeList(doc, "Sea");
    ASSERT_TRUE(sea && dropOnFolder(doc, sea, {book("moby.epub"), book("walden.epub"), book("plain.epub")}));
    wf::sharedMetadataLoader()->waitUntilDone();
    doc->setLocation(QUrl(sea->url()));
    ShelfView* view = doc->shelfView();
    view->changeLayout(1);
    ShelfOutlineViewController* list = view->outlineViewController();
    ShelfOutlineView* outline = list->outlineView();
    ASSERT_TRUE(outline->header()->isVisible() && outline->header()->height() > 0);
    // Each row, the one above and below it selected first: the click selects
    // the row it lands on, whose menu then opens.
    for (int row = 0; row < 3; ++row) {
        list->setSelectionIndexes({(row + 1) % 3});
        const QPoint at = outline->visualRect(list->model()->index(row, 0)).center();
        QString opened;
        QTimer::singleShot(0, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                opened = menu->objectName();
                menu->close();
            }
        });
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, outline->viewport()->mapToGlobal(at));
        QApplication::sendEvent(outline->viewport(), &click);
        EXPECT_EQ(opened, "shelfview context menu") << row;
        EXPECT_EQ(names(list->getSelectedItems()), QStringList({names(list->items()).at(row)})) << row;
    }
}

TEST_F(LibraryViewsTest, DeleteTakesBooksOutOfTheCollectionAndFoldersOutOfTheLibrary)
{
    ShelfDoc* doc = openLibrary();
    Folder* sea = makeList(doc, "Sea");
    ASSERT_TRUE(dropOnFolder(doc, sea, {book("moby.epub"), book("walden.epub")}));
    wf::sharedMetadataLoader()->waitUntilDone();
    doc->setLocation(QUrl(sea->url()));
    ShelfView* view = doc->shelfView();
    ShelfCollectionView* grid = view->iconViewController()->collectionView();
    QApplication::processEvents();

    // Nothing selected: Delete does nothing.
    view->iconViewController()->setSelectionIndexes({});
    EXPECT_FALSE(view->canDelete());
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(view->contentItems().size(), 2);
    // The selected book leaves the collection, not the library.
    view->iconViewController()->setSelectionIndexes({rowOf(view, "Moby Dick")});
    ASSERT_TRUE(view->canDelete());
    QTest::keyClick(grid, Qt::Key_Backspace);
    QApplication::processEvents();
    EXPECT_EQ(names(view->contentItems()), QStringList({"Walden"}));
    EXPECT_EQ(db->booksForListFolderId(sea->itemId()).size(), 1);
    // The side bar counts what is left.
    EXPECT_EQ(windowOf(doc)->outlineModel()->indexOfFolder(sea->itemId()).data(LibraryOutlineModel::CountRole).toLongLong(),
              1);
    EXPECT_NE(db->articleFromUrlString(QUrl::fromLocalFile(book("moby.epub")).toString()), nullptr);
    // With a modifier it is no Delete.
    view->iconViewController()->setSelectionIndexes({0});
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(view->contentItems().size(), 1);

    // The recent books are no place to delete from.
    doc->setLocation(QUrl(db->folderFromID(Database::kRecentFolder)->url()));
    EXPECT_FALSE(view->canDelete());

    // In the books folder a watched folder leaves the library.
    ASSERT_TRUE(dropOnFolder(doc, db->folderFromID(Database::kLibraryFolder), {books}, 1));
    doc->setLocation(QUrl(db->folderFromID(Database::kLibBooksFolder)->url()));
    ASSERT_EQ(view->contentItems().size(), 1);
    std::unique_ptr<QMenu> menu(view->contextMenuForItems({0}, nullptr));
    QStringList names;
    for (QAction* a : menu->actions())
        names.append(a->objectName());
    EXPECT_TRUE(names.contains("buildContentSearchIndices"));
    QAction* remove = find(menu.get(), "removeFromReadingList");
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), "Remove from Library");
    // A folder only: nothing to add to a collection.
    EXPECT_EQ(menu->findChild<QMenu*>("atc Menu"), nullptr);
    remove->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(view->contentItems().isEmpty());
    EXPECT_TRUE(db->booksForListFolderId(Database::kLibBooksFolder).isEmpty());
}

TEST_F(LibraryViewsTest, UnderADarkPaletteTheGridIsDarkWithLightLabels)
{
    const QPalette original = QApplication::palette();
    auto restore = qScopeGuard([&] { QApplication::setPalette(original); });
    ShelfDoc* doc = openLibrary();
    Folder* sea = makeList(doc, "Sea");
    ASSERT_TRUE(dropOnFolder(doc, sea, {book("moby.epub")}));
    wf::sharedMetadataLoader()->waitUntilDone();
    doc->setLocation(QUrl(sea->url()));
    ShelfView* view = doc->shelfView();
    IconViewController* icons = view->iconViewController();
    icons->setShowTitles(true);
    icons->setSelectionIndexes({});
    ShelfCollectionView* grid = icons->collectionView();
    QApplication::processEvents();
    ASSERT_EQ(grid->model()->rowCount(), 1);

    // The ground of the grid and the lightest and darkest ink of the first
    // item's label.
    struct Look {
        int ground, lightest, darkest;
    };
    auto look = [&] {
        const QRect item = grid->visualRect(grid->model()->index(0, 0));
        const QImage image = grid->viewport()->grab().toImage();
        const int stripTop = item.bottom() - int(IconItemDelegate::kLabelStripHeight);
        Look l{image.pixelColor(item.right() + 10, item.top() + 5).lightness(), 0, 255};
        for (int y = std::max(0, stripTop); y <= item.bottom() && y < image.height(); ++y)
            for (int x = std::max(0, item.left()); x <= item.right() && x < image.width(); ++x) {
                const int v = image.pixelColor(x, y).lightness();
                l.lightest = std::max(l.lightest, v);
                l.darkest = std::min(l.darkest, v);
            }
        return l;
    };

    QPalette dark = wftest::darkPalette();
    QApplication::setPalette(dark);
    QApplication::processEvents();
    ASSERT_TRUE(wf::isDarkAppearance());
    const Look inDark = look();
    EXPECT_LT(inDark.ground, 110);
    EXPECT_GT(inDark.lightest, 200);  // light letters on the dark ground

    // Back to a light palette, the grid follows at once.
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
    light.setColor(QPalette::Text, Qt::black);
    QApplication::setPalette(light);
    QApplication::processEvents();
    ASSERT_FALSE(wf::isDarkAppearance());
    const Look inLight = look();
    EXPECT_GT(inLight.ground, 220);
    EXPECT_LT(inLight.darkest, 80);  // dark letters on the light ground
}

// End goes to the last item and Home to the first, in the grid and in the
// list, also as the first key pressed (no current item yet) and with
// items selected but none current.
TEST_F(LibraryViewsTest, EndSelectsTheLastItemAndHomeTheFirstFromTheFirstPress)
{
    ShelfDoc* doc = openLibrary();
    Folder* sea = makeList(doc, "Sea");
    ASSERT_TRUE(dropOnFolder(doc, sea, {book("moby.epub"), book("walden.epub"), book("plain.epub")}));
    wf::sharedMetadataLoader()->waitUntilDone();
    doc->setLocation(QUrl(sea->url()));
    ShelfView* view = doc->shelfView();
    QApplication::processEvents();
    QAbstractItemView* items = nullptr;
    const auto selectedRows = [&] {
        QList<int> rows;
        for (const QModelIndex& i : items->selectionModel()->selectedRows())
            rows.append(i.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    for (int layout : {0, 1}) {
        SCOPED_TRACE(layout == 0 ? "grid" : "list");
        view->changeLayout(layout);
        if (layout == 0)
            items = view->iconViewController()->collectionView();
        else
            items = view->outlineViewController()->outlineView();
        ASSERT_NE(items, nullptr);
        ASSERT_EQ(items->model()->rowCount(items->rootIndex()), 3);
        for (bool selectedFirst : {false, true}) {
            items->selectionModel()->clear();
            items->setCurrentIndex(QModelIndex());
            if (selectedFirst)
                items->selectionModel()->select(items->model()->index(1, 0, items->rootIndex()),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
            QTest::keyClick(items, Qt::Key_End);
            EXPECT_EQ(selectedRows(), QList<int>({2}));
            EXPECT_EQ(items->currentIndex().row(), 2);
            QTest::keyClick(items, Qt::Key_Home);
            EXPECT_EQ(selectedRows(), QList<int>({0}));
            QTest::keyClick(items, Qt::Key_End);
            EXPECT_EQ(selectedRows(), QList<int>({2}));
        }
    }
}

TEST_F(LibraryViewsTest, TheListSortsByAColumnAndKeepsItsColumnsPerFolder)
{
    ShelfDoc* doc = openLibrary();
    Folder* sea = makeList(doc, "Sea");
    Folder* land = makeList(doc, "Land");
    ASSERT_TRUE(dropOnFolder(doc, sea, {book("moby.epub"), book("walden.epub"), book("plain.epub")}));
    ASSERT_TRUE(dropOnFolder(doc, land, {book("walden.epub"), book("moby.epub")}));
    wf::sharedMetadataLoader()->waitUntilDone();
    doc->setLocation(QUrl(sea->url()));
    ShelfView* view = doc->shelfView();
    view->iconViewController()->setSelectionIndexes({rowOf(view, "Walden")});

    // The list shows the same items, the selection kept.
    view->changeLayout(1);
    ShelfOutlineViewController* list = view->outlineViewController();
    ASSERT_EQ(view->currentContentsViewer(), list);
    EXPECT_EQ(wf::Defaults::standard().integerForKey("ShelfLayoutType"), 1);
    EXPECT_EQ(names(list->getSelectedItems()), QStringList({"Walden"}));
    ShelfOutlineModel* model = list->model();
    EXPECT_EQ(model->index(rowOf(view, "Moby Dick"), ShelfOutlineModel::AuthorColumn).data().toString(),
              "Herman Melville");
    // The file's name (and so its format) tells books of one title apart.
    EXPECT_EQ(model->index(rowOf(view, "Moby Dick"), ShelfOutlineModel::FileNameColumn).data().toString(),
              "moby.epub");
    EXPECT_EQ(model->headerData(ShelfOutlineModel::FileNameColumn, Qt::Horizontal, Qt::DisplayRole).toString(),
              "File Name");

    // A click on the author's header: by author, case-insensitively; no
    // author first.
    list->outlineView()->header()->setSortIndicator(ShelfOutlineModel::AuthorColumn, Qt::AscendingOrder);
    EXPECT_EQ(names(list->items()), QStringList({"plain.epub", "Walden", "Moby Dick"}));
    EXPECT_EQ(names(list->getSelectedItems()), QStringList({"Walden"}));
    // The icons take the sorted order.
    EXPECT_EQ(names(view->contentItems()), QStringList({"plain.epub", "Walden", "Moby Dick"}));
    list->changeSorting("title", false);
    EXPECT_EQ(names(list->items()), QStringList({"Walden", "plain.epub", "Moby Dick"}));

    // The publishing date: one format whatever shape the books stored it
    // in, and sorted by date (by text Walden would come before Moby Dick).
    {
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const auto restore = qScopeGuard([&] { QLocale::setDefault(saved); });
        const QList<std::pair<QString, QString>> dates = {
            {"Moby Dick", "October 18, 1851"}, {"Walden", "1854-08-09T00:00:00+00:00"}, {"plain.epub", "1850"}};
        for (const auto& [name, date] : dates)
            db->updateArticlePubDate(list->items().at(rowOf(view, name))->article(), date);
        list->changeSorting("publishdate", true);
        EXPECT_EQ(names(list->items()), QStringList({"plain.epub", "Moby Dick", "Walden"}));
        const QStringList shown = {"1850", QLocale().toString(QDate(1851, 10, 18), QLocale::LongFormat),
                                   QLocale().toString(QDate(1854, 8, 9), QLocale::LongFormat)};
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(model->index(row, ShelfOutlineModel::PublishDateColumn).data().toString(), shown.at(row));
        list->changeSorting("title", false);
    }

    // Columns: the name cannot be hidden; the publisher can.
    std::unique_ptr<QMenu> header(list->makeHeaderMenu(nullptr));
    EXPECT_EQ(header->objectName(), "booklistmenu");
    EXPECT_FALSE(header->actions().at(ShelfOutlineModel::TitleColumn)->isEnabled());
    list->toggleColumn(ShelfOutlineModel::TitleColumn);
    EXPECT_TRUE(list->isColumnShown(ShelfOutlineModel::TitleColumn));
    header->actions().at(ShelfOutlineModel::PublisherColumn)->trigger();
    EXPECT_FALSE(list->isColumnShown(ShelfOutlineModel::PublisherColumn));

    // Another folder has its own columns and order.
    doc->setLocation(QUrl(land->url()));
    EXPECT_TRUE(list->isColumnShown(ShelfOutlineModel::PublisherColumn));
    EXPECT_TRUE(list->sortKey().isEmpty());
    EXPECT_EQ(names(list->items()), QStringList({"Walden", "Moby Dick"}));
    // Back in the first, they are as they were left.
    doc->setLocation(QUrl(sea->url()));
    EXPECT_FALSE(list->isColumnShown(ShelfOutlineModel::PublisherColumn));
    EXPECT_EQ(list->sortKey(), "title");
    EXPECT_EQ(names(list->items()), QStringList({"Walden", "plain.epub", "Moby Dick"}));

    // Search results go by relevance; leaving them restores the sort.
    list->setColumnLayout(2);
    EXPECT_EQ(list->sortKey(), "score");
    EXPECT_FALSE(list->sortAscending());
    list->setColumnLayout(0);
    EXPECT_EQ(list->sortKey(), "title");
    EXPECT_FALSE(list->sortAscending());

    // The settings outlive the window: a new library tab finds them.
    ChannelSettings::saveChannelSettings(sea->itemId());
    EXPECT_EQ(ChannelSettings::channelSettingForKey(sea->itemId(), "ListColumns").toMap().value("sortKey").toString(),
              "title");
}

TEST_F(LibraryViewsTest, TheCoverFlowMovesWithKeysWheelAndClicks)
{
    ShelfDoc* doc = openLibrary();
    Folder* sea = makeList(doc, "Sea");
    ASSERT_TRUE(dropOnFolder(doc, sea, {book("moby.epub"), book("walden.epub"), book("plain.epub")}));
    wf::sharedMetadataLoader()->waitUntilDone();
    doc->setLocation(QUrl(sea->url()));
    ShelfView* view = doc->shelfView();
    view->changeLayout(3);
    ShelfCoverFlowController* flow = view->coverFlowController();
    ASSERT_EQ(view->currentContentsViewer(), flow);
    ShelfCoverFlowView* cf = flow->coverFlowView();
    QApplication::processEvents();
    ASSERT_EQ(cf->content().size(), 3);
    EXPECT_EQ(cf->selectionIndex(), 0);
    EXPECT_EQ(cf->scroller()->numberOfIncrements(), 2);
    EXPECT_EQ(cf->nameField()->text(), view->contentItems().at(0)->name);

    QTest::keyClick(cf, Qt::Key_Right);
    EXPECT_EQ(cf->selectionIndex(), 1);
    QTest::keyClick(cf, Qt::Key_Right);
    QTest::keyClick(cf, Qt::Key_Right);  // the last stays
    EXPECT_EQ(cf->selectionIndex(), 2);
    cf->finishAnimation();
    EXPECT_EQ(cf->nameField()->text(), view->contentItems().at(2)->name);
    // The wheel: up goes back, a small delta does nothing.
    auto wheel = [&](int dy) {
        QWheelEvent e(QPointF(10, 10), cf->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, dy), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(cf, &e);
    };
    wheel(120);
    EXPECT_EQ(cf->selectionIndex(), 1);
    wheel(30);
    EXPECT_EQ(cf->selectionIndex(), 1);
    wheel(-120);
    EXPECT_EQ(cf->selectionIndex(), 2);
    cf->finishAnimation();
    // A click on a side cover brings it to the front; the front cover is
    // hit first, and nothing outside the covers.
    const QRectF left = cf->rectForItemAtIndex(0);
    ASSERT_FALSE(left.isEmpty());
    const QPointF onLeft(left.left() + 3, left.center().y());
    EXPECT_EQ(cf->indexOfItemAtPoint(onLeft), 0);
    EXPECT_EQ(cf->indexOfItemAtPoint(cf->rectForItemAtIndex(2).center()), 2);
    EXPECT_EQ(cf->indexOfItemAtPoint(QPointF(2, 2)), -1);
    QTest::mouseClick(cf, Qt::LeftButton, Qt::NoModifier, onLeft.toPoint());
    EXPECT_EQ(cf->selectionIndex(), 0);
    cf->finishAnimation();
    // The content area's selection follows.
    EXPECT_EQ(flow->getSelectedItems().first(), view->contentItems().at(0));
    // The cover size follows the height: 400 high leaves 194.
    EXPECT_EQ(ShelfCoverFlowView::itemSizeForHeight(400, true, 31), QSize(194, 194));

    // Removing the selected last cover selects the new last.
    cf->setSelectionIndex(2, false);
    view->coverFlowController()->setSelectionIndexes({2});
    const ShelfItemPtr last = view->contentItems().at(2);
    view->removeObjectsFromCurrentView({last->article()});
    EXPECT_EQ(cf->content().size(), 2);
    EXPECT_EQ(cf->selectionIndex(), 1);
    // Paints without a fault (covers asked for, placeholders meanwhile).
    cf->repaint();
    view->waitForImageJobs();
    cf->repaint();
    // Back to the icons: the same items.
    view->changeLayout(0);
    EXPECT_EQ(view->iconViewController()->items().size(), 2);
}

TEST_F(LibraryViewsTest, BuildingTheContentIndexLetsASearchFindANeverOpenedBook)
{
    const QString pdfs = app->root() + "/papers";
    ASSERT_TRUE(QDir().mkpath(pdfs + "/inner"));
    ASSERT_TRUE(QDir().mkpath(pdfs + "/.hidden"));
    ASSERT_TRUE(wftest::writeTestPdf(pdfs + "/inner/report.pdf", 3));
    ASSERT_TRUE(wftest::writeTestPdf(pdfs + "/.hidden/secret.pdf", 1));
    EXPECT_EQ(wf::ShelfIndexing::pdfFilesIn({pdfs}), QStringList({pdfs + "/inner/report.pdf"}));

    ShelfDoc* doc = openLibrary();
    ASSERT_TRUE(dropOnFolder(doc, db->folderFromID(Database::kLibraryFolder), {pdfs}, 1));
    doc->setLocation(QUrl(db->folderFromID(Database::kLibBooksFolder)->url()));
    ShelfView* view = doc->shelfView();
    ASSERT_EQ(view->contentItems().size(), 1);

    // Asked first; declining builds nothing.
    wf::Alerts::setHandler([this](const wf::AlertRequest& r) {
        alerts.append(r.message + " " + r.informativeText);
        return wf::Alerts::FirstButton + 1;
    });
    view->buildContentSearchIndices(view->contentItems());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().startsWith("Build the content search index of the PDF file in these folders? "))
        << alerts.first().toStdString();
    // No guess of minutes before anything was measured.
    EXPECT_FALSE(alerts.first().contains("minute")) << alerts.first().toStdString();
    EXPECT_EQ(view->indexBuildJob(), nullptr);

    wf::Alerts::setHandler([](const wf::AlertRequest&) { return wf::Alerts::FirstButton; });
    view->buildContentSearchIndices(view->contentItems());
    ShelfIndexBuildJob* job = view->indexBuildJob();
    ASSERT_NE(job, nullptr);
    // Its progress sheet can stop it.
    auto* window = dynamic_cast<BookWindowController*>(doc->windowController());
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->progressController(), nullptr);
    EXPECT_TRUE(window->progressController()->cancelButton()->isVisibleTo(window->progressController()));
    job->waitForDone();
    Article* report = db->articleFromUrlString(QUrl::fromLocalFile(pdfs + "/inner/report.pdf").toString());
    ASSERT_NE(report, nullptr);
    EXPECT_FALSE(report->fingerprint().isEmpty());
    EXPECT_EQ(report->getPreferenceWithKey("indexing").toString(), "over");
    // Done once: a second build finds nothing left to do, and says so
    // rather than asking about books already indexed.
    delete job;
    alerts.clear();
    wf::Alerts::setHandler([this](const wf::AlertRequest& r) {
        alerts.append(r.message);
        return wf::Alerts::FirstButton;
    });
    view->buildContentSearchIndices(view->contentItems());
    EXPECT_EQ(view->indexBuildJob(), nullptr);
    EXPECT_EQ(alerts, QStringList{"Every PDF file in these folders has its contents indexed already."});

    // A content search of the library finds the book on its pages.
    auto* wc = dynamic_cast<BookWindowController*>(doc->windowController());
    ASSERT_NE(wc, nullptr);
    QAction choice;
    choice.setData(40);
    wc->setShelfSearchTargetType(&choice);
    doc->searchInDocWithText("Page");
    doc->searchInDocWithText("Page");
    view->searchWorker()->waitUntilIdle();
    QApplication::processEvents();
    ASSERT_EQ(view->contentItems().size(), 1);
    EXPECT_EQ(view->contentItems().first()->article(), report);
    EXPECT_EQ(view->contentItems().first()->pageCount(), 3);
}

TEST(ContentIndexBuild, TheQuestionCountsRightAndTheTimeLeftIsMeasured)
{
    EXPECT_EQ(ShelfView::indexBuildQuestion(1), "Build the content search index of the PDF file in these folders?");
    EXPECT_EQ(ShelfView::indexBuildQuestion(30),
              "Build the content search index of the 30 PDF files in these folders?");
    const struct {
        int done;
        qint64 elapsedMs, bytesDone, bytesTotal;
        const char* left;  // null: no time said
    } cases[] = {
        {0, 0, 0, 3000, nullptr},                          // nothing measured yet
        {1, 300, 100, 3000, "less than a minute left"},    // 30 books in 9 seconds
        {3, 60000, 1000, 3000, "about 2 minutes left"},    // what is left at the pace so far
        {2, 60000, 2000, 3000, "less than a minute left"},
        {1, 60000, 500, 1000, "about a minute left"},
        {30, 9000, 3000, 3000, nullptr},                   // done
    };
    for (const auto& c : cases) {
        const QString text = ShelfView::indexBuildProgressText(c.done, 30, c.elapsedMs, c.bytesDone, c.bytesTotal);
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(text.startsWith(QStringLiteral("Building the content search index: %1 of 30 PDF files").arg(c.done)));
        if (c.left)
            EXPECT_TRUE(text.endsWith(QString::fromLatin1(c.left)));
        else
            EXPECT_FALSE(text.contains("left"));
    }
}

TEST_F(LibraryViewsTest, CancellingABuildStopsItAfterTheBookBeingRead)
{
    const QString pdfs = app->root() + "/many";
    ASSERT_TRUE(QDir().mkpath(pdfs));
    QList<ShelfIndexBuildJob::Book> books;
    for (int i = 0; i < 4; ++i) {
        const QString path = pdfs + QStringLiteral("/paper%1.pdf").arg(i);
        ASSERT_TRUE(wftest::writeTestPdf(path, 2));
        books.append({100 + i, path, QString()});
    }
    // The progress sheet's Cancel (and Escape) asks the work to stop, once.
    QWidget owner;
    CProgressController sheet(&owner);
    int asked = 0;
    sheet.setCancelHandler([&] { ++asked; });
    ASSERT_TRUE(sheet.cancelButton()->isVisibleTo(&sheet));
    sheet.cancelButton()->click();
    sheet.reject();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(sheet.cancelButton()->isEnabled());

    // The build stops after the book under way: held after the first book,
    // asked to stop, it reads no other.
    ShelfIndexBuildJob job(books);
    QSemaphore held;
    std::atomic<int> indexed{0};
    QObject::connect(
        &job, &ShelfIndexBuildJob::bookIndexed, &job,
        [&] {
            if (++indexed == 1)
                held.acquire();
        },
        Qt::DirectConnection);
    bool finished = false;
    QObject::connect(&job, &ShelfIndexBuildJob::finished, &job, [&] { finished = true; });
    job.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return indexed.load() == 1; }, 60000));
    job.stop();
    held.release();
    job.waitForDone();
    QApplication::processEvents();
    EXPECT_EQ(indexed.load(), 1);
    EXPECT_TRUE(finished);
}

TEST_F(LibraryViewsTest, ABuildSkipsBooksWhoseFilesAreGone)
{
    const QString pdfs = app->root() + "/papers";
    ASSERT_TRUE(QDir().mkpath(pdfs));
    ASSERT_TRUE(wftest::writeTestPdf(pdfs + "/gone.pdf", 1));
    ShelfIndexBuildJob job({{7, pdfs + "/missing.pdf", "abc"}, {8, pdfs + "/gone.pdf", ""}});
    QList<std::pair<qint64, bool>> results;
    QObject::connect(&job, &ShelfIndexBuildJob::bookIndexed, &job,
                     [&](qint64 id, const QString&, bool ok) { results.append({id, ok}); });
    QFile::remove(pdfs + "/gone.pdf");
    job.start();
    job.waitForDone();
    ASSERT_EQ(results.size(), 2);
    EXPECT_FALSE(results.at(0).second);
    EXPECT_FALSE(results.at(1).second);
}

} // namespace

namespace {

ShelfItemList lazyItems(int n, int firstId = 1)
{
    ShelfItemList items;
    for (int i = 0; i < n; ++i)
        items.append(makeLazyShelfItem(firstId + i, false));
    return items;
}

} // namespace

TEST(ShelfCoverFlowSelection, ASelectionAskedBeforeItsCoverArrivesIsMadeWhenItDoes)
{
    ShelfCoverFlowView flow;
    flow.resize(600, 400);
    flow.setContent(lazyItems(1));
    EXPECT_EQ(flow.scroller()->numberOfIncrements(), 0);
    flow.setContent(lazyItems(3));
    EXPECT_EQ(flow.scroller()->numberOfIncrements(), 2);
    // Past the end: kept for later, the selection stays.
    flow.setSelectionIndex(7, false);
    EXPECT_EQ(flow.selectionIndex(), 0);
    flow.addItemsToContent(lazyItems(6, 10));
    EXPECT_EQ(flow.selectionIndex(), 7);
    // Below the first: the first.
    flow.setSelectionIndex(-3, false);
    EXPECT_EQ(flow.selectionIndex(), 0);
    // Covers inserted before the selection keep the same cover selected.
    flow.setSelectionIndex(4, false);
    const ShelfItemPtr selected = flow.selectedObject();
    flow.insertItemsToContent(lazyItems(2, 50), 1);
    EXPECT_EQ(flow.selectedObject(), selected);
    EXPECT_EQ(flow.selectionIndex(), 6);
    // Removing covers before it moves it back; removing it takes the next.
    flow.removeItemsFromContent({0, 1});
    EXPECT_EQ(flow.selectedObject(), selected);
    flow.removeItemsFromContent({flow.selectionIndex()});
    EXPECT_EQ(flow.selectionIndex(), 4);
    // A new folder starts at its first cover.
    flow.setContent(lazyItems(9, 100));
    EXPECT_EQ(flow.selectionIndex(), 0);
    // 400 high with the scroller and the name: covers 194 high.
    EXPECT_EQ(flow.itemSize(), QSize(194, 194));
}

TEST(ShelfCoverFlowGeometry, TheFrontCoverStandsCentredAboveItsNameAtEverySize)
{
    // From a large window down to the smallest a library window allows, odd
    // and narrow sizes among them.
    const QSize sizes[] = {QSize(1200, 700), QSize(800, 500), QSize(600, 400), QSize(501, 301),
                           QSize(450, 250), QSize(300, 400), QSize(360, 120), QSize(240, 95)};
    double lastFront = 1e9;
    QSize last(100000, 100000);
    for (const QSize& s : sizes) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(s.width()).arg(s.height()).toStdString());
        ShelfCoverFlowView flow;
        flow.resize(s);
        flow.show();  // a hidden widget hears of its size only when shown
        flow.setContent(lazyItems(9));
        flow.setSelectionIndex(4, false);
        const QRectF front = flow.rectForItemAtIndex(4);
        const QRectF name = QRectF(flow.nameField()->geometry());
        ASSERT_GT(front.width(), 4.0);
        EXPECT_NEAR(front.center().x(), name.center().x(), 0.5);
        EXPECT_NEAR(front.center().x(), s.width() / 2.0, 0.5);
        EXPECT_GE(front.top(), 0.0);
        EXPECT_LE(front.bottom(), name.top());
        // The neighbours: smaller than the front cover, turned (one edge
        // farther, so the outline is narrower than it is high), inside the
        // view and above the row.
        for (int side : {3, 5}) {
            const QRectF r = flow.rectForItemAtIndex(side);
            EXPECT_LT(r.height(), front.height()) << "cover " << side;
            EXPECT_LT(r.width(), 0.8 * r.height()) << "cover " << side;
            EXPECT_GE(r.left(), 0.0) << "cover " << side;
            EXPECT_LE(r.right(), double(s.width())) << "cover " << side;
            EXPECT_LE(r.bottom(), name.top()) << "cover " << side;
            EXPECT_FALSE(r.intersects(flow.scroller()->geometry())) << "cover " << side;
        }
        // The geometry the view uses is the pure one.
        const ShelfCoverFlowView::Geometry g = ShelfCoverFlowView::geometryForSize(s);
        EXPECT_EQ(g.itemSize, flow.itemSize());
        EXPECT_EQ(g.nameRect, flow.nameField()->geometry());
        EXPECT_LE(g.coverArea.bottom(), name.top());
        // Everything shrinks together with the window.
        if (s.width() <= last.width() && s.height() <= last.height())
            EXPECT_LE(front.height(), lastFront);
        lastFront = front.height();
        last = s;
    }
}

// A book without a cover shows its placeholder (a picture made at twice the
// points) across the front cover's place, centred above its name, as a cover
// would stand there.
TEST(ShelfCoverFlowGeometry, APlaceholderFillsTheFrontCoversPlaceCentred)
{
    ShelfCoverFlowView flow;
    flow.resize(800, 500);
    flow.show();
    flow.setContent(lazyItems(9));
    flow.setSelectionIndex(4, false);
    const QRect front = flow.rectForItemAtIndex(4).toRect();
    ASSERT_GT(front.width(), 40);
    const QImage shot = flow.grab().toImage();
    // What is drawn there, against the dark backdrop.
    QRect drawn;
    for (int y = front.top(); y <= front.bottom(); ++y)
        for (int x = front.left(); x <= front.right(); ++x)
            if (qGray(shot.pixel(x, y)) > 0x50)
                drawn |= QRect(x, y, 1, 1);
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_GT(drawn.width(), 0.7 * front.width());
    EXPECT_GT(drawn.height(), 0.6 * front.height());
    EXPECT_NEAR(drawn.center().x(), front.center().x(), 0.06 * front.width());
    EXPECT_NEAR(drawn.center().x(), QRectF(flow.nameField()->geometry()).center().x(), 0.06 * front.width());
}
