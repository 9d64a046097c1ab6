// The tile cache keeps within its byte budget, dropping the least recently
// used first; the render thread renders what is asked, most wanted first,
// drops what is no longer wanted, and renders what poppler itself renders.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QSet>

#include <poppler-qt6.h>

#include "pdf/PDFRenderThread.h"
#include "pdf/PDFTileCache.h"
#include "pdf/PopplerSupport.h"
#include "pdf_fixtures.h"
#include "support/TestSupport.h"

using namespace wf;

namespace {

PDFTileKey key(qint64 page, int scale = 1000)
{
    PDFTileKey k;
    k.page = page;
    k.scaleKey = scale;
    return k;
}

// Whole pages at three times their size, slow enough to be overtaken.
QList<PDFRenderRequest> largePieces(int pages)
{
    QList<PDFRenderRequest> many;
    for (int page = 0; page < pages; ++page) {
        PDFRenderRequest r;
        r.key = key(page, 3000);
        r.dotsPerInch = 216;
        many.append(r);
    }
    return many;
}

QImage imageOfBytes(int bytes)
{
    QImage image(bytes / 4, 1, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}

} // namespace

TEST(PDFTileCache, StaysWithinItsBudgetDroppingTheLeastRecentlyUsed)
{
    PDFTileCache cache(4000);
    for (int i = 0; i < 4; ++i)
        cache.insert(key(i), imageOfBytes(1000));
    EXPECT_EQ(cache.bytes(), 4000);
    // Page 0 is used again: page 1 is now the oldest and goes first.
    EXPECT_FALSE(cache.find(key(0)).isNull());
    cache.insert(key(4), imageOfBytes(1000));
    EXPECT_TRUE(cache.contains(key(0)));
    EXPECT_FALSE(cache.contains(key(1)));
    EXPECT_LE(cache.bytes(), cache.budget());
    // Replacing an image counts its bytes once.
    cache.insert(key(4), imageOfBytes(2000));
    EXPECT_LE(cache.bytes(), 4000);
    EXPECT_TRUE(cache.contains(key(4)));
    // One image larger than the whole budget is still kept, alone.
    cache.insert(key(9), imageOfBytes(10000));
    EXPECT_EQ(cache.count(), 1);
    EXPECT_TRUE(cache.contains(key(9)));
    // The keys of a page, at every scale.
    cache.clear();
    cache.setBudget(100000);
    cache.insert(key(3, 1000), imageOfBytes(100));
    cache.insert(key(3, 2000), imageOfBytes(100));
    cache.insert(key(5, 1000), imageOfBytes(100));
    EXPECT_EQ(cache.keysForPage(3).size(), 2);
    cache.remove(key(3, 1000));
    EXPECT_EQ(cache.keysForPage(3).size(), 1);
    cache.setBudget(100);
    EXPECT_LE(cache.bytes(), 100);
    EXPECT_EQ(cache.bytes(), 0 + cache.count() * 100);
}

TEST(PDFRenderThread, RendersWhatIsAskedAsPopplerDoes)
{
    QObject receiver;
    QList<std::pair<PDFRenderRequest, QImage>> delivered;
    // One worker: pieces are made and delivered one after the other.
    PDFRenderThread thread(
        pdftest::fixture("book.pdf"), {}, &receiver,
        [&](const PDFRenderRequest& r, const QImage& image) { delivered.append({r, image}); }, 1);
    QList<PDFRenderRequest> requests;
    for (int page : {4, 0}) {
        PDFRenderRequest r;
        r.key = key(page);
        r.dotsPerInch = 72;
        requests.append(r);
    }
    // A piece of page 1 at twice the scale.
    PDFRenderRequest piece;
    piece.key = key(1, 2000);
    piece.key.column = 1;
    piece.pixelRect = QRect(100, 200, 300, 150);
    piece.dotsPerInch = 144;
    requests.append(piece);
    thread.setRequests(requests);
    ASSERT_TRUE(wftest::waitUntil([&] { return delivered.size() == 3; }, 20000));
    EXPECT_EQ(delivered[0].first.key.page, 4);  // most wanted first
    EXPECT_EQ(delivered[1].first.key.page, 0);
    EXPECT_EQ(delivered[0].second.size(), QSize(612, 792));
    EXPECT_EQ(delivered[2].second.size(), QSize(300, 150));

    std::unique_ptr<Poppler::Document> doc = loadPopplerDocument(pdftest::fixture("book.pdf"));
    setPopplerRenderHints(*doc, true);
    const QImage expected = doc->page(4)->renderToImage(72, 72);
    EXPECT_EQ(delivered[0].second.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));
    const QImage expectedPiece = doc->page(1)->renderToImage(144, 144, 100, 200, 300, 150);
    EXPECT_EQ(delivered[2].second.convertToFormat(QImage::Format_RGB32),
              expectedPiece.convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(wftest::waitUntil([&] { return thread.isIdle(); }));

    // A wanted list replaced before it is done: what is no longer wanted
    // is not rendered.
    delivered.clear();
    const QList<PDFRenderRequest> many = largePieces(12);
    thread.setRequests(many);
    thread.setRequests({many[11]});
    ASSERT_TRUE(wftest::waitUntil([&] { return thread.isIdle(); }, 20000));
    QCoreApplication::processEvents();
    EXPECT_LE(delivered.size(), 2);  // the one started before, at most, and page 11
    ASSERT_FALSE(delivered.isEmpty());
    EXPECT_EQ(delivered.last().first.key.page, 11);
}

// Two workers, each with its own document: every piece asked for comes once,
// as poppler renders it, in whatever order they finish; a wanted list
// replaced before it is done leaves at most the pieces being made and the
// new one.
TEST(PDFRenderThread, TwoWorkersMakeEachPieceOnce)
{
    QObject receiver;
    QList<std::pair<PDFRenderRequest, QImage>> delivered;
    PDFRenderThread thread(
        pdftest::fixture("book.pdf"), {}, &receiver,
        [&](const PDFRenderRequest& r, const QImage& image) { delivered.append({r, image}); }, 2);
    QList<PDFRenderRequest> pages;
    for (int page = 0; page < 6; ++page) {
        PDFRenderRequest r;
        r.key = key(page);
        r.dotsPerInch = 72;
        pages.append(r);
    }
    thread.setRequests(pages);
    ASSERT_TRUE(wftest::waitUntil([&] { return thread.isIdle(); }, 20000));
    QCoreApplication::processEvents();
    ASSERT_EQ(delivered.size(), 6);
    std::unique_ptr<Poppler::Document> doc = loadPopplerDocument(pdftest::fixture("book.pdf"));
    setPopplerRenderHints(*doc, true);
    QSet<int> seen;
    for (const auto& [request, image] : delivered) {
        const int page = int(request.key.page);
        EXPECT_FALSE(seen.contains(page)) << page;
        seen.insert(page);
        EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32),
                  doc->page(page)->renderToImage(72, 72).convertToFormat(QImage::Format_RGB32))
            << page;
    }
    EXPECT_EQ(seen.size(), 6);

    delivered.clear();
    const QList<PDFRenderRequest> many = largePieces(12);
    thread.setRequests(many);
    thread.setRequests({many[11]});
    ASSERT_TRUE(wftest::waitUntil([&] { return thread.isIdle(); }, 20000));
    QCoreApplication::processEvents();
    EXPECT_LE(delivered.size(), 3);  // the two started before, at most, and page 11
    ASSERT_FALSE(delivered.isEmpty());
    EXPECT_EQ(std::count_if(delivered.begin(), delivered.end(), [](const auto& d) { return d.first.key.page == 11; }),
              1);
}

TEST(PDFRenderThread, AnUnreadableFileGivesNullImages)
{
    QObject receiver;
    QList<QImage> delivered;
    PDFRenderThread thread(pdftest::fixture("damaged.pdf"), {}, &receiver,
                           [&](const PDFRenderRequest&, const QImage& image) { delivered.append(image); });
    PDFRenderRequest r;
    r.key = key(0);
    thread.setRequests({r});
    ASSERT_TRUE(wftest::waitUntil([&] { return delivered.size() == 1; }));
    EXPECT_TRUE(delivered.first().isNull());
}
