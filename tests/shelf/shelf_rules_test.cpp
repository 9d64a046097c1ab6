// The library window's rules that need no window: the grid's item size,
// the search locations, what a drop does, the menu answers of a library
// tab, content hits gathered into books, the documents of the name index,
// and how covers are fitted and shadowed.
#include "library/Database.h"
#include "shelf/IconViewController.h"
#include "shelf/ShelfDoc.h"
#include "shelf/ShelfDropRules.h"
#include "shelf/ShelfImage.h"
#include "shelf/ShelfSearchResults.h"
#include "shelf/ShelfSearchWorker.h"
#include "support/TestSupport.h"
#include "support/TestPdfs.h"
#include "pdf/PDFBookFormat.h"
#include "shelf/ShelfBookMetadata.h"
#include "formats/BookFormats.h"

#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using wf::ShelfDropRules::Operation;

TEST(ShelfGrid, ItemSizeFollowsTheContentWidth)
{
    const QSize large(200, 250);
    const QSize small(152, 184);
    struct Case {
        double width;
        QSize base;
        QSize expected;
    } cases[] = {
        {600, large, {191, 250}},   // 580 wide: round(2.9) = 3 columns of floor(575 / 3)
        {1020, large, {199, 250}},  // 1000: 5 columns
        {820, small, {159, 184}},   // 800: round(5.26) = 5 columns of floor(795 / 5)
        {0, large, large},          // nothing laid out yet: the base size
        {-40, large, large},
        {20, large, large},         // exactly the margin: no room at all
        {60, large, {35, 250}},     // narrower than half an item: still one column, never none
        {25, large, large},         // room for no pixel of an item
    };
    for (const Case& c : cases)
        EXPECT_EQ(IconViewController::arrangeSize(c.width, c.base), c.expected) << "width " << c.width;
}

TEST(ShelfGrid, DraggedCoversStackRightAndDown)
{
    QImage red(100, 150, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    QImage blue = red;
    blue.fill(Qt::blue);
    const QImage one = ShelfCollectionView::dragImage({red}, QSize(200, 250));
    const QImage three = ShelfCollectionView::dragImage({red, red, blue}, QSize(200, 250));
    // Small enough to leave the side bar's names readable.
    EXPECT_EQ(one.size(), QSize(72, 108));
    EXPECT_EQ(three.size(), one.size() + QSize(20, 10));
    // The last cover lies on top, furthest right and lowest, and lets what
    // is under it show through.
    const QRgb top = three.pixel(three.width() - 20, three.height() - 5);
    EXPECT_GT(qBlue(top), qRed(top));
    EXPECT_GT(qAlpha(top), 0);
    EXPECT_LT(qAlpha(top), 255);
    EXPECT_EQ(qAlpha(three.pixel(three.width() - 2, 2)), 0);  // beside the covers: nothing
    EXPECT_TRUE(ShelfCollectionView::dragImage({}, QSize(200, 250)).isNull());
}

TEST(ShelfSearchLocation, TheGrammarOfSearchLocations)
{
    const QUrl folder7("channel://localhost/folder/7");
    struct Case {
        QString text;
        qint64 target;
        qint64 searchType;
        QUrl location;
        QString expected;
    } cases[] = {
        {"a b", 40, 20, {}, "search://localhost/a%20b?t=content"},
        {"a b", 40, 10, folder7, "search://localhost/a%20b?t=content&c=7"},
        {"war", 30, 10, QUrl("file:///books/"), "search://localhost/war?t=filename"},  // a folder of the disk
        {"war", 50, 20, folder7, "search://localhost/war?t=title"},                     // not in the folder
        {"war", 60, 20, {}, "search://localhost/war?t=author"},
        {"war", 70, 20, {}, "search://localhost/war?t=publisher"},
        {"war", 99, 20, {}, "search://localhost/war?t=filename"},                       // unknown target
        // The compatibility decomposition, then UTF-8 escapes: "ﬁ" becomes "fi",
        // "é" an e and a combining acute.
        {QString::fromUtf8("\xef\xac\x81" "n\xc3\xa9"), 30, 20, {}, "search://localhost/fine%CC%81?t=filename"},
        {"50%/?#", 30, 20, {}, "search://localhost/50%25%2F%3F%23?t=filename"},
    };
    for (const Case& c : cases) {
        const QUrl url = ShelfDoc::composeSearchLocation(c.text, c.target, c.searchType, c.location);
        EXPECT_EQ(url.toString(QUrl::FullyEncoded), c.expected) << c.text.toStdString();
        EXPECT_TRUE(url.isValid());
    }
    // The text comes back whole from the location's last component.
    const QUrl slash = ShelfDoc::composeSearchLocation("a/b", 30, 20, {});
    EXPECT_EQ(slash.path(QUrl::FullyEncoded).mid(1), "a%2Fb");
}

TEST(ShelfSearchTimers, TheDelayShortensAsTheTextGrows)
{
    EXPECT_EQ(ShelfDoc::searchDelayForLength(1), 6000);
    EXPECT_EQ(ShelfDoc::searchDelayForLength(2), 4000);
    EXPECT_EQ(ShelfDoc::searchDelayForLength(3), 2000);
    EXPECT_EQ(ShelfDoc::searchDelayForLength(4), 1000);
    EXPECT_EQ(ShelfDoc::searchDelayForLength(40), 1000);
}

TEST(ShelfSearchTimers, ASecondKeyReplacesTheTimerAndReturnSearchesAtOnce)
{
    wftest::ScopedXdg xdg;
    ShelfDoc doc;
    doc.searchInDocWithText("a");
    EXPECT_EQ(doc.pendingSearchInterval(), 6000);
    doc.searchInDocWithText("ab");
    EXPECT_EQ(doc.pendingSearchText(), "ab");
    EXPECT_EQ(doc.pendingSearchInterval(), 4000);
    EXPECT_TRUE(doc.url().isEmpty());
    // Return on the same text: no waiting.
    doc.searchInDocWithText("ab");
    EXPECT_EQ(doc.pendingSearchInterval(), -1);
    EXPECT_EQ(doc.url().toString(), "search://localhost/ab?t=filename");
    EXPECT_EQ(doc.searchText(), "ab");
    // An emptied field starts no timer.
    doc.searchInDocWithText("abc");
    doc.searchInDocWithText("");
    EXPECT_EQ(doc.pendingSearchInterval(), -1);
    // A timer that fires searches with its text.
    doc.searchInDocWithText("abcd");
    EXPECT_EQ(doc.pendingSearchInterval(), 1000);
    EXPECT_TRUE(wftest::waitUntil([&] { return doc.pendingSearchInterval() < 0; }, 4000));
    EXPECT_EQ(doc.url().toString(), "search://localhost/abcd?t=filename");
}

TEST(ShelfMenus, WhatALibraryTabEnables)
{
    using State = ShelfDoc::ActionState;
    State books;
    books.shownFolderId = 4;
    books.canGoHome = true;
    State bookmarks = books;
    bookmarks.shownFolderId = 6;
    State notes = books;
    notes.shownFolderId = 99;
    State contentSearch;
    contentSearch.contentSearch = true;
    contentSearch.canGoBack = true;
    // A book with stored notes chosen: in the notes folder, and elsewhere.
    State notesToPrint = notes;
    notesToPrint.canPrintNotes = true;
    State bookToPrint = books;
    bookToPrint.canPrintNotes = true;
    const QString layout = "changeShelfShowingModeFromMenu";
    struct Case {
        QString action;
        int tag;
        State state;
        int expected;
    } cases[] = {
        {layout, 100, books, 1},         {layout, 100, notes, 0},   {layout, 100, contentSearch, 0},
        {layout, 100, bookmarks, 1},
        // The list everywhere but in the notes; the cover flow neither in the
        // bookmarks nor over a content search; the notes viewer everywhere
        // but in the bookmarks and over a content search.
        {layout, 101, books, 1},         {layout, 101, notes, 0},   {layout, 101, contentSearch, 1},
        {layout, 103, books, 1},         {layout, 103, bookmarks, 0}, {layout, 103, contentSearch, 0},
        {layout, 102, books, 1},         {layout, 102, notes, 1},   {layout, 102, bookmarks, 0},
        {layout, 102, contentSearch, 0},
        {layout, 7, books, 1},
        {"goBack", 0, books, 0},         {"goBack", 0, contentSearch, 1},
        {"goForward", 0, contentSearch, 0}, {"goHome", 0, books, 1}, {"goHome", 0, State{}, 0},
        {"createReadingList", 0, notes, 1}, {"createGroupFolder", 0, books, 1},
        {"importBooksToLibrary", 0, books, 1}, {"toggleSidebarShowing", 0, books, 1},
        {"saveDocument", 0, books, 0},   {"saveDocumentToPDF", 0, books, 1},
        {"saveDocumentToPDF", 0, bookmarks, 0}, {"saveDocumentToPDF", 0, notes, 0},
        {"printBook", 0, notes, 0},      {"printBook", 0, notesToPrint, 1},
        {"printDocument", 0, notesToPrint, 1}, {"printDocument", 0, bookToPrint, 0},
        {"zoomIn", 0, books, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShelfDoc::canDealWithAction(c.action, c.tag, c.state), c.expected)
            << c.action.toStdString() << " " << c.tag << " in " << c.state.shownFolderId;
}

TEST(ShelfDrops, SideBarRowsAndFiles)
{
    using wf::ShelfDropRules::Files;
    using wf::ShelfDropRules::Target;
    Target booksRow{true, false, false, false, false, 4, 0};
    Target recentRow{true, false, false, true, false, 5, 1};
    Target listRow{true, false, false, true, false, 100100, 1};
    Target groupRow{true, false, true, false, false, 100200, 1};
    Target finderRow{true, false, false, false, true, 120, 0};
    Target libraryGroup{true, true, false, false, false, 1, 0};
    Target collectionsGroup{true, true, false, false, false, 2, 1};
    const Files desktopFiles{2, false, true};
    const Files desktopFolders{1, true, true};
    const Files libraryFolders{1, true, false};
    const Files libraryBooks{3, false, false};
    struct Case {
        const char* what;
        Target target;
        int childIndex;
        Files files;
        Operation expected;
    } cases[] = {
        {"desktop files on a list", listRow, -1, desktopFiles, Operation::Copy},
        {"desktop files on the books folder", booksRow, -1, desktopFiles, Operation::None},
        {"desktop folders on the books folder", booksRow, -1, desktopFolders, Operation::Copy},
        {"library folders on the books folder", booksRow, -1, libraryFolders, Operation::None},
        {"desktop folders on a list", listRow, -1, desktopFolders, Operation::None},
        {"library books on a list", listRow, -1, libraryBooks, Operation::Copy},
        {"files on the recent books", recentRow, -1, desktopFiles, Operation::None},
        {"files on a group", groupRow, -1, desktopFiles, Operation::None},
        {"files on a watched folder", finderRow, -1, desktopFiles, Operation::None},
        {"between a list's rows", listRow, 0, desktopFiles, Operation::None},
        {"nothing", listRow, -1, Files{0, true, true}, Operation::None},
        {"folders between the library's rows", libraryGroup, 1, desktopFolders, Operation::Copy},
        {"folders before the books row", libraryGroup, 0, desktopFolders, Operation::None},
        {"files between the library's rows", libraryGroup, 2, desktopFiles, Operation::None},
        {"folders into the collections group", collectionsGroup, 1, desktopFolders, Operation::None},
        {"folders on no row", Target{}, 1, desktopFolders, Operation::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wf::ShelfDropRules::validateFileDrop(c.target, c.childIndex, c.files), c.expected) << c.what;
}

TEST(ShelfDrops, MovingSideBarRows)
{
    using wf::ShelfDropRules::Row;
    using wf::ShelfDropRules::Target;
    using wf::ShelfDropRules::canDragRow;
    EXPECT_FALSE(canDragRow({0}));      // a top group
    EXPECT_FALSE(canDragRow({0, 0}));   // the books folder
    EXPECT_FALSE(canDragRow({1, 0}));   // the recent books
    EXPECT_FALSE(canDragRow({2, 3}));   // the third top group
    EXPECT_TRUE(canDragRow({1, 2}));
    EXPECT_TRUE(canDragRow({1, 2, 0}));  // a list inside a group
    EXPECT_TRUE(canDragRow({0, 1}));     // a watched folder

    const Target collections{true, true, false, false, false, 2, 1};
    const Target library{true, true, false, false, false, 1, 0};
    const Target group{true, false, true, false, false, 100300, 1};
    const Target otherGroup{true, false, true, false, false, 100400, 1};
    const Target list{true, false, false, true, false, 100500, 1};
    const Row topList{{1, 2}, 100100, 2, true, false};
    const Row groupedList{{1, 3, 0}, 100101, 100300, true, false};
    const Row aGroup{{1, 3}, 100300, 2, false, true};
    const Row watched{{0, 2}, 130, 1, false, false};
    struct Case {
        const char* what;
        Target target;
        int childIndex;
        Row row;
        Operation expected;
    } cases[] = {
        {"a list reordered among collections", collections, 3, topList, Operation::Move},
        {"a list put first among collections", collections, 0, topList, Operation::None},
        {"a list into a group", group, -1, topList, Operation::Move},
        {"a list out of a group", collections, 2, groupedList, Operation::Move},
        {"a list reordered in its group", group, 1, groupedList, Operation::Move},
        {"a group into a group", otherGroup, -1, aGroup, Operation::None},
        {"a list onto a list", list, -1, topList, Operation::None},
        {"a list into the library group", library, 2, topList, Operation::None},
        {"a watched folder reordered", library, 3, watched, Operation::Move},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wf::ShelfDropRules::validateRowDrop(c.target, c.childIndex, {c.row}), c.expected) << c.what;
    EXPECT_EQ(wf::ShelfDropRules::validateRowDrop(collections, 3, {}), Operation::None);
}

TEST(ShelfDrops, TheContentAreaTakesFoldersInTheBooksFolderAndAnythingInALIst)
{
    wftest::ScopedXdg xdg;
    const QString dir = xdg.root() + "/shelf";
    const QString file = dir + "/book.epub";
    ASSERT_TRUE(wftest::writeFile(file, "x"));
    const QString missing = dir + "/gone";
    using wf::ShelfDropRules::contentAreaCanDrop;
    EXPECT_TRUE(contentAreaCanDrop(4, false, {dir}));
    EXPECT_TRUE(contentAreaCanDrop(4, false, {dir, missing}));
    EXPECT_FALSE(contentAreaCanDrop(4, false, {dir, file}));
    EXPECT_FALSE(contentAreaCanDrop(4, false, {}));
    EXPECT_TRUE(contentAreaCanDrop(100100, true, {file}));
    EXPECT_FALSE(contentAreaCanDrop(5, true, {file}));
    EXPECT_FALSE(contentAreaCanDrop(120, false, {file}));  // a watched folder
}

TEST(ShelfContentHits, PagesGatherIntoOneItemPerBook)
{
    ShelfContentResults results;
    results.setSearchWords({"whale"});
    QList<qint64> asked;
    const auto make = [&](qint64 id) -> ShelfItemPtr {
        asked.append(id);
        if (id == 9)
            return nullptr;  // not shown (outside the folder, say)
        auto item = std::make_shared<ShelfItem>();
        item->bookId = id;
        return item;
    };
    results.addHits({"3/10/4.0", "5/1/1.0", "3/12/2.5", "9/1/100", "bad", "3/x/1", "1/2/3/4", "-1/2/3"}, make);
    results.addHits({"3/40/0.5", "9/2/50", "5/3/abc"}, make);
    EXPECT_EQ(asked, QList<qint64>({3, 5, 9}));  // each book once, a refused one never again
    const ShelfItemList items = results.finish();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0)->bookId, 3);
    EXPECT_EQ(items.at(0)->pageCount(), 3);
    EXPECT_EQ(items.at(0)->pages, QList<qint64>({10, 12, 40}));
    EXPECT_NEAR(items.at(0)->score, std::log(5.0) + std::log(3.5) + std::log(1.5), 1e-9);
    EXPECT_EQ(items.at(0)->searchWords, QStringList({"whale"}));
    EXPECT_EQ(items.at(1)->bookId, 5);
    EXPECT_NEAR(items.at(1)->score, std::log(2.0), 1e-9);
    EXPECT_TRUE(results.isEmpty());
    EXPECT_TRUE(results.searchWords().isEmpty());
}

TEST(ShelfNameIndex, LongNamesAreDigestedAndFilesInFoldersHangOnTheirFolder)
{
    const QString base = "file:///books/";
    const QString at256 = base + QString(256 - base.size() - 5, QLatin1Char('a')) + ".epub";
    const QString at257 = base + QString(257 - base.size() - 5, QLatin1Char('a')) + ".epub";
    ASSERT_EQ(at256.size(), 256);
    ASSERT_EQ(at257.size(), 257);

    const auto short256 = ShelfSearchWorker::nameDocumentFor(at256, "A");
    EXPECT_EQ(short256.key, at256);
    EXPECT_TRUE(short256.trimmedName.isEmpty());
    EXPECT_TRUE(short256.parent.isEmpty());

    const auto long257 = ShelfSearchWorker::nameDocumentFor(at257 + "?applesecurityscope=abc", "A");
    EXPECT_EQ(long257.key.size(), 32);
    EXPECT_EQ(long257.key, long257.key.toUpper());
    EXPECT_EQ(long257.trimmedName, at257);
    EXPECT_EQ(ShelfSearchWorker::urlStringForHit(long257.key, long257.trimmedName, {}), at257);

    // A file below an indexed folder: named after the folder, child of it.
    const QString folder = "file:///books/shelf/";
    const auto inside = ShelfSearchWorker::nameDocumentFor(folder + "sub/Moby%20Dick.epub", "Moby Dick.epub",
                                                           folder, int(folder.size()));
    EXPECT_EQ(inside.key, "sub/Moby%20Dick.epub");
    EXPECT_EQ(inside.parent, folder);
    EXPECT_EQ(inside.text, "Moby Dick.epub");
    EXPECT_EQ(ShelfSearchWorker::urlStringForHit(inside.key, {}, folder + "?applesecurityscope=1"),
              folder + "sub/Moby%20Dick.epub");
}

// What the name index walk makes of the files and folders it finds is
// what the library stores for them, whatever their names hold.
TEST(ShelfNameIndex, WalkedPathsGetTheLibrarysURLStrings)
{
    QTemporaryDir dir;
    const QString root = QDir::cleanPath(dir.path());
    const struct {
        const char* name;
        bool isDir;
    } cases[] = {{"plain.epub", false},       {"Moby Dick.epub", false}, {"50% #1 ?.pdf", false},
                 {"caf\xc3\xa9 \xe2\x80\x94 \xe6\x9b\xb8.mobi", false}, {"a;b=c&d+e,f@g:h!.cbz", false},
                 {"[x] {y} 'z' \"q\" <t>|`^.fb2", false}, {"folder", true}, {"sub folder #2", true},
                 {"\xc3\xbcber", true}};
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        const QString path = root + QLatin1Char('/') + name;
        if (c.isDir)
            ASSERT_TRUE(QDir().mkpath(path)) << c.name;
        else
            ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly)) << c.name;
        EXPECT_EQ(ShelfSearchWorker::urlStringOfWalkedPath(path, c.isDir),
                  Database::storedURLString(QUrl::fromLocalFile(path)))
            << c.name;
    }
}

// An entry's URL spelled from its folder's is the one QUrl spells from the
// whole path: for every ASCII character, characters of one to four UTF-8
// bytes, and what UTF-8 can't carry (a lone surrogate, control characters).
TEST(ShelfNameIndex, EntriesOfAWalkedFolderAreSpelledAsTheirWholePath)
{
    QStringList names{QStringLiteral("plain.epub"), QStringLiteral("50% #1 ?.pdf"),
                      QString::fromUtf8("caf\xc3\xa9 \xe2\x80\x94 \xe6\x9b\xb8.mobi"),
                      QString::fromUtf8("[x] {y} 'z' \"q\" <t>|`^~.fb2"),
                      QString::fromUtf16(u"\u0080\u07ff\u0800\uffff\ufffd"),
                      QString::fromUtf16(u"emoji \U0001F40B whale"), QString::fromUtf16(u"lone \xd83d here"),
                      QString::fromUtf16(u"lone \xdc0b low"), QString::fromUtf16(u"tail \xd83d")};
    for (char16_t c = 1; c < 0x80; ++c) {
        if (c != u'/')
            names << QStringLiteral("a") + QChar(c) + QStringLiteral("b") << QString(QChar(c));
    }
    for (const QString& folder : {QStringLiteral("/books"), QStringLiteral("/my books/caf\u00e9 #2"),
                                 QStringLiteral("/")}) {
        const QString folderUrl = ShelfSearchWorker::urlStringOfWalkedPath(folder, true);
        for (const QString& name : std::as_const(names)) {
            const QString path = folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
            for (const bool isDir : {false, true}) {
                EXPECT_EQ(ShelfSearchWorker::urlStringOfWalkedEntry(folderUrl, folder, name, isDir),
                          ShelfSearchWorker::urlStringOfWalkedPath(path, isDir))
                    << qPrintable(path) << " " << isDir;
            }
        }
    }
}

TEST(ShelfImages, CoversAreFittedOntoTheShelfLine)
{
    // A square in a 116 x 216 rectangle: 100 x 100, centred across, its
    // bottom 16 points above the rectangle's.
    EXPECT_EQ(wf::shelfImageCellRect(QSizeF(50, 50), QRectF(10, 20, 116, 216)), QRectF(18, 120, 100, 100));
    // Taller than the room: the height decides.
    EXPECT_EQ(wf::shelfImageCellRect(QSizeF(100, 400), QRectF(0, 0, 116, 216)), QRectF(33, 0, 50, 200));
    // Centred on a whole point: floor((117 - 8.4) / 2).
    EXPECT_EQ(wf::shelfImageCellRect(QSizeF(10, 100), QRectF(0, 0, 117, 100)).x(), 54.0);
    EXPECT_TRUE(wf::shelfImageCellRect(QSizeF(0, 10), QRectF(0, 0, 100, 100)).isEmpty());
}

TEST(ShelfImages, TheShadowTellsTheState)
{
    const wf::ShelfShadow selected = wf::shelfImageCellShadow(true, true, true);
    EXPECT_TRUE(selected.enabled);
    EXPECT_EQ(selected.color, QColor(Qt::blue));  // over the wide shadow
    EXPECT_EQ(selected.offset, QPointF(0, 4));
    const wf::ShelfShadow wide = wf::shelfImageCellShadow(false, true, false);
    EXPECT_NEAR(wide.color.alphaF(), 0.7, 0.01);
    EXPECT_EQ(wide.blur, 8.0);
    const wf::ShelfShadow made = wf::shelfImageCellShadow(false, false, true);
    EXPECT_EQ(made.blur, 2.0);
    EXPECT_EQ(made.offset, QPointF(0, 2));
    EXPECT_FALSE(wf::shelfImageCellShadow(false, false, false).enabled);  // a plain icon
    EXPECT_EQ(wf::shelfImageShadow(3).offset, QPointF(0, 3));
    EXPECT_EQ(wf::shelfImageShadow(4).offset, QPointF(0, 3));

    // Drawn: the shadow falls below the picture, none above it.
    QImage cover(20, 30, QImage::Format_ARGB32_Premultiplied);
    cover.fill(Qt::white);
    const QImage cell = wf::renderShelfImageCell(cover, QSizeF(60, 120), wf::shelfImageCellShadow(false, true, true));
    const QRectF at = wf::shelfImageCellRect(cover.size(), QRectF(0, 0, 60, 120));
    EXPECT_EQ(QColor(cell.pixel(int(at.center().x()), int(at.center().y()))), QColor(Qt::white));
    EXPECT_GT(qAlpha(cell.pixel(int(at.center().x()), int(at.bottom()) + 3)), 40);
    EXPECT_LT(qAlpha(cell.pixel(int(at.center().x()), int(at.top()) - 6)), qAlpha(cell.pixel(int(at.center().x()), int(at.bottom()) + 3)));
}

} // namespace

TEST(ShelfBookMetadata, APDFsOwnTitleAuthorAndSubjectAreRead)
{
    const QList<wf::BookFormat> saved = wf::BookFormats::allFormats();
    wf::BookFormats::registerFormat(wf::pdfBookFormat());
    wftest::ScopedXdg xdg;
    const QString path = xdg.root() + "/report.pdf";
    // The file written again with an information dictionary of these values.
    const auto withInfo = [&](const char* subject) {
        EXPECT_TRUE(wftest::writeTestPdf(path, 1));
        {
            QPDF pdf;
            pdf.processFile(QFile::encodeName(path).constData());
            QPDFObjectHandle info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
            info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString("Field Notes"));
            info.replaceKey("/Author", QPDFObjectHandle::newUnicodeString("  Ada Lovelace "));
            info.replaceKey("/Subject", QPDFObjectHandle::newUnicodeString(subject));
            pdf.getTrailer().replaceKey("/Info", info);
            // The writer keeps the name it is given until it writes.
            const QByteArray written = QFile::encodeName(path + ".new");
            QPDFWriter writer(pdf, written.constData());
            writer.write();
        }
        EXPECT_TRUE(QFile::remove(path));
        EXPECT_TRUE(QFile::rename(path + ".new", path));
        return wf::readBookFileMetadata(path);
    };
    QVariantMap meta = withInfo("");
    EXPECT_EQ(meta.value(wf::BookMetaKey::Title).toString(), "Field Notes");
    EXPECT_EQ(meta.value(wf::BookMetaKey::Author).toString(), "Ada Lovelace");
    // Blank values are none.
    EXPECT_FALSE(meta.contains(wf::BookMetaKey::Category));
    EXPECT_FALSE(meta.contains(wf::BookMetaKey::Description));
    // The subject describes the book and files it.
    meta = withInfo("Birds of the northern coast");
    EXPECT_EQ(meta.value(wf::BookMetaKey::Description).toString(), "Birds of the northern coast");
    EXPECT_EQ(meta.value(wf::BookMetaKey::Category).toString(), "Birds of the northern coast");
    // A file that is no PDF has nothing to say.
    ASSERT_TRUE(wftest::writeFile(xdg.root() + "/broken.pdf", "not a pdf"));
    EXPECT_TRUE(wf::readBookFileMetadata(xdg.root() + "/broken.pdf").isEmpty());
    wf::BookFormats::restoreFormats(saved);
}
