// Printing the pages of a PDF: where each page lands on its sheet, the
// paper's orientation, and which pages reach the printer.
#include "platform/PdfPrint.h"
#include "platform/PdfPages.h"
#include "support/TestPdfs.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <poppler-qt6.h>

#include <memory>

using wf::PdfPrint::Options;
using wf::PdfPrint::Scaling;

// The expected rectangles follow from two steps, scaling and then centring on the paper. Centring
// puts half of what is left over on either side: a 250 by 350 page on 500 by 700 starts at (500 -
// 250) / 2 = 125 across and (700 - 350) / 2 = 175 down. The same sum gives a negative start when
// the page is larger than the paper: (500 - 600) / 2 = -50.
TEST(PdfPrint, PagesArePlacedByTheScalingAndTurnedToThePaper)
{
    const QRectF portrait(0, 0, 500, 700);
    const struct {
        const char* what;
        QSizeF page;
        // Filled by position in the table: the auto-rotation switch first, then the scaling. A
        // field put ahead of these two in Options would change what the rows mean; fields after
        // them keep their defaults.
        Options options;
        // Where the page ends up on the paper, after any turn: the 700 by 500 page is expected to
        // cover 500 by 700 once turned. With auto-rotation off the width limits it instead: the
        // scale is 500 / 700 = 0.714286, the height 500 * 0.714286 = 357.142857, and the top (700
        // - 357.142857) / 2 = 171.428571.
        QRectF rect;
        bool turned;
    } cases[] = {
        {"actual size, centred", {250, 350}, {true, Scaling::None}, {125, 175, 250, 350}, false},
        {"to fit", {250, 350}, {true, Scaling::EachPage}, {0, 0, 500, 700}, false},
        {"a small page is not scaled up by scaling down", {250, 350}, {true, Scaling::DownOnly}, {125, 175, 250, 350}, false},
        {"a large page is scaled down", {1000, 1400}, {true, Scaling::DownOnly}, {0, 0, 500, 700}, false},
        {"a wide page turns on tall paper", {700, 500}, {true, Scaling::None}, {0, 0, 500, 700}, true},
        {"unless auto-rotation is off", {700, 500}, {false, Scaling::EachPage}, {0, 171.428571, 500, 357.142857}, false},
        {"a large page at actual size overflows evenly", {600, 800}, {true, Scaling::None}, {-50, -50, 600, 800}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const wf::PdfPrint::Placement p = wf::PdfPrint::placePage(c.page, portrait, c.options);
        EXPECT_EQ(p.turned, c.turned);
        // The table holds fractions cut to six decimals, so the rectangle is compared within a
        // thousandth and not exactly.
        EXPECT_NEAR(p.rect.x(), c.rect.x(), 1e-3);
        EXPECT_NEAR(p.rect.y(), c.rect.y(), 1e-3);
        EXPECT_NEAR(p.rect.width(), c.rect.width(), 1e-3);
        EXPECT_NEAR(p.rect.height(), c.rect.height(), 1e-3);
    }
}

// A quarter turn, 90 or 270 degrees, swaps width and height before they are compared, and a half
// turn leaves them: 612 by 792 turned 270 counts as 792 by 612 and so as landscape. A square page
// has no long side and stays portrait.
TEST(PdfPrint, ThePaperTurnsByTheFirstPageAndItsRotation)
{
    const struct {
        QSizeF media;
        int rotation;
        QPageLayout::Orientation orientation;
    } cases[] = {
        {{612, 792}, 0, QPageLayout::Portrait},
        {{792, 612}, 0, QPageLayout::Landscape},
        // A page turned a quarter and taller than wide shows wide.
        {{612, 792}, 90, QPageLayout::Landscape},
        {{612, 792}, 270, QPageLayout::Landscape},
        {{792, 612}, 90, QPageLayout::Portrait},
        {{612, 792}, 180, QPageLayout::Portrait},
        {{500, 500}, 0, QPageLayout::Portrait},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wf::PdfPrint::orientationForPage(c.media, c.rotation), c.orientation)
            << c.media.width() << "x" << c.media.height() << " turned " << c.rotation;
}

TEST(PdfPrint, TheChosenPagesAndThePanelsRangeReachThePrinter)
{
    QTemporaryDir dir;
    const QString book = dir.filePath("book.pdf");
    ASSERT_TRUE(wftest::writeTestPdf(book, 6, {}, {{612, 792}, {792, 612}}));
    // The first page, 612 by 792, is upright and decides for the document; the 792 by 612 size
    // that follows does not change the answer.
    EXPECT_EQ(wf::PdfPrint::orientationForDocument(book, {}), QPageLayout::Portrait);
    EXPECT_EQ(wf::PdfPrint::pageCount({book, {}, {}}), 6);

    const struct {
        const char* what;
        // Indexes count from zero, so {1, 3, 5} are the pages labelled 2, 4 and 6. An empty list
        // stands for the whole document.
        QList<qint64> pages;
        // Counts from one, over the sheets left after the selection and not over the book's pages.
        // With {1, 3, 5} chosen, 2 to 3 means the second and third chosen pages, two sheets; taken
        // as book pages, the range would meet the selection in page 2 alone and give one sheet.
        QPageRanges ranges;
        int sheets;
    } cases[] = {
        {"every page", {}, {}, 6},
        {"the selected pages", {1, 3, 5}, {}, 3},
        {"the panel's range counts the printed sheets", {1, 3, 5}, [] {
             QPageRanges r;
             r.addRange(2, 3);
             return r;
         }(), 2},
    };
    // As sheets of a printer, and as the pages themselves in a PDF file.
    for (const bool keepsPages : {false, true})
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(keepsPages ? "a PDF file" : "sheets");
        Options options;
        // Decides between the two outputs told apart below by their text: sheets with the pages
        // drawn as pictures, or the pages themselves copied into the file.
        options.pdfFileKeepsPages = keepsPages;
        const QString out = dir.filePath(QStringLiteral("printed.pdf"));
        // The cases share one output name. Without the removal, a run that wrote nothing could
        // pass on the file left by the case before it.
        QFile::remove(out);
        // A new printer for each round, so that no page range or other setting carries over from
        // the case before.
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out);
        printer.setPageRanges(c.ranges);
        int reported = 0;
        wf::Error error;
        // The callback gets the sheets done and the total, and returns true to go on. The total
        // has to be the number of sheets after selection and range, for instance 2 and not 6 in
        // the last case, or a progress display would stop short of its end.
        ASSERT_TRUE(wf::PdfPrint::printPages({book, {}, {}}, c.pages, &printer, options,
                                             [&](int done, int total) {
                                                 reported = done;
                                                 // EXPECT and not ASSERT: a failed ASSERT returns
                                                 // without a value, which does not compile in a
                                                 // lambda that returns bool.
                                                 EXPECT_EQ(total, c.sheets);
                                                 return true;
                                             },
                                             &error));
        // Holds the last count reported, so this also fails if the callback was not called at all
        // or stopped before the final sheet.
        EXPECT_EQ(reported, c.sheets);
        std::unique_ptr<Poppler::Document> printed = Poppler::Document::load(out);
        ASSERT_TRUE(printed);
        EXPECT_EQ(printed->numPages(), c.sheets);
        // Sheets are pictures of pages; the pages keep their text.
        const QString first = printed->page(0)->text(QRectF()).trimmed();
        if (keepsPages)
            EXPECT_TRUE(first.startsWith("Page ")) << first.toStdString();
        else
            EXPECT_TRUE(first.isEmpty()) << first.toStdString();
    }

    wf::Error error;
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("never.pdf"));
    // A source that cannot be opened is reported through the return value and the error. The empty
    // function in place of the progress callback is allowed.
    EXPECT_FALSE(wf::PdfPrint::printPages({dir.filePath("missing.pdf"), {}, {}}, {}, &printer, Options{}, {}, &error));
    EXPECT_EQ(error.code, 512);
    // The book opens, but it has six pages, so none of the chosen indexes exists. Nothing to print
    // counts as a failure and not as an empty print.
    EXPECT_FALSE(wf::PdfPrint::printPages({book, {}, {}}, {40, 41}, &printer, Options{}, {}, &error));
}

// An overlay's pages are matched to the book by the indexes in its pages list, and these are
// indexes into the book, not into the file written. The same overlay for book page 1 therefore
// shows on page 0 of an export of {1, 2}, and on page 1 of the whole document.
TEST(PdfPages, AnOverlayLiesOverItsPagesWhoseTextStays)
{
    QTemporaryDir dir;
    const QString book = dir.filePath("book.pdf");
    ASSERT_TRUE(wftest::writeTestPdf(book, 3));
    std::unique_ptr<Poppler::Document> source = Poppler::Document::load(book);
    ASSERT_TRUE(source);
    const QSizeF size = source->page(1)->pageSizeF();

    // Marks on the second page: a red square at its top left corner.
    wf::PdfPages::Overlay overlay;
    {
        // The block ends the writing. Its locals go in reverse order, the painter first, which
        // finishes the PDF, then the writer and the buffer; overlay.pdf is complete only after the
        // closing brace.
        QBuffer buffer(&overlay.pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        // At 72 dots per inch one painter unit is one point, so the rectangle below covers 60 by
        // 60 points.
        writer.setResolution(72);
        // ExactMatch keeps the size as given; by default Qt may take a standard paper size close
        // to it, and the overlay would no longer have the size of the page it lies on.
        writer.setPageSize(QPageSize(size, QPageSize::Point, QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        painter.fillRect(QRectF(0, 0, 60, 60), Qt::red);
    }
    // The two lists run side by side with the pages of the overlay's PDF: its first page goes over
    // book page 1, into the box given first.
    overlay.pages = {1};
    overlay.boxes = {QRectF(QPointF(0, 0), size)};

    // Rendering at 72 dpi gives one pixel for each point, so (20, 20) lies well inside the 60
    // point square, away from its blended edge.
    const auto colourAt = [](Poppler::Document& doc, int page, QPoint at) {
        return doc.page(page)->renderToImage(72, 72).pixelColor(at);
    };
    const QString pages = dir.filePath("pages.pdf");
    wf::Error error;
    ASSERT_TRUE(wf::PdfPages::writePages(book, {1, 2}, pages, &error, {}, {}, overlay)) << error.reason.toStdString();
    std::unique_ptr<Poppler::Document> out = Poppler::Document::load(pages);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->numPages(), 2);
    EXPECT_EQ(colourAt(*out, 0, {20, 20}), QColor(Qt::red));
    EXPECT_EQ(colourAt(*out, 1, {20, 20}), QColor(Qt::white));
    // The labels count from one, so book page 1 reads "Page 2". That the text can be extracted
    // shows that the page was copied and not drawn as a picture.
    EXPECT_EQ(out->page(0)->text(QRectF()).trimmed(), "Page 2");

    const QString whole = dir.filePath("whole.pdf");
    ASSERT_TRUE(wf::PdfPages::writeDocument(book, whole, &error, {}, {}, overlay)) << error.reason.toStdString();
    out = Poppler::Document::load(whole);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->numPages(), 3);
    EXPECT_EQ(colourAt(*out, 0, {20, 20}), QColor(Qt::white));
    EXPECT_EQ(colourAt(*out, 1, {20, 20}), QColor(Qt::red));
    EXPECT_EQ(out->page(1)->text(QRectF()).trimmed(), "Page 2");
    // Without marks the whole document is its file.
    ASSERT_TRUE(wf::PdfPages::writeDocument(book, whole, &error));
    // The copy goes to the path that held the marked document, so equal bytes also show that the
    // earlier contents were replaced whole.
    QFile a(book), b(whole);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
}

// The words a multiplied mark lies on stay readable: the mark's colour is
// under them, and they are as dark as before.
TEST(PdfPages, AMultipliedOverlayLeavesTheWordsUnderItReadable)
{
    QTemporaryDir dir;
    const QString book = dir.filePath("book.pdf");
    ASSERT_TRUE(wftest::writeTestPdf(book, 1));
    std::unique_ptr<Poppler::Document> source = Poppler::Document::load(book);
    ASSERT_TRUE(source);
    const QSizeF size = source->page(0)->pageSizeF();
    // "Page 1" in points, y down.
    QRectF words;
    for (const auto& box : source->page(0)->textList())
        words = words.united(box->boundingBox());
    // Without words to measure, the area compared below would be empty and the counts would say
    // nothing.
    ASSERT_FALSE(words.isEmpty());

    // Makes a one-page PDF of the book page's size with the words' area filled, or a blank page
    // when the colour is invalid.
    const auto layer = [&](QColor colour) {
        QByteArray pdf;
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(size, QPageSize::Point, QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        if (colour.isValid())
            painter.fillRect(words.adjusted(-4, -4, 4, 4), colour);
        // Ends the PDF before it is returned. Left to the painter's destructor, the end of the
        // file would be written only after the return value was taken.
        painter.end();
        return pdf;
    };
    wf::PdfPages::Overlay overlay;
    // The plain layer is blank, so yellow in the result can come only from the multiplied one.
    // Multiplying keeps black black and turns white into the mark's own colour.
    overlay.pdf = layer(QColor());
    overlay.multiplied = layer(QColor(255, 230, 0));
    overlay.pages = {0};
    overlay.boxes = {QRectF(QPointF(0, 0), size)};

    const QString out = dir.filePath("marked.pdf");
    wf::Error error;
    ASSERT_TRUE(wf::PdfPages::writePages(book, {0}, out, &error, {}, {}, overlay)) << error.reason.toStdString();
    std::unique_ptr<Poppler::Document> marked = Poppler::Document::load(out);
    ASSERT_TRUE(marked);
    const QImage before = source->page(0)->renderToImage(72, 72).convertToFormat(QImage::Format_RGB32);
    const QImage after = marked->page(0)->renderToImage(72, 72).convertToFormat(QImage::Format_RGB32);
    int darkBefore = 0, darkAfter = 0, yellow = 0;
    // One point is one pixel at 72 dpi, so the box of the words serves as a pixel area. It is
    // rounded outwards by less than a pixel, while the fill reaches 4 points beyond the words, so
    // the pixels examined are all under the mark.
    const QRect area = words.toAlignedRect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            // The mark itself does not count as dark: qGray of (255, 230, 0) is (255 * 11 + 230 *
            // 16) / 32 = 202, well above 100.
            darkBefore += qGray(before.pixel(x, y)) < 100;
            darkAfter += qGray(after.pixel(x, y)) < 100;
            const QColor c = after.pixelColor(x, y);
            // White passes the tests for red and green but fails the one for blue, so bare paper
            // is not counted as marked.
            yellow += c.red() > 200 && c.green() > 200 && c.blue() < 60;
        }
    // Makes the equality below mean something: with no dark pixels before, 0 would equal 0 even if
    // the words had vanished.
    EXPECT_GT(darkBefore, 20);
    EXPECT_EQ(darkAfter, darkBefore);
    EXPECT_GT(yellow, 20);
    EXPECT_EQ(marked->page(0)->text(QRectF()).trimmed(), "Page 1");
}

// Links of the exported pages lead to pages of the file or go: a link to a
// page left out is removed, one to a kept page (before or after it, directly
// or by a named destination) leads to its copy, an address stays.
TEST(PdfPages, LinksOfExportedPagesLeadOnlyToPagesInTheFile)
{
    QTemporaryDir dir;
    const QString book = dir.filePath("book.pdf");
    ASSERT_TRUE(wftest::writeTestPdf(book, 6));
    // Each entry gives the page the link is on, the page it leads to, whether it goes by a named
    // destination, and an address; -1 stands for no page when there is an address. Pages count
    // from zero.
    ASSERT_TRUE(wftest::addTestLinks(book, {{1, 5, false, {}},
                                            {1, 3, false, {}},
                                            {1, 4, true, {}},
                                            {1, -1, false, "https://example.org/"},
                                            {3, 1, true, {}},
                                            {3, 0, false, {}}}));
    const QString out = dir.filePath("pages.pdf");
    wf::Error error;
    // The list is given out of order on purpose: the pages are expected in book order, so book
    // page 1 comes first and book page 3 second. The link from 1 to 3 must then read "page 2", and
    // the one from 3 back to 1 "page 1".
    ASSERT_TRUE(wf::PdfPages::writePages(book, {3, 1}, out, &error)) << error.reason.toStdString();
    std::unique_ptr<Poppler::Document> pages = Poppler::Document::load(out);
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->numPages(), 2);
    const auto targets = [&](int page) {
        QStringList found;
        for (const auto& link : pages->page(page)->links()) {
            if (link->linkType() == Poppler::Link::Goto) {
                // (Named destinations are not resolved here: the export writes none.)
                const auto* go = static_cast<const Poppler::LinkGoto*>(link.get());
                found.append(QStringLiteral("page %1").arg(go->destination().pageNumber()));
            } else if (link->linkType() == Poppler::Link::Browse) {
                found.append(static_cast<const Poppler::LinkBrowse*>(link.get())->url());
            } else {
                // Kept in the list so that a link of an unexpected kind fails the comparison
                // instead of passing unseen.
                found.append(QStringLiteral("other"));
            }
        }
        // Sorted so that the test does not depend on the order in which the links are stored in
        // the file.
        found.sort();
        return found;
    };
    // Book page 2 (now 1) led to pages 6, 4, 5 and an address; page 4 (now 2) to pages 2 and 1.
    EXPECT_EQ(targets(0), QStringList({"https://example.org/", "page 2"}));
    EXPECT_EQ(targets(1), QStringList({"page 1"}));
}

// Printed to a PDF file, the pages are on the paper chosen in the panel,
// placed as on a printer's sheets, and keep their text.
TEST(PdfPrint, APDFFileGetsThePagesOnItsPaper)
{
    QTemporaryDir dir;
    const QString book = dir.filePath("book.pdf");
    // A page of a web book as the web engine makes it, and a landscape one.
    ASSERT_TRUE(wftest::writeTestPdf(book, 2, {}, {{616, 619}, {800, 400}}));
    const QSizeF a4 = QPageSize(QPageSize::A4).size(QPageSize::Point);
    const QSizeF letter = QPageSize(QPageSize::Letter).size(QPageSize::Point);
    const struct {
        const char* what;
        QPageSize paper;
        QPageLayout::Orientation orientation;
        Scaling scaling;
        // The sheet is the paper's size, not the page's: both 616 by 619 and 800 by 400 must come
        // out on it. The landscape case swaps the sides of A4.
        QSizeF sheet;
    } cases[] = {
        {"A4, fitted", QPageSize(QPageSize::A4), QPageLayout::Portrait, Scaling::EachPage, a4},
        {"Letter, at its size", QPageSize(QPageSize::Letter), QPageLayout::Portrait, Scaling::None, letter},
        {"A4 landscape", QPageSize(QPageSize::A4), QPageLayout::Landscape, Scaling::DownOnly, a4.transposed()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString out = dir.filePath("printed.pdf");
        QFile::remove(out);
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out);
        printer.setPageSize(c.paper);
        printer.setPageOrientation(c.orientation);
        Options options;
        // pdfFileKeepsPages stays at its default here, and the text checks below hold only if that
        // default copies the pages.
        options.scaling = c.scaling;
        wf::Error error;
        ASSERT_TRUE(wf::PdfPrint::printPages({book, {}, {}}, {}, &printer, options, {}, &error))
            << error.reason.toStdString();
        std::unique_ptr<Poppler::Document> printed = Poppler::Document::load(out);
        ASSERT_TRUE(printed);
        ASSERT_EQ(printed->numPages(), 2);
        for (int k = 0; k < 2; ++k) {
            const QSizeF sheet = printed->page(k)->pageSizeF();
            EXPECT_NEAR(sheet.width(), c.sheet.width(), 1.0) << k;
            EXPECT_NEAR(sheet.height(), c.sheet.height(), 1.0) << k;
            EXPECT_EQ(printed->page(k)->text(QRectF()).trimmed(), QStringLiteral("Page %1").arg(k + 1));
        }
        // The page is on the sheet where a printer puts it: fitted, the
        // first page fills the printable width.
        if (c.scaling == Scaling::EachPage) {
            const QImage image = printed->page(0)->renderToImage(72, 72).convertToFormat(QImage::Format_RGB32);
            const QRectF area = printer.pageLayout().paintRect(QPageLayout::Point);
            // placePage works from the corner of the printable area, while the file's coordinates
            // start at the corner of the paper. The area is therefore passed with its origin at
            // zero and the margins are added afterwards.
            const wf::PdfPrint::Placement place = wf::PdfPrint::placePage({616, 619}, QRectF(QPointF(), area.size()), options);
            const QRectF onSheet = place.rect.translated(area.topLeft());
            const auto wordsOn = [](Poppler::Page& page) {
                QRectF words;
                for (const auto& box : page.textList())
                    words = words.united(box->boundingBox());
                return words;
            };
            std::unique_ptr<Poppler::Document> source = Poppler::Document::load(book);
            const QRectF was = wordsOn(*source->page(0));
            const QRectF is = wordsOn(*printed->page(0));
            // A word's place on the sheet is the start of the placed page plus its place on the
            // book page times the scale. If the printable width were 560 points, the scale would
            // be 560 / 616 = 0.909, and a word 100 points in would land 90.9 points from the
            // placed page's left edge.
            EXPECT_NEAR(is.left(), onSheet.left() + was.left() * place.scale, 2.0);
            EXPECT_NEAR(is.top(), onSheet.top() + was.top() * place.scale, 2.0);
            EXPECT_NEAR(is.height(), was.height() * place.scale, 2.0);
            EXPECT_EQ(image.size(), c.sheet.toSize());
        }
    }
}
