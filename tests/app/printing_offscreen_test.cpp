// A PDF book prints and exports its own pages: the export of selected pages
// is a PDF of those pages with the outline that leads to them, the whole
// book is its file, and the print reaches the printer with the panel's
// options. Every way out of a print or an export ends its mode.
#include "app/WrenfieldDoc.h"
#include "library/Database.h"
#include "platform/Alerts.h"
#include "reader/BookSheets.h"
#include "support/StandInReaders.h"
#include "support/TestPdfs.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QPrinter>
#include <gtest/gtest.h>
#include <poppler-qt6.h>

#include <memory>

namespace {

// Each test starts with a six-page PDF already open in a document. The save and print panels are
// replaced by runners, and alerts are collected in a list, so no test waits for a person.
class PdfBookPrintingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        xdg = std::make_unique<wftest::ScopedXdg>();
        BookSheetController::registerBookSheets();
        // Answers every alert at once with its first button and keeps its text, so a test can tell
        // a reported failure from a silent cancel.
        wf::Alerts::setHandler([this](const wf::AlertRequest& r) {
            alerts.append(r.informativeText);
            return wf::Alerts::FirstButton;
        });
        book = xdg->root() + "/Field Notes.pdf";
        // Outline targets are page indexes from 0: Chapter A leads to 0, its child A.1 to 1 and
        // Chapter B to 3. The text on the pages counts from 1, so index 1 reads "Page 2".
        ASSERT_TRUE(wftest::writeTestPdf(book, 6, {{"Chapter A", 0, {{"A.1", 1, {}}}}, {"Chapter B", 3, {}}}));
        doc = std::make_unique<WrenfieldDoc>();
        wf::Error error;
        ASSERT_TRUE(doc->readFromURL(QUrl::fromLocalFile(book), "PDF", &error)) << error.reason.toStdString();
        ASSERT_NE(doc->pdfDoc(), nullptr);
    }
    void TearDown() override
    {
        // The runners are set on the class, not on one document, and hold references to a test's
        // locals. They must be cleared before the next test runs.
        WrenfieldDoc::setSavePanelRunner({});
        WrenfieldDoc::setPrintPanelRunner({});
        wf::Alerts::setHandler({});
        // The document goes before the shared database, and the folder that holds the book goes
        // last.
        doc.reset();
        Database::resetSharedForTesting();
        xdg.reset();
    }
    // The fixture owns the item, and each call replaces the one before, so only the latest pointer
    // may be used.
    QAction* pages(const QVariantList& indexes)
    {
        item = std::make_unique<QAction>();
        wf::ActionRouter::setRepresentedObject(item.get(), indexes);
        return item.get();
    }
    // Gives false if the mode has not ended within the limit, so a stuck export fails the test
    // instead of hanging it.
    bool idle() { return wftest::waitUntil([&] { return !doc->inWritingPDF(); }, 10000); }

    wftest::StandInReaders readers;
    std::unique_ptr<wftest::ScopedXdg> xdg;
    std::unique_ptr<WrenfieldDoc> doc;
    std::unique_ptr<QAction> item;
    QStringList alerts;
    QString book;
};

} // namespace

TEST_F(PdfBookPrintingTest, SelectedPagesExportWithTheirOutlineAndTheWholeBookIsItsFile)
{
    QString proposed;
    const QString out = xdg->root() + "/pages.pdf";
    WrenfieldDoc::setSavePanelRunner([&](const QString& p, QWidget*, WrenfieldDoc::ExportRange*) {
        proposed = p;
        return out;
    });
    // Asked for out of order, the pages come out in book order: indexes 1, 3 and 4, which read
    // "Page 2", "Page 4" and "Page 5".
    doc->exportSelectedPages(pages({4, 1, 3}));
    ASSERT_TRUE(idle());
    EXPECT_TRUE(proposed.endsWith("/Field Notes-pages.pdf")) << proposed.toStdString();
    std::unique_ptr<Poppler::Document> subset = Poppler::Document::load(out);
    ASSERT_TRUE(subset);
    ASSERT_EQ(subset->numPages(), 3);
    EXPECT_EQ(subset->page(0)->text(QRectF()).trimmed(), "Page 2");
    EXPECT_EQ(subset->page(2)->text(QRectF()).trimmed(), "Page 5");
    const QList<Poppler::OutlineItem> outline = subset->outline();
    // Chapter A's own page 0 is not exported, but the chapter stays as the parent of A.1. Chapter
    // B's index 3 is now the second page, and Poppler counts destinations from 1, hence 2.
    ASSERT_EQ(outline.size(), 2);
    EXPECT_EQ(outline.at(0).children().value(0).name(), "A.1");
    EXPECT_EQ(outline.at(1).destination()->pageNumber(), 2);

    const QString whole = xdg->root() + "/whole.pdf";
    WrenfieldDoc::setSavePanelRunner([&](const QString& p, QWidget*, WrenfieldDoc::ExportRange*) {
        proposed = p;
        return whole;
    });
    QAction exportItem;
    wf::ActionRouter::setAction(&exportItem, "saveDocumentToPDF", 100);
    doc->saveDocumentToPDF(&exportItem);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(proposed.endsWith("/Field Notes.pdf"));
    // Equal bytes show that the file itself was exported, not pages drawn again.
    EXPECT_EQ(wftest::readFile(whole), wftest::readFile(book));
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(PdfBookPrintingTest, AFailedOrCancelledExportEndsItsModeAndOnlyAFailureIsReported)
{
    WrenfieldDoc::setSavePanelRunner([](const QString&, QWidget*, WrenfieldDoc::ExportRange*) { return QString(); });
    doc->exportSelectedPages(pages({0}));
    // Checked without waiting: an empty path from the panel ends the mode before the call returns.
    EXPECT_FALSE(doc->inWritingPDF());
    EXPECT_TRUE(alerts.isEmpty());

    // A folder that does not exist: nothing can be written there.
    WrenfieldDoc::setSavePanelRunner(
        [&](const QString&, QWidget*, WrenfieldDoc::ExportRange*) { return xdg->root() + "/gone/pages.pdf"; });
    doc->exportSelectedPages(pages({0, 1}));
    ASSERT_TRUE(idle());
    // The list still holds nothing from the cancelled export, so the one alert belongs to this
    // failure.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_FALSE(alerts.first().isEmpty());

    // Nothing to export: no panel at all.
    int panels = 0;
    WrenfieldDoc::setSavePanelRunner([&](const QString&, QWidget*, WrenfieldDoc::ExportRange*) {
        ++panels;
        return QString();
    });
    doc->exportSelectedPages(pages({}));
    EXPECT_EQ(panels, 0);

    wf::Error error;
    EXPECT_TRUE(doc->dataOfType("something else", &error).isEmpty());
    EXPECT_EQ(error.domain, "NSOSStatusErrorDomain");
    EXPECT_EQ(error.code, -4);
    // The error pointer may be null.
    EXPECT_EQ(doc->dataOfType("com.adobe.pdf", nullptr), wftest::readFile(book));
}

TEST_F(PdfBookPrintingTest, SelectedPagesPrintWithThePanelsOptions)
{
    const QString printed = xdg->root() + "/printed.pdf";
    bool hadOptions = false;
    WrenfieldDoc::setPrintPanelRunner([&](QPrinter* printer, QWidget* accessory, QWidget*) {
        // A PDF book prints at its own size unless the panel says otherwise.
        hadOptions = accessory && accessory->property("printScalingMode").toInt() == 0 &&
                     accessory->property("autoRotate").toBool();
        // The guard lets a missing accessory show up as a failed hadOptions check rather than a
        // crash inside the runner.
        if (accessory)
            accessory->setProperty("printScalingMode", 1);
        // Printing to a PDF file needs no real printer and lets Poppler count the pages.
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(printed);
        return true;
    });
    doc->printSelectedPages(pages({0, 2, 5}));
    // Printing is still under way when the call returns, so the output can be read only after
    // idle().
    EXPECT_TRUE(doc->inWritingPDF());
    ASSERT_TRUE(idle());
    EXPECT_TRUE(hadOptions);
    std::unique_ptr<Poppler::Document> out = Poppler::Document::load(printed);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->numPages(), 3);

    // A cancelled panel prints nothing and ends the mode.
    QFile::remove(printed);
    WrenfieldDoc::setPrintPanelRunner([](QPrinter*, QWidget*, QWidget*) { return false; });
    doc->printDocument(nullptr);
    EXPECT_FALSE(doc->inWritingPDF());
    // The first print's file was removed above, so one found here could only come from the
    // cancelled print.
    EXPECT_FALSE(QFile::exists(printed));
}
