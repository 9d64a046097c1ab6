// Covers of book files: thumbnails, the cover cache and its names, and the
// cover of each format from the fixture books.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QThread>

#include "comic_fixtures.h"
#include "formats/BookCovers.h"
#include "formats/comic/CBZDocument.h"
#include "formats/epub/EPUBCover.h"
#include "formats/mobi/MOBICover.h"
#include "mobi_fixtures.h"
#include "platform/AppFolders.h"
#include "support/TestSupport.h"

using namespace wf;

namespace {

QByteArray encoded(const QImage& image, const char* format, QImageIOHandler::Transformations t = {})
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setTransformation(t);
    EXPECT_TRUE(writer.write(image));
    return data;
}

QStringList cacheEntries()
{
    return QDir(AppFolders::applicationDiscardableFolder()).entryList(QDir::Files);
}

// A copy of a fixture in a folder of the test's own, so that cache names
// are known and the file can be changed.
QString copyOf(const QString& fixture, const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QFileInfo(fixture).fileName());
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(fixture, path));
    return path;
}

// A GIF of one pixel on a canvas of width by height: a few dozen bytes
// that a decoder turns into the whole canvas.
QByteArray gifCanvas(quint16 width, quint16 height)
{
    QByteArray gif("GIF89a");
    const auto le16 = [&gif](quint16 v) { gif += char(v & 0xFF); gif += char(v >> 8); };
    le16(width);
    le16(height);
    gif += QByteArray("\x80\x00\x00" "\x00\x00\x00" "\xff\xff\xff", 9);  // two colours
    gif += ',';
    le16(0);
    le16(0);
    le16(1);
    le16(1);
    gif += QByteArray("\x00" "\x02\x02\x44\x01\x00" ";", 7);  // the pixel, LZW-coded
    return gif;
}

// A colour JPEG of width by height (multiples of 8) in one flat grey: each
// block of each component is two bits, so a large picture is small bytes.
QByteArray jpegCanvas(int width, int height)
{
    QByteArray jpeg("\xff\xd8", 2);
    const auto segment = [&jpeg](char marker, const QByteArray& body) {
        jpeg += '\xff';
        jpeg += marker;
        jpeg += char((body.size() + 2) >> 8);
        jpeg += char((body.size() + 2) & 0xFF);
        jpeg += body;
    };
    segment('\xdb', QByteArray(1, '\0') + QByteArray(64, '\1'));
    QByteArray frame("\x08", 1);
    frame += char(height >> 8);
    frame += char(height & 0xFF);
    frame += char(width >> 8);
    frame += char(width & 0xFF);
    frame += QByteArray("\x03" "\x01\x11\x00" "\x02\x11\x00" "\x03\x11\x00", 10);
    segment('\xc0', frame);
    // One code of one bit in each table: DC difference 0, AC end of block.
    const QByteArray counts = QByteArray(1, '\1') + QByteArray(15, '\0');
    segment('\xc4', QByteArray(1, '\x00') + counts + QByteArray(1, '\0') + QByteArray(1, '\x10') + counts
                        + QByteArray(1, '\0'));
    segment('\xda', QByteArray("\x03" "\x01\x00" "\x02\x00" "\x03\x00" "\x00\x3f\x00", 10));
    jpeg += QByteArray(qsizetype(width / 8) * (height / 8) * 6 / 8 + 1, '\0');
    jpeg += QByteArray("\xff\xd9", 2);
    return jpeg;
}

qint64 pixelCount(const QSize& size)
{
    return qint64(size.width()) * size.height();
}

} // namespace

TEST(Covers, ThumbnailsAreDecodedSmallAndTurnedUpright)
{
    QImage wide(40, 20, QImage::Format_RGB32);
    wide.fill(Qt::red);
    const QByteArray png = encoded(wide, "png");
    EXPECT_EQ(createImageThumbnail(png, 10).size(), QSize(10, 5));
    EXPECT_EQ(createImageThumbnail(png, 100).size(), QSize(40, 20));  // never enlarged
    // A JPEG whose orientation says "turn a quarter": upright it is tall.
    const QByteArray turned = encoded(wide, "jpeg", QImageIOHandler::TransformationRotate90);
    EXPECT_EQ(createImageThumbnail(turned, 100).size(), QSize(20, 40));
    EXPECT_EQ(createImageThumbnail(turned, 10).size(), QSize(5, 10));
    EXPECT_TRUE(createImageThumbnail("not an image", 10).isNull());
    EXPECT_TRUE(createImageThumbnail(png, 0).isNull());
    EXPECT_TRUE(createImageThumbnail(QByteArray(), 10).isNull());

    double w = 0, h = 0;
    EXPECT_TRUE(imagePixelSize(png, &w, &h));
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 20);
    EXPECT_FALSE(imagePixelSize("junk", &w, &h));
}

TEST(Covers, GreyAndPalettePicturesReadSmallAreThePictureStill)
{
    // Left half dark, right half light, in the kinds of picture a book's
    // cover comes as.
    QImage grey(200, 300, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.setPixel(x, y, x < 100 ? qRgb(20, 20, 20) : qRgb(230, 230, 230));
    const struct {
        const char* what;
        QByteArray data;
    } pictures[] = {
        {"grey JPEG", encoded(grey, "jpeg")},
        {"grey PNG", encoded(grey, "png")},
        {"palette PNG", encoded(grey.convertToFormat(QImage::Format_Indexed8), "png")},
        {"one-bit PNG", encoded(grey.convertToFormat(QImage::Format_Mono), "png")},
        {"colour JPEG", encoded(grey.convertToFormat(QImage::Format_RGB32), "jpeg")},
    };
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.what);
        const QImage small = createImageThumbnail(p.data, 60);
        ASSERT_EQ(small.size(), QSize(40, 60));
        for (int y = 5; y < 55; y += 10) {
            EXPECT_LT(qGray(small.pixel(8, y)), 80);
            EXPECT_GT(qGray(small.pixel(32, y)), 180);
        }
    }
}

TEST(Covers, CanvasesBeyondTheLimitAreRefusedOrDecodedSmaller)
{
    // A GIF canvas of 65,528 by 512 pixels from a few bytes is decoded
    // nowhere (its decoder can't make it smaller): not as a cover or a
    // thumbnail, not as a page, not handed to the web view whole. A JPEG
    // larger than the limit is decoded at an eighth-step within it.
    const QByteArray gif = gifCanvas(65528, 512);
    ASSERT_LT(gif.size(), 64);
    EXPECT_FALSE(pictureFitsWhole(gif));
    EXPECT_TRUE(createImageThumbnail(gif, 300).isNull());
    EXPECT_TRUE(decodeImage(gif, 0, true).isNull());
    EXPECT_TRUE(decodeImage(gif, 120, true).isNull());
    EXPECT_FALSE(comicPageForWebView(gif));

    const QByteArray jpeg = jpegCanvas(6000, 4200);
    EXPECT_FALSE(pictureFitsWhole(jpeg));
    const QImage page = decodeImage(jpeg, 0, true);
    ASSERT_FALSE(page.isNull());
    EXPECT_LE(pixelCount(page.size()), kMaxPicturePixels);
    EXPECT_GT(page.width(), 6000 / 2);
    EXPECT_NEAR(double(page.width()) / page.height(), 6000.0 / 4200, 0.01);
    EXPECT_EQ(createImageThumbnail(jpeg, 300).size(), QSize(300, 210));
    const std::optional<QByteArray> served = comicPageForWebView(jpeg);
    ASSERT_TRUE(served);
    EXPECT_TRUE(pictureFitsWhole(*served));
    EXPECT_LE(pixelCount(QImage::fromData(*served).size()), kMaxPicturePixels);

    // Within the limit, pictures go to the web view as they are stored.
    const QByteArray small = gifCanvas(800, 600);
    EXPECT_TRUE(pictureFitsWhole(small));
    EXPECT_EQ(comicPageForWebView(small), small);
    EXPECT_EQ(decodeImage(small, 0, true).size(), QSize(800, 600));
}

TEST(Covers, RelativePathsResolveAgainstTheNamingFile)
{
    const struct {
        const char *relative, *base, *resolved;
    } cases[] = {
        {"../Images/cover.jpg", "OEBPS/Text/cover.xhtml", "OEBPS/Images/cover.jpg"},
        {"Images/c.png", "OEBPS/cover.xhtml", "OEBPS/Images/c.png"},
        {"c.png", "cover.xhtml", "c.png"},
        {"../../c.png", "a/b/c/page.html", "a/c.png"},
        {"../c.png", "Text/cover.xhtml", "c.png"},   // up to the root
        {"../../../c.png", "a/b/p.html", "c.png"},   // above the root stays at it
        {"../c.png", "p.html", "c.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveRelativePath(QString::fromLatin1(c.relative), QString::fromLatin1(c.base)),
                  QString::fromLatin1(c.resolved))
            << c.relative << " from " << c.base;
}

TEST(Covers, CacheEntriesAreKeyedByPathSizeAndFileVersion)
{
    wftest::ScopedXdg xdg;
    QTemporaryDir dir;
    const QString book = dir.filePath("b.epub");
    ASSERT_TRUE(wftest::writeFile(book, "first version"));
    const QSize size(120, 160);

    const QString name = coverCacheFileName(book, size);
    QString flat = QFileInfo(book).absoluteFilePath();
    flat.replace(u'/', u'-');
    EXPECT_TRUE(name.startsWith(flat + QStringLiteral("=[120]-[160]=[13]-["))) << name.toStdString();
    EXPECT_TRUE(coverCacheFileName(dir.filePath("missing.epub"), size).isNull());

    EXPECT_FALSE(readCoverFromCache(book, size));
    storeCoverInCache(book, "cover one", size);
    EXPECT_EQ(readCoverFromCache(book, size), QByteArray("cover one"));
    storeCoverInCache(book, "cover two", size);  // an entry is never rewritten
    EXPECT_EQ(readCoverFromCache(book, size), QByteArray("cover one"));
    EXPECT_FALSE(readCoverFromCache(book, QSize(60, 80)));

    // The file replaced at the same path is another book.
    QThread::msleep(5);
    ASSERT_TRUE(wftest::writeFile(book, "second version, longer"));
    EXPECT_FALSE(readCoverFromCache(book, size));
    storeCoverInCache(book, "cover three", size);
    EXPECT_EQ(readCoverFromCache(book, size), QByteArray("cover three"));

    // A path too long for a file name gets a digest of it.
    QString deep = dir.path();
    for (int i = 0; i < 12; ++i)
        deep += QStringLiteral("/a-rather-long-folder-name-%1").arg(i);
    const QString longBook = deep + QStringLiteral("/book.epub");
    ASSERT_TRUE(wftest::writeFile(longBook, "x"));
    const QString hashed = coverCacheFileName(longBook, size);
    EXPECT_LE(hashed.toUtf8().size(), 255);
    EXPECT_NE(hashed, coverCacheFileName(dir.filePath("b.epub"), size));
    storeCoverInCache(longBook, "long", size);
    EXPECT_EQ(readCoverFromCache(longBook, size), QByteArray("long"));
}

TEST(Covers, EveryFormatsCoverIsMadeAndCached)
{
    wftest::ScopedXdg xdg;
    QTemporaryDir dir;
    const QSize size(90, 120);
    const struct {
        QString book;
        QImage (*cover)(const QString&, const QSize&);
        QSize thumbnail;
        QColor colour;
    } cases[] = {
        {comictest::fixture("cover_meta.epub"), epubCoverThumbnail, {30, 40}, QColor(255, 0, 0)},
        // A cover page that shows "../Images/cover.png".
        {comictest::fixture("cover_page.epub"), epubCoverThumbnail, {40, 30}, QColor(0, 255, 0)},
        {mobitest::fixture("linked_utf8.mobi"), mobiCoverThumbnail, {1, 3}, QColor(0, 0, 255)},
        {comictest::fixture("pages.cbz"), comicCoverImage, {60, 90}, comictest::pageColour(1)},
        {comictest::fixture("pages.cb7"), comicCoverImage, {60, 90}, comictest::pageColour(1)},
        {comictest::fixture("pages5.cbr"), comicCoverImage, {60, 90}, comictest::pageColour(1)},
    };
    for (const auto& c : cases) {
        const QString book = copyOf(c.book, dir);
        SCOPED_TRACE(book.toStdString());
        const QImage cover = c.cover(book, size);
        ASSERT_FALSE(cover.isNull());
        EXPECT_EQ(cover.size(), c.thumbnail);
        EXPECT_EQ(cover.pixelColor(cover.width() / 2, cover.height() / 2), c.colour);
        // The full cover as the book stores it.
        const std::optional<QByteArray> cached = readCoverFromCache(book, size);
        ASSERT_TRUE(cached);
        EXPECT_EQ(QImage::fromData(*cached).size(), c.thumbnail);
        EXPECT_TRUE(cacheEntries().contains(coverCacheFileName(book, size)));
        // A smaller request scales the same cover.
        EXPECT_EQ(std::max(c.cover(book, QSize(15, 20)).width(), c.cover(book, QSize(15, 20)).height()),
                  std::min(20, std::max(c.thumbnail.width(), c.thumbnail.height())));
    }

    // Books without a cover, and files that are no books, leave nothing.
    const QStringList before = cacheEntries();
    EXPECT_TRUE(epubCoverThumbnail(copyOf(comictest::fixture("no_cover.epub"), dir), size).isNull());
    EXPECT_TRUE(mobiCoverThumbnail(copyOf(comictest::fixture("pages.cbz"), dir), size).isNull());
    EXPECT_TRUE(comicCoverImage(copyOf(comictest::fixture("nopages.cbz"), dir), size).isNull());
    EXPECT_TRUE(epubCoverThumbnail(dir.filePath("missing.epub"), size).isNull());
    EXPECT_EQ(cacheEntries(), before);
}

TEST(Covers, TheFormatOfTheExtensionGivesTheCoverAndTheCacheAnswersFirst)
{
    wftest::ScopedXdg xdg;
    QTemporaryDir dir;
    const QSize size(90, 120);
    // Upper-case extensions choose the same readers.
    const struct {
        QString fixture;
        const char* name;
        QSize thumbnail;
    } cases[] = {
        {comictest::fixture("cover_meta.epub"), "A.EPUB", {30, 40}},
        {mobitest::fixture("linked_utf8.mobi"), "b.azw3", {1, 3}},
        {comictest::fixture("pages.cbz"), "c.CBZ", {60, 90}},
        {comictest::fixture("pages.cbt"), "d.cbt", {60, 90}},
        {comictest::fixture("pages.cbr"), "e.cbr", {60, 90}},
    };
    for (const auto& c : cases) {
        const QString book = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(QFile::copy(c.fixture, book));
        SCOPED_TRACE(c.name);
        EXPECT_EQ(coverImageForBookFile(book, size).size(), c.thumbnail);
        EXPECT_TRUE(readCoverFromCache(book, size));
    }

    // What the cache holds is the cover, whatever the book says.
    const QString book = dir.filePath("cached.epub");
    ASSERT_TRUE(QFile::copy(comictest::fixture("cover_meta.epub"), book));
    QImage other(50, 10, QImage::Format_RGB32);
    other.fill(Qt::yellow);
    storeCoverInCache(book, encoded(other, "png"), size);
    EXPECT_EQ(coverImageForBookFile(book, size).size(), QSize(50, 10));

    // No book and no picture, no cover; a file without an extension is not
    // looked into.
    for (const char* name : {"notes.txt", "noextension", "archive.zip"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(QFile::copy(comictest::fixture("pages.cbz"), path));
        EXPECT_TRUE(coverImageForBookFile(path, size).isNull()) << name;
    }
    // A picture is its own thumbnail, at the size asked and never larger
    // than it is; one without an extension stays without.
    QImage photo(400, 200, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    const struct {
        const char* name;
        QSize photoSize;
        QSize thumbnail;
    } pictures[] = {{"photo.png", {400, 200}, {120, 60}},
                    {"PHOTO.JPG", {400, 200}, {120, 60}},
                    {"small.png", {40, 20}, {40, 20}},
                    {"photo", {400, 200}, {0, 0}}};
    for (const auto& p : pictures) {
        const QString path = dir.filePath(QString::fromLatin1(p.name));
        const QString format = QFileInfo(path).suffix().isEmpty() ? QStringLiteral("png") : QFileInfo(path).suffix();
        ASSERT_TRUE(photo.scaled(p.photoSize).save(path, format.toLatin1().constData())) << p.name;
        EXPECT_EQ(coverImageForBookFile(path, size).size(), p.thumbnail) << p.name;
    }
    EXPECT_TRUE(coverImageForBookFile(dir.filePath("c.CBZ"), QSize(0, 0)).isNull());
}
