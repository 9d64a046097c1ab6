// A PDF book's marks on paper and in exported files, as the reader sees
// them on screen: a highlight lays its colour under the words (which stay
// readable) in every print and export, and the frame of the mark being
// edited never goes out. A tinted page is tinted all over, its white
// blocks too.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QPrinter>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>

#include <optional>
#include <poppler-qt6.h>

#include "annotations/CPDFAnnotation.h"
#include "app/BookBookmarks.h"
#include "app/CDocumentController.h"
#include "app/IDocContentsViewController.h"
#include "app/WrenfieldDoc.h"
#include "foundation/GeometryStrings.h"
#include "pdf/CPDFDocument.h"
#include "pdf/CPDFPage.h"
#include "pdf/CPDFView.h"
#include "pdf/PDFRenderThread.h"
#include "platform/ActionRouter.h"
#include "platform/Alerts.h"
#include "platform/StoredNames.h"
#include "support/FakeBookDocument.h"
#include "pdf_fixtures.h"
#include "pdf_opened_book.h"
#include "support/LaunchedApp.h"
#include "support/TestPdfs.h"
#include "support/TestSupport.h"

namespace {

using namespace wf;

class PDFPaperOut : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.emplace();
        app->recordAlerts();
        app->services()->loadBookmarkLists();
    }
    void TearDown() override
    {
        CPDFPage::setPageColorMode(0);
        WrenfieldDoc::setSavePanelRunner({});
        WrenfieldDoc::setPrintPanelRunner({});
        app.reset();
    }

    bool open(const QString& path)
    {
        const pdftest::OpenedBook opened = pdftest::openBook(*app, path);
        doc = opened.doc;
        view = opened.view;
        pdf = opened.pdf;
        return doc != nullptr;
    }
    bool idle() { return wftest::waitUntil([&] { return !doc->inWritingPDF(); }, 30000); }
    // A book of that many pages written and opened; its path.
    QString openNewBook(const QString& name, int pages)
    {
        const QString book = app->folder("books") + "/" + name;
        return wftest::writeTestPdf(book, pages) && open(book) ? book : QString();
    }
    // A way the book leaves: its name and what starts it.
    struct Way {
        const char* what;
        std::function<void()> run;
    };
    // Each way in turn, into a file of its own (the export and print panels
    // answer with it; a print goes to it as a PDF file), checked once written.
    void eachWayOut(const std::vector<Way>& ways, const std::function<void(const QString&)>& check)
    {
        const QString out = app->folder("out");
        QString target;
        WrenfieldDoc::setSavePanelRunner([&](const QString&, QWidget*, WrenfieldDoc::ExportRange*) { return target; });
        WrenfieldDoc::setPrintPanelRunner([&](QPrinter* printer, QWidget*, QWidget*) {
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(target);
            return true;
        });
        int n = 0;
        for (const Way& way : ways) {
            SCOPED_TRACE(way.what);
            target = out + QStringLiteral("/out-%1.pdf").arg(++n);
            way.run();
            ASSERT_TRUE(idle());
            ASSERT_TRUE(QFile::exists(target));
            check(target);
        }
        WrenfieldDoc::setSavePanelRunner({});
        WrenfieldDoc::setPrintPanelRunner({});
    }

    std::optional<wftest::LaunchedApp> app;
    WrenfieldDoc* doc = nullptr;
    CPDFView* view = nullptr;
    CPDFDocument* pdf = nullptr;
};

// The first page of a PDF file, with its document; none when it can't be read.
struct FirstPage {
    std::unique_ptr<Poppler::Document> doc;
    std::unique_ptr<Poppler::Page> page;
};

FirstPage firstPageOf(const QString& path)
{
    FirstPage first;
    first.doc = Poppler::Document::load(path);
    EXPECT_TRUE(first.doc) << path.toStdString();
    if (first.doc && first.doc->numPages() > 0)
        first.page = first.doc->page(0);
    return first;
}

// What the first page of a PDF shows around the words "Page 1": how many
// pixels of the words are dark, how many are of the highlight's yellow, and
// how many grey pixels (a frame) lie around them outside the words.
struct WordsSeen {
    int dark = 0;
    int yellow = 0;
    int frame = 0;
};

WordsSeen wordsSeen(const QString& path)
{
    WordsSeen seen;
    const FirstPage first = firstPageOf(path);
    const std::unique_ptr<Poppler::Page>& page = first.page;
    if (!page)
        return seen;
    QRectF words;
    for (const auto& box : page->textList())
        words = words.united(box->boundingBox());
    EXPECT_FALSE(words.isEmpty()) << path.toStdString();
    constexpr double kDpi = 144;
    const double toPixels = kDpi / 72.0;
    const QImage image = page->renderToImage(kDpi, kDpi).convertToFormat(QImage::Format_RGB32);
    const QRect inside(QPoint(int(words.left() * toPixels), int(words.top() * toPixels)),
                       QPoint(int(words.right() * toPixels), int(words.bottom() * toPixels)));
    const QRect around = inside.adjusted(-40, -40, 40, 40).intersected(image.rect());
    for (int y = around.top(); y <= around.bottom(); ++y)
        for (int x = around.left(); x <= around.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (inside.contains(x, y)) {
                seen.dark += qGray(c.rgb()) < 90;
                seen.yellow += c.red() > 200 && c.green() > 180 && c.blue() < 80;
            } else if (!inside.adjusted(-6, -6, 6, 6).contains(x, y)) {
                seen.frame += std::abs(c.red() - c.blue()) < 12 && c.red() < 200;
            }
        }
    return seen;
}

} // namespace

TEST_F(PDFPaperOut, HighlightedWordsStayReadableInEveryPrintAndExport)
{
    const QString book = openNewBook("Marked.pdf", 3);
    ASSERT_FALSE(book.isEmpty());

    // "Page 1" (24 points, its baseline 672 points up) under a yellow
    // highlight, which is the mark being edited.
    const QVariantMap highlight{
        {NoteProperty::Type, QStringLiteral("Highlight")},
        {NoteProperty::PageIndex, 0u},
        {NoteProperty::Bounds, NSStringFromRect(QRectF(66, 662, 90, 34))},
        {NoteProperty::Color, QColor(255, 230, 0)},
        {NoteProperty::QuadrilateralPoints, QVariantList{"{0, 34}", "{90, 34}", "{0, 0}", "{90, 0}"}}};
    std::shared_ptr<CPDFAnnotation> mark = CPDFAnnotation::createAnnotationWithProperties(highlight, pdf);
    ASSERT_TRUE(mark);
    view->addAnnotation(mark, pdf->page(0));
    view->setActiveAnnotation(mark);
    doc->bookmarks()->insertNewBookmarkAtPage(0);
    ASSERT_EQ(doc->bookmarks()->bookmarkedPages(), QList<qint64>({0}));

    const WordsSeen plain = wordsSeen(book);
    ASSERT_GT(plain.dark, 40);

    QAction pages;
    ActionRouter::setRepresentedObject(&pages, QVariantList{0, 2});
    QAction whole;
    ActionRouter::setAction(&whole, "saveDocumentToPDF", 100);
    eachWayOut({{"File > Export PDF", [&] { doc->saveDocumentToPDF(&whole); }},
                {"selected pages exported", [&] { doc->exportSelectedPages(&pages); }},
                {"bookmarked pages exported", [&] { doc->exportBookmarksToPDF(nullptr); }},
                {"File > Print to a file", [&] { doc->printDocument(nullptr); }},
                {"selected pages printed", [&] { doc->printSelectedPages(&pages); }},
                {"bookmarked pages printed", [&] { doc->printBookmarkedPages(nullptr); }}},
               [&](const QString& target) {
                   const WordsSeen seen = wordsSeen(target);
                   // The words are as dark as without the mark, and the mark's colour is around them.
                   EXPECT_GE(seen.dark, plain.dark * 8 / 10);
                   EXPECT_GT(seen.yellow, 200);
                   // No frame of the mark being edited.
                   EXPECT_EQ(seen.frame, 0);
               });
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}

TEST(PDFPageTint, ATintedPageIsTintedAllOverAndItsTextKeepsItsColour)
{
    wftest::ScopedXdg xdg;
    // A page that paints its own white block behind its text, as converted books do.
    const QString book = xdg.root() + "/Blocks.pdf";
    ASSERT_TRUE(wftest::writeContentPdf(
        book, "1 1 1 rg 40 40 532 712 re f 0 0 0 rg BT /F1 48 Tf 72 600 Td (Tinted Words) Tj ET"));
    wftest::FakeBookDocument services;
    services.fingerprint = QStringLiteral("cd");
    std::shared_ptr<CPDFDocument> doc = CPDFDocument::openBook(&services, QUrl::fromLocalFile(book), nullptr);
    ASSERT_TRUE(doc);
    CPDFView view;
    view.resize(900, 900);
    view.show();
    view.showDocument(doc, nullptr, nullptr);
    view.setDisplayMode(0);
    view.setScaleFactor(1.0);
    const struct {
        int mode;
        QColor paper;
    } modes[] = {
        {1, QColor::fromRgbF(1.0f, 253.0f / 255.0f, 232.0f / 255.0f)},
        {2, QColor::fromRgbF(0.8f, 0.8f, 0.8f)},
        {0, QColor(Qt::white)},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        view.setPageColorMode(m.mode);
        ASSERT_TRUE(wftest::waitUntil([&] { return view.isFullyRendered(); }, 20000));
        view.viewport()->repaint();
        const QImage shown = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect page = view.pageRectInView(0).toAlignedRect();
        ASSERT_GE(page.width(), 600);
        // Inside the white block, the margin outside it, and the words.
        const QColor block = shown.pixelColor(page.x() + 300, page.y() + 400);
        const QColor margin = shown.pixelColor(page.x() + 10, page.y() + 10);
        for (const QColor& c : {block, margin}) {
            EXPECT_NEAR(c.red(), m.paper.red(), 2);
            EXPECT_NEAR(c.green(), m.paper.green(), 2);
            EXPECT_NEAR(c.blue(), m.paper.blue(), 2);
        }
        int dark = 0;
        for (int x = page.x() + 72; x < page.x() + 400; ++x)
            for (int y = page.y() + 150; y < page.y() + 200; ++y)
                dark += qGray(shown.pixel(x, y)) < 40;
        EXPECT_GT(dark, 100);
    }
    CPDFPage::setPageColorMode(0);
}

TEST(PDFPageTint, TheTintIsMultipliedIntoThePage)
{
    QImage image(3, 1, QImage::Format_RGB32);
    image.setPixelColor(0, 0, Qt::white);
    image.setPixelColor(1, 0, Qt::black);
    image.setPixelColor(2, 0, QColor(128, 128, 128));
    const QColor tint(255, 253, 232);
    PDFRenderThread::tintImage(image, tint);
    EXPECT_EQ(image.pixelColor(0, 0), tint);
    EXPECT_EQ(image.pixelColor(1, 0), QColor(Qt::black));
    EXPECT_NEAR(image.pixelColor(2, 0).blue(), 128 * 232 / 255, 1);
    // No tint changes nothing.
    QImage same = image;
    PDFRenderThread::tintImage(same, QColor(Qt::white));
    PDFRenderThread::tintImage(same, QColor());
    EXPECT_EQ(same, image);
}

namespace {

// The links of each page of an exported PDF, as another PDF program reads
// them: "page N" (1-based) for a link within the file, the address for one
// to the web, sorted.
QList<QStringList> linksOf(const QString& path)
{
    QList<QStringList> out;
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
    EXPECT_TRUE(doc) << path.toStdString();
    for (int i = 0; doc && i < doc->numPages(); ++i) {
        QStringList links;
        for (const std::unique_ptr<Poppler::Link>& link : doc->page(i)->links()) {
            if (link->linkType() == Poppler::Link::Goto)
                links.append(QStringLiteral("page %1").arg(static_cast<Poppler::LinkGoto*>(link.get())->destination().pageNumber()));
            else if (link->linkType() == Poppler::Link::Browse)
                links.append(static_cast<Poppler::LinkBrowse*>(link.get())->url());
        }
        links.sort();
        out.append(links);
    }
    return out;
}

} // namespace

// An exported PDF keeps the links between the pages it holds, the book's
// own and the reader's alike (to the same place in the new file), and those
// to the web; a link to a page left out goes.
TEST_F(PDFPaperOut, ExportedPagesKeepTheLinksBetweenThemAndToTheWeb)
{
    const QString book = app->folder("books") + "/book.pdf";
    ASSERT_TRUE(QFile::copy(pdftest::fixture("book.pdf"), book));
    ASSERT_TRUE(open(book));
    // Beside the book's own links on its fourth page (to the eighth page, to
    // the web and elsewhere), the reader's: to the sixth page (labelled
    // "3"), to the eleventh, and to the web.
    const auto link = [&](QRectF box, const QString& target) {
        std::shared_ptr<CPDFAnnotation> a = CPDFAnnotation::createAnnotationWithProperties(
            {{NoteProperty::Type, QStringLiteral("Link")}, {NoteProperty::PageIndex, 3u},
             {NoteProperty::Bounds, NSStringFromRect(box)}, {NoteProperty::ActionURL, target}},
            pdf);
        ASSERT_TRUE(a);
        view->addAnnotation(a, pdf->page(3));
    };
    link(QRectF(350, 600, 100, 20), QStringLiteral("wfbook://localhost/0?page=3"));
    link(QRectF(350, 560, 100, 20), QStringLiteral("wfbook://localhost/0?page=8"));
    link(QRectF(350, 520, 100, 20), QStringLiteral("https://example.org/reader"));
    const QStringList elsewhere = {"file:///etc/passwd", "http://example.com/", "https://example.org/reader",
                                   "javascript:alert(1)", "wfbook://localhost/0?pageidx=2"};
    const auto withLinks = [&](const QStringList& within) {
        QStringList all = elsewhere + within;
        all.sort();
        return all;
    };

    const QString out = app->folder("out");
    QString target;
    WrenfieldDoc::ExportRange chosen;
    WrenfieldDoc::setSavePanelRunner([&](const QString&, QWidget*, WrenfieldDoc::ExportRange* range) {
        if (range)
            *range = {range->pageCount, chosen.from, chosen.to};
        return target;
    });
    QAction whole;
    ActionRouter::setAction(&whole, "saveDocumentToPDF", 100);
    QAction some;
    ActionRouter::setRepresentedObject(&some, QVariantList{3, 5});
    const struct {
        const char* what;
        qint64 from, to;  // Export PDF's range (0: every page)
        QAction* selected;  // else the pages chosen
        int page;  // where the fourth page of the book is in the file
        QStringList within;
    } ways[] = {
        {"every page", 0, 0, nullptr, 3, {"page 11", "page 6", "page 8"}},
        {"pages 4 to 8", 4, 8, nullptr, 0, {"page 3", "page 5"}},
        {"pages 4 and 6 chosen", 0, 0, &some, 0, {"page 2"}},
    };
    int n = 0;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        target = out + QStringLiteral("/out-%1.pdf").arg(++n);
        chosen = {0, way.from, way.to};
        if (way.selected)
            doc->exportSelectedPages(way.selected);
        else
            doc->saveDocumentToPDF(&whole);
        ASSERT_TRUE(idle());
        const QList<QStringList> links = linksOf(target);
        ASSERT_GT(links.size(), way.page);
        EXPECT_EQ(links.at(way.page), withLinks(way.within));
    }
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}

namespace {

// The lines of text a PDF's first page shows below the word (and no more
// than a hundred points down or two hundred across from it): runs of rows
// with ink, rendered at 72 dots an inch, as tall as letters of the note's
// size (a line cut at its top shows only a sliver).
int textLinesShownFrom(const QString& path, const QString& word)
{
    const FirstPage first = firstPageOf(path);
    const std::unique_ptr<Poppler::Page>& page = first.page;
    if (!page)
        return 0;
    QRectF start;
    for (const auto& box : page->textList())
        if (box->text() == word)
            start = box->boundingBox();
    EXPECT_FALSE(start.isEmpty()) << word.toStdString();
    const QImage image = page->renderToImage(72, 72).convertToFormat(QImage::Format_RGB32);
    int lines = 0;
    int run = 0;
    for (int y = int(start.top()); y <= int(start.top()) + 100 && y < image.height(); ++y) {
        bool ink = false;
        for (int x = std::max(0, int(start.left()) - 10); x <= int(start.left()) + 200 && x < image.width() && !ink; ++x)
            ink = qGray(image.pixel(x, y)) < 200;
        run = ink ? run + 1 : 0;
        lines += run == int(start.height() / 2);
    }
    return lines;
}

} // namespace

// A free text typed past the width of its box wraps at it, and the box
// grows down from its top as the lines come: on paper and in an exported
// PDF every line shows.
TEST_F(PDFPaperOut, AFreeTextShowsEveryLineOfWhatWasTyped)
{
    ASSERT_FALSE(openNewBook("Typed.pdf", 2).isEmpty());
    // A box a line tall.
    pdftest::drawWithTool(view, kFreeTextAnnotation, {100, 400}, {300, 375});
    ASSERT_TRUE(view->editField());
    const std::shared_ptr<CPDFAnnotation> typed = view->editedAnnotation();
    ASSERT_TRUE(typed);
    const QRectF drawn = typed->bounds();
    QTest::keyClicks(view->editField(), "The first words of the note, and then the second line of it");
    EXPECT_GT(typed->bounds().height(), drawn.height() * 1.5);
    EXPECT_DOUBLE_EQ(typed->bounds().y() + typed->bounds().height(), drawn.y() + drawn.height());
    EXPECT_EQ(typed->bounds().width(), drawn.width());
    // Shift or Alt with Return breaks the line; Return alone ends the edit.
    QTest::keyClick(view->editField(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(view->editField(), "Below it");
    QTest::keyClick(view->editField(), Qt::Key_Return, Qt::AltModifier);
    QTest::keyClicks(view->editField(), "At the end");
    ASSERT_TRUE(view->editField());
    QTest::keyClick(view->editField(), Qt::Key_Return);
    EXPECT_FALSE(view->editField());
    EXPECT_EQ(typed->contents(), "The first words of the note, and then the second line of it\nBelow it\nAt the end");

    QAction whole;
    ActionRouter::setAction(&whole, "saveDocumentToPDF", 100);
    eachWayOut({{"File > Export PDF", [&] { doc->saveDocumentToPDF(&whole); }},
                {"File > Print to a file", [&] { doc->printDocument(nullptr); }}},
               [](const QString& target) { EXPECT_GE(textLinesShownFrom(target, QStringLiteral("The")), 2); });
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}

// The last page of an exported range is typed digit by digit: "12" after a
// first page of 2 passes through "1", which must not be raised to 2 on the
// way (that made 22 of it and exported ten pages too many). A last page
// left below the first is raised once the field is left.
TEST(ExportRangeRow, ALastPageTypedDigitByDigitIsTakenAsTyped)
{
    WrenfieldDoc::ExportRange range;
    range.pageCount = 30;
    QWidget window;
    QWidget* row = WrenfieldDoc::makeExportRangeRow(&range, &window);
    auto* some = row->findChild<QRadioButton*>(QStringLiteral("exportSomePages"));
    auto* from = row->findChild<QSpinBox*>(QStringLiteral("exportFrom"));
    auto* to = row->findChild<QSpinBox*>(QStringLiteral("exportTo"));
    ASSERT_TRUE(some && from && to);
    window.show();
    some->setChecked(true);
    from->selectAll();
    QTest::keyClicks(from, QStringLiteral("2"));
    to->selectAll();
    QTest::keyClicks(to, QStringLiteral("12"));
    EXPECT_EQ(to->value(), 12);
    EXPECT_EQ(range.from, 2);
    EXPECT_EQ(range.to, 12);

    to->selectAll();
    QTest::keyClicks(to, QStringLiteral("1"));
    EXPECT_EQ(range.to, 2) << "a range never ends before it starts";
    QTest::keyClick(to, Qt::Key_Return);
    EXPECT_EQ(to->value(), 2);
    EXPECT_EQ(range.to, 2);

    row->findChild<QRadioButton*>(QStringLiteral("exportAllPages"))->setChecked(true);
    EXPECT_EQ(range.from, 0);
}
