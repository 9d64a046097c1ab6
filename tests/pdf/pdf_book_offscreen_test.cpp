// A PDF file opened as a book document: its tab shows the PDF view with the
// outline beside it, its library row, page labels (also through a link
// between books), and the page, layout and zoom restored when it is opened
// again; a damaged file or a refused password opens nothing and says why;
// the book indexed, searched, its hits shown and stepped through.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <poppler-qt6.h>
#include <QLineEdit>
#include <QTextEdit>
#include <QDir>
#include <QScopeGuard>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <cerrno>
#include <optional>

#include <csignal>
#include <unistd.h>

#include "annotations/CAnnotationAttributes.h"
#include "annotations/NotesStore.h"
#include "annotations/NotesSync.h"
#include "app/CDocumentController.h"
#include "app/IDocContentsViewController.h"
#include "app/WrenfieldDoc.h"
#include "app/WrenfieldDocSearch.h"
#include "formats/BookCovers.h"
#include "formats/DocOutline.h"
#include "formats/search/WorkerDataSource.h"
#include "library/Article.h"
#include "library/Database.h"
#include "pdf/CPDFDocument.h"
#include "support/TestPdfs.h"
#include "support/DarkPalette.h"
#include "pdf/CPDFView.h"
#include "pdf_fixtures.h"
#include "pdf_opened_book.h"
#include "reader/BookWindowController.h"
#include "platform/ActionRouter.h"
#include "platform/Alerts.h"
#include "platform/Appearance.h"
#include "platform/AtomicFile.h"
#include "platform/KeyedArchive.h"
#include "platform/Notify.h"
#include "platform/AppFolders.h"
#include "platform/PasswordPrompt.h"
#include "platform/QuitSignals.h"
#include "reader/BookWindowController.h"
#include "reader/CBookThumbView.h"
#include "reader/CBookWindow.h"
#include "reader/DocContentsViewController.h"
#include "reader/PageThumbnailStore.h"
#include "support/LaunchedApp.h"
#include "support/TestPdfs.h"
#include "support/TestSupport.h"

namespace {

class PDFBook : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.emplace();
        books = app->folder("books");
        app->recordAlerts();
    }
    void TearDown() override
    {
        WrenfieldDoc::setSavePanelRunner({});
        WrenfieldDoc::setPrintPanelRunner({});
        wf::PasswordPrompt::setHandler({});
        app.reset();
    }

    // A copy of a fixture under the books folder.
    QString copy(const QString& name)
    {
        const QString path = books + "/" + name;
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(pdftest::fixture(name), path));
        return path;
    }

    WrenfieldDoc* open(const QString& path)
    {
        app->services()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path));
        auto* c = CDocumentController::sharedDocumentController();
        if (!c || c->documentCount() == 0)
            return nullptr;
        return qobject_cast<WrenfieldDoc*>(c->documents().last());
    }

    static CPDFView* viewOf(WrenfieldDoc* doc)
    {
        IDocContentsViewController* controller = doc ? doc->docViewController() : nullptr;
        return controller ? dynamic_cast<CPDFView*>(controller->realView()) : nullptr;
    }

    // Opens the book in its view and waits for its notes, which are read
    // on a worker and arrive a moment after the book shows.
    bool openWithNotes(const QString& path, WrenfieldDoc*& doc, CPDFView*& view, wf::CPDFDocument*& pdf)
    {
        doc = open(path);
        view = viewOf(doc);
        pdf = doc ? static_cast<wf::CPDFDocument*>(doc->pdfDoc()) : nullptr;
        return view && pdf && wftest::waitUntil([&] { return !pdf->isReadingNotes(); });
    }

    // Sync on, into a folder of the test's: every write and removal of a
    // notes file leaves one entry there.
    QString turnCloudSyncOn(const QString& cloudRoot)
    {
        app->xdg().defaults().setString(wf::AppFolders::kCloudFolderKey, cloudRoot);
        app->xdg().defaults().setBool("CNotesSyncCloud", true);
        wf::AppFolders::resetForTesting();
        return wf::AppFolders::cloudNotesPath();
    }

    static void drawWithTool(CPDFView* view, qint64 kind, QPointF from, QPointF to)
    {
        pdftest::drawWithTool(view, kind, from, to);
    }

    // The notes of a notes file by their type: contents ("" without).
    static QMultiMap<QString, QString> notesIn(const QString& path)
    {
        QMultiMap<QString, QString> out;
        const wf::NotesFileContents read = wf::readNotesFile(path);
        for (const QVariant& note : wf::migratePdfNotes(read.root))
            out.insert(note.toMap().value("type").toString(), note.toMap().value("contents").toString());
        return out;
    }

    static QStringList entriesFor(const QString& folder, const QString& notesName)
    {
        return QDir(folder).entryList({notesName + "*"}, QDir::Files | QDir::Hidden);
    }

    std::optional<wftest::LaunchedApp> app;
    QString books;
};

} // namespace

TEST_F(PDFBook, OpensInThePDFViewWithItsOutlineAndLibraryRow)
{
    const QString path = copy("book.pdf");
    WrenfieldDoc* doc = open(path);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(app->alerts().isEmpty());
    ASSERT_NE(doc->pdfDoc(), nullptr);
    EXPECT_EQ(doc->realDoc()->docType(), "pdf");
    EXPECT_EQ(doc->titleName(), "book");
    CPDFView* view = viewOf(doc);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->document(), doc->realDoc());
    EXPECT_EQ(view->displayMode(), 1);  // a new PDF book reads continuously
    EXPECT_TRUE(view->autoScales());

    // The library has the book.
    Database* db = Database::sharedDatabase();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->getBookIdFromUrl(Database::storedURLString(QUrl::fromLocalFile(path))), doc->bookId());
    ASSERT_NE(doc->article(), nullptr);
    EXPECT_EQ(doc->article()->type(), "pdf");
    EXPECT_FALSE(doc->fingerPrint().isEmpty());
    // Its cover, for the library, is its first page.
    const QImage cover = wf::coverImageForBookFile(path, QSize(128, 128));
    EXPECT_EQ(cover.height(), 128);

    // The contents list shows the outline, and choosing a row moves the page.
    auto* toc = qobject_cast<QTreeView*>(doc->docViewController()->tocView());
    ASSERT_NE(toc, nullptr);
    ASSERT_NE(toc->model(), nullptr);
    // Under the list's top row:
    ASSERT_EQ(toc->model()->rowCount(), 1);
    const QModelIndex top = toc->model()->index(0, 0);
    QStringList rows;
    for (int i = 0; i < toc->model()->rowCount(top); ++i)
        rows << toc->model()->index(i, 0, top).data().toString();
    EXPECT_EQ(rows, QStringList({"Preface", "Chapter 1", "Chapter 2"}));
    toc->selectionModel()->select(toc->model()->index(2, 0, top), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(view->currentPageIndex(), 7u);
    // ... and turning the page selects its row, or while that is folded
    // away its chapter's.
    view->goToPageByIndex(4);
    ASSERT_EQ(toc->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(toc->selectionModel()->selectedRows().first().data().toString(), "Chapter 1");
    toc->expand(toc->model()->index(1, 0, top));
    view->goToPageByIndex(5);
    ASSERT_EQ(toc->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(toc->selectionModel()->selectedRows().first().data().toString(), "Section 1.2");

    // Labels: the document goes by them and names its pages by them.
    doc->goToPageByLabel("iii");
    EXPECT_EQ(view->currentPageIndex(), 2u);
    // The window's page label is the book's own.
    auto* window = dynamic_cast<BookWindowController*>(doc->windowController());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->subtitle(), "Page iii (12)");
    doc->goToPageByLabel("2");
    EXPECT_EQ(view->currentPageIndex(), 4u);
    EXPECT_EQ(doc->currentPageLabel(), "2");
    // A page number past the end leads to the last page.
    doc->goToPageByLabel("99");
    EXPECT_EQ(view->currentPageIndex(), 11u);
    // A link between books by label.
    app->services()->openDocumentWithContentsOfURL2(QUrl(QStringLiteral("wfbook://localhost/%1?page=ii").arg(doc->bookId())));
    EXPECT_EQ(CDocumentController::sharedDocumentController()->documentCount(), 1);
    EXPECT_EQ(view->currentPageIndex(), 1u);
}

// A book without contents to list opens on its page thumbnails; one with
// an outline on its contents.
TEST_F(PDFBook, ABookWithoutAnOutlineOpensOnItsPageThumbnails)
{
    const struct {
        const char* name;
        std::vector<wftest::PdfOutlineEntry> outline;
        int group;
    } cases[] = {{"bare.pdf", {}, 4},
                 {"one entry.pdf", {{"Chapter 1", 1, {}}}, 0},
                 {"two entries.pdf", {{"Chapter 1", 1, {}}, {"Chapter 2", 2, {}}}, 0}};
    for (const auto& c : cases) {
        const QString path = books + "/" + c.name;
        ASSERT_TRUE(wftest::writeTestPdf(path, 3, c.outline));
        WrenfieldDoc* doc = open(path);
        ASSERT_TRUE(doc && doc->docViewController());
        EXPECT_EQ(doc->docViewController()->selectedSideGroup(), c.group) << c.name;
    }
}

// The contents row of the page read: none on the title and contents pages
// before the first entry, and the right one when the outline's entries are
// not in page order (a heading without a page of its own stands where its
// first entry does).
TEST_F(PDFBook, TheContentsRowOfThePageIsTheOneItIsIn)
{
    const QString path = books + "/contents.pdf";
    ASSERT_TRUE(wftest::writeTestPdf(path, 12,
                                     {{"Chapter 1", 3, {{"Section 1.1", 4, {}}}},
                                      {"Appendix", 9, {}},
                                      {"Chapter 2", 6, {}},
                                      {"Part Two", -1, {{"Chapter 3", 10, {}}}}}));
    WrenfieldDoc* doc = open(path);
    ASSERT_NE(doc, nullptr);
    CPDFView* view = viewOf(doc);
    ASSERT_NE(view, nullptr);
    auto* toc = qobject_cast<QTreeView*>(doc->docViewController()->tocView());
    ASSERT_TRUE(toc && toc->model());
    toc->expandAll();
    const auto selected = [&] {
        const QModelIndexList rows = toc->selectionModel()->selectedRows();
        return rows.isEmpty() ? QStringLiteral("(none)") : rows.first().data().toString();
    };
    const struct {
        qint64 page;
        const char* row;
    } cases[] = {{5, "Section 1.1"}, {0, "(none)"}, {2, "(none)"}, {3, "Chapter 1"}, {4, "Section 1.1"},
                 {6, "Chapter 2"},   {8, "Chapter 2"}, {9, "Appendix"}, {10, "Chapter 3"},
                 {11, "Chapter 3"},  {1, "(none)"}};
    for (const auto& c : cases) {
        view->goToPageByIndex(c.page);
        ASSERT_EQ(view->currentPageIndex(), quint64(c.page));
        EXPECT_EQ(selected(), QString::fromLatin1(c.row)) << "page " << c.page;
    }
}

TEST_F(PDFBook, ReopensAtTheLastPageInItsLayoutAndZoom)
{
    const QString path = copy("book.pdf");
    WrenfieldDoc* doc = open(path);
    CPDFView* view = viewOf(doc);
    ASSERT_NE(view, nullptr);
    view->setDisplayMode(3);
    view->setScaleFactor(1.5);
    view->goToPageByIndex(6);
    app->closeAllDocuments();
    ASSERT_EQ(CDocumentController::sharedDocumentController()->documentCount(), 0);

    doc = open(path);
    view = viewOf(doc);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->currentPageIndex(), 6u);
    EXPECT_EQ(view->displayMode(), 3);
    EXPECT_FALSE(view->autoScales());
    EXPECT_NEAR(view->scaleFactor(), 1.5, 1e-6);

    // Automatic scaling is kept too.
    view->setAutoScales(true);
    app->closeAllDocuments();
    view = viewOf(open(path));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->autoScales());
    EXPECT_EQ(view->currentPageIndex(), 6u);
}

// A book reopened at a later page shows that page's notes first: they are
// not left to wait for every other page's.
TEST_F(PDFBook, ReopenedAtALaterPageItsNotesComeFirst)
{
    const QString path = copy("book.pdf");
    WrenfieldDoc* doc = open(path);
    CPDFView* view = viewOf(doc);
    ASSERT_NE(view, nullptr);
    auto* pdf = static_cast<wf::CPDFDocument*>(doc->pdfDoc());
    for (const qint64 page : {qint64(0), qint64(9)})
        ASSERT_TRUE(view->addAnnotationWithType(wf::kSquareAnnotation, pdf->page(page), QRectF(100, 100, 80, 40)));
    view->goToPageByIndex(9);
    app->closeAllDocuments();

    doc = open(path);
    view = viewOf(doc);
    ASSERT_NE(view, nullptr);
    pdf = static_cast<wf::CPDFDocument*>(doc->pdfDoc());
    EXPECT_EQ(view->currentPageIndex(), 9u);
    ASSERT_TRUE(pdf->isReadingNotes());
    ASSERT_TRUE(wftest::waitUntil([&] { return !pdf->notes().isEmpty(); }));
    EXPECT_EQ(pdf->page(9)->myAnnotations().size(), 1);
    ASSERT_TRUE(wftest::waitUntil([&] { return !pdf->isReadingNotes(); }));
    EXPECT_EQ(pdf->page(0)->myAnnotations().size(), 1);
    EXPECT_EQ(pdf->page(9)->myAnnotations().size(), 1);
}

TEST_F(PDFBook, DamagedFilesAndRefusedPasswordsSayWhyInAnAlert)
{
    // The reason callers know first, then what the file shows is wrong.
    const QPair<const char*, const char*> damaged[] = {{"damaged.pdf", "The file is"},
                                                        {"notpdf.pdf", "The file is no PDF book"}};
    for (const auto& [name, detail] : damaged) {
        SCOPED_TRACE(name);
        app->alerts().clear();
        EXPECT_EQ(open(copy(QString::fromLatin1(name))), nullptr);
        ASSERT_EQ(app->alerts().size(), 1);
        const QString text = app->alerts().first().informativeText;
        EXPECT_TRUE(text.startsWith("Can't read from book content.\n\n")) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(detail))) << text.toStdString();
        EXPECT_TRUE(app->alerts().first().message.contains(QString::fromLatin1(name)));
    }
    if (!pdftest::haveEncryptedFixture())
        GTEST_SKIP() << "qpdf is not installed";
    int asked = 0;
    wf::PasswordPrompt::setHandler([&](const wf::PasswordRequest&) -> std::optional<QString> {
        ++asked;
        return std::nullopt;
    });
    app->alerts().clear();
    EXPECT_EQ(open(copy("encrypted.pdf")), nullptr);
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(app->alerts().size(), 1);
    // Nothing is wrong with the file: the password was not given.
    EXPECT_EQ(app->alerts().first().informativeText,
              "Can't read from book content.\n\nThe document is protected by a password, and it was not given.");
    EXPECT_EQ(CDocumentController::sharedDocumentController()->documentCount(), 0);
    EXPECT_TRUE(CBookWindow::orderedWindows().isEmpty());

    // The right password opens it.
    wf::PasswordPrompt::setHandler([](const wf::PasswordRequest&) -> std::optional<QString> { return "secret"; });
    WrenfieldDoc* doc = open(books + "/encrypted.pdf");
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(viewOf(doc), nullptr);
    EXPECT_EQ(doc->pdfDoc()->pageCount(), 12u);
}

TEST_F(PDFBook, ReadsTheFileAgainWhenItChangesOutside)
{
    const QString path = copy("book.pdf");
    WrenfieldDoc* doc = open(path);
    CPDFView* view = viewOf(doc);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->document()->pageCount(), 12u);
    const QString before = doc->fingerPrint();
    // Another program writes another PDF over the file.
    QFile::remove(path);
    ASSERT_TRUE(QFile::copy(pdftest::fixture("layout.pdf"), path));
    doc->reloadBookFromOutside();
    // The same tab and view show the new book.
    EXPECT_EQ(CDocumentController::sharedDocumentController()->documentCount(), 1);
    EXPECT_EQ(viewOf(doc), view);
    ASSERT_NE(view->document(), nullptr);
    EXPECT_EQ(view->document()->pageCount(), 3u);
    EXPECT_EQ(view->document(), doc->realDoc());
    EXPECT_NE(doc->fingerPrint(), before);
    EXPECT_TRUE(app->alerts().isEmpty());
    // A damaged file left behind empties the view and says why.
    QFile::remove(path);
    ASSERT_TRUE(QFile::copy(pdftest::fixture("damaged.pdf"), path));
    doc->reloadBookFromOutside();
    EXPECT_EQ(view->document(), nullptr);
    ASSERT_EQ(app->alerts().size(), 1);
    EXPECT_EQ(app->alerts().first().informativeText, "Can't read from book content.");
}

TEST_F(PDFBook, IsIndexedSearchedAndItsHitsSteppedThroughRoundTheBook)
{
    WrenfieldDocSearch::setTypingDelayScaleForTesting(0.01);
    const auto restore = qScopeGuard([] { WrenfieldDocSearch::setTypingDelayScaleForTesting(1.0); });
    const QString path = copy("book.pdf");
    WrenfieldDoc* doc = open(path);
    CPDFView* view = viewOf(doc);
    ASSERT_NE(view, nullptr);
    auto* pdf = dynamic_cast<wf::CPDFDocument*>(doc->pdfDoc());
    ASSERT_TRUE(pdf && pdf->supportsSearch() && pdf->workerSource());
    // Indexed off the interface thread as the book opens.
    EXPECT_EQ(doc->getPreferenceWithKey("indexing").toString(), "begin");
    ASSERT_TRUE(wftest::waitUntil([&] { return pdf->workerSource()->indexingOver(); }, 30000));
    const QString indexFile = wf::AppFolders::applicationSearchFolder() + "/" + doc->fingerPrint() + "-pdf.wfidx3";
    EXPECT_TRUE(QFileInfo::exists(indexFile));

    // What the view shows: the page, the selected match and the marks on the page.
    const auto shown = [&] {
        auto s = view->currentPDFSelection();
        return s ? QStringLiteral("%1:%2 %3").arg(s->pageIdx()).arg(s->pieces().first().range.location).arg(s->string())
                 : QString();
    };
    const auto at = [&](qint64 page, int nth) {
        const auto hits = pdf->findAllOnPage("cat", page);
        return nth < hits.size() ? QStringLiteral("%1:%2 %3")
                                       .arg(page)
                                       .arg(hits[nth]->pieces().first().range.location)
                                       .arg(hits[nth]->string())
                                 : QString();
    };

    // Typed into the window's field: ranked hits in the sidebar, titled by
    // the page labels and the contents.
    auto* window = dynamic_cast<BookWindowController*>(doc->windowController());
    ASSERT_NE(window, nullptr);
    window->changeSearchTypeMenu(kSearchTypeSearch);
    QLineEdit* field = window->getSearchField();
    QTest::keyClicks(field, "cat");
    WrenfieldDocSearch* search = doc->search();
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return search->searchSource() && search->searchSource()->rootChildrenCount() == 2 && !pdf->isFinding(); },
        30000));
    QCoreApplication::processEvents();
    wf::DocOutline* results = search->searchSource()->getRootOutline().get();
    ASSERT_EQ(results->numberOfChildren(), 2);
    const auto* four = dynamic_cast<wf::ScoredDocOutline*>(results->childAtIndex(0));
    const auto* five = dynamic_cast<wf::ScoredDocOutline*>(results->childAtIndex(1));
    ASSERT_TRUE(four && five);
    EXPECT_EQ(four->label(), "Page 2 - Section 1.1");
    EXPECT_EQ(five->label(), "Page 3 - Section 1.2");
    // Four matches outrank one.
    EXPECT_GT(four->relScore(), five->relScore());
    EXPECT_GT(five->relScore(), 0.0f);
    // The search's end shows the first hit, every match on its page marked.
    EXPECT_TRUE(wftest::waitUntil([&] { return shown() == at(4, 0); }, 10000));
    EXPECT_EQ(view->currentPageIndex(), 4u);
    EXPECT_EQ(view->highlightedSelections().size(), 4);

    // The hits as thumbnails: each row with its page's picture and its rank.
    auto* controller = dynamic_cast<DocContentsViewController*>(doc->docViewController());
    ASSERT_TRUE(controller && controller->searchThumbsButton()->isVisibleTo(controller));
    window->window()->show();
    controller->searchThumbsButton()->click();
    CBookThumbView* thumbs = controller->searchThumbsView();
    ASSERT_TRUE(thumbs->isVisible() && thumbs->showRank());
    ASSERT_TRUE(wftest::waitUntil([&] { return thumbs->outlineRows().size() == 2; }));
    QAbstractItemModel* pictures = thumbs->tableView()->model();
    const auto picture = [&](int row) { return pictures->index(row, 0).data(Qt::DecorationRole).value<QImage>(); };
    ASSERT_TRUE(wftest::waitUntil([&] { return !picture(0).isNull() && !picture(1).isNull(); }, 20000));
    for (int row : {0, 1}) {
        const auto& hit = thumbs->outlineRows()[row];
        EXPECT_EQ(hit.page, row == 0 ? 4 : 5);
        EXPECT_GT(hit.rank, 0.0);
        EXPECT_EQ(picture(row), controller->thumbnailStore()->thumbnail(hit.page, thumbs->thumbnailSide()));
    }
    EXPECT_NE(picture(0), picture(1));
    EXPECT_GT(thumbs->outlineRows()[0].rank, thumbs->outlineRows()[1].rank);
    // Back to the list.
    controller->searchThumbsButton()->click();

    // A hit chosen in the list: its page, its words marked there.
    auto* list = qobject_cast<QTreeView*>(doc->docViewController()->searchView());
    ASSERT_TRUE(list && list->model());
    list->selectionModel()->setCurrentIndex(list->model()->index(1, 0, list->model()->index(0, 0)),
                                            QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(shown(), at(5, 0));
    EXPECT_EQ(view->currentPageIndex(), 5u);
    ASSERT_EQ(view->highlightedSelections().size(), 1);
    EXPECT_EQ(view->highlightedSelections().first()->pageIdx(), 5);

    // Next and previous go match by match, from hit page to hit page and round the book.
    const QList<std::pair<bool, QString>> steps = {
        {true, at(4, 0)}, {true, at(4, 1)}, {false, at(4, 0)}, {false, at(5, 0)}, {true, at(4, 0)}};
    for (const auto& [forward, expected] : steps) {
        if (forward)
            doc->findNextAction(field->text());
        else
            doc->findPreviousAction(field->text());
        EXPECT_EQ(shown(), expected) << (forward ? "next" : "previous");
    }
    EXPECT_EQ(view->highlightedSelections().size(), 4);

    // Find in place: every match of the text, round the book without the index.
    window->changeSearchTypeMenu(kSearchTypeFind);
    ASSERT_TRUE(wftest::waitUntil([&] { return search->findAction() && !search->searchSource(); }, 10000));
    view->goToPageByIndex(5);
    view->setCurrentSelection(nullptr);
    doc->findNextAction(field->text());
    EXPECT_EQ(shown(), at(5, 0));
    doc->findNextAction(field->text());
    EXPECT_EQ(shown(), at(4, 0));
    for (int nth : {1, 2, 3}) {
        doc->findNextAction(field->text());
        EXPECT_EQ(shown(), at(4, nth));
    }
    doc->findPreviousAction(field->text());
    EXPECT_EQ(shown(), at(4, 2));
    // Back with nothing found yet: from the end of the page shown; back
    // from its first match: round the book to the last.
    view->setCurrentSelection(nullptr);
    doc->findPreviousAction(field->text());
    EXPECT_EQ(shown(), at(4, 3));
    view->setCurrentSelection(view->getFirstmostAnchorSelection(4));
    doc->findPreviousAction(field->text());
    EXPECT_EQ(shown(), at(5, 0));

    // Closed, the book's index is complete; opened again, it is not built anew.
    app->closeAllDocuments();
    const QDateTime built = QFileInfo(indexFile).lastModified();
    WrenfieldDoc* again = open(path);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getPreferenceWithKey("indexing").toString(), "over");
    again->search()->searchForString("dog", kSearchTypeSearch);
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return again->search()->searchSource() && again->search()->searchSource()->rootChildrenCount() == 12; },
        30000));
    auto* reopened = dynamic_cast<wf::CPDFDocument*>(again->pdfDoc());
    ASSERT_TRUE(reopened && reopened->workerSource());
    EXPECT_FALSE(reopened->workerSource()->indexingOver());
    EXPECT_EQ(QFileInfo(indexFile).lastModified(), built);
}

// ---- the book's notes --------------------------------------------------------------------------------------------

TEST_F(PDFBook, UnderADarkPaletteTheSidebarsTabPicturesAreLight)
{
    const QPalette original = QApplication::palette();
    auto restore = qScopeGuard([&] { QApplication::setPalette(original); });
    WrenfieldDoc* doc = open(copy("book.pdf"));
    auto* controller = doc ? dynamic_cast<DocContentsViewController*>(doc->docViewController()) : nullptr;
    ASSERT_NE(controller, nullptr);
    QTabBar* tabs = controller->tabView()->tabBar();
    ASSERT_EQ(tabs->count(), 5);
    tabs->window()->show();
    // How light the drawn strokes of a picture are (alpha-weighted), 0-255.
    const auto inkOf = [](const QImage& picture) {
        double sum = 0, weight = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                sum += c.alphaF() * c.lightness();
                weight += c.alphaF();
            }
        return weight > 0 ? sum / weight : -1.0;
    };
    const auto tabInks = [&] {
        QList<double> out;
        for (int i = 0; i < tabs->count(); ++i)
            out << inkOf(tabs->tabIcon(i).pixmap(QSize(16, 16)).toImage());
        return out;
    };
    const auto lightestInTab = [&](int i) {
        QCoreApplication::processEvents();
        const QImage shot = tabs->grab().toImage();
        const QRect box(tabs->tabRect(i).center() - QPoint(8, 8), QSize(16, 16));
        int lightest = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                lightest = std::max(lightest, shot.pixelColor(x, y).lightness());
        return lightest;
    };

    QPalette light;
    light.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
    light.setColor(QPalette::WindowText, Qt::black);
    QApplication::setPalette(light);
    ASSERT_FALSE(wf::isDarkAppearance());
    for (double ink : tabInks())
        EXPECT_GE(ink, 0.0) << "a picture";
    for (double ink : tabInks())
        EXPECT_LT(ink, 110.0) << "dark strokes on the light ground";

    const QPalette dark = wftest::darkPalette();
    QApplication::setPalette(dark);
    ASSERT_TRUE(wf::isDarkAppearance());
    for (double ink : tabInks())
        EXPECT_GT(ink, 200.0) << "light strokes on the dark ground";
    // As the tab bar draws them, at once.
    ASSERT_TRUE(tabs->isTabVisible(0));
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->isTabVisible(i))
            EXPECT_GT(lightestInTab(i), 200) << i;
}

TEST_F(PDFBook, KeepsItsAnnotationsAndToolSettingsInItsNotesFileAndPreferences)
{
    const QString path = copy("book.pdf");
    WrenfieldDoc* doc = open(path);
    ASSERT_NE(doc, nullptr);
    CPDFView* view = viewOf(doc);
    ASSERT_NE(view, nullptr);
    const QString notes = doc->_noteFile();
    EXPECT_TRUE(notes.endsWith(".pnote"));
    EXPECT_FALSE(QFileInfo::exists(notes));
    EXPECT_FALSE(doc->contentChanged());

    QObject receiver;
    int changedNotices = 0;
    wf::Notify::observe(&receiver, kCBookDidChangeAnnotationNotification, doc, [&](const wf::Notification& n) {
        ++changedNotices;
        EXPECT_TRUE(n.userInfo.contains("article"));
    });
    view->addAnnotationWithType(wf::kSquareAnnotation, doc->pdfDoc() ? static_cast<wf::CPDFDocument*>(doc->pdfDoc())->page(2) : nullptr,
                                QRectF(100, 100, 80, 40));
    EXPECT_TRUE(doc->contentChanged());
    EXPECT_TRUE(doc->undoManager()->canUndo());
    // The freehand tool's colour and width, chosen by the reader, are the
    // line tool's too.
    view->setToolMode(5);
    view->setAnnotationMode(wf::kInkAnnotation);
    view->setNotationColor(CAnnotationAttributes::colorByTag(4));
    view->setNotationLineThickness(5.0);

    // The saving timer's tick writes the file in the current form, on the
    // notes store's writer thread; the notice follows once it is written.
    doc->saveBookAnnotationsPeriodically();
    EXPECT_FALSE(doc->contentChanged());
    ASSERT_TRUE(wftest::waitUntil([&] { return changedNotices == 1; }));
    const QVariantMap root = wf::KeyedArchive::unarchiveObjectWithFile(notes).toMap();
    EXPECT_EQ(root.value("version").toLongLong(), 170);
    EXPECT_EQ(root.value("notes").toList().size(), 1);
    doc->saveBookAnnotationsPeriodically();  // nothing changed: nothing written
    wf::flushNoteWrites();
    QCoreApplication::processEvents();
    EXPECT_EQ(changedNotices, 1);

    // Closing writes what changed since.
    view->addAnnotationWithType(wf::kNoteAnnotation, static_cast<wf::CPDFDocument*>(doc->pdfDoc())->page(5),
                                QRectF(10, 10, 16, 16));
    app->closeAllDocuments();
    EXPECT_EQ(wf::KeyedArchive::unarchiveObjectWithFile(notes).toMap().value("notes").toList().size(), 2);

    // Opened again: the annotations are back on their pages, nothing to
    // save, no undo step, and the tools as they were left.
    doc = open(path);
    ASSERT_NE(doc, nullptr);
    auto* pdf = static_cast<wf::CPDFDocument*>(doc->pdfDoc());
    // The notes are read on a worker and arrive a moment after the book shows.
    ASSERT_TRUE(wftest::waitUntil([&] { return !pdf->isReadingNotes(); }));
    ASSERT_EQ(pdf->notes().size(), 2);
    EXPECT_EQ(pdf->page(2)->myAnnotations().size(), 1);
    EXPECT_EQ(pdf->page(5)->myAnnotations().size(), 1);
    EXPECT_FALSE(doc->contentChanged());
    EXPECT_FALSE(doc->undoManager()->canUndo());
    const CAnnotationAttributes& tools = viewOf(doc)->annotationAttributes();
    for (qint64 kind : {wf::kLineAnnotation, wf::kInkAnnotation}) {
        EXPECT_EQ(tools.notationColor(kind), CAnnotationAttributes::colorByTag(4)) << kind;
        EXPECT_EQ(tools.notationLineThickness(kind), 5.0) << kind;
    }

    // Clearing them all (confirmed) leaves the book without a notes file.
    doc->clearAllAnnotations();
    EXPECT_TRUE(pdf->notes().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(notes));
}

// The saving timer's tick, waited for: its write on the notes store's writer
// thread is on disk and its answer has come back to the interface thread.
void savedPeriodically(WrenfieldDoc* doc)
{
    doc->saveBookAnnotationsPeriodically();
    wf::flushNoteWrites();
    QCoreApplication::processEvents();
}

// A full disk: the notes file keeps what was saved before, the changes stay
// to be saved, the reader hears of it once (by the book's name) however
// often the saving timer tries, and with room again the next tick saves.
TEST_F(PDFBook, NotesTheDiskRefusesLeaveTheFileWholeAndTheReaderToldOnce)
{
    const QString path = copy("book.pdf");
    WrenfieldDoc* doc = open(path);
    ASSERT_NE(doc, nullptr);
    CPDFView* view = viewOf(doc);
    ASSERT_NE(view, nullptr);
    auto* pdf = static_cast<wf::CPDFDocument*>(doc->pdfDoc());
    view->addAnnotationWithType(wf::kSquareAnnotation, pdf->page(2), QRectF(100, 100, 80, 40));
    savedPeriodically(doc);
    const QString notes = doc->_noteFile();
    const QByteArray saved = wftest::readFile(notes);
    ASSERT_FALSE(saved.isEmpty());
    wf::Alerts::resetReportsForTesting();
    app->alerts().clear();

    view->addAnnotationWithType(wf::kNoteAnnotation, pdf->page(5), QRectF(10, 10, 16, 16));
    wf::setAtomicFileSpaceForTesting(16);
    auto room = qScopeGuard([] { wf::setAtomicFileSpaceForTesting(-1); });
    savedPeriodically(doc);
    savedPeriodically(doc);
    EXPECT_EQ(wftest::readFile(notes), saved);
    EXPECT_TRUE(doc->contentChanged());
    // The preferences' own delayed save may meet the full disk as well (on a
    // slow machine it falls inside this window) and says so in its own words:
    // only the notes' alerts are counted here.
    auto notesAlerts = [&] {
        QList<wf::AlertRequest> found;
        for (const wf::AlertRequest& a : app->alerts())
            if (a.message.contains("notes"))
                found.append(a);
        return found;
    };
    ASSERT_EQ(notesAlerts().size(), 1) << app->alertTexts();
    EXPECT_TRUE(notesAlerts().first().message.contains("“book”")) << app->alertTexts();
    EXPECT_TRUE(notesAlerts().first().informativeText.contains(qt_error_string(ENOSPC))) << app->alertTexts();

    wf::setAtomicFileSpaceForTesting(-1);
    savedPeriodically(doc);
    EXPECT_FALSE(doc->contentChanged());
    EXPECT_EQ(wf::KeyedArchive::unarchiveObjectWithFile(notes).toMap().value("notes").toList().size(), 2);
    EXPECT_EQ(notesAlerts().size(), 1) << app->alertTexts();
    wf::Alerts::resetReportsForTesting();
}

TEST_F(PDFBook, AnUnreadableNotesFileIsKeptAsideAndTheReaderToldOnce)
{
    const QString path = copy("book.pdf");
    WrenfieldDoc* doc = open(path);
    ASSERT_NE(doc, nullptr);
    const QString notes = doc->_noteFile();
    app->closeAllDocuments();
    const QByteArray damaged("bplist00 this was a notes file once");
    ASSERT_TRUE(wftest::writeFile(notes, damaged));
    app->alerts().clear();

    doc = open(path);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(wftest::waitUntil([&] { return !static_cast<wf::CPDFDocument*>(doc->pdfDoc())->isReadingNotes(); }));
    ASSERT_EQ(app->alerts().size(), 1);
    EXPECT_TRUE(app->alerts().first().message.contains("could not be read"));
    EXPECT_EQ(wftest::readFile(notes + ".bad"), damaged);
    EXPECT_FALSE(QFileInfo::exists(notes));

    // New notes are written beside it; the damaged file stays as it was.
    viewOf(doc)->addAnnotationWithType(wf::kSquareAnnotation, static_cast<wf::CPDFDocument*>(doc->pdfDoc())->page(0),
                                       QRectF(100, 100, 50, 50));
    doc->saveBookAnnotationsPeriodically();
    EXPECT_EQ(wf::readNotesFile(notes).state, wf::NotesFileContents::Read);
    EXPECT_EQ(wftest::readFile(notes + ".bad"), damaged);
    app->closeAllDocuments();
    EXPECT_EQ(app->alerts().size(), 1);
}

TEST_F(PDFBook, TheMenusChooseToolsMarkTextAndNameTheStepToUndo)
{
    WrenfieldDoc* doc = nullptr;
    CPDFView* view = nullptr;
    wf::CPDFDocument* pdf = nullptr;
    ASSERT_TRUE(openWithNotes(copy("book.pdf"), doc, view, pdf));

    // A tool chosen from the menu; chosen again, it is put down.
    std::unique_ptr<QAction> rectangle(wf::ActionRouter::makeAction("Rectangle", "changeNotationToolFromMenu", 101, nullptr));
    doc->changeNotationToolFromMenu(rectangle.get());
    EXPECT_EQ(view->toolMode(), 5);
    EXPECT_EQ(view->annotationMode(), 101);
    EXPECT_EQ(doc->canDealWithAction("changeNotationToolFromMenu", rectangle.get()), 1);
    EXPECT_TRUE(rectangle->isChecked());
    doc->changeNotationToolFromMenu(rectangle.get());
    EXPECT_EQ(view->toolMode(), 2);
    EXPECT_EQ(view->annotationMode(), 0);

    // The selection's menu marks it.
    view->setCurrentSelection(pdf->findSelection(QStringLiteral("lazy dog"), nullptr, 1));
    const QList<QAction*> items = doc->pageContextMenuItemsAtSelection(false, doc);
    QAction* strike = nullptr;
    for (QAction* a : items)
        if (a->text() == "Strike Through")
            strike = a;
    ASSERT_NE(strike, nullptr);
    doc->createAnnotationFromContext(strike);
    ASSERT_EQ(pdf->notes().size(), 1);
    EXPECT_EQ(pdf->notes().first()->annoteMode(), wf::kStrikeOutAnnotation);
    EXPECT_FALSE(view->hasTextSelection());

    // Undo names the step and takes it back.
    QCoreApplication::processEvents();
    std::unique_ptr<QAction> undo(wf::ActionRouter::makeAction("Undo", "undo", 0, nullptr));
    EXPECT_EQ(doc->canDealWithAction("undo", undo.get()), 1);
    EXPECT_EQ(undo->text(), "Undo Add Annotation");
    doc->undo();
    EXPECT_TRUE(pdf->notes().isEmpty());
    EXPECT_EQ(doc->canDealWithAction("undo", undo.get()), 0);
    EXPECT_EQ(undo->text(), "Undo");

    // Edit > Use Selection for Find (Ctrl+E) puts the selected words in the
    // window's find field.
    view->setCurrentSelection(pdf->findSelection(QStringLiteral("lazy dog"), nullptr, 1));
    ASSERT_TRUE(view->hasTextSelection());
    auto* window = dynamic_cast<BookWindowController*>(doc->windowController());
    ASSERT_NE(window, nullptr);
    std::unique_ptr<QAction> useSelection(
        wf::ActionRouter::makeAction("Use Selection for Find", "startToFind", 50, nullptr));
    EXPECT_EQ(window->validateAction("startToFind", useSelection.get()), 1);
    window->performAction("startToFind", useSelection.get());
    EXPECT_EQ(window->getSearchField()->text(), "lazy dog");

    // The selection's menu searches the library for the words, as the
    // annotation list's row menu does: a library tab on a content search.
    view->setCurrentSelection(pdf->findSelection(QStringLiteral("lazy dog"), nullptr, 1));
    QAction* inLibrary = nullptr;
    const QList<QAction*> withSearch = doc->pageContextMenuItemsAtSelection(false, doc);
    for (QAction* a : withSearch)
        if (a->text() == "Search in Library")
            inLibrary = a;
    ASSERT_NE(inLibrary, nullptr);
    EXPECT_EQ(doc->canDealWithAction("searchInLibrary", inLibrary), 1);
    const auto searchTabs = [] {
        QStringList urls;
        for (CTabDoc* d : CDocumentController::sharedDocumentController()->documents())
            if (d->url().scheme() == "search")
                urls << d->url().toString(QUrl::FullyEncoded);
        return urls;
    };
    ASSERT_TRUE(searchTabs().isEmpty());
    doc->searchInLibrary(inLibrary);
    EXPECT_EQ(searchTabs(), QStringList({"search://localhost/lazy%20dog?t=content"}));
}

// ---- quitting with notes not yet written ---------------------------------------------------------------------

TEST_F(PDFBook, AQuitWritesTheUnsavedNotesOfEveryOpenBookOnce)
{
    struct Case {
        const char* how;
        std::function<void()> quit;
    } cases[] = {
        {"File > Quit", [this] { app->delegate()->terminate(nullptr); }},
        {"SIGTERM",
         [] {
             wf::installQuitSignalHandlers();
             ::kill(::getpid(), SIGTERM);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        app.emplace();
        app->recordAlerts();
        books = app->folder("books");
        QTemporaryDir cloudRoot;
        const QString cloud = turnCloudSyncOn(cloudRoot.path());
        app->delegate()->doSafeInitialisation();

        // One book with a box drawn by a tool, another with a text box whose
        // text is still being typed; neither saved since.
        WrenfieldDoc* boxed = open(copy("book.pdf"));
        ASSERT_NE(boxed, nullptr);
        ASSERT_TRUE(wftest::waitUntil([&] { return !static_cast<wf::CPDFDocument*>(boxed->pdfDoc())->isReadingNotes(); }));
        drawWithTool(viewOf(boxed), wf::kSquareAnnotation, {100, 500}, {220, 440});
        ASSERT_TRUE(boxed->contentChanged());
        WrenfieldDoc* typing = open(copy("layout.pdf"));
        ASSERT_NE(typing, nullptr);
        ASSERT_NE(typing, boxed);
        ASSERT_TRUE(wftest::waitUntil([&] { return !static_cast<wf::CPDFDocument*>(typing->pdfDoc())->isReadingNotes(); }));
        CPDFView* view = viewOf(typing);
        drawWithTool(view, wf::kFreeTextAnnotation, {100, 500}, {300, 440});
        ASSERT_TRUE(view->editField());
        QTest::keyClicks(view->editField(), "typed before the quit");
        const QString boxedNotes = boxed->_noteFile();
        const QString typingNotes = typing->_noteFile();
        ASSERT_FALSE(QFileInfo::exists(boxedNotes));
        ASSERT_FALSE(QFileInfo::exists(typingNotes));

        // The quit runs in the application's loop, as it does for real.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        watchdog.start(30000);
        QTimer::singleShot(0, c.quit);
        EXPECT_EQ(QCoreApplication::exec(), 0);
        watchdog.stop();
        EXPECT_TRUE(app->delegate()->isQuiting());

        EXPECT_EQ(notesIn(boxedNotes), (QMultiMap<QString, QString>{{"Square", ""}}));
        EXPECT_EQ(notesIn(typingNotes), (QMultiMap<QString, QString>{{"FreeText", "typed before the quit"}}));
        // The documents go as the quit leaves them; nothing is written twice.
        app->closeDocuments();
        for (const QString& notes : {boxedNotes, typingNotes})
            EXPECT_EQ(entriesFor(cloud, QFileInfo(notes).fileName()).size(), 1) << notes.toStdString();
        EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
        app.reset();
    }
}

TEST_F(PDFBook, RemovedNotesLeaveTheirMarkerAndComeBackNowhere)
{
    QTemporaryDir cloudRoot;
    const QString cloud = turnCloudSyncOn(cloudRoot.path());
    WrenfieldDoc* doc = open(copy("book.pdf"));
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(wftest::waitUntil([&] { return !static_cast<wf::CPDFDocument*>(doc->pdfDoc())->isReadingNotes(); }));
    viewOf(doc)->addAnnotationWithType(wf::kSquareAnnotation, static_cast<wf::CPDFDocument*>(doc->pdfDoc())->page(0),
                                       QRectF(100, 100, 50, 50));
    savedPeriodically(doc);
    const QString notes = doc->_noteFile();
    const QString name = QFileInfo(notes).fileName();
    ASSERT_TRUE(QFileInfo::exists(notes));
    ASSERT_EQ(entriesFor(cloud, name).size(), 1);

    // The book's notes removed, as the library's command that removes the
    // annotations of books removes them.
    doc->_removeNoteFile();
    const QString notesFolder = wf::AppFolders::applicationNotesFolder();
    EXPECT_TRUE(entriesFor(notesFolder, name).isEmpty()) << entriesFor(notesFolder, name).join(' ').toStdString();
    const QStringList markers = entriesFor(cloud, name + ".del.");
    EXPECT_EQ(markers.size(), 1);

    // The next start's merge with the sync folder brings nothing back, and
    // only the marker stays there.
    wf::syncNotesFromCloud();
    EXPECT_TRUE(entriesFor(notesFolder, name).isEmpty());
    EXPECT_EQ(entriesFor(cloud, name), markers);
}

TEST_F(PDFBook, PrintsAndExportsSomeOfItsPagesWithTheReadersAnnotationsAndTheirText)
{
    WrenfieldDoc* doc = nullptr;
    CPDFView* view = nullptr;
    wf::CPDFDocument* pdf = nullptr;
    ASSERT_TRUE(openWithNotes(copy("book.pdf"), doc, view, pdf));
    ASSERT_GE(pdf->pageCount(), 3u);
    view->annotationAttributes().setLineThickness(4);
    view->addAnnotationWithType(wf::kSquareAnnotation, pdf->page(2), QRectF(100, 100, 80, 40));
    const std::unique_ptr<Poppler::Document> source = Poppler::Document::load(pdftest::fixture("book.pdf"));
    ASSERT_TRUE(source);
    const auto idle = [&] { return wftest::waitUntil([&] { return !doc->inWritingPDF(); }, 10000); };
    // Whether the square's left edge (page space, y up) shows on a page.
    const auto marked = [](Poppler::Page& page) {
        const QImage image = page.renderToImage(72, 72);
        const int top = image.height() - 140;
        for (int y = top + 5; y < top + 35; ++y)
            for (int x = 97; x <= 103; ++x)
                if (image.pixelColor(x, y) != QColor(Qt::white))
                    return true;
        return false;
    };

    // The whole book narrowed to its pages 2 to 3 in the export panel.
    const QString pages = books + "/some.pdf";
    bool offered = false;
    WrenfieldDoc::setSavePanelRunner([&](const QString&, QWidget*, WrenfieldDoc::ExportRange* range) {
        offered = range && range->pageCount == qint64(pdf->pageCount());
        if (range) {
            range->from = 2;
            range->to = 3;
        }
        return pages;
    });
    QAction exportItem;
    wf::ActionRouter::setAction(&exportItem, "saveDocumentToPDF", 100);
    doc->saveDocumentToPDF(&exportItem);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(offered);
    std::unique_ptr<Poppler::Document> out = Poppler::Document::load(pages);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->numPages(), 2);
    EXPECT_EQ(out->page(0)->text(QRectF()), source->page(1)->text(QRectF()));
    EXPECT_EQ(out->page(1)->text(QRectF()), source->page(2)->text(QRectF()));
    EXPECT_FALSE(marked(*out->page(0)));
    EXPECT_TRUE(marked(*out->page(1)));

    // Printed: what the view shows, the text still text in a PDF file.
    const QString printed = books + "/printed.pdf";
    WrenfieldDoc::setPrintPanelRunner([&](QPrinter* printer, QWidget*, QWidget*) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(printed);
        return true;
    });
    doc->printDocument(nullptr);
    ASSERT_TRUE(idle());
    out = Poppler::Document::load(printed);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->numPages(), source->numPages());
    EXPECT_EQ(out->page(2)->text(QRectF()), source->page(2)->text(QRectF()));
    EXPECT_TRUE(marked(*out->page(2)));
    EXPECT_FALSE(marked(*out->page(1)));
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}

// When the reader's marks can't be laid over the pages, the book still
// prints, and the reader hears that it went out without them.
TEST_F(PDFBook, APrintWhoseNotesCannotBeLaidOverSaysSo)
{
    WrenfieldDoc* doc = nullptr;
    CPDFView* view = nullptr;
    wf::CPDFDocument* pdf = nullptr;
    ASSERT_TRUE(openWithNotes(copy("book.pdf"), doc, view, pdf));
    view->addAnnotationWithType(wf::kSquareAnnotation, pdf->page(1), QRectF(100, 100, 80, 40));
    const auto restore = qScopeGuard([] { WrenfieldDoc::setPrintOverlayHookForTesting({}); });
    WrenfieldDoc::setPrintOverlayHookForTesting([](wf::PdfPages::Overlay& overlay) {
        overlay.pdf = QByteArrayLiteral("%PDF-1.4\nnot a page in sight");
        overlay.multiplied.clear();
    });
    const QString printed = books + "/printed.pdf";
    WrenfieldDoc::setPrintPanelRunner([&](QPrinter* printer, QWidget*, QWidget*) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(printed);
        return true;
    });
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selected pages" : "the whole book");
        QFile::remove(printed);
        app->alerts().clear();
        QAction item;
        wf::ActionRouter::setRepresentedObject(&item, QVariantList{0, 1});
        if (selected)
            doc->printSelectedPages(&item);
        else
            doc->printDocument(nullptr);
        ASSERT_TRUE(wftest::waitUntil([&] { return !doc->inWritingPDF() && !app->alerts().isEmpty(); }, 30000));
        const std::unique_ptr<Poppler::Document> out = Poppler::Document::load(printed);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->numPages(), selected ? 2 : int(pdf->pageCount()));
        ASSERT_EQ(app->alerts().size(), 1) << app->alertTexts();
        EXPECT_TRUE(app->alerts().first().message.contains("without its notes")) << app->alertTexts();
        EXPECT_FALSE(app->alerts().first().informativeText.isEmpty());
    }
}

// A PDF saved again by another program between two readings has a new
// fingerprint. The notes made on the earlier file are never deleted: they
// stay in their file and the reader is told where; a file of as many pages
// is offered them, and they move over only when the reader says so.
TEST_F(PDFBook, AFileSavedAgainKeepsItsEarlierNotesAsideAndOffersThemWhenThePagesMatch)
{
    struct Case {
        const char* what;
        int pagesAfter;       // the page count of the file saved again
        int answer;           // the button the reader chooses when asked
        bool offered;
        bool broughtOver;
    } const cases[] = {
        {"same pages, brought over", 4, wf::Alerts::FirstButton, true, true},
        {"same pages, kept aside", 4, wf::Alerts::FirstButton + 1, true, false},
        {"a page more", 5, wf::Alerts::FirstButton, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = books + QStringLiteral("/saved-again-%1.pdf").arg(++n);
        ASSERT_TRUE(wftest::writeTestPdf(path, 4));
        WrenfieldDoc* doc = nullptr;
        CPDFView* view = nullptr;
        wf::CPDFDocument* pdf = nullptr;
        ASSERT_TRUE(openWithNotes(path, doc, view, pdf));
        view->addAnnotationWithType(wf::kSquareAnnotation, pdf->page(1), QRectF(100, 100, 80, 40));
        savedPeriodically(doc);
        const QString earlier = doc->_noteFile();
        ASSERT_EQ(notesIn(earlier), (QMultiMap<QString, QString>{{"Square", ""}}));
        app->closeAllDocuments();

        // Another program writes the file again: the same pages with a
        // line more at its end, or a page more.
        if (c.pagesAfter == 4) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write("\n% saved again by another program\n");
        } else {
            ASSERT_TRUE(wftest::writeTestPdf(path, c.pagesAfter));
        }
        QList<wf::AlertRequest> asked;
        wf::Alerts::setHandler([&](const wf::AlertRequest& r) {
            asked.append(r);
            return r.buttons.isEmpty() ? wf::Alerts::FirstButton : c.answer;
        });
        auto recordAgain = qScopeGuard([&] { app->recordAlerts(); });
        ASSERT_TRUE(openWithNotes(path, doc, view, pdf));
        ASSERT_TRUE(wftest::waitUntil([&] { return !asked.isEmpty(); }, 5000));
        QCoreApplication::processEvents();
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked.first().informativeText.contains(QDir::toNativeSeparators(earlier)))
            << asked.first().informativeText.toStdString();
        EXPECT_EQ(!asked.first().buttons.isEmpty(), c.offered);
        const QString now = doc->_noteFile();
        ASSERT_NE(now, earlier);
        if (c.broughtOver) {
            EXPECT_EQ(notesIn(now), (QMultiMap<QString, QString>{{"Square", ""}}));
            EXPECT_EQ(pdf->page(1)->myAnnotations().size(), 1);
            EXPECT_FALSE(QFileInfo::exists(earlier));
        } else {
            EXPECT_EQ(notesIn(earlier), (QMultiMap<QString, QString>{{"Square", ""}}));
            EXPECT_FALSE(QFileInfo::exists(now));
            EXPECT_TRUE(pdf->notes().isEmpty());
        }
        app->closeAllDocuments();
        // Told once: the book opened again says nothing more.
        asked.clear();
        ASSERT_TRUE(openWithNotes(path, doc, view, pdf));
        QCoreApplication::processEvents();
        EXPECT_TRUE(asked.isEmpty());
        EXPECT_EQ(pdf->notes().size(), c.broughtOver ? 1 : 0);
        app->closeAllDocuments();
    }
}

// The saving timer while the reader types into a text box: what is typed
// so far is written, and the box stays open in the reader's hands, so the
// next key goes on typing (Backspace takes a letter, not the box).
TEST_F(PDFBook, TheSavingTimerWritesTheTextBeingTypedAndLeavesItsBoxOpen)
{
    WrenfieldDoc* doc = nullptr;
    CPDFView* view = nullptr;
    wf::CPDFDocument* pdf = nullptr;
    ASSERT_TRUE(openWithNotes(copy("layout.pdf"), doc, view, pdf));
    QObject receiver;
    int writes = 0;
    wf::Notify::observe(&receiver, kCBookDidChangeAnnotationNotification, doc,
                        [&](const wf::Notification&) { ++writes; });
    drawWithTool(view, wf::kFreeTextAnnotation, {100, 500}, {300, 440});
    QTextEdit* field = view->editField();
    ASSERT_TRUE(field);
    QTest::keyClicks(field, "half a thought");
    savedPeriodically(doc);
    EXPECT_EQ(view->editField(), field);
    EXPECT_TRUE(view->isEditing());
    const QString notes = doc->_noteFile();
    EXPECT_EQ(notesIn(notes), (QMultiMap<QString, QString>{{"FreeText", "half a thought"}}));

    // Nothing typed since: the next tick writes nothing.
    EXPECT_EQ(writes, 1);
    savedPeriodically(doc);
    EXPECT_EQ(writes, 1);

    // The reader goes on: Backspace and more letters reach the field.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, "ts");
    ASSERT_EQ(view->editField(), field);
    EXPECT_EQ(field->toPlainText(), "half a thoughts");
    ASSERT_EQ(pdf->notes().size(), 1);
    savedPeriodically(doc);
    EXPECT_EQ(notesIn(notes), (QMultiMap<QString, QString>{{"FreeText", "half a thoughts"}}));
    EXPECT_TRUE(view->isEditing());

    // Return ends the edit: one undo step for the text typed.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(view->isEditing());
    ASSERT_EQ(pdf->notes().size(), 1);
    savedPeriodically(doc);
    EXPECT_EQ(notesIn(notes), (QMultiMap<QString, QString>{{"FreeText", "half a thoughts"}}));
}
