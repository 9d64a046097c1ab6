// A laid-out page from the page cache served in parts: cut only between two
// pages, the first part holding the page the reader comes back to (and the
// number of the last page), the parts giving back every byte of the page in
// order, each part a well-formed document of its own; pages it cannot cut
// safely are served whole. A serving view keeps the page (not copies of it)
// only while parts of it are still to be taken.
#include <gtest/gtest.h>

#include "formats/MergedPageParts.h"
#include "formats/OPEBProtocol.h"
#include "formats/OpenEBookDoc.h"
#include "formats/WellFormedXHTML.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace wf;

namespace {

// Head, cover, the opening of the book body, page blocks and this ending are kept apart so that a
// test can put a page together again from what it took out and compare it byte for byte.
const QByteArray kLaidOutHead = "<html xmlns=\"http://www.w3.org/1999/xhtml\" data-wf-cut-key=\"1|1|10|Default|80\">"
                                "<head><title>t</title></head><body id=\"epubbody\">";
const QByteArray kBookBody = "<div id=\"wf_bookbody\">";
const QByteArray kLaidOutEnd = "</div></body></html>";

QByteArray laidOutPageBlock(int number, int size)
{
    QByteArray text = "<a name=\"ch" + QByteArray::number(number) + "\" class=\"wf_place\"> </a><p>Page "
        + QByteArray::number(number) + " begins.</p>";
    // Filler goes in as whole paragraphs, so the block stays well formed; the text may run up to
    // 44 bytes past size, as one paragraph is 45 bytes long.
    while (text.size() < size)
        text += "<p>Words of the page, <em>some</em> more.</p>";
    return "<div id=\"wf_bp_" + QByteArray::number(number)
        + "\" class=\"wf_bookpage\"><div class=\"wf_pagemark\"></div><div id=\"bookbody_org\">" + text
        + "</div></div>";
}

// A page of pages first..last, each about size bytes, after the cover.
QByteArray laidOutPage(int first, int last, int size, const QByteArray& cover)
{
    QByteArray page = kLaidOutHead + cover + kBookBody;
    for (int n = first; n <= last; ++n)
        page += laidOutPageBlock(n, size);
    // The newline after the closing tags belongs to the page, so a comparison with the rebuilt
    // page has to add it as well.
    return page + kLaidOutEnd + "\n";
}

// A picture cover goes with pages numbered from 1, an empty cover div with pages numbered from 0.
// The same empty div before page 1 is one of the cases served whole.
const QByteArray kPictureCover = "<div id=\"wf_bookcover\" align=\"center\"><img src=\"cover.jpg\" /></div>";
const QByteArray kNoCoverPage = "<div id=\"wf_bookcover\"></div>";

// The pages of a part: what its book body holds.
QByteArray pagesOf(const QByteArray& part)
{
    // The tag is searched without its closing bracket, so a book body with a style attribute is
    // found too. The last kLaidOutEnd starts at the div that closes the book body, which leaves
    // the closing tags of the last page block in the result.
    const qsizetype from = part.indexOf('>', part.indexOf("<div id=\"wf_bookbody\"")) + 1;
    const qsizetype to = part.lastIndexOf(kLaidOutEnd);
    return part.mid(from, to - from);
}

QByteArray metaOf(const QByteArray& part, const QByteArray& name)
{
    const QByteArray open = "<meta name=\"" + name + "\" content=\"";
    const qsizetype at = part.indexOf(open);
    // A meta that stands after the head counts as missing, so an empty result means absent or in
    // the wrong place.
    if (at < 0 || at > part.indexOf("</head>"))
        return QByteArray();
    const qsizetype from = at + open.size();
    return part.mid(from, part.indexOf('"', from) - from);
}

} // namespace

TEST(LaidOutPageParts, PartsGiveBackEveryPageInOrderTheFirstHoldingTheReadersPage)
{
    const struct {
        const char* what;
        QByteArray page;
        int firstNumber;
        qint64 lead;
    } cases[] = {
        {"cover picture, back at the start", laidOutPage(1, 60, 2000, kPictureCover), 1, 0},
        {"no cover page, back at page 12", laidOutPage(0, 60, 2000, kNoCoverPage), 0, 12},
        {"back at page 20 of 60", laidOutPage(1, 60, 2000, kPictureCover), 1, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Sixty pages of 2000 bytes or more make over 120000 bytes, enough at these sizes for a
        // first part, one in between and a last one.
        const auto parts = MergedPageParts::cutLaidOut(c.page, c.lead, 10000, 20000);
        ASSERT_TRUE(parts.has_value());
        ASSERT_GE(parts->size(), 3);
        const QByteArray& first = parts->first();
        // The count includes the first part itself, so the parts still to be fetched are numbered
        // from 1 to count - 1.
        EXPECT_EQ(metaOf(first, MergedPageParts::kMetaName), QByteArray::number(parts->size()));
        EXPECT_EQ(metaOf(first, MergedPageParts::kLastPageMetaName), "60");
        // The reader's page and a few after it come first, whole.
        const QByteArray firstPages = pagesOf(first);
        // Finding the id shows that this page begins in the first part; that it also ends there
        // follows from the part being well formed, checked below.
        const QByteArray aheadTag = "id=\"wf_bp_" + QByteArray::number(c.lead + MergedPageParts::kLaidOutPagesAhead) + "\"";
        EXPECT_TRUE(firstPages.contains(aheadTag));
        EXPECT_GE(firstPages.size(), 10000);

        QByteArray joined;
        // The number the next part has to begin with. It grows by the page blocks counted in each
        // part: 61 blocks from page 0 or 60 blocks from page 1 both end at 61.
        int expected = c.firstNumber;
        for (qsizetype i = 0; i < parts->size(); ++i) {
            const QByteArray& part = parts->at(i);
            SCOPED_TRACE(i);
            QString why;
            EXPECT_TRUE(WellFormedXHTML::isWellFormed(part, &why)) << qPrintable(why);
            if (i > 0) {
                // The page as it begins, up to the book body, then whole pages.
                EXPECT_TRUE(part.startsWith(c.page.left(c.page.indexOf(kBookBody) + kBookBody.size())));
                EXPECT_TRUE(metaOf(part, MergedPageParts::kMetaName).isEmpty());
            }
            const QByteArray pages = pagesOf(part);
            EXPECT_TRUE(pages.startsWith("<div id=\"wf_bp_" + QByteArray::number(expected) + "\""));
            expected += int(pages.count("class=\"wf_bookpage\""));
            joined += pages;
        }
        EXPECT_EQ(expected, 61);
        // The numbers above would not notice a change inside a page; comparing all the bytes does.
        EXPECT_EQ(kLaidOutHead + (c.firstNumber ? kPictureCover : kNoCoverPage) + kBookBody + joined + kLaidOutEnd + "\n",
                  c.page);
    }
}

TEST(LaidOutPageParts, PagesServedWhole)
{
    // With lead 0 this same page is cut in the test above, so in the cases made from it the one
    // change is what gets it served whole.
    const QByteArray good = laidOutPage(1, 60, 2000, kPictureCover);
    QByteArray trailing = good;
    trailing.replace(kLaidOutEnd, "</div><div id=\"footnotes\">notes</div></body></html>");
    QByteArray gap = good;
    // The closing quote in the search keeps pages 10 to 19 untouched; the numbers then run 2, 2, 3
    // and on to 60.
    gap.replace("<div id=\"wf_bp_1\" ", "<div id=\"wf_bp_2\" ");
    QByteArray unmarked = good;
    unmarked.replace(" class=\"wf_place\"", "");
    QByteArray noHead = good;
    noHead.replace("</head>", "");
    const struct {
        const char* what;
        QByteArray page;
        qint64 lead;
    } cases[] = {
        {"a merged page not laid out", kLaidOutHead + "<div id=\"bookbody_org\"><p>x</p>" + kLaidOutEnd, 0},
        {"something after the pages", trailing, 0},
        {"pages numbered from 2", gap, 0},
        {"cut before places were marked", unmarked, 0},
        {"no head to mark", noHead, 0},
        {"a cover page without a picture", laidOutPage(1, 60, 2000, kNoCoverPage), 0},
        {"the loading picture as cover",
         laidOutPage(1, 60, 2000, "<div id=\"wf_bookcover\"><img src=\"_wf_res_loading.png\" /></div>"), 0},
        {"the reader's page past the middle", good, 40},
        {"fewer pages than the first part", laidOutPage(1, 4, 2000, kPictureCover), 0},
        {"empty", QByteArray(), 0},
    };
    // The sizes are those of the test above. Four pages stay below 9000 bytes and so cannot fill a
    // first part of 10000.
    for (const auto& c : cases)
        EXPECT_FALSE(MergedPageParts::cutLaidOut(c.page, c.lead, 10000, 20000).has_value()) << c.what;
}

namespace {

class LaidOutBook : public OpenEBookDoc {
public:
    std::optional<QByteArray> getDataFromInternalFile(const QString& path) override
    {
        // The book has content for this path alone, so a part that is served must come from what
        // the holder keeps.
        if (path == QLatin1String("/epubbook.xhtml"))
            return page;
        return std::nullopt;
    }
    std::optional<bool> xhtmlCheckSetting() const override { return true; }
    QByteArray page;
};

} // namespace

TEST(LaidOutPageParts, AServingViewHandsOutTheCachedPageInPartsFromTheReadersPage)
{
    auto book = std::make_shared<LaidOutBook>();
    // As the reader keeps it until it is shown: the book body hidden.
    book->page = laidOutPage(1, 900, 2000, kPictureCover)
                     .replace(kBookBody, "<div id=\"wf_bookbody\" style=\"display:none;\">");
    ASSERT_GT(book->page.size(), MergedPageParts::kSplitAbove);
    auto holder = MyDocDelegate::retainingHolder(book, QStringLiteral("UTF-8"));
    holder->setServesPageInParts(true);
    // Set before the first request, since the lead page decides how far the first part reaches.
    holder->setLeadPage(120);
    const auto serve = [&](const QString& path) {
        return OPEBProtocol::serve(QUrl(QStringLiteral("opeb://fp") + path), holder.get());
    };
    const OPEBResponse page = serve(QStringLiteral("/epubbook.xhtml"));
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page.servedMimeType, QStringLiteral("application/xhtml+xml"));
    EXPECT_LT(page.data.size(), book->page.size() / 2);
    EXPECT_TRUE(page.data.contains("id=\"wf_bp_124\""));
    // The first part starts at page 1 even though the reader is at page 120, and the body tag
    // keeps its style.
    EXPECT_TRUE(page.data.contains("<div id=\"wf_bookbody\" style=\"display:none;\"><div id=\"wf_bp_1\""));
    // A missing or unreadable count becomes 0 and stops the test at the next line.
    const int count = metaOf(page.data, MergedPageParts::kMetaName).toInt();
    ASSERT_GE(count, 2);
    QByteArray joined = pagesOf(page.data);
    for (int n = 1; n < count; ++n) {
        const OPEBResponse part = serve(MergedPageParts::partPath(QStringLiteral("/epubbook.xhtml"), n));
        ASSERT_TRUE(part.ok()) << n;
        EXPECT_EQ(part.servedMimeType, QStringLiteral("application/xhtml+xml")) << n;
        joined += pagesOf(part.data);
        // Each part once.
        EXPECT_FALSE(serve(MergedPageParts::partPath(QStringLiteral("/epubbook.xhtml"), n)).ok()) << n;
    }
    EXPECT_EQ(joined, pagesOf(book->page));

    // Whole when the view takes no parts.
    holder->setServesPageInParts(false);
    EXPECT_EQ(serve(QStringLiteral("/epubbook.xhtml")).data, book->page);
}

TEST(LaidOutPageParts, AViewKeepsThePageOnlyUntilItsLastPartIsTakenOrAnotherPageIsCut)
{
    const QString path = QStringLiteral("/epubbook.xhtml");
    // Being const, the page is never detached by the test itself, so isDetached() tells whether
    // someone else still shares its bytes.
    const QByteArray page = laidOutPage(1, 900, 2000, kPictureCover);
    const std::optional<QList<QByteArray>> expected = MergedPageParts::cutLaidOut(page, 0);
    ASSERT_TRUE(expected.has_value());
    ASSERT_GE(expected->size(), 3);
    PageParts parts;
    const std::optional<QByteArray> first = parts.firstPartOf(path, page);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, expected->first());
    // Kept as it is, shared: no copy of it yet.
    EXPECT_FALSE(page.isDetached());

    // The content scheme's threads take the parts side by side: each once,
    // as cut.
    std::vector<std::optional<QByteArray>> taken(size_t(expected->size()));
    // Four threads add to this, hence atomic. The slots of taken need no lock while each part goes
    // to one thread; a part handed out twice would make this count too high.
    std::atomic<int> handedOut = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // All threads try the same numbers, so they compete for each part and the losers must
            // get nothing.
            for (int n = 1; n < int(expected->size()); ++n) {
                if (std::optional<QByteArray> part = parts.takePart(path, n)) {
                    ++handedOut;
                    taken[size_t(n)] = std::move(part);
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(handedOut.load(), expected->size() - 1);
    // A part nobody received compares as empty and fails here instead of throwing.
    for (qsizetype n = 1; n < expected->size(); ++n)
        EXPECT_EQ(taken[size_t(n)].value_or(QByteArray()), expected->at(n)) << n;
    EXPECT_TRUE(page.isDetached());

    // Another page cut lets go of the one before, its parts left untaken.
    const QByteArray other = laidOutPage(1, 900, 2100, kPictureCover);
    // Cutting the same page again after its last part was taken starts a new set and shares the
    // bytes once more.
    ASSERT_TRUE(parts.firstPartOf(path, page).has_value());
    EXPECT_FALSE(page.isDetached());
    ASSERT_TRUE(parts.firstPartOf(QStringLiteral("/other.xhtml"), other).has_value());
    EXPECT_TRUE(page.isDetached());
    // Part 1 of the first page was never taken, so it is missing here because the other page
    // replaced it.
    EXPECT_FALSE(parts.takePart(path, 1).has_value());
    EXPECT_EQ(parts.takePart(QStringLiteral("/other.xhtml"), 1), MergedPageParts::cutLaidOut(other, 0)->at(1));
}
