// A web book exports and prints its laid-out pages through the web engine's
// PDF printing: each book page is a PDF page with its text, the pages asked
// for and no others, and the reading view looks as before afterwards. A PDF
// book exports and prints its own pages. The whole book's PDF carries its
// contents as the outline. A preference changed in the
// preferences window reaches the open book.
#include "app/CDocumentController.h"
#include "app/CPreferenceController.h"
#include "app/CPrefDefaults.h"
#include "app/PreferencePanes.h"
#include "app/WrenfieldDoc.h"
#include "formats/XMLBook.h"
#include "reader/BookContentSession.h"
#include "reader/CWebView.h"
#include "reader/DocContentsViewController.h"
#include "pdf/CPDFView.h"
#include "support/LaunchedApp.h"
#include "support/TestPdfs.h"
#include "support/TestSupport.h"
#include "support/WebScripts.h"

#include <QAction>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QWebEngineScript>
#include <QTest>
#include <gtest/gtest.h>
#include <poppler-qt6.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

QVariant runScript(CWebView* view, const QString& script)
{
    return wftest::runScript(view->bookPage(), script, QWebEngineScript::ApplicationWorld);
}

// The letters and digits of a text in order: layout (lines, blocks) aside.
QString words(const QString& text)
{
    return QString(text).remove(QRegularExpression(QStringLiteral("[^\\w]")));
}

class BookPrintingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.emplace();
        app->recordAlerts();
        const QString book = app->folder("books") + "/Reading Test.epub";
        QProcess p;
        p.start("python3", {WF_SOURCE_DIR "/tests/fixtures/make_reading_epub.py", book});
        ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0);
        doc = app->open(book);
        ASSERT_NE(doc, nullptr);
        ASSERT_TRUE(wftest::waitUntil([&] { return doc->pageCount() > 6; }, 60000));
        auto* controller = dynamic_cast<DocContentsViewController*>(doc->docViewController());
        view = controller ? controller->webView() : nullptr;
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(wftest::waitUntil([&] { return view->canRenderPagesToPDF(); }, 30000));
    }
    void TearDown() override
    {
        WrenfieldDoc::setSavePanelRunner({});
        WrenfieldDoc::setPrintPanelRunner({});
        app.reset();
    }
    // The text of book page i as the view shows it.
    QString pageText(int i)
    {
        return runScript(view, QStringLiteral("WF.book.pages[%1].textContent").arg(i)).toString();
    }
    bool idle() { return wftest::waitUntil([&] { return !doc->inWritingPDF(); }, 60000); }

    std::optional<wftest::LaunchedApp> app;
    WrenfieldDoc* doc = nullptr;
    CWebView* view = nullptr;
};

} // namespace

TEST_F(BookPrintingTest, PagesExportAndPrintWithTheirTextAndTheViewStaysAsItWas)
{
    // Three pages of a book read a page at a time.
    view->setDisplayMode(0);
    ASSERT_TRUE(wftest::waitUntil([&] { return runScript(view, "WF.settings.mode").toInt() == 0; }));
    const QString pages = app->root() + "/pages.pdf";
    WrenfieldDoc::setSavePanelRunner([&](const QString&, QWidget*, WrenfieldDoc::ExportRange*) { return pages; });
    QAction item;
    wf::ActionRouter::setRepresentedObject(&item, QVariantList{5, 2, 3});
    doc->exportSelectedPages(&item);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
    std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(pages);
    ASSERT_TRUE(pdf);
    ASSERT_EQ(pdf->numPages(), 3);
    const int shown[] = {2, 3, 5};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(shown[k]);
        const QString expected = words(pageText(shown[k]));
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(words(pdf->page(k)->text(QRectF())), expected);
    }
    // The reader's page and layout are as they were.
    EXPECT_EQ(runScript(view, "WF.settings.mode").toInt(), 0);
    EXPECT_EQ(view->displayMode(), 0);
    EXPECT_EQ(runScript(view, "document.getElementById('wf_print_style') === null").toBool(), true);

    // The whole book, printed on A4 paper.
    const QString printed = app->root() + "/printed.pdf";
    WrenfieldDoc::setPrintPanelRunner([&](QPrinter* printer, QWidget*, QWidget*) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(printed);
        printer->setResolution(72);  // the count of sheets is what is checked
        printer->setPageSize(QPageSize(QPageSize::A4));
        printer->setPageOrientation(QPageLayout::Portrait);
        return true;
    });
    doc->printDocument(nullptr);
    ASSERT_TRUE(idle());
    std::unique_ptr<Poppler::Document> paper = Poppler::Document::load(printed);
    ASSERT_TRUE(paper);
    EXPECT_EQ(quint64(paper->numPages()), doc->pageCount());
    // Every page is a sheet of the paper chosen, not the page on screen.
    const QSizeF a4 = QPageSize(QPageSize::A4).size(QPageSize::Point);
    for (int k = 0; k < paper->numPages(); ++k) {
        const QSizeF sheet = paper->page(k)->pageSizeF();
        EXPECT_NEAR(sheet.width(), a4.width(), 1.0) << k;
        EXPECT_NEAR(sheet.height(), a4.height(), 1.0) << k;
    }
    // Printed to a PDF file, the pages keep their text (no pictures of them).
    for (int k : {2, 3}) {
        const QString expected = words(pageText(k));
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(words(paper->page(k)->text(QRectF())), expected) << k;
    }
}

// Exported whole, a web book's PDF carries the book's contents as its
// outline: every chapter listed, leading to the page its text begins on.
TEST_F(BookPrintingTest, TheWholeBookExportsWithItsContentsAsTheOutline)
{
    const QString exported = app->root() + "/whole.pdf";
    WrenfieldDoc::setSavePanelRunner([&](const QString&, QWidget*, WrenfieldDoc::ExportRange*) { return exported; });
    doc->saveDocumentToPDF(nullptr);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
    std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(exported);
    ASSERT_TRUE(pdf);
    EXPECT_EQ(quint64(pdf->numPages()), doc->pageCount());
    // Depth first, as the contents list them.
    QList<std::pair<QString, int>> entries;
    std::function<void(const QVector<Poppler::OutlineItem>&)> walk = [&](const QVector<Poppler::OutlineItem>& items) {
        for (const Poppler::OutlineItem& item : items) {
            const QSharedPointer<const Poppler::LinkDestination> dest = item.destination();
            entries.append({item.name(), dest ? dest->pageNumber() - 1 : -1});
            walk(item.children());
        }
    };
    walk(pdf->outline());
    QStringList titles;
    for (const auto& [title, page] : entries)
        titles << title;
    QStringList chapters;
    for (int n = 1; n <= 9; ++n)
        chapters << QStringLiteral("Chapter %1").arg(n);
    ASSERT_EQ(titles, chapters);
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        const int page = entries.at(n - 1).second;
        ASSERT_GE(page, 0);
        ASSERT_LT(page, pdf->numPages());
        EXPECT_TRUE(words(pdf->page(page)->text(QRectF())).contains(QStringLiteral("chapter%1paragraph0").arg(n)));
    }
    // Some pages only: no outline (their entries would lead astray).
    const QString some = app->root() + "/some.pdf";
    WrenfieldDoc::setSavePanelRunner([&](const QString&, QWidget*, WrenfieldDoc::ExportRange*) { return some; });
    QAction item;
    wf::ActionRouter::setRepresentedObject(&item, QVariantList{2, 3});
    doc->exportSelectedPages(&item);
    ASSERT_TRUE(idle());
    std::unique_ptr<Poppler::Document> part = Poppler::Document::load(some);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->numPages(), 2);
    EXPECT_TRUE(part->outline().isEmpty());
}

TEST_F(BookPrintingTest, ThePreferencesWindowChangesHowTheOpenBookLooks)
{
    CPreferenceController prefs;
    prefs.window();
    CReadPreferenceController* reading = nullptr;
    for (CPreferencePaneController* p : prefs.preferencePanes())
        if (auto* r = qobject_cast<CReadPreferenceController*>(p))
            reading = r;
    ASSERT_NE(reading, nullptr);

    reading->setStyleTag(3);
    EXPECT_EQ(view->pageColorMode(), 3);
    EXPECT_TRUE(wftest::waitUntil(
        [&] { return runScript(view, "document.documentElement.classList.contains('wfl_color3')").toBool(); }));
    reading->setSubpixelRendering(false);
    EXPECT_TRUE(wftest::waitUntil([&] { return runScript(view, "WF.settings.subpixel").toInt() == 0; }));
    // The reading font reaches the text of a book without a font of its own.
    const QString fontOfText =
        "(function(){var p=document.querySelector('#wf_bookbody p')||document.querySelector('p');"
        "return p?getComputedStyle(p).fontFamily.replace(/[\"']/g,''):'';})()";
    // (Stored by its PostScript name, "ArialMT"; the page names the family
    // that shows it: Arial, or the installed one in its place.)
    const QString arial = textFontShownFamily("ArialMT");
    EXPECT_TRUE(QFontDatabase::hasFamily(arial)) << arial.toStdString();
    reading->selectTextFontItem(4);
    EXPECT_TRUE(wftest::waitUntil([&] { return runScript(view, fontOfText).toString() == arial; }))
        << runScript(view, fontOfText).toString().toStdString() << " classes "
        << runScript(view, "document.documentElement.className").toString().toStdString() << " vars "
        << runScript(view, "(document.getElementById('wf_vars')||{}).textContent").toString().toStdString();
    reading->revertToInitialValues();
    EXPECT_TRUE(wftest::waitUntil(
        [&] { return !runScript(view, "document.documentElement.classList.contains('wfl_color3')").toBool(); }));
    EXPECT_TRUE(wftest::waitUntil([&] { return runScript(view, "WF.settings.subpixel").toInt() == 1; }));
    EXPECT_TRUE(wftest::waitUntil([&] { return !runScript(view, fontOfText).toString().contains(arial); }));
    // The book's own choice (View > Reading Font) reaches it too, and stays
    // when the preferences change.
    QAction verdana;
    wf::ActionRouter::setAction(&verdana, "setBookPageFontMode", 108);
    doc->setBookPageFontMode(&verdana);
    const QString shownVerdana = textFontShownFamily("Verdana");
    EXPECT_TRUE(wftest::waitUntil([&] { return runScript(view, fontOfText).toString() == shownVerdana; }))
        << runScript(view, fontOfText).toString().toStdString();
    // The menu ticks the item of what is shown, titled with the family shown.
    EXPECT_EQ(doc->canDealWithAction("setBookPageFontMode", &verdana), 1);
    EXPECT_TRUE(verdana.isChecked());
    EXPECT_TRUE(verdana.text().contains(shownVerdana)) << verdana.text().toStdString();
    reading->selectTextFontItem(3);
    QTest::qWait(200);
    EXPECT_EQ(runScript(view, fontOfText).toString(), shownVerdana);
}

TEST_F(BookPrintingTest, APDFBookExportsSelectedPagesWithTheirOutlineAndPrintsThem)
{
    const QString book = app->root() + "/books/Field Notes.pdf";
    ASSERT_TRUE(wftest::writeTestPdf(book, 6, {{"Chapter A", 0, {{"A.1", 1, {}}}}, {"Chapter B", 3, {}}}));
    app->services()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(book));
    WrenfieldDoc* pdfBook = nullptr;
    ASSERT_TRUE(wftest::waitUntil([&] {
        for (CTabDoc* d : CDocumentController::sharedDocumentController()->documents())
            if (auto* w = qobject_cast<WrenfieldDoc*>(d); w && w->pdfDoc())
                pdfBook = w;
        return pdfBook != nullptr;
    }, 30000));

    // The blank page's menu of the PDF view is the book's own.
    QObject owner;
    auto* content = dynamic_cast<IBookContent*>(pdfBook->bookContent());
    ASSERT_NE(content, nullptr);
    auto* delegate = dynamic_cast<ICPDFViewDelegate*>(content);
    ASSERT_NE(delegate, nullptr);
    const QList<QAction*> blank = delegate->pageContextMenuItemsAtBlank(&owner);
    ASSERT_FALSE(blank.isEmpty());
    EXPECT_EQ(wf::ActionRouter::actionOf(blank.first()), "setAutoScaleWin");

    const QString pages = app->root() + "/pdf-pages.pdf";
    WrenfieldDoc::setSavePanelRunner([&](const QString&, QWidget*, WrenfieldDoc::ExportRange*) { return pages; });
    QAction item;
    wf::ActionRouter::setRepresentedObject(&item, QVariantList{1, 3, 4});
    pdfBook->exportSelectedPages(&item);
    ASSERT_TRUE(wftest::waitUntil([&] { return !pdfBook->inWritingPDF(); }, 30000));
    std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(pages);
    ASSERT_TRUE(pdf);
    ASSERT_EQ(pdf->numPages(), 3);
    EXPECT_EQ(pdf->page(0)->text(QRectF()).trimmed(), "Page 2");
    EXPECT_EQ(pdf->page(2)->text(QRectF()).trimmed(), "Page 5");
    const QList<Poppler::OutlineItem> outline = pdf->outline();
    ASSERT_EQ(outline.size(), 2);
    EXPECT_EQ(outline.at(0).children().value(0).name(), "A.1");
    EXPECT_EQ(outline.at(1).name(), "Chapter B");
    EXPECT_EQ(outline.at(1).destination()->pageNumber(), 2);

    const QString printed = app->root() + "/pdf-printed.pdf";
    WrenfieldDoc::setPrintPanelRunner([&](QPrinter* printer, QWidget*, QWidget*) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(printed);
        printer->setResolution(72);
        return true;
    });
    pdfBook->printSelectedPages(&item);
    ASSERT_TRUE(wftest::waitUntil([&] { return !pdfBook->inWritingPDF(); }, 30000));
    std::unique_ptr<Poppler::Document> paper = Poppler::Document::load(printed);
    ASSERT_TRUE(paper);
    EXPECT_EQ(paper->numPages(), 3);
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}
