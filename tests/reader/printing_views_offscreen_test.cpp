// The two views of the print path: the options page of the print panel
// with its summary, and the text view that lays notes out on paper.
#include "reader/CPrintAccessoryController.h"
#include "reader/PrintingTextView.h"
#include "support/DarkPalette.h"

#include <QApplication>
#include <QPrinter>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <gtest/gtest.h>
#include <poppler-qt6.h>

// Checks three things without a visible window: how the two print settings become summary rows,
// when the text view lays its notes out again, and what colour its print has. Layout is driven by
// setting the paper and then asking for the page range, with a pass counter telling a reused
// layout from a new one. Colour is judged from the output itself: the view prints to a temporary
// PDF, which Poppler renders back to pixels.
TEST(PrintAccessory, TheSummaryFollowsTheTwoSettings)
{
    using Items = QList<QPair<QString, QString>>;
    EXPECT_EQ(CPrintAccessoryController::summaryItems(false, 0),
              (Items{{"Page Auto Rotation", "Off"}, {"Page Auto Scaling", "None"}}));
    EXPECT_EQ(CPrintAccessoryController::summaryItems(true, 2),
              (Items{{"Page Auto Rotation", "On"}, {"Page Auto Scaling", "Only Scale Down Large Pages"}}));
    // A mode without a title still gets its row, with an empty value.
    EXPECT_EQ(CPrintAccessoryController::summaryItems(true, 7).at(1).second, QString());

    CPrintAccessoryController accessory;
    // setProperty takes names as strings, so a misspelt one would compile and show up only in the
    // summary compared below.
    accessory.setProperty("autoRotate", false);
    accessory.setProperty("printScalingMode", 1);
    EXPECT_EQ(accessory.localizedSummaryItems(),
              (Items{{"Page Auto Rotation", "Off"}, {"Page Auto Scaling", "Scale Each Page"}}));
}

TEST(PrintingTextView, NotesAreLaidOutAgainOnlyForAnotherPaper)
{
    PrintingTextView view(QRect(0, 0, 300, 200));
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("Note %1: a line of the notes of a book.\n").arg(i);
    view.setPlainText(text);
    QTextDocument* doc = view.document();
    // A picture far wider than any paper.
    QImage wide(3000, 300, QImage::Format_RGB32);
    wide.fill(Qt::gray);
    doc->addResource(QTextDocument::ImageResource, QUrl("wide.png"), wide);
    QTextImageFormat picture;
    picture.setName("wide.png");
    // A new cursor stands at position 0, so the picture becomes the document's first character,
    // which the check further down relies on.
    QTextCursor(doc).insertImage(picture);

    const QPageLayout a4(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(72, 72, 72, 72), QPageLayout::Point);
    view.setPrintInfo(a4);
    const QSizeF printable = PrintingTextView::printableSizeForPrintInfo(a4);
    // 595.28 - 144 leaves 451.28 points between the margins; the line padding of both sides is
    // added on top.
    EXPECT_NEAR(printable.width(), 595.28 - 144 + 2 * PrintingTextView::defaultLinePadding(), 0.5);
    EXPECT_NEAR(printable.height(), 841.89 - 144, 0.5);

    const int a4Pages = view.knowsPageRange();
    EXPECT_GT(a4Pages, 1);
    EXPECT_EQ(view.layoutPasses(), 1);
    EXPECT_EQ(view.knowsPageRange(), a4Pages);
    EXPECT_EQ(view.layoutPasses(), 1);
    // The picture now fits the paper's width.
    QTextCursor at(doc);
    // charFormat() describes the character before the cursor, hence one step past the picture.
    at.movePosition(QTextCursor::NextCharacter);
    EXPECT_LE(at.charFormat().toImageFormat().width(), printable.width());
    // An unset width reads as 0 and would pass the upper bound alone.
    EXPECT_GT(at.charFormat().toImageFormat().width(), 0);

    view.setPrintInfo(QPageLayout(QPageSize(QPageSize::A6), QPageLayout::Portrait, QMarginsF(36, 36, 36, 36),
                                  QPageLayout::Point));
    // About 226 by 348 points remain on A6, against 451 by 698 on A4.
    EXPECT_GT(view.knowsPageRange(), a4Pages);
    EXPECT_EQ(view.layoutPasses(), 2);
}

TEST(PrintingTextView, NotesPrintDarkOnThePaperUnderADarkPalette)
{
    const QPalette original = QApplication::palette();
    // The palette belongs to the whole application; the guard restores it even when an ASSERT
    // returns early.
    auto restore = qScopeGuard([&] { QApplication::setPalette(original); });
    QPalette dark = wftest::darkPalette();
    QApplication::setPalette(dark);

    PrintingTextView view(QRect(0, 0, 300, 200));
    view.setPlainText(QStringLiteral("Page 1\nA highlighted sentence of the book."));
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("notes.pdf"));
    ASSERT_TRUE(view.printOn(&printer));
    std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(dir.filePath("notes.pdf"));
    ASSERT_TRUE(pdf && pdf->numPages() == 1);
    const QImage sheet = pdf->page(0)->renderToImage(72, 72);
    ASSERT_FALSE(sheet.isNull());
    // Starts at white, so a single dark pixel is enough to lower it.
    int darkest = 255;
    for (int y = 0; y < sheet.height(); ++y)
        for (int x = 0; x < sheet.width(); ++x)
            darkest = std::min(darkest, sheet.pixelColor(x, y).lightness());
    EXPECT_LT(darkest, 80);  // black letters, not the screen's light ones
}
