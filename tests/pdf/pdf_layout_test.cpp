// The rows of the paged display modes: one page a row, two a row, and two a
// row as a book (the first page alone on the right). The rows are worked out
// by arithmetic; every page must stand in exactly the row rowOfPage names.
#include "pdf/PDFPageLayout.h"

#include <gtest/gtest.h>

namespace {

using wf::PDFPageLayout;

TEST(PDFPageLayoutRows, KnownLayouts)
{
    using Rows = QList<QList<qint64>>;
    EXPECT_EQ(PDFPageLayout::rowsFor(3, false, false), (Rows{{0}, {1}, {2}}));
    EXPECT_EQ(PDFPageLayout::rowsFor(5, true, false), (Rows{{0, 1}, {2, 3}, {4}}));
    EXPECT_EQ(PDFPageLayout::rowsFor(4, true, true), (Rows{{0}, {1, 2}, {3}}));
    EXPECT_EQ(PDFPageLayout::rowsFor(0, true, true), Rows{});
}

TEST(PDFPageLayoutRows, EveryPageStandsInTheRowItsIndexNames)
{
    for (qint64 count = 0; count <= 12; ++count) {
        for (const bool twoUp : {false, true}) {
            for (const bool book : {false, true}) {
                SCOPED_TRACE(testing::Message() << count << " pages, twoUp " << twoUp << ", book " << book);
                const qint64 rows = PDFPageLayout::rowCount(count, twoUp, book);
                EXPECT_EQ(PDFPageLayout::rowsFor(count, twoUp, book).size(), rows);
                qint64 next = 0;  // pages come in order, each once
                for (qint64 row = 0; row < rows; ++row) {
                    const QList<qint64> pages = PDFPageLayout::rowPages(row, count, twoUp, book);
                    ASSERT_FALSE(pages.isEmpty());
                    EXPECT_LE(pages.size(), twoUp ? 2 : 1);
                    for (const qint64 page : pages) {
                        EXPECT_EQ(page, next++);
                        EXPECT_EQ(PDFPageLayout::rowOfPage(page, count, twoUp, book), row);
                    }
                }
                EXPECT_EQ(next, count);
            }
        }
    }
}

} // namespace
