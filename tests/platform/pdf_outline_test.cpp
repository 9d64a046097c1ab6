// PDF documents joined into one with a book's contents as the outline: the
// pages in order with their text, each entry leading to its page (of its
// document, where on it), entries without a page listed and leading
// nowhere, an old outline replaced, and contents of any depth or size
// written without harm; damaged data fails with an error.
#include "platform/PdfOutline.h"
#include "support/PdfOutlineRead.h"
#include "support/TestPdfs.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <poppler-qt6.h>

#include <iterator>
#include <limits>
#include <memory>

using wf::PdfOutline::Entry;

namespace {

QByteArray testPdf(QTemporaryDir& dir, const char* name, int pages,
                   const std::vector<wftest::PdfOutlineEntry>& outline = {})
{
    const QString path = dir.filePath(QLatin1String(name));
    if (!wftest::writeTestPdf(path, pages, outline))
        return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(PdfOutline, JoinsTheDocumentsAndLeadsEachEntryToItsPage)
{
    QTemporaryDir dir;
    // The first document's own outline goes: the book's contents replace it.
    const QByteArray first = testPdf(dir, "a.pdf", 2, {{"Old entry", 1, {}}});
    const QByteArray second = testPdf(dir, "b.pdf", 3);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    QList<Entry> outline;
    outline.append(Entry{QStringLiteral("Start"), 0, 0, 0, {}});
    Entry part{QStringLiteral("Part «Two» — ünïcode"), 1, 0, 100, {}};
    part.children = {Entry{QStringLiteral("Second page of it"), 1, 1, 0, {}},
                     Entry{QStringLiteral("Past its end"), 1, 7, 0, {}},
                     Entry{QStringLiteral("No page"), 0, -1, 0, {}}};
    outline.append(part);
    outline.append(Entry{QStringLiteral("No such document"), 5, 0, 0, {}});
    wf::Error error;
    const QByteArray joined = wf::PdfOutline::assemble({first, second}, outline, &error);
    ASSERT_FALSE(joined.isEmpty()) << error.reason.toStdString();

    std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(joined);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->numPages(), 5);
    const char* texts[] = {"Page 1", "Page 2", "Page 1", "Page 2", "Page 3"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(doc->page(i)->text(QRectF()).trimmed(), QLatin1String(texts[i])) << i;
    const QList<wftest::Outline> expected = {
        {"Start", 0, {}},
        {QStringLiteral("Part «Two» — ünïcode"), 2, {{"Second page of it", 3, {}}, {"Past its end", -1, {}}, {"No page", -1, {}}}},
        {"No such document", -1, {}},
    };
    EXPECT_EQ(wftest::outlineOf(doc->outline()), expected);
    // Where on its page an entry leads: 100 points below the top of a
    // Letter page.
    const QSharedPointer<const Poppler::LinkDestination> dest = doc->outline().at(1).destination();
    ASSERT_TRUE(dest);
    EXPECT_TRUE(dest->isChangeTop());
    EXPECT_NEAR(dest->top(), 100.0 / 792.0, 0.01);

    // No contents: the pages alone, and no outline of theirs either.
    const QByteArray plain = wf::PdfOutline::assemble({first}, {}, &error);
    std::unique_ptr<Poppler::Document> alone = Poppler::Document::loadFromData(plain);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->numPages(), 2);
    EXPECT_TRUE(alone->outline().isEmpty());
}

// The place on the page comes from the laid-out page, whose measure is not
// the PDF's: one past the page's edges, or no number at all, still leads
// to a place on that page (written as a number every reader reads).
TEST(PdfOutline, AnEntryLeadsToAPlaceOnItsPageWhateverItsMeasure)
{
    QTemporaryDir dir;
    const QByteArray pages = testPdf(dir, "a.pdf", 2);
    ASSERT_FALSE(pages.isEmpty());
    const struct {
        double top;
        double shown;  // from the page's top (0) to its bottom (1)
    } cases[] = {
        {396, 0.5},
        {-30, 0},
        {1200, 1},
        {std::numeric_limits<double>::infinity(), 1},
        {-std::numeric_limits<double>::infinity(), 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {1e300, 1},
    };
    QList<Entry> outline;
    for (const auto& c : cases)
        outline.append(Entry{QStringLiteral("At %1").arg(c.top), 0, 1, c.top, {}});
    wf::Error error;
    const QByteArray joined = wf::PdfOutline::assemble({pages}, outline, &error);
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(joined);
    ASSERT_TRUE(doc);
    const QList<Poppler::OutlineItem> items = doc->outline();
    ASSERT_EQ(items.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QSharedPointer<const Poppler::LinkDestination> dest = items.at(i).destination();
        ASSERT_TRUE(dest) << cases[i].top;
        EXPECT_EQ(dest->pageNumber(), 2) << cases[i].top;
        EXPECT_TRUE(dest->isChangeTop()) << cases[i].top;
        EXPECT_NEAR(dest->top(), cases[i].shown, 0.01) << cases[i].top;
    }
}

TEST(PdfOutline, ContentsOfAnyDepthAreWrittenAndDamagedDataFails)
{
    QTemporaryDir dir;
    const QByteArray pages = testPdf(dir, "a.pdf", 1);
    // Nested far deeper than any book: written down to a depth, no deeper.
    Entry deep{QStringLiteral("level 0"), 0, 0, 0, {}};
    for (int level = 1; level < 500; ++level)
        deep = Entry{QStringLiteral("level %1").arg(level), 0, 0, 0, {deep}};
    wf::Error error;
    const QByteArray written = wf::PdfOutline::assemble({pages}, {deep}, &error);
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(written);
    ASSERT_TRUE(doc);
    int depth = 0;
    for (QList<Poppler::OutlineItem> level = doc->outline(); !level.isEmpty(); level = level.first().children())
        ++depth;
    EXPECT_GT(depth, 10);
    EXPECT_LE(depth, 65);

    for (const QByteArray& bad : {QByteArray("%PDF-1.4 not a document"), QByteArray()}) {
        error = wf::Error();
        EXPECT_TRUE(wf::PdfOutline::assemble({pages, bad}, {deep}, &error).isEmpty());
        EXPECT_EQ(error.code, 512);
        EXPECT_FALSE(error.reason.isEmpty());
    }
    EXPECT_TRUE(wf::PdfOutline::assemble({}, {}, &error).isEmpty());
}
