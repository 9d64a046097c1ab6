// Comic archives over the fixtures of tests/fixtures/make_comics.py: the
// pages of every archive kind in name order, what is not a page, damaged
// and hostile archives, the entry size cap, and the forward cursor that
// keeps reading on through a solid archive from costing the whole archive.
#include <gtest/gtest.h>

#include <QDir>
#include <QHash>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>

#include "formats/comic/CBZFileInfo.h"
#include "formats/comic/ComicArchive.h"
#include "formats/UnreadableBook.h"
#include "comic_fixtures.h"

using namespace wf;
using comictest::pageNumberOfColour;

namespace {

int archivePageNumberOf(const std::optional<QByteArray>& data)
{
    if (!data)
        return -1;
    const QImage image = QImage::fromData(*data);
    if (image.isNull())
        return -1;
    return pageNumberOfColour(image.pixelColor(image.width() / 2, image.height() / 2), 0);
}

QByteArray entryBytes(int i, int edition = 0)
{
    return QByteArray("entry ") + QByteArray::number(i) + QByteArray(3000 + 37 * i, char('a' + (i + edition) % 26));
}

// An archive of count entries "e00", "e01", ... written by libarchive: a
// solid 7z (one LZMA2 stream) or a zip.
bool writeEntries(const QString& path, bool sevenZip, int count, int edition = 0)
{
    QList<QPair<QByteArray, QByteArray>> entries;
    for (int i = 0; i < count; ++i)
        entries.append({"e" + QByteArray::number(i).rightJustified(2, '0'), entryBytes(i, edition)});
    return comictest::writeArchive(path, sevenZip, entries);
}

} // namespace

TEST(ComicArchive, EveryKindGivesItsPagesInNameOrder)
{
    // Each archive stores p5.png first and p1.png last.
    for (const char* name : {"pages.cbz", "pages.cbt", "pages.cb7", "pages.cbr", "pages5.cbr"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<CBZFileInfo> info = CBZFileInfo::initWithFile(comictest::fixture(QString::fromLatin1(name)));
        ASSERT_TRUE(info);
        ASSERT_EQ(info->pageCount(), 5u);
        for (quint64 i = 0; i < 5; ++i) {
            EXPECT_EQ(info->pageLabelAtIndex(i), QStringLiteral("p%1.png").arg(i + 1));
            EXPECT_EQ(archivePageNumberOf(info->pageDataAtIndex(i)), int(i + 1));
        }
        EXPECT_FALSE(info->pageDataAtIndex(5));
        EXPECT_TRUE(info->pageLabelAtIndex(5).isNull());
    }
}

TEST(ComicArchive, OnlyImagesOutsideHiddenFilesArePagesSortedWithoutCase)
{
    std::unique_ptr<CBZFileInfo> info = CBZFileInfo::initWithFile(comictest::fixture("mixed.cbz"));
    ASSERT_TRUE(info);
    // Numbers by value with case ignored: "2.PNG" before "10.png"; the
    // folder's page after both. Not pages: notes.txt, cover.pdf, ._1.png,
    // .DS_Store.
    ASSERT_EQ(info->pageCount(), 3u);
    EXPECT_EQ(info->pageLabelAtIndex(0), QStringLiteral("2.PNG"));
    EXPECT_EQ(info->pageLabelAtIndex(1), QStringLiteral("10.png"));
    EXPECT_EQ(info->pageLabelAtIndex(2), QStringLiteral("sub/3.png"));
    EXPECT_EQ(archivePageNumberOf(info->pageDataAtIndex(0)), 2);
    EXPECT_EQ(archivePageNumberOf(info->pageDataAtIndex(1)), 10);
    EXPECT_EQ(archivePageNumberOf(info->pageDataAtIndex(2)), 3);

    const struct {
        const char* name;
        bool page;
    } names[] = {
        {"a.jpg", true}, {"A.JPEG", true}, {"dir/b.Png", true}, {"x.gif", true}, {"x.webp", true},
        {"cover.pdf", false}, {"x.eps", false}, {"notes.txt", false}, {"png", false}, {"dir/.hidden.png", false},
        {"._1.png", false}, {"", false}, {"dir/", false},
    };
    for (const auto& n : names)
        EXPECT_EQ(CBZFileInfo::isPageName(QString::fromLatin1(n.name)), n.page) << n.name;
}

// Pages come in the order a reader counts them, whatever order the
// archive stores them in: numbers by value, folders by their own numbers,
// case ignored.
TEST(ComicArchive, PagesAreOrderedAsAReaderCountsThem)
{
    const QStringList ordered[] = {
        {"1.png", "2.png", "3.png", "9.png", "10.png", "11.png", "12.png"},
        {"p01/1.png", "p01/2.png", "p01/10.png", "p02/1.png", "p10/1.png"},
        {"ch2/page1.jpg", "Ch3/page1.jpg", "ch10/page1.jpg"},
        {"a.png", "B.png", "c.png"},
        {"Page 2.png", "page 10.png", "page 100.png"},
        {"img001.png", "img2.png", "img010.png", "img11.png"},
        {"cover.png", "v1 p1.png", "v1 p2.png", "v2 p1.png"},
    };
    for (const QStringList& names : ordered) {
        SCOPED_TRACE(names.join(QLatin1Char(' ')).toStdString());
        for (qsizetype i = 0; i < names.size(); ++i) {
            for (qsizetype j = 0; j < names.size(); ++j)
                EXPECT_EQ(CBZFileInfo::pageNameBefore(names.at(i), names.at(j)), i < j)
                    << names.at(i).toStdString() << " / " << names.at(j).toStdString();
        }
    }
    // Names equal but for case or leading zeros still have one order.
    EXPECT_NE(CBZFileInfo::pageNameBefore("p01.png", "p1.png"), CBZFileInfo::pageNameBefore("p1.png", "p01.png"));
    EXPECT_NE(CBZFileInfo::pageNameBefore("A.png", "a.png"), CBZFileInfo::pageNameBefore("a.png", "A.png"));

    // Twelve pages stored out of order, in a zip and in a 7z.
    QTemporaryDir dir;
    const int stored[] = {7, 1, 12, 10, 3, 11, 2, 9, 4, 8, 6, 5};
    QList<QPair<QByteArray, QByteArray>> entries;
    for (int n : stored)
        entries.append({QByteArray::number(n) + ".png", entryBytes(n)});
    for (const bool sevenZip : {false, true}) {
        const QString path = dir.filePath(sevenZip ? "twelve.cb7" : "twelve.cbz");
        ASSERT_TRUE(comictest::writeArchive(path, sevenZip, entries));
        std::unique_ptr<CBZFileInfo> info = CBZFileInfo::initWithFile(path);
        ASSERT_TRUE(info);
        ASSERT_EQ(info->pageCount(), 12u);
        for (quint64 i = 0; i < 12; ++i) {
            EXPECT_EQ(info->pageLabelAtIndex(i), QStringLiteral("%1.png").arg(i + 1)) << sevenZip;
            EXPECT_EQ(info->pageDataAtIndex(i), entryBytes(int(i) + 1)) << sevenZip;
        }
    }
}

TEST(ComicArchive, LinksDevicesAndClimbingNamesAreNoEntries)
{
    std::unique_ptr<ComicArchive> archive = ComicArchive::open(comictest::fixture("hostile.cbt"));
    ASSERT_TRUE(archive);
    QStringList names;
    for (const ComicArchive::Entry& e : archive->entries())
        names << e.name;
    EXPECT_EQ(names, QStringList{QStringLiteral("p1.png")});

    for (const char* name : {"../a.png", "a/../../b.png", "a\\..\\b.png", ".."})
        EXPECT_TRUE(ComicArchive::acceptedName(QString::fromLatin1(name)).isNull()) << name;
    for (const char* name : {"a..b.png", "..a.png", "dir/.../x.png"})
        EXPECT_FALSE(ComicArchive::acceptedName(QString::fromLatin1(name)).isNull()) << name;
}

TEST(ComicArchive, FilesWithoutPagesOrNotArchivesAreRefused)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath("empty.cbz");
    QFile f(empty);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // "mtree.cbz" is a text file an "mtree" reader would list as an archive.
    for (const QString& path : {comictest::fixture("nopages.cbz"), comictest::fixture("mtree.cbz"), empty, dir.filePath("missing.cbz")}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(CBZFileInfo::initWithFile(path));
    }
    EXPECT_FALSE(ComicArchive::open(comictest::fixture("mtree.cbz")));
}

TEST(ComicArchive, ATruncatedArchiveKeepsThePagesBeforeTheCut)
{
    // Cut in its third entry, without the central directory: the two whole
    // entries (p5, p4) are pages; the cut one is either left out or unreadable.
    std::unique_ptr<CBZFileInfo> info = CBZFileInfo::initWithFile(comictest::fixture("truncated.cbz"));
    ASSERT_TRUE(info);
    ASSERT_GE(info->pageCount(), 2u);
    for (quint64 i = 0; i < info->pageCount(); ++i) {
        const QString label = info->pageLabelAtIndex(i);
        const int expected = label.mid(1, 1).toInt();
        const int got = archivePageNumberOf(info->pageDataAtIndex(i));
        if (expected == 3)
            EXPECT_EQ(got, -1);
        else
            EXPECT_EQ(got, expected) << label.toStdString();
    }
}

TEST(ComicArchive, AnArchiveCutInsideItsOnlyPageIsRefusedAsCutShort)
{
    // The download stopped inside the first picture: no page can be drawn,
    // and the comic is no book of one blank page.
    QFile whole(comictest::fixture("pages.cbz"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    const qsizetype first = bytes.indexOf("PK\x03\x04");
    ASSERT_GE(first, 0);
    QTemporaryDir dir;
    const QString cut = dir.filePath("cut.cbz");
    QFile out(cut);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes.left(first + 60));
    out.close();
    EXPECT_FALSE(CBZFileInfo::initWithFile(cut));
    EXPECT_TRUE(wf::unreadableBookDetail(cut, QStringLiteral("CBZ")).contains(QStringLiteral("cut short")));
}

TEST(ComicArchive, EntriesAreNeverReadBeyondTheCap)
{
    // a.png declares almost 4 GiB; b.png inflates to 3 MiB; c.png is small.
    std::unique_ptr<CBZFileInfo> info = CBZFileInfo::initWithFile(comictest::fixture("bomb.cbz"), qint64(1) << 20);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->pageCount(), 3u);
    EXPECT_FALSE(info->pageDataAtIndex(0));
    EXPECT_FALSE(info->pageDataAtIndex(1));
    // A refused entry leaves the archive readable.
    EXPECT_EQ(archivePageNumberOf(info->pageDataAtIndex(2)), 1);
    EXPECT_FALSE(info->pageDataAtIndex(1));

    // Under the usual cap the inflating entry is a page like any other.
    info = CBZFileInfo::initWithFile(comictest::fixture("bomb.cbz"));
    ASSERT_TRUE(info);
    const std::optional<QByteArray> b = info->pageDataAtIndex(1);
    ASSERT_TRUE(b);
    EXPECT_GT(b->size(), 3 << 20);
    EXPECT_FALSE(info->pageDataAtIndex(0));
}

TEST(ComicArchive, EntriesOfEverySizeReadWhole)
{
    // Sizes at and around the steps the entry is read in, empty and one
    // byte; each entry's bytes differ from its neighbours'.
    const QList<int> sizes{0, 1, 4095, 4096, 4097, 65535, 65536, 65537, 131072, 200003};
    QHash<QString, QByteArray> expected;
    QList<QPair<QByteArray, QByteArray>> entries;
    for (int i = 0; i < sizes.size(); ++i) {
        QByteArray bytes(sizes[i], Qt::Uninitialized);
        for (int k = 0; k < bytes.size(); ++k)
            bytes[k] = char((k * 31 + i * 7) & 0xFF);
        entries.append({"e" + QByteArray::number(i).rightJustified(2, '0'), bytes});
        expected.insert(QString::fromLatin1(entries.last().first), bytes);
    }
    QTemporaryDir dir;
    for (bool sevenZip : {true, false}) {
        SCOPED_TRACE(sevenZip ? "7z" : "zip");
        const QString path = dir.filePath(sevenZip ? QStringLiteral("sizes.cb7") : QStringLiteral("sizes.cbz"));
        ASSERT_TRUE(comictest::writeArchive(path, sevenZip, entries));
        // In stream order, then from the back (a solid archive starts over).
        for (bool backwards : {false, true}) {
            std::unique_ptr<ComicArchive> archive = ComicArchive::open(path);
            ASSERT_TRUE(archive);
            QList<ComicArchive::Entry> listed = archive->entries();
            ASSERT_EQ(listed.size(), sizes.size());
            if (backwards)
                std::reverse(listed.begin(), listed.end());
            for (const ComicArchive::Entry& entry : listed) {
                const std::optional<QByteArray> data = archive->contentsOfEntry(entry.index);
                ASSERT_TRUE(data) << entry.name.toStdString();
                EXPECT_EQ(*data, expected.value(entry.name)) << entry.name.toStdString();
            }
        }
    }
}

TEST(ComicArchive, ReadingOnFromTheLastEntryDoesNotStartOver)
{
    for (const char* name : {"pages.cb7", "pages.cbz", "pages.cbr"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<ComicArchive> archive = ComicArchive::open(comictest::fixture(QString::fromLatin1(name)));
        ASSERT_TRUE(archive);
        ASSERT_EQ(archive->entries().size(), 5);
        const qint64 listed = archive->headersWalked();
        EXPECT_EQ(listed, 5);

        // In stream order each entry costs one header.
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(archive->contentsOfEntry(i));
        EXPECT_EQ(archive->headersWalked() - listed, 5);

        // Steps back to recent entries come from the cache.
        for (int i : {4, 3, 1, 4})
            ASSERT_TRUE(archive->contentsOfEntry(i));
        EXPECT_EQ(archive->headersWalked() - listed, 5);

        EXPECT_FALSE(archive->contentsOfEntry(5));
        EXPECT_FALSE(archive->contentsOfEntry(-1));
    }
}

// Leafing back through a solid archive past the cache: every entry is the
// right one, and the archive is not unpacked from its start again for every
// page back. A zip gives the same entries.
TEST(ComicArchive, PagingBackInASolidArchiveStartsOverOncePerRun)
{
    QTemporaryDir dir;
    // The temporary files of this test in a folder of its own.
    const QString spoolDir = dir.filePath("tmp");
    ASSERT_TRUE(QDir().mkpath(spoolDir));
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(spoolDir));
    struct RestoreTmp {
        QByteArray value;
        ~RestoreTmp() { value.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", value); }
    } restore{oldTmp};
    for (const bool sevenZip : {true, false}) {
        SCOPED_TRACE(sevenZip ? "7z" : "zip");
        const QString path = dir.filePath(sevenZip ? "e.cb7" : "e.cbz");
        ASSERT_TRUE(writeEntries(path, sevenZip, 40));
        std::unique_ptr<ComicArchive> archive = ComicArchive::open(path);
        ASSERT_TRUE(archive);
        ASSERT_EQ(archive->entries().size(), 40);
        const qint64 listed = archive->headersWalked();

        // Opened at entry 35, then back one at a time to entry 10.
        ASSERT_EQ(archive->contentsOfEntry(35), entryBytes(35));
        for (int i = 34; i >= 10; --i)
            ASSERT_EQ(archive->contentsOfEntry(i), entryBytes(i)) << i;
        if (sevenZip) {
            // Three walks from the start: to 35, to 22 and to 9 at most.
            EXPECT_LE(archive->headersWalked() - listed, 36 + 23 + 11);
        }
        // And on again from there, and a jump forward.
        for (int i = 11; i <= 14; ++i)
            ASSERT_EQ(archive->contentsOfEntry(i), entryBytes(i)) << i;
        EXPECT_EQ(archive->contentsOfEntry(39), entryBytes(39));
        EXPECT_EQ(archive->contentsOfEntry(0), entryBytes(0));
        // What was unpacked on the way is kept no longer than the archive.
        archive.reset();
        EXPECT_TRUE(QDir(spoolDir).entryList(QDir::Files).isEmpty());
    }
}

// A solid archive opened to be read keeps what it unpacks in its page cache
// file: opened again, a page deep in it comes from there, not from
// unpacking everything before it; a second reader of the same book at once,
// a damaged cache file, a changed book and the folder's budget all still
// give the right bytes.
TEST(ComicArchive, ASolidArchiveOpenedAgainReadsItsPagesFromThePageCache)
{
    QTemporaryDir dir;
    const QString cache = dir.filePath("cache");
    ComicArchive::setPageCacheFolder(cache);
    struct Restore {
        ~Restore() { ComicArchive::setPageCacheFolder(QString()); }
    } restore;
    const QString path = dir.filePath("e.cb7");
    ASSERT_TRUE(writeEntries(path, true, 40));
    auto reopen = [&] {
        std::unique_ptr<ComicArchive> a = ComicArchive::open(path);
        EXPECT_TRUE(a);
        if (a)
            a->usePageCache();
        return a;
    };
    auto cacheFiles = [&] { return QDir(cache).entryList({"*.pages"}, QDir::Files); };
    {
        std::unique_ptr<ComicArchive> first = reopen();
        ASSERT_EQ(first->contentsOfEntry(30), entryBytes(30));
    }
    ASSERT_EQ(cacheFiles().size(), 1);
    const QString cacheFile = cache + "/" + cacheFiles().first();

    // Every entry passed on the way is there; one beyond is unpacked.
    {
        std::unique_ptr<ComicArchive> again = reopen();
        const qint64 listed = again->headersWalked();
        for (int i : {30, 29, 3, 0, 17})
            ASSERT_EQ(again->contentsOfEntry(i), entryBytes(i)) << i;
        EXPECT_EQ(again->headersWalked(), listed);
        ASSERT_EQ(again->contentsOfEntry(35), entryBytes(35));
        EXPECT_GT(again->headersWalked(), listed);

        // Meanwhile another reader of the book: a spool of its own.
        std::unique_ptr<ComicArchive> other = reopen();
        for (int i : {33, 20})
            ASSERT_EQ(other->contentsOfEntry(i), entryBytes(i)) << i;
    }

    // A damaged record and a record cut short: read from the archive again.
    {
        QFile f(cacheFile);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray all = f.readAll();
        const qsizetype at = all.indexOf(entryBytes(10).left(9));
        ASSERT_GT(at, 0);
        ASSERT_TRUE(f.seek(at + 100));
        f.write("#");
        ASSERT_TRUE(f.resize(f.size() - 50));
    }
    {
        std::unique_ptr<ComicArchive> damaged = reopen();
        for (int i : {10, 35, 34, 11})
            ASSERT_EQ(damaged->contentsOfEntry(i), entryBytes(i)) << i;
    }
    {
        std::unique_ptr<ComicArchive> mended = reopen();
        const qint64 listed = mended->headersWalked();
        for (int i : {10, 11, 35})
            ASSERT_EQ(mended->contentsOfEntry(i), entryBytes(i)) << i;
        EXPECT_EQ(mended->headersWalked(), listed);
    }

    // A record whose entry number was damaged is no other page's: the
    // last record of entry 10 marked as entry 5's, which it follows.
    {
        QFile f(cacheFile);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qsizetype at = f.readAll().lastIndexOf(entryBytes(10).left(9));
        ASSERT_GT(at, 20);
        ASSERT_TRUE(f.seek(at - 20));  // the record's header: index, size, checksum
        const qint32 five = qToLittleEndian<qint32>(5);
        ASSERT_EQ(f.write(reinterpret_cast<const char*>(&five), 4), 4);
    }
    {
        std::unique_ptr<ComicArchive> misnumbered = reopen();
        for (int i : {5, 10})
            ASSERT_EQ(misnumbered->contentsOfEntry(i), entryBytes(i)) << i;
    }

    // The book rewritten with other pages: none of the old ones is read.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(writeEntries(path, true, 40, 5));
    {
        std::unique_ptr<ComicArchive> changed = reopen();
        for (int i : {30, 3})
            ASSERT_EQ(changed->contentsOfEntry(i), entryBytes(i, 5)) << i;
    }
    EXPECT_EQ(cacheFiles().size(), 2);

    // A folder over its budget keeps only the file just opened.
    ComicArchive::setPageCacheFolder(cache, 1);
    {
        std::unique_ptr<ComicArchive> tight = reopen();
        ASSERT_EQ(tight->contentsOfEntry(30), entryBytes(30, 5));
        EXPECT_EQ(cacheFiles().size(), 1);
    }
    // Opened for a cover, nothing goes to the page cache.
    ComicArchive::setPageCacheFolder(cache);
    const QString other = dir.filePath("other.cb7");
    ASSERT_TRUE(writeEntries(other, true, 20));
    std::unique_ptr<ComicArchive> cover = ComicArchive::open(other);
    ASSERT_EQ(cover->contentsOfEntry(15), entryBytes(15));
    EXPECT_EQ(cacheFiles().size(), 1);
}

// What the view asks before reading a page on the interface thread: an
// entry far into a solid archive is not at hand until it was unpacked;
// entries of a zip always are. A read whose stop is set gives up, and the
// archive reads on correctly afterwards.
TEST(ComicArchive, AnEntryIsAtHandOnlyWhenNoLongUnpackingIsNeeded)
{
    QTemporaryDir dir;
    const QString solid = dir.filePath("e.cb7");
    const QString zip = dir.filePath("e.cbz");
    ASSERT_TRUE(writeEntries(solid, true, 40));
    ASSERT_TRUE(writeEntries(zip, false, 40));
    {
        std::unique_ptr<ComicArchive> archive = ComicArchive::open(zip);
        ASSERT_TRUE(archive);
        for (int i : {0, 20, 39})
            EXPECT_TRUE(archive->entryIsAtHand(i)) << i;
    }
    std::unique_ptr<ComicArchive> archive = ComicArchive::open(solid);
    ASSERT_TRUE(archive);
    const int reach = ComicArchive::kAtHandReach;
    EXPECT_TRUE(archive->entryIsAtHand(0));
    EXPECT_TRUE(archive->entryIsAtHand(reach));
    EXPECT_FALSE(archive->entryIsAtHand(reach + 1));
    EXPECT_FALSE(archive->entryIsAtHand(30));

    std::atomic<bool> stop{true};
    EXPECT_FALSE(archive->contentsOfEntry(30, &stop));
    EXPECT_FALSE(archive->entryIsAtHand(30));

    stop = false;
    ASSERT_EQ(archive->contentsOfEntry(30, &stop), entryBytes(30));
    // Read, passed on the way, or a few entries on from the cursor.
    for (int i : {30, 29, 3, 0, 31, 30 + reach})
        EXPECT_TRUE(archive->entryIsAtHand(i)) << i;
    EXPECT_FALSE(archive->entryIsAtHand(31 + reach));
    for (int i : {12, 0, 35, 39})
        ASSERT_EQ(archive->contentsOfEntry(i), entryBytes(i)) << i;
}
