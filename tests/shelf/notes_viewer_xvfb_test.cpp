// The notes viewer and the quick view as a reader meets them: All Notes
// gathers the books of every notes file, PDF and web, newest first, and
// shows the notes of the selected book page by page; a book given its
// first note joins the list. In a collection's notes layout, the quick view
// shows the first text or page of a book of each format, a PDF with its
// saved annotations and the hit pages of a content search.
#include "app/CDocumentController.h"
#include "app/IDocContentsViewController.h"
#include "app/WrenfieldDoc.h"
#include "app/IRealView.h"
#include "annotations/NotesStore.h"
#include "formats/chm_fixtures.h"
#include "formats/comic_fixtures.h"
#include "formats/fb2_fixtures.h"
#include "formats/mobi_fixtures.h"
#include "foundation/RTFText.h"
#include "library/Database.h"
#include "library/Folder.h"
#include "pdf/CPDFDocument.h"
#include "pdf/CPDFPage.h"
#include "pdf/CPDFSelection.h"
#include "platform/ActionRouter.h"
#include "platform/Notify.h"
#include "reader/BookWindowController.h"
#include "reader/NotesPrinting.h"
#include "shelf/CBookQuickView.h"
#include "shelf/ChannelViewController.h"
#include "shelf/ShelfDoc.h"
#include "shelf/ShelfView.h"
#include "support/LibraryFixture.h"
#include "support/PdfText.h"
#include "support/TestPdfs.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <gtest/gtest.h>

namespace {

class NotesViewerTest : public wftest::LibraryFixture {
protected:
    // The files join the library through a collection.
    QList<Article*> addBooks(ShelfDoc* doc, const QStringList& paths)
    {
        Folder* list = makeList(doc, "Shelf");
        EXPECT_NE(list, nullptr);
        EXPECT_TRUE(list && dropOnFolder(doc, list, paths));
        QList<Article*> out;
        for (const QString& path : paths) {
            Article* book = db->articleFromUrlString(QUrl::fromLocalFile(path).toString());
            EXPECT_NE(book, nullptr) << path.toStdString();
            if (book && book->fingerprint().isEmpty())
                book->updateFingerprint(Article::fingerprintForFile(path));
            out.append(book);
        }
        m_list = list;
        return out;
    }
    static void writeNotes(Article* book, const QVariantList& notes, int minutesAgo)
    {
        const QString path = wf::noteFilePath(book->fingerprint(), book->type() == "pdf");
        ASSERT_TRUE(wf::saveNoteData(path, wf::archivedNotesData(notes)));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(QDateTime::currentDateTime().addSecs(-60 * minutesAgo), QFileDevice::FileModificationTime);
    }
    static QVariantMap webHighlight(qint64 page, const QString& tip)
    {
        return {{"annotationType", 106},
                {"color", QColor(255, 224, 0)},
                {"selPosition", QStringLiteral("(%1)0/1/2:4,0/1/3:2").arg(page)},
                {"pageIndex", page},
                {"tip", tip}};
    }
    static QVariantMap pdfMark(const QString& type, qint64 page, const QString& tip, const QString& contents)
    {
        return {{"type", type},
                {"bounds", "{{50, 600}, {120, 14}}"},
                {"pageIndex", page},
                {"color", QColor(255, 237, 145)},
                {"tip", tip},
                {"contents", contents},
                {"quadrilateralPoints", QVariantList{"{0, 14}", "{120, 14}", "{0, 0}", "{120, 0}"}}};
    }
    static QStringList rowTitles(ChannelViewController* channel)
    {
        QStringList out;
        QAbstractItemModel* model = channel->outlineView()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            out.append(model->index(r, 0).data().toString());
        return out;
    }
    // The text the web view shows now ("" until it has loaded).
    static QString shownText(QWebEngineView* view)
    {
        QString text;
        bool done = false;
        view->page()->toPlainText([&](const QString& t) {
            text = t;
            done = true;
        });
        wftest::waitUntil([&] { return done; }, 5000);
        return text;
    }

    // What a script gives as a number, waited for.
    static int scriptNumber(QWebEngineView* view, const QString& script)
    {
        int number = -1;
        bool done = false;
        view->page()->runJavaScript(script, [&](const QVariant& v) {
            number = v.toInt();
            done = true;
        });
        wftest::waitUntil([&] { return done; }, 3000);
        return number;
    }

    Folder* m_list = nullptr;
};

TEST_F(NotesViewerTest, AllNotesShowsEveryNoteOfEveryBookPdfAndWeb)
{
    ShelfDoc* library = openLibrary();
    const QString pdf = books + "/report.pdf";
    ASSERT_TRUE(wftest::writeTestPdf(pdf, 3));
    const QList<Article*> added = addBooks(library, {book("moby.epub"), book("walden.epub"), pdf});
    ASSERT_EQ(added.size(), 3);
    Article* moby = added.at(0);
    Article* walden = added.at(1);
    Article* report = added.at(2);
    ASSERT_TRUE(moby && walden && report);
    writeNotes(moby, {webHighlight(0, "Call me Ishmael")}, 1);
    writeNotes(report, {pdfMark("Highlight", 1, "marked on page two", "and why"), pdfMark("Text", 2, "", "a note on three")},
               5);

    auto* doc = qobject_cast<ShelfDoc*>(
        CDocumentController::sharedDocumentController()->openDocumentWithContentsOfURL2(QUrl("channel://localhost/folder/99")));
    ASSERT_NE(doc, nullptr);
    ShelfView* view = doc->shelfView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(wftest::waitUntil([&] { return !view->isGatheringNotes() && view->contentItems().size() == 2; }));
    EXPECT_EQ(view->currentLayout(), 2);
    ChannelViewController* channel = view->channelViewController();
    EXPECT_EQ(channel->columnLayout(), 1);
    // Newest notes first, by the books' titles.
    EXPECT_EQ(rowTitles(channel), QStringList({"Moby Dick", "report.pdf"}));
    // A search in the notes folder finds the books that have notes.
    EXPECT_TRUE(ShelfView::itemBelongsToLocation(QUrl("channel://localhost/folder/99"), report));
    EXPECT_FALSE(ShelfView::itemBelongsToLocation(QUrl("channel://localhost/folder/99"), walden));
    // Only the list and the notes layouts belong to the notes folder.
    for (int tag : {100, 103})
        EXPECT_EQ(doc->canDealWithAction(QStringLiteral("changeShelfShowingModeFromMenu"), tag), 0) << tag;
    EXPECT_EQ(doc->canDealWithAction(QStringLiteral("changeShelfShowingModeFromMenu"), 102), 1);
    if (auto* wc = dynamic_cast<BookWindowController*>(doc->windowController()))
        EXPECT_EQ(wc->shelfLayout(), 2);

    // A book leaves the notes folder with its notes, never by a removal.
    channel->setSelectionIndexes({0});
    EXPECT_FALSE(view->canDelete());
    std::unique_ptr<QMenu> menu(view->contextMenuForItems({0}, nullptr));
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions())
        EXPECT_NE(a->objectName(), "removeFromReadingList");

    // The first book's notes, as the pane shows them.
    ASSERT_TRUE(wftest::waitUntil([&] { return channel->textView()->notesPage().contains("Call me Ishmael"); }));
    EXPECT_TRUE(wftest::waitUntil([&] { return shownText(channel->textView()).contains("Call me Ishmael"); }, 10000));
    EXPECT_TRUE(channel->textView()->notesPage().contains(QStringLiteral("wfbook://localhost/%1?pageidx=0").arg(moby->itemId())));

    // The PDF book's: one group per page, each with its link.
    channel->setSelectionIndexes({1});
    ASSERT_TRUE(wftest::waitUntil([&] { return channel->textView()->notesPage().contains("a note on three"); }));
    const QString page = channel->textView()->notesPage();
    EXPECT_TRUE(page.contains("marked on page two"));
    EXPECT_TRUE(page.contains("<p class=\"comment\">and why</p>"));
    EXPECT_TRUE(page.contains(QStringLiteral("pageidx=1\">2</a>")));
    EXPECT_TRUE(page.contains(QStringLiteral("pageidx=2\">3</a>")));
    EXPECT_TRUE(wftest::waitUntil([&] { return shownText(channel->textView()).contains("marked on page two"); }, 10000));

    // A book given its first note joins the list at the top; its notes
    // changing again rebuild its page when it is shown.
    writeNotes(walden, {webHighlight(2, "I went to the woods")}, 0);
    wf::Notify::post(kCBookDidChangeAnnotationNotification, nullptr,
                     {{"article", QVariant::fromValue(static_cast<QObject*>(walden))}});
    ASSERT_EQ(view->contentItems().size(), 3);
    EXPECT_EQ(rowTitles(channel).first(), "Walden");
    channel->setSelectionIndexes({0});
    ASSERT_TRUE(wftest::waitUntil([&] { return channel->textView()->notesPage().contains("I went to the woods"); }));
    writeNotes(walden, {webHighlight(2, "I went to the woods"), webHighlight(3, "to live deliberately")}, 0);
    wf::Notify::post(kCBookDidChangeAnnotationNotification, nullptr,
                     {{"article", QVariant::fromValue(static_cast<QObject*>(walden))}});
    EXPECT_TRUE(wftest::waitUntil([&] { return channel->textView()->notesPage().contains("to live deliberately"); }));
    // Its last note gone, the book leaves the list.
    wf::deleteNoteFile(wf::noteFilePath(walden->fingerprint(), false));
    wf::Notify::post(kCBookDidChangeAnnotationNotification, nullptr,
                     {{"article", QVariant::fromValue(static_cast<QObject*>(walden))}});
    EXPECT_EQ(rowTitles(channel), QStringList({"Moby Dick", "report.pdf"}));
}

TEST_F(NotesViewerTest, TheQuickViewShowsTheFirstTextOrPageOfEachFormat)
{
    ShelfDoc* doc = openLibrary();
    const QString pdf = books + "/three.pdf";
    ASSERT_TRUE(wftest::writeTestPdf(pdf, 3));
    // Copies with their own names: a book is known by its file.
    struct Case {
        QString source;
        QString name;
        QString firstText;  // empty: a comic, whose pages are pictures
    } cases[] = {
        {book("moby.epub"), "moby.epub", "Text of chapter 1."},
        {mobitest::fixture("plain_utf8.mobi"), "plain.AZW3", QStringLiteral("Café — naïve")},
        {fb2test::fixture("utf8.fb2"), "utf8.fb2", "Chapter One"},
        {chmtest::fixture("merged.chm"), "merged.chm", "Start with"},
        {comictest::fixture("pages.cbz"), "pages.cbz", ""},
        {pdf, "three.pdf", "Page 1"},
        // No cover of its own: the stock cover stands in.
        {book("plain.epub"), "plain.epub", "Text of chapter 1."},
    };
    QStringList paths;
    for (const Case& c : cases) {
        const QString target = books + "/" + c.name;
        if (c.source != target)
            ASSERT_TRUE(QFile::copy(c.source, target)) << c.source.toStdString();
        paths.append(target);
    }
    const QList<Article*> added = addBooks(doc, paths);
    ASSERT_FALSE(HasFailure());
    // A saved highlight beyond the last page lands on the last page.
    writeNotes(added.at(5), {pdfMark("Highlight", 99, "far away", "")}, 0);

    doc->setLocation(QUrl(m_list->url()));
    ShelfView* view = doc->shelfView();
    view->changeLayout(2);
    ChannelViewController* channel = view->channelViewController();
    ASSERT_EQ(view->currentContentsViewer(), channel);
    EXPECT_EQ(channel->columnLayout(), 0);
    CBookQuickView* quick = channel->bookQuickView();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name.toStdString());
        const int row = i;
        // The rows are the collection's, in the order the files were added.
        ASSERT_EQ(view->contentItems().at(row)->article(), added.at(i));
        channel->setSelectionIndexes({row});
        ASSERT_TRUE(wftest::waitUntil([&] { return !quick->isLoading() && quick->currentBook() == added.at(i); }, 20000));
        if (c.name.endsWith(".pdf")) {
            ASSERT_EQ(quick->shownView(), quick->pdfView());
            wf::CPDFDocument* document = quick->pdfView()->pdfDocument();
            ASSERT_NE(document, nullptr);
            EXPECT_EQ(document->pageCount(), 3u);
            EXPECT_EQ(document->page(2)->myAnnotations().size(), 1);
            continue;
        }
        ASSERT_EQ(quick->shownView(), quick->webView()->parentWidget());
        QWebEngineView* web = quick->webView();
        if (c.firstText.isEmpty()) {
            // Every page of the comic, each picture served and decoded.
            int loaded = -1;
            ASSERT_TRUE(wftest::waitUntil(
                [&] {
                    loaded = scriptNumber(
                        web, "Array.from(document.images).filter(i => i.complete && i.naturalWidth > 0).length + "
                             "(document.images.length == 5 ? 0 : 100)");
                    if (loaded < 5)
                        web->page()->runJavaScript("Array.from(document.images).forEach(i => i.loading = 'eager')");
                    return loaded == 5;
                },
                20000))
                << loaded;
            continue;
        }
        EXPECT_TRUE(wftest::waitUntil([&] { return shownText(web).contains(c.firstText); }, 20000))
            << shownText(web).left(300).toStdString();
        if (c.name.endsWith(".epub")) {
            // A book without a cover of its own shows the stock cover, not a
            // picture that failed to load.
            int broken = -1;
            EXPECT_TRUE(wftest::waitUntil(
                [&] {
                    broken = scriptNumber(
                        web, "document.images.length == 0 ? -1 : "
                             "Array.from(document.images).filter(i => !(i.complete && i.naturalWidth > 0)).length");
                    return broken == 0;
                },
                10000))
                << broken;
        }
    }

    // The chapters of a book that names them, in the contents menu.
    channel->setSelectionIndexes({2});
    ASSERT_TRUE(wftest::waitUntil([&] { return !quick->isLoading() && quick->currentBook() == added.at(2); }, 20000));
    QComboBox* contents = quick->contentsMenu();
    EXPECT_FALSE(contents->isHidden());
    EXPECT_GE(contents->count(), 2);
    EXPECT_EQ(contents->itemText(1), "Chapter One");
    // An EPUB chapter is a place of the one page.
    channel->setSelectionIndexes({0});
    ASSERT_TRUE(wftest::waitUntil([&] { return !quick->isLoading() && quick->currentBook() == added.at(0); }, 20000));
    ASSERT_EQ(contents->count(), 2);
    EXPECT_EQ(contents->itemText(1), "One");
    emit contents->activated(1);
    EXPECT_TRUE(wftest::waitUntil([&] { return !quick->webView()->url().fragment().isEmpty(); }, 10000))
        << quick->webView()->url().toString().toStdString();
    // A CHM chapter is a topic of its own: choosing it shows that topic.
    channel->setSelectionIndexes({3});
    ASSERT_TRUE(wftest::waitUntil([&] { return !quick->isLoading() && quick->currentBook() == added.at(3); }, 20000));
    ASSERT_EQ(contents->itemText(2), "Notes");
    emit contents->activated(2);
    EXPECT_TRUE(wftest::waitUntil([&] { return quick->webView()->url().path().startsWith("/other/Notes"); }, 10000))
        << quick->webView()->url().toString().toStdString();

    // A content search's hits: the first on the lowest hit page, then on,
    // wrapping from the last hit of the highest page to the first.
    ShelfItem searchItem = *view->contentItems().at(5);
    searchItem.searchWords = {"page"};
    searchItem.pages = {2, 0};
    quick->setBookInfo(added.at(5), &searchItem);
    ASSERT_TRUE(wftest::waitUntil([&] { return !quick->isLoading() && quick->pdfView()->currentHit(); }, 20000));
    QuickPDFView* pdfView = quick->pdfView();
    EXPECT_EQ(pdfView->hitPages(), QList<qint64>({0, 2}));
    EXPECT_EQ(pdfView->currentHit()->pageIdx(), 0);
    pdfView->findNextAction();
    EXPECT_EQ(pdfView->currentHit()->pageIdx(), 2);
    pdfView->findNextAction();
    EXPECT_EQ(pdfView->currentHit()->pageIdx(), 0);
    pdfView->findPreviousAction();
    EXPECT_EQ(pdfView->currentHit()->pageIdx(), 2);
    // The find key does the same from the keyboard.
    QTest::keyClick(pdfView, Qt::Key_F3);
    EXPECT_EQ(pdfView->currentHit()->pageIdx(), 0);
    for (const auto& hit : pdfView->highlightedSelections())
        EXPECT_EQ(hit->color(), QColor(Qt::yellow));
    EXPECT_EQ(pdfView->highlightedSelections().size(), 2);
}

} // namespace

TEST_F(NotesViewerTest, EditFindNextAndPreviousStepThroughTheQuickViewsHits)
{
    ShelfDoc* doc = openLibrary();
    const QString pdf = books + "/three.pdf";
    ASSERT_TRUE(wftest::writeTestPdf(pdf, 3));
    const QList<Article*> added = addBooks(doc, {pdf});
    ASSERT_FALSE(HasFailure());
    doc->setLocation(QUrl(m_list->url()));
    ShelfView* view = doc->shelfView();
    view->changeLayout(2);
    ChannelViewController* channel = view->channelViewController();
    CBookQuickView* quick = channel->bookQuickView();
    // The window's own items, as the menu bar validates and performs them.
    wf::ActionRouter& router = wf::ActionRouter::shared();
    QAction* next = nullptr;
    QAction* previous = nullptr;
    for (QAction* a : doc->window()->findChildren<QAction*>()) {
        if (wf::ActionRouter::actionOf(a) == "findNextAction")
            next = a;
        if (wf::ActionRouter::actionOf(a) == "findPreviousAction")
            previous = a;
    }
    ASSERT_TRUE(next && previous);

    // The book shown without a search: nothing to find.
    channel->setSelectionIndexes({0});
    ASSERT_TRUE(wftest::waitUntil([&] { return !quick->isLoading() && quick->currentBook() == added.at(0); }, 20000));
    EXPECT_FALSE(router.validate(next));
    EXPECT_FALSE(router.validate(previous));

    // With a content search's hits on pages 0 and 2, the items step through
    // them and wrap.
    ShelfItem searchItem = *view->contentItems().at(0);
    searchItem.searchWords = {"page"};
    searchItem.pages = {0, 2};
    quick->setBookInfo(nullptr, nullptr);
    quick->setBookInfo(added.at(0), &searchItem);
    ASSERT_TRUE(wftest::waitUntil([&] { return !quick->isLoading() && quick->pdfView()->currentHit(); }, 20000));
    QuickPDFView* pdfView = quick->pdfView();
    EXPECT_EQ(pdfView->currentHit()->pageIdx(), 0);
    EXPECT_TRUE(router.validate(next));
    EXPECT_TRUE(router.validate(previous));
    EXPECT_TRUE(router.trigger(next));
    EXPECT_EQ(pdfView->currentHit()->pageIdx(), 2);
    EXPECT_TRUE(router.trigger(next));
    EXPECT_EQ(pdfView->currentHit()->pageIdx(), 0);
    EXPECT_TRUE(router.trigger(previous));
    EXPECT_EQ(pdfView->currentHit()->pageIdx(), 2);

    // The book-notes arrangement hides the quick view: nothing to step.
    channel->setColumnLayout(1);
    EXPECT_FALSE(router.validate(next));
}

TEST_F(NotesViewerTest, TheNotesFolderPrintsExportsAndRemovesTheNotesOfItsBooks)
{
    app->recordAlerts();
    ShelfDoc* library = openLibrary();
    const QString pdf = books + "/report.pdf";
    ASSERT_TRUE(wftest::writeTestPdf(pdf, 3));
    const QList<Article*> added = addBooks(library, {book("moby.epub"), pdf});
    ASSERT_EQ(added.size(), 2);
    Article* moby = added.at(0);
    Article* report = added.at(1);
    ASSERT_TRUE(moby && report);
    writeNotes(moby, {webHighlight(0, "Call me Ishmael")}, 1);
    writeNotes(report, {pdfMark("Highlight", 1, "marked on page two", "and why"), pdfMark("Text", 2, "", "a note on three")},
               5);
    auto* doc = qobject_cast<ShelfDoc*>(
        CDocumentController::sharedDocumentController()->openDocumentWithContentsOfURL2(QUrl("channel://localhost/folder/99")));
    ASSERT_NE(doc, nullptr);
    ShelfView* view = doc->shelfView();
    ASSERT_TRUE(wftest::waitUntil([&] { return !view->isGatheringNotes() && view->contentItems().size() == 2; }));
    ChannelViewController* channel = view->channelViewController();
    ASSERT_EQ(rowTitles(channel), QStringList({"Moby Dick", "report.pdf"}));
    const auto menuOf = [&](const QList<int>& rows) {
        channel->setSelectionIndexes(rows);
        std::unique_ptr<QMenu> menu(view->contextMenuForItems(rows, nullptr));
        QMap<QString, QAction*> items;
        for (QAction* a : menu ? menu->actions() : QList<QAction*>())
            if (!a->isSeparator())
                items.insert(a->objectName(), a);
        return std::make_pair(std::move(menu), items);
    };
    QTemporaryDir out;

    // One book on paper: its notes, page by page.
    {
        auto [menu, items] = menuOf({1});
        ASSERT_TRUE(items.contains("printBook") && items.value("printBook")->isEnabled());
        EXPECT_EQ(items.value("printBook")->text(), "Print...");
        NotesPrinting::setPrintPanelRunner([&](QPrinter* printer, QWidget*) {
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(out.filePath("report-notes.pdf"));
            return true;
        });
        items.value("printBook")->trigger();
        NotesPrinting::setPrintPanelRunner({});
        const QString printed = wftest::pdfFileText(out.filePath("report-notes.pdf"));
        for (const char* t : {"Page 2", "marked on page two", "and why", "Page 3", "a note on three"})
            EXPECT_TRUE(printed.contains(t)) << t << ": " << printed.toStdString();
    }

    // File ▸ Print… prints the notes the pane shows: the selected book's.
    {
        channel->setSelectionIndexes({0});
        ASSERT_TRUE(wftest::waitUntil([&] { return channel->textView()->notesPage().contains("Call me Ishmael"); }));
        std::unique_ptr<QAction> print(wf::ActionRouter::makeAction("Print...", "printDocument", 0, nullptr));
        ASSERT_EQ(wf::ActionRouter::shared().targetForAction("printDocument"), static_cast<wf::IActionResponder*>(doc));
        EXPECT_TRUE(wf::ActionRouter::shared().validate(print.get()));
        NotesPrinting::setPrintPanelRunner([&](QPrinter* printer, QWidget*) {
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(out.filePath("moby-notes.pdf"));
            return true;
        });
        print->trigger();
        NotesPrinting::setPrintPanelRunner({});
        const QString printed = wftest::pdfFileText(out.filePath("moby-notes.pdf"));
        EXPECT_TRUE(printed.contains("Call me Ishmael")) << printed.toStdString();
        EXPECT_FALSE(printed.contains("marked on page two")) << printed.toStdString();
        EXPECT_EQ(doc->inPrinting(), 0);
    }

    // Both books as RTF files named by their files; Print is for one book.
    {
        auto [menu, items] = menuOf({0, 1});
        EXPECT_FALSE(items.contains("printBook"));
        ASSERT_TRUE(items.contains("exportNotesCmd"));
        QString title;
        NotesPrinting::setFolderPanelRunner([&](const QString& t, QWidget*) {
            title = t;
            return out.path();
        });
        items.value("exportNotesCmd")->trigger();
        NotesPrinting::setFolderPanelRunner({});
        EXPECT_EQ(title, "Exporting 2 notes");
        const struct {
            const char* file;
            QStringList texts;
        } cases[] = {{"moby-notes.rtf", {"Call me Ishmael"}},
                     {"report-notes.rtf", {"marked on page two", "and why", "a note on three"}}};
        for (const auto& c : cases) {
            QFile f(out.filePath(c.file));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.file;
            const auto text = wf::RTFText::textDocumentFromRTF(f.readAll());
            ASSERT_TRUE(text) << c.file;
            for (const QString& t : c.texts)
                EXPECT_TRUE(text->toPlainText().contains(t)) << c.file << ": " << t.toStdString();
        }
    }
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();

    // Removing the annotations asks first; an open book loses them through
    // its own document (its next save must not bring them back), a closed
    // one with its notes file.
    // (A book opened from the notes folder shows its notes beside the page.)
    ASSERT_EQ(view->contentItems().size(), 2);
    view->openItemsInTab({view->contentItems().at(1)});
    WrenfieldDoc* open = nullptr;
    ASSERT_TRUE(wftest::waitUntil([&] {
        for (CTabDoc* d : CDocumentController::sharedDocumentController()->documents())
            if (auto* w = qobject_cast<WrenfieldDoc*>(d); w && w->pdfDoc())
                open = w;
        return open != nullptr;
    }));
    ASSERT_NE(open->docViewController(), nullptr);
    EXPECT_EQ(open->docViewController()->selectedSideGroup(), 1);
    auto* pages = static_cast<wf::CPDFDocument*>(open->pdfDoc());
    ASSERT_TRUE(wftest::waitUntil([&] { return !pages->isReadingNotes() && !pages->page(2)->myAnnotations().isEmpty(); }));
    {
        auto [menu, items] = menuOf({0, 1});
        ASSERT_TRUE(items.contains("clearAnnotations"));
        items.value("clearAnnotations")->trigger();
    }
    ASSERT_EQ(app->alerts().size(), 1);
    EXPECT_EQ(app->alerts().first().message, "Are you sure to remove all annotations in these 2 books?");
    wf::flushNoteWrites();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(pages->page(i)->myAnnotations().isEmpty()) << i;
    EXPECT_FALSE(QFile::exists(wf::noteFilePath(moby->fingerprint(), false)));
    EXPECT_FALSE(QFile::exists(wf::noteFilePath(report->fingerprint(), true)));
    EXPECT_TRUE(view->contentItems().isEmpty());
}
