// The comic reader over the fixtures of tests/fixtures/make_comics.py: the
// decoded pages, their thumbnails, the two generated pages of the web modes
// and the inner files served to them.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>

#include "formats/comic/CBZDocument.h"
#include "comic_fixtures.h"
#include "support/FakeBookDocument.h"

using namespace wf;
using comictest::pageNumberOfColour;

namespace {

// The book is handed the address of doc, so doc is declared before the book in each test and
// outlives it. A refused archive comes back as a null pointer.
std::shared_ptr<CBZDocument> openComic(wftest::FakeBookDocument& doc, const QString& name)
{
    return CBZDocument::openBook(&doc, QUrl::fromLocalFile(comictest::fixture(name)), nullptr);
}

// Reads the page number from the centre pixel: -1 for a null image, 0 when the colour matches no
// known page. Tolerance 0 demands the exact colour, so page 1 must read (107, 229, 115).
int comicPageNumberOf(const QImage& image)
{
    return image.isNull() ? -1 : pageNumberOfColour(image.pixelColor(image.width() / 2, image.height() / 2), 0);
}

// Lets Qt tell the format from the bytes themselves. The data goes in before open(), because
// QBuffer ignores setData while it is open.
QByteArray formatOf(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader::imageFormat(&buffer);
}

} // namespace

TEST(CBZDocument, OpensComicsAndRefusesTheRest)
{
    wftest::FakeBookDocument doc;
    std::shared_ptr<CBZDocument> book = openComic(doc, "pages.cb7");
    ASSERT_TRUE(book);
    EXPECT_EQ(book->pageCount(), 5u);
    EXPECT_EQ(book->docType(), QStringLiteral("comic"));
    EXPECT_EQ(book->fingerPrint(), doc.fingerprint);
    EXPECT_EQ(book->article(), 7);
    EXPECT_FALSE(book->supportAnnotations());
    EXPECT_FALSE(book->outlineRoot());
    EXPECT_EQ(book->documentURL(), QUrl::fromLocalFile(comictest::fixture("pages.cb7")));
    EXPECT_EQ(book->pageLabelAtIndex(0), QStringLiteral("1"));
    book->close();
    EXPECT_EQ(book->wrenfieldDoc(), nullptr);
    // The pages stay readable after the document lets go.
    EXPECT_EQ(comicPageNumberOf(book->getPageImage(4)), 5);

    for (const char* name : {"nopages.cbz", "mtree.cbz", "missing.cbz"})
        EXPECT_FALSE(openComic(doc, QString::fromLatin1(name))) << name;
}

TEST(CBZDocument, PageImagesAndThumbnails)
{
    wftest::FakeBookDocument doc;
    std::shared_ptr<CBZDocument> book = openComic(doc, "formats.cbz");
    ASSERT_TRUE(book);
    ASSERT_EQ(book->pageCount(), 3u);
    // Indexes count from 0 and page colours from 1, so index 2 must show colour 3.
    for (quint64 i = 0; i < 3; ++i) {
        const QImage image = book->getPageImage(i);
        EXPECT_EQ(comicPageNumberOf(image), int(i + 1));
        // One image pixel is one point.
        EXPECT_EQ(image.size(), i == 2 ? QSize(90, 60) : QSize(60, 90));
        // QImages have equal cache keys only while they share the same pixel data; a second
        // decoding would bring a new key.
        EXPECT_EQ(image.cacheKey(), book->getPageImage(i).cacheKey()) << "decoded once";
    }
    EXPECT_TRUE(book->getPageImage(3).isNull());

    // The longer side is the size asked for, the other in proportion.
    EXPECT_EQ(book->thumbImageAtPage(0, 45).size(), QSize(30, 45));
    EXPECT_EQ(book->thumbImageAtPage(2, 45).size(), QSize(45, 30));
    // A size above the page's own enlarges it: 180 is twice the width of 90, so the height goes
    // from 60 to 120.
    EXPECT_EQ(book->thumbImageAtPage(2, 180).size(), QSize(180, 120));
    // Scaling a page of a single colour leaves the colour as it was, so the exact match still
    // holds.
    EXPECT_EQ(comicPageNumberOf(book->thumbImageAtPage(1, 20)), 2);
    EXPECT_TRUE(book->thumbImageAtPage(9, 45).isNull());
    EXPECT_TRUE(book->thumbImageAtPage(0, 0).isNull());
}

TEST(CBZDocument, GeneratedPagesOfTheWebModes)
{
    wftest::FakeBookDocument doc;
    std::shared_ptr<CBZDocument> book = openComic(doc, "mixed.cbz");  // three pages
    ASSERT_TRUE(book);
    EXPECT_EQ(book->bookContent().toStdString(),
              std::string("<div class=\"comic_img\" id=\"page_0\" ><img src=\"_wf_cbz_img_0\" /></div>"
                             "<div class=\"comic_img\" id=\"page_1\" ><img src=\"_wf_cbz_img_1\" /></div>"
                             "<div class=\"comic_img\" id=\"page_2\" ><img src=\"_wf_cbz_img_2\" /></div>"));
    // Pages pair up by index: 0 and 1 fill section 0, and page 2, having no partner, stands alone
    // on the left of section 1.
    EXPECT_EQ(book->bookContent2().toStdString(),
              std::string("<html><head></head><body id=\"comicbody2\">"
                             "<div class=\"comic_section\" id=\"section_0\" >"
                             "<div class=\"comic_img2 left\" id=\"page_0\" ><img src=\"_wf_cbz_img_0\" /></div>"
                             "<div class=\"comic_img2 right\" id=\"page_1\" ><img src=\"_wf_cbz_img_1\" /></div>"
                             "</div>"
                             "<div class=\"comic_section\" id=\"section_1\" >"
                             "<div class=\"comic_img2 left\" id=\"page_2\" ><img src=\"_wf_cbz_img_2\" /></div>"
                             "</div></body></html>"));
    // The leading slash is optional. An empty optional never equals a byte array, so a page that
    // is not served fails here too.
    EXPECT_EQ(book->getDataFromInternalFile("/index.html"), book->bookContent().toUtf8());
    EXPECT_EQ(book->getDataFromInternalFile("index2.html"), book->bookContent2().toUtf8());
}

TEST(CBZDocument, ServedPageImages)
{
    wftest::FakeBookDocument doc;
    std::shared_ptr<CBZDocument> book = openComic(doc, "formats.cbz");
    ASSERT_TRUE(book);
    // A PNG goes out as stored in the archive.
    const std::optional<QByteArray> png = book->getDataFromInternalFile("/_wf_cbz_img_1");
    ASSERT_TRUE(png);
    EXPECT_EQ(*png, book->cbzFileInfo()->pageDataAtIndex(1));
    // A PPM, which the web view cannot show, as PNG.
    const std::optional<QByteArray> ppm = book->getDataFromInternalFile("_wf_cbz_img_0");
    ASSERT_TRUE(ppm);
    EXPECT_EQ(formatOf(*ppm), QByteArray("png"));
    // The format alone would not reveal a wrong picture, so the converted bytes are decoded again.
    EXPECT_EQ(comicPageNumberOf(QImage::fromData(*ppm)), 1);

    // The prefix must be followed by digits alone that name an existing page: with three pages, 3
    // is already one too many, and the longest number does not fit into 64 bits.
    for (const char* name : {"_wf_cbz_img_3", "_wf_cbz_img_", "_wf_cbz_img_1x", "_wf_cbz_img_-1",
                             "_wf_cbz_img_ 1", "_wf_cbz_img_99999999999999999999999", "p2.png", "index3.html",
                             ""})
        EXPECT_FALSE(book->getDataFromInternalFile(QString::fromLatin1(name))) << name;
}
