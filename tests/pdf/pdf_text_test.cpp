// The text model of a page: the page text with its separators, selection
// by line between two points, case-folded find forwards and backwards, and
// on real pages the reading order of two columns and the text of a turned
// page mapped back to where it is shown.
#include <gtest/gtest.h>

#include <poppler-qt6.h>

#include "pdf/PDFTextPage.h"
#include "pdf_fixtures.h"

using namespace wf;

namespace {

// Words of fixed-width characters (10 wide, 12 high) on lines 20 apart.
PDFTextPage::Word word(const QString& text, double x, double y, bool endsLine = false)
{
    PDFTextPage::Word w;
    w.text = text;
    for (qsizetype i = 0; i < text.size(); ++i)
        w.charBoxes.append(QRectF(x + 10 * i, y, 10, 12));
    w.endsLine = endsLine;
    return w;
}

// "The Cat sat\nOn the mat\nCATS"
PDFTextPage threeLines()
{
    return PDFTextPage::fromWords({word("The", 0, 0), word("Cat", 40, 0), word("sat", 80, 0, true),
                                   word("On", 0, 20), word("the", 30, 20), word("mat", 70, 20, true),
                                   word("CATS", 0, 40, true)});
}

std::unique_ptr<Poppler::Document> layout()
{
    return Poppler::Document::load(pdftest::fixture("layout.pdf"));
}

} // namespace

TEST(PDFTextPage, JoinsWordsAndLinesWithSeparators)
{
    const PDFTextPage page = threeLines();
    EXPECT_EQ(page.text(), QStringLiteral("The Cat sat\nOn the mat\nCATS"));
    ASSERT_EQ(page.lines().size(), 3);
    EXPECT_EQ(page.string({page.lines()[1].start, page.lines()[1].end - page.lines()[1].start}),
              QStringLiteral("On the mat"));
    // The space spans the gap between two words; the line break takes no room.
    EXPECT_EQ(page.charRect(3), QRectF(30, 0, 10, 12));
    EXPECT_EQ(page.charRect(11).width(), 0);
    EXPECT_EQ(page.lineOfChar(12), 1);
}

TEST(PDFTextPage, SelectsByLineBetweenTwoPoints)
{
    const PDFTextPage page = threeLines();
    // From inside "Cat" (after its C) to inside "the" on the next line.
    const PDFTextRange r = page.rangeBetweenPoints(QPointF(52, 6), QPointF(41, 26));
    EXPECT_EQ(page.string(r), QStringLiteral("at sat\nOn t"));
    const QList<QRectF> rects = page.rectsForRange(r);
    ASSERT_EQ(rects.size(), 2);
    EXPECT_EQ(rects[0], QRectF(50, 0, 60, 12));  // to the end of the first line
    EXPECT_EQ(rects[1], QRectF(0, 20, 40, 12));  // from the start of the second
    // Dragging backwards selects the same; a point beside a line counts as its end.
    EXPECT_EQ(page.rangeBetweenPoints(QPointF(41, 26), QPointF(52, 6)), r);
    EXPECT_EQ(page.string(page.rangeBetweenPoints(QPointF(-50, 41), QPointF(500, 46))), QStringLiteral("CATS"));
    // Words and lines under a point.
    EXPECT_EQ(page.string(page.wordAtPoint(QPointF(75, 25))), QStringLiteral("mat"));
    EXPECT_EQ(page.string(page.lineAtPoint(QPointF(900, 22))), QStringLiteral("On the mat"));
    EXPECT_EQ(page.charIndexAtPoint(QPointF(-5, -5)), -1);
}

TEST(PDFTextPage, FindsCaseFoldedForwardsAndBackwards)
{
    const PDFTextPage page = threeLines();
    struct Case {
        const char* words;
        qsizetype from;
        bool backwards;
        bool caseInsensitive;
        qsizetype expected;  // -1: none
    } cases[] = {
        {"cat", 0, false, true, 4},
        {"cat", 5, false, true, 23},       // "CATS"
        {"cat", 24, false, true, -1},
        {"CAT", 0, false, false, 23},      // case kept
        {"cat", 27, true, true, 23},       // from the end, backwards
        {"cat", 23, true, true, 4},        // a match must end before from
        {"cat", 6, true, true, -1},
        {"sat on", 0, false, true, 8},     // a space matches the line break
        {"  SAT\tON ", 0, false, true, 8}, // any white space in the words
        {"", 0, false, true, -1},
        {"mat\ncats", 0, false, true, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        const PDFTextRange r = page.find(QString::fromUtf8(c.words), c.from, c.backwards, c.caseInsensitive);
        EXPECT_EQ(r.isValid() ? r.location : -1, c.expected);
    }
    const QList<PDFTextRange> all = page.findAll(QStringLiteral("the"));
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].location, 0);
    EXPECT_EQ(all[1].location, 15);
}

TEST(PDFTextPage, ReadsTwoColumnsOneAfterTheOther)
{
    auto doc = layout();
    ASSERT_TRUE(doc);
    const PDFTextPage page = PDFTextPage::fromPopplerPage(*doc->page(0));
    const QStringList lines = page.text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 20);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(lines[i], QStringLiteral("Left %1: words of the first column run").arg(i + 1));
        EXPECT_EQ(lines[10 + i], QStringLiteral("Right %1: and the second column runs").arg(i + 1));
    }
    // A drag down the left column stays in it.
    const QRectF left1 = page.charRect(page.text().indexOf(QStringLiteral("Left 1")));
    const QRectF left3 = page.charRect(page.text().indexOf(QStringLiteral("Left 3")));
    const PDFTextRange r = page.rangeBetweenPoints(left1.center() - QPointF(1, 0), left3.center() - QPointF(1, 0));
    EXPECT_EQ(page.string(r), lines[0] + QLatin1Char('\n') + lines[1] + QLatin1Char('\n'));
    // A press on the right column's text lands there.
    const QRectF right2 = page.charRect(page.text().indexOf(QStringLiteral("Right 2")));
    EXPECT_EQ(page.string(page.lineAtPoint(right2.center())), lines[11]);
}

TEST(PDFTextPage, MapsTheTextOfATurnedPageBackToTheDisplay)
{
    auto doc = layout();
    ASSERT_TRUE(doc);
    std::unique_ptr<Poppler::Page> turned = doc->page(1);
    const PDFTextPage page = PDFTextPage::fromPopplerPage(*turned);
    // The text runs down the shown page; read upright it is in order.
    EXPECT_NE(page.frameRotation(), 0);
    EXPECT_EQ(page.text(), QStringLiteral("Rotated page text\nSecond rotated line"));
    // Each character lies where poppler shows it.
    const auto shown = turned->textList();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0]->text(), QStringLiteral("Rotated"));
    for (int i = 0; i < 7; ++i) {
        const QRectF expected = shown[0]->charBoundingBox(i);
        const QRectF ours = page.charRect(i);
        EXPECT_NEAR(ours.x(), expected.x(), 0.01);
        EXPECT_NEAR(ours.y(), expected.y(), 0.01);
        EXPECT_NEAR(ours.width(), expected.width(), 0.01);
        EXPECT_NEAR(ours.height(), expected.height(), 0.01);
    }
    // A drag along the shown (vertical) word selects it.
    const PDFTextRange r = page.rangeBetweenPoints(page.charRect(0).topLeft() + QPointF(5, -1),
                                                   page.charRect(6).bottomLeft() + QPointF(5, 1));
    EXPECT_EQ(page.string(r), QStringLiteral("Rotated"));
    const QList<QRectF> rects = page.rectsForRange(r);
    ASSERT_EQ(rects.size(), 1);
    EXPECT_GT(rects[0].height(), rects[0].width());  // a column on the display

    // The cropped page: its text is shown from the crop box's corner.
    const PDFTextPage cropped = PDFTextPage::fromPopplerPage(*doc->page(2));
    EXPECT_EQ(cropped.frameRotation(), 0);
    EXPECT_NEAR(cropped.charRect(0).x(), 20.0, 0.01);  // x 120 in page space, crop box from 100
    EXPECT_EQ(cropped.string(cropped.find(QStringLiteral("crop box"), 0, false)), QStringLiteral("crop box"));
}

TEST(PDFTextPage, LineRectIsTheBoxOfTheWholeLine)
{
    // A word with a character poppler gave no box for: the null box counts
    // for neither.
    PDFTextPage::Word gap = word("ab", 40, 60, true);
    gap.charBoxes[0] = QRectF();
    const PDFTextPage made = PDFTextPage::fromWords({word("The", 0, 0), word("Cat", 40, 0), word("sat", 80, 0, true),
                                                     word("On", 0, 20), word("the", 30, 20), word("mat", 70, 20, true),
                                                     word("CATS", 0, 40, true), gap});
    auto doc = layout();
    ASSERT_TRUE(doc);
    const PDFTextPage turned = PDFTextPage::fromPopplerPage(*doc->page(1));
    for (const PDFTextPage* page : {&made, &turned}) {
        ASSERT_FALSE(page->lines().isEmpty());
        for (qsizetype i = 0; i < page->lines().size(); ++i) {
            SCOPED_TRACE(i);
            const PDFTextPage::Line& line = page->lines()[i];
            const QList<QRectF> rects = page->rectsForRange(PDFTextRange{line.start, line.end - line.start});
            ASSERT_EQ(rects.size(), 1);
            // To the bit, not just fuzzily equal.
            const QRectF r = page->lineRect(i);
            EXPECT_EQ(r.x(), rects[0].x());
            EXPECT_EQ(r.y(), rects[0].y());
            EXPECT_EQ(r.width(), rects[0].width());
            EXPECT_EQ(r.height(), rects[0].height());
        }
    }
    EXPECT_EQ(made.lineRect(0), QRectF(0, 0, 110, 12));
    EXPECT_TRUE(made.lineRect(-1).isNull());
    EXPECT_TRUE(made.lineRect(made.lines().size()).isNull());
}
