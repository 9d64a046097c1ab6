// The library window as a user meets it: the side bar of a new library,
// collections made and named in place, books dropped on a collection with
// their covers and metadata, a double click that opens a book in a tab,
// searches by title, author and publisher, folders that become watched
// folders, and groups that give their collections back when deleted.
#include "app/CDocumentController.h"
#include "app/LibraryLists.h"
#include "platform/ActionRouter.h"
#include "app/WrenfieldDoc.h"
#include "formats/BookFormats.h"
#include "formats/Fingerprint.h"
#include "library/Database.h"
#include "library/Folder.h"
#include "reader/BookWindowController.h"
#include "reader/CBookWindow.h"
#include "shelf/ChannelViewController.h"
#include "shelf/HomeShelfViewController.h"
#include "shelf/IconViewController.h"
#include "shelf/LibraryOutlineModel.h"
#include "shelf/ShelfMetadataLoader.h"
#include "shelf/ShelfDoc.h"
#include "shelf/ShelfIcons.h"
#include "shelf/ShelfListExport.h"
#include "foundation/RTFText.h"
#include "shelf/ShelfPasteboard.h"
#include "shelf/ShelfSearchWorker.h"
#include "formats/search/ContentIndex.h"
#include "platform/SearchIndex.h"
#include "shelf/ShelfView.h"
#include "platform/Alerts.h"
#include "support/LibraryFixture.h"
#include "support/StandInReaders.h"
#include "support/TestSupport.h"
#include "pdf/PDFBookFormat.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace {

class LibraryWindowTest : public wftest::LibraryFixture {
protected:
    static QStringList names(const ShelfItemList& items)
    {
        QStringList out;
        for (const ShelfItemPtr& i : items)
            out.append(i->name);
        return out;
    }
    // Two pages of Moby Dick in the content index, as an indexing run
    // leaves them.
    void indexMobyPages()
    {
        Article* moby = db->articleFromUrlString(QUrl::fromLocalFile(book("moby.epub")).toString());
        ASSERT_NE(moby, nullptr);
        auto content = wf::ContentIndex::open();
        ASSERT_TRUE(content);
        const QString id = QString::number(moby->itemId());
        content->addDocument("opeb://" + id + "/jfrag_wf_page-3", "Call me Ishmael.", true, id);
        content->addDocument("opeb://" + id + "/jfrag_wf_page-9", "Ishmael again", true, id);
    }
    // Paints the grid until every shown book has its picture.
    bool waitForCovers(ShelfDoc* doc)
    {
        ShelfView* view = doc->shelfView();
        auto* icons = view->iconViewController();
        return wftest::waitUntil([&] {
            QApplication::processEvents();  // the grid lays its items out
            icons->collectionView()->viewport()->repaint();
            view->waitForImageJobs();
            for (const ShelfItemPtr& item : view->contentItems())
                if (!view->isImageSettled(*item, icons->getItemImageSize()))
                    return false;
            return true;
        });
    }
};

TEST_F(LibraryWindowTest, TheSideBarShowsTheDefaultFoldersAndANewReadingList)
{
    ShelfDoc* doc = openLibrary();
    ASSERT_TRUE(doc && windowOf(doc));
    LibraryOutlineModel* model = sideBar(doc);
    ASSERT_EQ(model->rowCount(), 2);  // the third top group never shows
    EXPECT_EQ(model->index(0, 0).data().toString(), "Library");
    EXPECT_EQ(model->index(1, 0).data().toString(), "Collections");
    EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsSelectable);
    EXPECT_EQ(model->indexForPath({0, 0}).data().toString(), "Folders");
    EXPECT_EQ(model->indexForPath({1, 0}).data().toString(), "Recent Books");
    // No recent books yet: the books folder shows, with the tip.
    EXPECT_EQ(doc->url().toString(), "channel://localhost/folder/4");
    EXPECT_EQ(doc->titleName(), "Folders");
    EXPECT_FALSE(doc->shelfView()->iconViewController()->collectionView()->operationTip().isEmpty());
    EXPECT_EQ(windowOf(doc)->sideOutlineView()->currentIndex(), model->indexForPath({0, 0}));
    // Only the icon layout's button is offered.
    auto* wc = dynamic_cast<BookWindowController*>(doc->windowController());
    ASSERT_NE(wc, nullptr);

    doc->createReadingList();
    const QModelIndex row = model->indexForPath({1, 1});
    ASSERT_TRUE(row.isValid());
    EXPECT_EQ(row.data().toString(), "Untitled Collection");
    EXPECT_EQ(windowOf(doc)->sideOutlineView()->currentIndex(), row);
    EXPECT_NE(editorOf(doc, row), nullptr);  // named at once
    EXPECT_EQ(doc->url().toString(), model->folderOf(row)->url());
    EXPECT_EQ(doc->titleName(), "Untitled Collection");

    // Another library window shows it too, without naming it.
    ShelfDoc* other = openLibrary();
    EXPECT_EQ(sideBar(other)->indexForPath({1, 1}).data().toString(), "Untitled Collection");
    doc->createReadingList();
    EXPECT_EQ(sideBar(other)->rowCount(sideBar(other)->index(1, 0)), 3);
    EXPECT_EQ(editorOf(other, sideBar(other)->indexForPath({1, 2})), nullptr);
}

TEST_F(LibraryWindowTest, RowsAreRenamedInPlaceAndEmptyNamesAreRefused)
{
    ShelfDoc* doc = openLibrary();
    ShelfDoc* other = openLibrary();
    Folder* list = makeList(doc, "Sea Stories");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->name(), "Sea Stories");
    EXPECT_EQ(doc->titleName(), "Sea Stories");
    const QModelIndex row = sideBar(doc)->indexOfFolder(list->itemId());
    EXPECT_FALSE(sideBar(doc)->setData(row, "   ", Qt::EditRole));
    EXPECT_FALSE(sideBar(doc)->setData(row, "", Qt::EditRole));
    EXPECT_EQ(list->name(), "Sea Stories");
    EXPECT_EQ(sideBar(other)->indexOfFolder(list->itemId()).data().toString(), "Sea Stories");

    // The editor itself takes no empty name either.
    windowOf(doc)->renameReadingList(row);
    QLineEdit* editor = editorOf(doc, row);
    ASSERT_NE(editor, nullptr);
    editor->clear();
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(list->name(), "Sea Stories");
    editor = editorOf(doc, row);
    ASSERT_NE(editor, nullptr);  // still open
    editor->setText("Whales");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(list->name(), "Whales");
    EXPECT_EQ(doc->titleName(), "Whales");

    // The recent books and the books folder keep their names.
    EXPECT_FALSE(sideBar(doc)->flags(sideBar(doc)->indexForPath({1, 0})) & Qt::ItemIsEditable);
    EXPECT_FALSE(sideBar(doc)->flags(sideBar(doc)->indexForPath({0, 0})) & Qt::ItemIsEditable);
}

TEST_F(LibraryWindowTest, DroppingTwoEpubsOnACollectionAddsThemWithTheirCovers)
{
    ShelfDoc* doc = openLibrary();
    Folder* list = makeList(doc, "Sea");
    ASSERT_NE(list, nullptr);
    // Files are no books of the books folder: refused there.
    EXPECT_FALSE(dropOnFolder(doc, db->folderFromID(Database::kLibBooksFolder), {book("moby.epub")}));
    EXPECT_FALSE(dropOnFolder(doc, db->folderFromID(Database::kRecentFolder), {book("moby.epub")}));
    ASSERT_TRUE(dropOnFolder(doc, list, {book("moby.epub"), book("walden.epub")}));

    ShelfView* view = doc->shelfView();
    ASSERT_EQ(view->contentItems().size(), 2);
    EXPECT_EQ(sideBar(doc)->indexOfFolder(list->itemId()).data(LibraryOutlineModel::CountRole).toLongLong(), 2);
    ASSERT_TRUE(waitForCovers(doc));
    const QList<QColor> colours = {QColor(200, 30, 30), QColor(30, 60, 200)};
    for (int i = 0; i < 2; ++i) {
        const ShelfItemPtr item = view->contentItems().at(i);
        bool made = false;
        const QImage cover = view->itemImage(*item, 192, &made);
        ASSERT_FALSE(cover.isNull()) << i;
        EXPECT_TRUE(made);
        EXPECT_EQ(QColor(cover.pixel(cover.width() / 2, cover.height() / 2)), colours.at(i));
    }
    // What the books say of themselves is in the library now.
    EXPECT_EQ(view->contentItems().at(0)->name, "Moby Dick");
    Article* moby = view->contentItems().at(0)->article();
    EXPECT_EQ(moby->author(), "Herman Melville");
    EXPECT_EQ(moby->status(), 1);

    // Covers dragged from the grid onto another collection join it there;
    // the grid itself takes no drag of its own items.
    Folder* other = makeList(doc, "Other");
    doc->setLocation(QUrl(list->url()));
    auto* model = doc->shelfView()->iconViewController()->model();
    std::unique_ptr<QMimeData> items(model->mimeData({model->index(0, 0), model->index(1, 0)}));
    ASSERT_TRUE(items);
    ASSERT_EQ(wf::ShelfPasteboard::getObjectsOfAnyType().items.size(), 2);
    const QModelIndex otherRow = sideBar(doc)->indexOfFolder(other->itemId());
    EXPECT_FALSE(sideBar(doc)->canDropMimeData(items.get(), Qt::CopyAction, -1, 0, sideBar(doc)->indexForPath({0, 0})));
    ASSERT_TRUE(sideBar(doc)->dropMimeData(items.get(), Qt::CopyAction, -1, 0, otherRow));
    wf::ShelfPasteboard::removeObjectsOfAnyType();
    EXPECT_EQ(db->booksForListFolderId(other->itemId()).size(), 2);
    EXPECT_EQ(otherRow.data(LibraryOutlineModel::CountRole).toLongLong(), 2);

    // A book dropped on the shown collection joins it; twice, once.
    std::unique_ptr<QMimeData> drag(wftest::filesDrag({book("plain.epub"), book("moby.epub")}));
    EXPECT_TRUE(view->canDrop(drag.get()));
    EXPECT_TRUE(view->handleFileItemsDrops(drag.get()));
    EXPECT_EQ(names(view->contentItems()), QStringList({"Moby Dick", "Walden", "plain.epub"}));
    // No cover: the placeholder of the type, and nothing asked again.
    ASSERT_TRUE(waitForCovers(doc));
    EXPECT_TRUE(view->itemImage(*view->contentItems().at(2), 192, nullptr).isNull());
}

TEST_F(LibraryWindowTest, ExportListWritesTheShownBooksAsRTF)
{
    ShelfDoc* doc = openLibrary();
    Folder* list = makeList(doc, "Sea/Shore");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(dropOnFolder(doc, list, {book("moby.epub"), book("walden.epub")}));
    doc->setLocation(QUrl(list->url()));
    ASSERT_EQ(doc->shelfView()->contentItems().size(), 2);
    ASSERT_TRUE(waitForCovers(doc));  // and for the titles the books give themselves

    QTemporaryDir out;
    QString proposed;
    QString answer = out.filePath("list.rtf");
    ShelfListExport::setSavePanelRunner([&](const QString& p, QWidget*) {
        proposed = p;
        return answer;
    });
    const auto restore = qScopeGuard([] { ShelfListExport::setSavePanelRunner({}); });
    const auto readBack = [](const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QString("<no file>");
        const auto doc = wf::RTFText::textDocumentFromRTF(f.readAll());
        return doc ? doc->toPlainText() : QString("<not RTF>");
    };
    QObject owner;
    QAction* exportItem = wf::ActionRouter::makeAction("Export PDF...", "saveDocumentToPDF", 100, &owner);
    ASSERT_EQ(doc->validateAction("saveDocumentToPDF", exportItem), 1);
    doc->performAction("saveDocumentToPDF", exportItem);
    EXPECT_TRUE(proposed.endsWith("/Sea-Shore.rtf")) << proposed.toStdString();
    EXPECT_EQ(readBack(answer), "Moby Dick\nWalden\n");

    // The side bar's command exports a collection without showing it.
    answer = out.filePath("side.rtf");
    doc->setLocation(QUrl(db->folderFromID(Database::kLibBooksFolder)->url()));
    EXPECT_EQ(doc->shelfViewController()->exportReadingList(list), answer);
    QStringList lines = readBack(answer).split('\n');
    lines.sort();
    EXPECT_EQ(lines, QStringList({"", "Moby Dick", "Walden"}));

    // Neither the bookmarks nor the notes are a list of books to export.
    for (qint64 id : {Database::kBookmarksFolder, Database::kNotesFolder}) {
        doc->setLocation(QUrl(db->folderFromID(id)->url()));
        EXPECT_EQ(doc->validateAction("saveDocumentToPDF", exportItem), 0) << id;
    }
}

TEST_F(LibraryWindowTest, ADoubleClickOnACoverOpensTheBookInATab)
{
    ShelfDoc* doc = openLibrary();
    Folder* list = makeList(doc, "Sea");
    ASSERT_TRUE(dropOnFolder(doc, list, {book("moby.epub")}));
    ShelfCollectionView* grid = doc->shelfView()->iconViewController()->collectionView();
    QApplication::processEvents();
    const QRect box = grid->visualRect(grid->model()->index(0, 0));
    ASSERT_TRUE(box.isValid());
    auto* controller = CDocumentController::sharedDocumentController();
    const int before = controller->documentCount();

    // The title strip does not open.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(box.center().x(), box.bottom() - 5));
    EXPECT_EQ(controller->documentCount(), before);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    ASSERT_EQ(controller->documentCount(), before + 1);
    WrenfieldDoc* opened = nullptr;
    for (CTabDoc* d : controller->documents())
        if (auto* w = qobject_cast<WrenfieldDoc*>(d))
            opened = w;
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->fileURL().toLocalFile(), book("moby.epub"));
    // In a tab of the library's window, and among the recent books.
    EXPECT_EQ(opened->window(), doc->window());
    EXPECT_EQ(db->booksForListFolderId(Database::kRecentFolder).size(), 1);
    EXPECT_EQ(sideBar(doc)->indexForPath({1, 0}).data(LibraryOutlineModel::CountRole).toLongLong(), 1);
}

TEST_F(LibraryWindowTest, EverySideBarCountCountsTheBooksItsListShows)
{
    ShelfDoc* doc = openLibrary();
    // A copy of a book read beside the book itself: one content, two
    // files. The lists show it once.
    const QString copy = books + "/moby copy.epub";
    ASSERT_TRUE(QFile::copy(book("moby.epub"), copy));
    Folder* sea = makeList(doc, "Sea");
    Folder* group = makeList(doc, "Shelf", true);
    ASSERT_TRUE(sea && group);
    ASSERT_TRUE(dropOnFolder(doc, sea, {book("moby.epub"), copy, book("walden.epub")}));
    wf::ShelfPasteboard::Payload payload;
    payload.folderIds = {sea->itemId()};
    wf::ShelfPasteboard::setObjectsOfAnyType(payload);
    std::unique_ptr<QMimeData> data(wf::ShelfPasteboard::mimeDataDeclaring(wf::ShelfPasteboard::kNodesType));
    const QModelIndex groupRow = sideBar(doc)->indexOfFolder(group->itemId());
    ASSERT_TRUE(sideBar(doc)->dropMimeData(data.get(), Qt::MoveAction, -1, 0, groupRow));
    wf::ShelfPasteboard::removeObjectsOfAnyType();
    for (const QString& path : {book("moby.epub"), copy, book("walden.epub")})
        app->services()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path));

    for (Folder* folder : {db->folderFromID(Database::kRecentFolder), sea, group}) {
        SCOPED_TRACE(folder->name().toStdString());
        doc->setLocation(QUrl(folder->url()));
        const qsizetype shown = doc->shelfView()->contentItems().size();
        EXPECT_GT(shown, 0);
        EXPECT_EQ(sideBar(doc)->indexOfFolder(folder->itemId()).data(LibraryOutlineModel::CountRole).toLongLong(),
                  shown);
    }
    // So does the side bar's menu of a list.
    std::unique_ptr<QMenu> menu(
        windowOf(doc)->contextMenuForItem(sideBar(doc)->indexOfFolder(Database::kRecentFolder), nullptr));
    ASSERT_TRUE(menu);
    QStringList items;
    for (QAction* a : menu->actions())
        items.append(a->text());
    EXPECT_TRUE(items.contains("Open Books in Collection (2)")) << items.join(", ").toStdString();
}

TEST_F(LibraryWindowTest, SearchesFindBooksByTitleAuthorAndPublisher)
{
    ShelfDoc* doc = openLibrary();
    Folder* sea = makeList(doc, "Sea");
    Folder* land = makeList(doc, "Land");
    ASSERT_TRUE(dropOnFolder(doc, sea, {book("moby.epub")}));
    ASSERT_TRUE(dropOnFolder(doc, land, {book("walden.epub")}));
    // Neither book was shown: what they say of themselves is read as they
    // are added.
    wf::sharedMetadataLoader()->waitUntilDone();

    auto* wc = dynamic_cast<BookWindowController*>(doc->windowController());
    ASSERT_NE(wc, nullptr);
    auto search = [&](int target, const QString& text) {
        QAction choice;
        choice.setData(target);
        wc->setShelfSearchTargetType(&choice);
        doc->searchInDocWithText(text);
        doc->searchInDocWithText(text);  // Return: at once
        return names(doc->shelfView()->contentItems());
    };
    EXPECT_EQ(search(50, "Moby"), QStringList({"Moby Dick"}));
    EXPECT_EQ(doc->url().toString(), "search://localhost/Moby?t=title");
    EXPECT_TRUE(doc->shelfView()->inSearch());
    EXPECT_EQ(doc->titleName(), "Search \"Moby\"");
    EXPECT_EQ(search(60, "thoreau"), QStringList({"Walden"}));
    EXPECT_EQ(search(70, "Harper"), QStringList({"Moby Dick"}));
    EXPECT_EQ(search(50, "Nothing like it"), QStringList());
    // By file name and by content, from the library's indexes.
    auto waitForSearch = [&](int target, const QString& text) {
        search(target, text);
        doc->shelfView()->searchWorker()->waitUntilIdle();
        QApplication::processEvents();
        return names(doc->shelfView()->contentItems());
    };
    sharedShelfSearchWorker()->waitUntilIdle();
    EXPECT_EQ(waitForSearch(30, "walden"), QStringList({"Walden"}));
    EXPECT_EQ(doc->url().toString(), "search://localhost/walden?t=filename");
    ASSERT_NO_FATAL_FAILURE(indexMobyPages());
    EXPECT_EQ(waitForSearch(40, "ishmael"), QStringList({"Moby Dick"}));
    EXPECT_TRUE(doc->shelfView()->inContentSearch());
    ASSERT_EQ(doc->shelfView()->contentItems().size(), 1);
    EXPECT_EQ(doc->shelfView()->contentItems().first()->pageCount(), 2);
    EXPECT_EQ(doc->shelfView()->contentItems().first()->searchWords, QStringList({"ishmael"}));
    // The icons make no sense over a content search.
    EXPECT_EQ(doc->canDealWithAction("changeShelfShowingModeFromMenu", 100), 0);

    // A refined search is no new step: back leaves the search.
    doc->searchInDocWithText("");
    EXPECT_EQ(doc->url().toString(), land->url());
    EXPECT_FALSE(doc->shelfView()->inSearch());

    // In this folder only: the land has no whale.
    wc->changeSearchTypeMenu(10);
    EXPECT_EQ(search(50, "Moby"), QStringList());
    EXPECT_EQ(doc->url().toString(), QString("search://localhost/Moby?t=title&c=%1").arg(land->itemId()));
    // Searching again from the search remembers where it began.
    EXPECT_EQ(search(60, "Thoreau"), QStringList({"Walden"}));
    EXPECT_EQ(doc->url().toString(), QString("search://localhost/Thoreau?t=author&c=%1").arg(land->itemId()));
}

TEST_F(LibraryWindowTest, EverySearchModeListsEachBookOnce)
{
    ShelfDoc* doc = openLibrary();
    Folder* sea = makeList(doc, "Sea");
    ASSERT_TRUE(dropOnFolder(doc, sea, {book("moby.epub"), book("walden.epub")}));
    wf::sharedMetadataLoader()->waitUntilDone();
    // The name index knows the book twice: below its folder, and alone.
    sharedShelfSearchWorker()->updateFilesToSearchIndex({QUrl::fromLocalFile(books)});
    sharedShelfSearchWorker()->updateFilesToSearchIndex({QUrl::fromLocalFile(book("moby.epub"))});
    sharedShelfSearchWorker()->waitUntilIdle();
    ASSERT_NO_FATAL_FAILURE(indexMobyPages());

    auto* wc = dynamic_cast<BookWindowController*>(doc->windowController());
    ASSERT_NE(wc, nullptr);
    const struct {
        int target;
        const char* text;
    } modes[] = {{30, "moby"}, {40, "ishmael"}, {50, "Moby"}, {60, "Melville"}, {70, "Harper"}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.target);
        QAction choice;
        choice.setData(m.target);
        wc->setShelfSearchTargetType(&choice);
        // Typed, then Return: two runs of the same search.
        doc->searchInDocWithText(m.text);
        doc->searchInDocWithText(m.text);
        doc->shelfView()->searchWorker()->waitUntilIdle();
        QApplication::processEvents();
        EXPECT_EQ(names(doc->shelfView()->contentItems()), QStringList({"Moby Dick"}));
        doc->searchInDocWithText("");
    }
}

TEST_F(LibraryWindowTest, AFieldSearchRightAfterStartFindsTheBooksOfSubfolders)
{
    // A folder of the library whose books lie in folders below it, none of
    // them ever opened.
    const QString shelf = app->root() + "/shelf";
    ASSERT_TRUE(QDir().mkpath(shelf + "/older/deeper"));
    ASSERT_TRUE(QDir().mkpath(shelf + "/.hidden"));
    ASSERT_TRUE(QFile::copy(book("walden.epub"), shelf + "/older/deeper/walden-1854.epub"));
    ASSERT_TRUE(QFile::copy(book("moby.epub"), shelf + "/older/moby-1851.epub"));
    ASSERT_TRUE(QFile::copy(book("moby.epub"), shelf + "/.hidden/moby-copy.epub"));
    ShelfDoc* doc = openLibrary();
    ASSERT_TRUE(dropOnFolder(doc, db->folderFromID(Database::kLibBooksFolder), {shelf}));
    wf::sharedMetadataLoader()->waitUntilDone();

    auto* wc = dynamic_cast<BookWindowController*>(doc->windowController());
    ASSERT_NE(wc, nullptr);
    const struct {
        int target;
        const char* text;
        QStringList found;
    } cases[] = {{60, "Thoreau", {"Walden"}}, {50, "Moby", {"Moby Dick"}}, {70, "Ticknor", {"Walden"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QAction choice;
        choice.setData(c.target);
        wc->setShelfSearchTargetType(&choice);
        doc->searchInDocWithText(c.text);
        doc->searchInDocWithText(c.text);
        // Until the books are read the search says so rather than answer short.
        if (doc->shelfView()->waitsForLibraryRead())
            EXPECT_TRUE(doc->shelfView()->getStatusInfo().startsWith("Reading")) << doc->shelfView()->getStatusInfo().toStdString();
        ASSERT_TRUE(wftest::waitUntil([&] {
            QApplication::processEvents();
            return !doc->shelfView()->waitsForLibraryRead();
        }));
        EXPECT_EQ(names(doc->shelfView()->contentItems()), c.found);
        doc->searchInDocWithText("");
    }
}

TEST_F(LibraryWindowTest, SearchInLibraryFromABookSendsTheWholeSelectionAndSearchesTheContent)
{
    openLibrary();
    // The selection of a page, over a line's end, as its menu item holds it.
    auto* book = new WrenfieldDoc;
    QAction item;
    wf::ActionRouter::setRepresentedObject(&item, QStringLiteral("Mill old\nsummer"));
    book->searchInLibrary(&item);
    ShelfDoc* search = nullptr;
    for (CTabDoc* doc : CDocumentController::sharedDocumentController()->documents())
        if (doc->url().scheme() == "search")
            search = qobject_cast<ShelfDoc*>(doc);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->url().toString(QUrl::FullyEncoded), "search://localhost/Mill%20old%20summer?t=content");
    auto* wc = dynamic_cast<BookWindowController*>(search->windowController());
    ASSERT_NE(wc, nullptr);
    EXPECT_EQ(wc->getSearchField()->text(), "Mill old summer");
    // The field's menu ticks Content, and the search refined there stays one.
    EXPECT_EQ(wc->getShelfSearchTargetType(), 40);
    search->searchInDocWithText("Mill old summers");
    search->searchInDocWithText("Mill old summers");
    EXPECT_EQ(search->url().toString(QUrl::FullyEncoded), "search://localhost/Mill%20old%20summers?t=content");
    delete book;
}

TEST_F(LibraryWindowTest, AllNotesTellsBooksOfOneTitleApartByTheirFiles)
{
    Article* walden = db->ensuredRecordForBookUrl(QUrl::fromLocalFile(book("walden.epub")));
    Article* edition = db->ensuredRecordForBookUrl(QUrl::fromLocalFile(book("moby.epub")));
    Article* plain = db->ensuredRecordForBookUrl(QUrl::fromLocalFile(book("plain.epub")));
    ASSERT_TRUE(walden && edition && plain);
    walden->setTitle("Walden");
    edition->setTitle("Walden");
    plain->setTitle("Cape Cod");
    // The notes folder's list of books, by their titles.
    ChannelListModel rows;
    rows.setShowsTitles(true);
    rows.setItems({makeShelfItem(walden), makeShelfItem(edition), makeShelfItem(plain)});
    EXPECT_EQ(rows.index(0, 0).data().toString(), "Walden\nwalden.epub");
    EXPECT_EQ(rows.index(1, 0).data().toString(), "Walden\nmoby.epub");
    EXPECT_EQ(rows.index(2, 0).data().toString(), "Cape Cod");
}

TEST_F(LibraryWindowTest, ImportedBookFoldersBecomeRowsOfTheSideBar)
{
    ShelfDoc* doc = openLibrary();
    LibraryOutlineModel* model = sideBar(doc);
    QStringList chosen;
    HomeShelfViewController::setFolderPanelRunner([&](QWidget*) {
        QList<QUrl> urls;
        for (const QString& c : std::as_const(chosen))
            urls.append(QUrl::fromLocalFile(c));
        return urls;
    });
    auto unset = qScopeGuard([] { HomeShelfViewController::setFolderPanelRunner({}); });
    for (const char* name : {"lib1", "lib2"}) {
        const QString folder = app->root() + "/" + name;
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::copy(book("walden.epub"), folder + "/walden.epub"));
    }
    // One at a time, as Library > Import Book Folders does it twice.
    for (const char* name : {"lib1", "lib2"}) {
        chosen = {app->root() + "/" + name};
        doc->importBooksToLibrary(nullptr);
        QApplication::processEvents();
    }
    const QModelIndex library = model->index(0, 0);
    ASSERT_EQ(model->rowCount(library), 3);
    EXPECT_EQ(model->indexForPath({0, 1}).data().toString(), "lib1");
    EXPECT_EQ(model->indexForPath({0, 2}).data().toString(), "lib2");
    EXPECT_TRUE(model->folderOf(model->indexForPath({0, 2}))->isFinderFolder());
    // The books folder holds both.
    EXPECT_EQ(model->indexForPath({0, 0}).data(LibraryOutlineModel::CountRole).toLongLong(), 2);
    // Chosen again, a folder adds no second row.
    doc->importBooksToLibrary(nullptr);
    EXPECT_EQ(model->rowCount(library), 3);
}

TEST_F(LibraryWindowTest, FoldersDroppedBetweenTheLibraryRowsBecomeWatchedFolders)
{
    ShelfDoc* doc = openLibrary();
    LibraryOutlineModel* model = sideBar(doc);
    Folder* library = db->folderFromID(Database::kLibraryFolder);
    // Files are refused there; folders join, after the books row.
    EXPECT_FALSE(dropOnFolder(doc, library, {book("moby.epub")}, 1));
    ASSERT_TRUE(dropOnFolder(doc, library, {books}, 1));
    const QModelIndex watched = model->indexForPath({0, 1});
    ASSERT_TRUE(watched.isValid());
    EXPECT_EQ(watched.data().toString(), "books");
    ASSERT_TRUE(model->folderOf(watched)->isFinderFolder());
    // The books folder lists it, and shows it when chosen.
    EXPECT_EQ(model->indexForPath({0, 0}).data(LibraryOutlineModel::CountRole).toLongLong(), 1);
    EXPECT_TRUE(dropOnFolder(doc, library, {books}, 2));
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 2);  // no second row

    windowOf(doc)->sideOutlineView()->setCurrentIndex(watched);
    EXPECT_EQ(doc->shelfView()->contentItems().size(), 3);
    EXPECT_EQ(doc->titleName(), "books");
}

TEST_F(LibraryWindowTest, ADeletedGroupGivesItsCollectionsBackInOrder)
{
    wf::Alerts::setHandler([](const wf::AlertRequest& r) {
        EXPECT_TRUE(r.message.startsWith("Are you sure to delete the collection group:"));
        return wf::Alerts::FirstButton;  // "Delete"
    });
    ShelfDoc* doc = openLibrary();
    LibraryOutlineModel* model = sideBar(doc);
    Folder* a = makeList(doc, "A");
    Folder* b = makeList(doc, "B");
    ASSERT_TRUE(a && b);
    // A group after B, then both lists moved into it by dragging.
    Folder* group = makeList(doc, "Shelf", true);
    ASSERT_TRUE(group && group->isGroupFolder());
    for (Folder* list : {a, b}) {
        wf::ShelfPasteboard::Payload payload;
        payload.folderIds = {list->itemId()};
        wf::ShelfPasteboard::setObjectsOfAnyType(payload);
        std::unique_ptr<QMimeData> data(wf::ShelfPasteboard::mimeDataDeclaring(wf::ShelfPasteboard::kNodesType));
        const QModelIndex target = model->indexOfFolder(group->itemId());
        ASSERT_TRUE(model->canDropMimeData(data.get(), Qt::MoveAction, -1, 0, target));
        ASSERT_TRUE(model->dropMimeData(data.get(), Qt::MoveAction, -1, 0, target));
    }
    wf::ShelfPasteboard::removeObjectsOfAnyType();
    const QModelIndex groupIndex = model->indexOfFolder(group->itemId());
    ASSERT_EQ(model->rowCount(groupIndex), 2);
    EXPECT_EQ(model->index(0, 0, groupIndex).data().toString(), "A");
    EXPECT_EQ(model->index(1, 0, groupIndex).data().toString(), "B");

    // Deleted with its rows: A and B come back after the recent books.
    windowOf(doc)->removeReadingList(group);
    const QModelIndex collections = model->index(1, 0);
    QStringList rows;
    for (int r = 0; r < model->rowCount(collections); ++r)
        rows.append(model->index(r, 0, collections).data().toString());
    EXPECT_EQ(rows, QStringList({"Recent Books", "A", "B"}));
    EXPECT_EQ(db->folderFromID(group->itemId()), nullptr);
}

} // namespace

namespace {

TEST_F(LibraryWindowTest, TheLibrarysMenuItemsAndListServices)
{
    ShelfDoc* doc = openLibrary();
    QObject owner;
    QAction* newList = wf::ActionRouter::makeAction("New Collection", "createReadingList", 0, &owner);
    EXPECT_TRUE(doc->respondsToAction("createReadingList"));
    EXPECT_EQ(doc->validateAction("createReadingList", newList), 1);
    doc->performAction("createReadingList", newList);
    EXPECT_EQ(sideBar(doc)->rowCount(sideBar(doc)->index(1, 0)), 2);
    QAction* exportItem = wf::ActionRouter::makeAction("Export PDF...", "saveDocumentToPDF", 100, &owner);
    EXPECT_EQ(doc->validateAction("saveDocumentToPDF", exportItem), 1);
    EXPECT_EQ(exportItem->text(), "Export List...");

    // A book window's "add to a new list" goes through the library.
    const LibraryListServices& lists = LibraryLists::services();
    ASSERT_TRUE(lists.hasLists() && lists.addBooksToNewList && lists.newListTitle);
    const qint64 id = db->checkBookUrl(QUrl::fromLocalFile(book("moby.epub")), QByteArray());
    Article* moby = db->articleFromBookId(id);
    const QString title = lists.newListTitle();
    EXPECT_EQ(title, "Untitled Collection 2");  // the one made above is named already
    lists.addBooksToNewList(title, {moby});
    Folder* made = db->folderFromName(title);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(lists.isBookInList(id, made->itemId()));
    lists.removeBookFromList(moby, made);
    EXPECT_FALSE(lists.isBookInList(id, made->itemId()));
}

// A book without a cover stands as its format's placeholder, which names
// the format: kin of one format share theirs, other formats never do.
TEST(ShelfPlaceholders, EachFormatHasTheOneThatNamesIt)
{
    // Every format of the program, as launch registers them.
    const QList<wf::BookFormat> saved = wf::BookFormats::allFormats();
    wf::BookFormats::registerFormat(wf::pdfBookFormat());
    const auto restore = qScopeGuard([&] { wf::BookFormats::restoreFormats(saved); });
    const QImage mobi = wf::ShelfIcons::placeholderForType(QStringLiteral("mobi"));
    const QImage comic = wf::ShelfIcons::placeholderForType(QStringLiteral("cbz"));
    ASSERT_FALSE(mobi.isNull());
    ASSERT_FALSE(comic.isNull());
    for (const char* kin : {"azw", "azw3", "prc"})
        EXPECT_EQ(wf::ShelfIcons::placeholderForType(QString::fromLatin1(kin)), mobi) << kin;
    for (const char* kin : {"cbr", "cbt", "cb7"})
        EXPECT_EQ(wf::ShelfIcons::placeholderForType(QString::fromLatin1(kin)), comic) << kin;
    QList<QImage> distinct;
    for (const char* type : {"pdf", "epub", "mobi", "fb2", "chm", "cbz", "dir"}) {
        const QImage image = wf::ShelfIcons::placeholderForType(QString::fromLatin1(type));
        EXPECT_FALSE(image.isNull()) << type;
        EXPECT_FALSE(distinct.contains(image)) << type << " looks like another format's";
        distinct.append(image);
        // Drawn in the middle of its picture, which every view centres.
        QRect drawn;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0x40)
                    drawn |= QRect(x, y, 1, 1);
        EXPECT_NEAR(drawn.center().x(), image.width() / 2.0, 0.02 * image.width()) << type;
    }
}

} // namespace

// Go ▸ Add to Reading List ▸ New Reading List… in the library: the chosen
// books go into a new collection whose name is open for typing in the side
// bar, as the library's own new collections are.
TEST_F(LibraryWindowTest, ANewReadingListForTheChosenBooksIsNamedAtOnce)
{
    ShelfDoc* doc = openLibrary();
    Folder* sea = makeList(doc, "Sea");
    ASSERT_NE(sea, nullptr);
    ASSERT_TRUE(dropOnFolder(doc, sea, {book("moby.epub"), book("walden.epub")}));
    wf::sharedMetadataLoader()->waitUntilDone();
    doc->setLocation(QUrl(sea->url()));
    ShelfView* view = doc->shelfView();
    ASSERT_EQ(view->contentItems().size(), 2);
    view->currentContentsViewer()->setSelectedItems({view->contentItems().first()});
    ASSERT_EQ(doc->selectedBooks().size(), 1);
    const qint64 chosen = doc->selectedBooks().first()->itemId();

    QObject owner;
    QAction* item = wf::ActionRouter::makeAction("New Reading List...", "addBookToReadingList", 1, &owner);
    ASSERT_EQ(doc->validateAction("addBookToReadingList", item), 1);
    doc->performAction("addBookToReadingList", item);
    QApplication::processEvents();
    Folder* made = db->folderFromName("Untitled Collection");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(LibraryLists::services().isBookInList(chosen, made->itemId()));
    EXPECT_EQ(db->booksForListFolderId(made->itemId()).size(), 1);
    const QModelIndex row = sideBar(doc)->indexOfFolder(made->itemId());
    ASSERT_TRUE(row.isValid());
    EXPECT_EQ(windowOf(doc)->sideOutlineView()->currentIndex(), row);
    QLineEdit* editor = editorOf(doc, row);
    ASSERT_NE(editor, nullptr);
    editor->setText("Whales");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(db->folderFromID(made->itemId())->name(), "Whales");
}
