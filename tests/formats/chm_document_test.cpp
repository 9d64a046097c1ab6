// The CHM reader as a book document holds it, over the committed fixture
// books: a book of many topics merged into one page off the interface
// thread, a small one and one without contents shown topic by topic, a
// Windows-1251 book, the layout and encoding chosen per book, damaged
// files, the org-mode search index, and the cover and labels the library
// asks for.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include "chm_fixtures.h"
#include "formats/BookCovers.h"
#include "formats/COutline.h"
#include "formats/chm/CHMDocument.h"
#include "formats/chm/CHMQuickLook.h"
#include "platform/AppFolders.h"
#include "support/FakeBookDocument.h"
#include "support/TestSupport.h"

using namespace wf;

namespace {

// Stands in for the document that owns a book. Books are opened with a bare pointer to it, so each
// test declares it before the book, which makes it go last.
struct ChmFakeDoc : wftest::FakeBookDocument {
    ChmFakeDoc()
    {
        id = 9;
    }
};

// Takes the place of the search index: it keeps the texts it is handed and answers the other calls
// with false or nothing.
class ChmFakeWorker : public ISearchWorker {
public:
    bool beginFindString(const QString&, int) override { return false; }
    bool isFinding() const override { return false; }
    bool cancelFindString(const QString&) override { return false; }
    void repairSearchIndex() override {}
    void prepareSearchIndex(const QVariant&) override {}
    bool openSearchIndex() override { return false; }
    void shouldQuit() override {}
    bool indexAddDocumentWithText(const QString& url, const QString& text, bool) override
    {
        added.insert(url, text);
        return true;
    }
    // Texts by address. A second text under the same address would replace the first, so the
    // number of entries also shows that each topic got an address of its own.
    QMap<QString, QString> added;
};

// Returns null when the book can't be opened. The reason goes to error if the caller passes one.
std::shared_ptr<CHMDocument> openChm(ChmFakeDoc& doc, const QString& path, Error* error = nullptr)
{
    return CHMDocument::openBook(&doc, QUrl::fromLocalFile(path), error);
}

// Opens the book as the opening road does: the content, then the contents
// outline, which decides the layout; waits for a merge to end.
struct ChmOpened {
    struct Merge {
        // Stays false for a book shown topic by topic, which is how the tests see that nothing was
        // merged.
        bool finished = false;
        bool ok = false;
    };
    std::shared_ptr<CHMDocument> book;
    std::unique_ptr<COutline> toc;
    // Shared with the observer, which keeps its own reference, so a late report still has
    // somewhere to write after this struct has been moved or destroyed.
    std::shared_ptr<Merge> merge = std::make_shared<Merge>();
};

// If the book does not open, book and toc both stay null, so callers assert on book before using
// the rest.
ChmOpened openAndShow(ChmFakeDoc& doc, const QString& path)
{
    ChmOpened o;
    o.book = openChm(doc, path);
    if (!o.book)
        return o;
    // Set before the content is read and the outline made, so that a merge can't end unobserved.
    // It captures the shared state and not o, which is about to be returned.
    o.book->setMergeObserver({}, [merge = o.merge](bool ok) {
        merge->finished = true;
        merge->ok = ok;
    });
    EXPECT_TRUE(o.book->readFileContent(QString()));
    o.toc = COutline::newTOCSource(QStringLiteral("Contents"), o.book.get());
    // Asked only now, because the outline has to exist before the layout is known. A failed merge
    // sets finished as well and so ends the wait; ok tells the two apart.
    if (o.book->isMergingPage()) {
        EXPECT_TRUE(wftest::waitUntil([merge = o.merge] { return merge->finished; }, 20000));
    }
    return o;
}

// Gives the file as the page view would receive it, read as UTF-8. A refused path, a missing file
// and an empty one all come back as an empty string.
QString servedText(CHMDocument& book, const QString& path)
{
    // Held until the bytes have been turned into a string of our own. A caller that already holds
    // the lock must let go of it first.
    std::lock_guard lock(book.readLock());
    return QString::fromUtf8(book.getDataFromInternalFile(path).value_or(QByteArray()));
}

// Collects what the first group of the pattern matched, in text order and with repeats. With
// href="#([^"]+)" a link to "#abc" gives "abc". The pattern must have a group, or the entries are
// empty.
QStringList captures(const QString& text, const char* pattern)
{
    QStringList out;
    QRegularExpressionMatchIterator it = QRegularExpression(QString::fromLatin1(pattern)).globalMatch(text);
    while (it.hasNext())
        out << it.next().captured(1);
    return out;
}

} // namespace

TEST(CHMDocument, ManyTopicsAreMergedIntoOnePage)
{
    ChmFakeDoc doc;
    ChmOpened o = openAndShow(doc, chmtest::fixture("merged.chm"));
    ASSERT_TRUE(o.book);
    CHMDocument& book = *o.book;
    EXPECT_TRUE(o.merge->finished);
    EXPECT_TRUE(o.merge->ok);
    EXPECT_FALSE(book.isInXMLOrgMode());
    EXPECT_TRUE(book.supportAnnotations());
    EXPECT_EQ(book.docTitle(), QStringLiteral("Merged Book"));
    EXPECT_EQ(book.docType(), QStringLiteral("chm"));
    EXPECT_EQ(book.getBookPath(), QStringLiteral("chmbook.html"));
    EXPECT_EQ(book.getHomePagePath(), QStringLiteral("chmbook.html#wf_bookcover"));
    EXPECT_EQ(book.usedEncodingName(), QStringLiteral("utf-8"));
    EXPECT_FLOAT_EQ(book.textMultiplier(), 1.4f);
    EXPECT_TRUE(book.documentHandle().value<void*>());

    // The outline: the book's contents, leading to anchors of the page.
    ASSERT_TRUE(o.toc);
    const DocOutline* root = o.toc->getRootOutline().get();
    EXPECT_EQ(root->rawPath(), QStringLiteral("index.htm"));
    // An assertion that ends the test, as the lines below go down into the children by index.
    ASSERT_EQ(root->numberOfChildren(), 2);
    EXPECT_EQ(root->childAtIndex(0)->label(), QStringLiteral("Home"));
    EXPECT_EQ(root->childAtIndex(0)->numberOfChildren(), 17);
    const DocOutline* part = root->childAtIndex(0)->childAtIndex(1)->childAtIndex(0);
    EXPECT_EQ(part->label(), QStringLiteral("Part of two"));
    // The file key and the topic's own anchor are run together without a separator: the folder
    // "html", "chapter02.htm" and the fragment "part2" give "htmlchapter02.htmpart2".
    EXPECT_EQ(part->path(), QStringLiteral("chmbook.html#htmlchapter02.htmpart2"));

    // The page: every topic once, in contents order; every link between
    // topics, also "../" ones and ones of another case, leads to an anchor
    // or id the page has.
    const QString page = servedText(book, "/chmbook.html");
    EXPECT_EQ(page, book.bookContent());
    EXPECT_EQ(page.count(QStringLiteral("class=\"wf_filesection\"")), 19);
    EXPECT_LT(page.indexOf(QStringLiteral("chapterword12")), page.indexOf(QStringLiteral("id=\"othernotes.htmn2\"")));
    const QStringList links = captures(page, "href=\"#([^\"]+)\"");
    // Keeps the loop below from passing merely because the pattern found no links.
    EXPECT_GE(links.size(), 20);
    QSet<QString> targets;
    // Both attributes count, since a browser follows a fragment to an element's id as well as to a
    // named anchor.
    for (const QString& t : captures(page, "(?:name|id)=\"([^\"]+)\""))
        targets.insert(t);
    for (const QString& link : links)
        EXPECT_TRUE(targets.contains(link)) << link.toStdString();
    EXPECT_TRUE(links.contains(QStringLiteral("othernotes.htmn2")));
    EXPECT_TRUE(links.contains(QStringLiteral("htmlchapter04.htm")));
    // The cover block shows the home page's portrait picture once the page
    // scripts swap it in.
    EXPECT_TRUE(page.contains(QStringLiteral(
        "<img id=\"bookcoverimg\" title=\"Merged Book\" src=\"_wf_res_loading.png\" data-src=\"images/cover.png\" />")));
    // Pictures against their topic's folder; the contents' anchors exist.
    EXPECT_TRUE(page.contains(QStringLiteral("src=\"images/wide.png\"")));
    EXPECT_TRUE(targets.contains(QStringLiteral("htmlchapter02.htmpart2")));

    // Inner files: the book's own, the interface images, nothing outside.
    {
        std::lock_guard lock(book.readLock());
        // A missing file becomes empty bytes, which fail the check. The four bytes compared are
        // the start of the PNG signature.
        EXPECT_TRUE(book.getDataFromInternalFile("/images/cover.png").value_or("").startsWith("\x89PNG"));
    }
    // Must come after the block above has ended, since servedText takes the same lock again.
    EXPECT_FALSE(servedText(book, "/_wf_res_loading.png").isEmpty());
    EXPECT_TRUE(book.exist("/index.htm"));
    // In the second path "html/.." cancels out and the next ".." climbs above the root.
    // "/index.htm" exists, so merely dropping the extra ".." would serve its text and fail here.
    for (const char* refused : {"/../index.htm", "/html/../../index.htm", "/http://example.com/a", "/C:/a.htm"})
        EXPECT_TRUE(servedText(book, QString::fromLatin1(refused)).isEmpty()) << refused;

    // The keyword index.
    std::unique_ptr<COutline> index = COutline::newIndexSource(QStringLiteral("Index"), &book);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->getRootOutline()->numberOfChildren(), 2);
    EXPECT_EQ(book.indexRoot(), index->getRootOutline());
}

TEST(CHMDocument, FewTopicsAreShownOneByOne)
{
    ChmFakeDoc doc;
    ChmOpened o = openAndShow(doc, chmtest::fixture("org.chm"));
    ASSERT_TRUE(o.book);
    CHMDocument& book = *o.book;
    EXPECT_FALSE(o.merge->finished);  // nothing merged
    EXPECT_TRUE(book.isInXMLOrgMode());
    EXPECT_TRUE(book.onlyTraditional());
    EXPECT_TRUE(book.supportAnnotations());
    // There is no merged page in this layout, so the path is null and the home page is a plain
    // topic without an anchor.
    EXPECT_TRUE(book.getBookPath().isNull());
    EXPECT_EQ(book.getHomePagePath(), QStringLiteral("index.htm"));
    EXPECT_EQ(book.getTocFilePagesCount(), 6);
    EXPECT_EQ(book.getFilePathByPageIndex(0), QStringLiteral("index.htm"));
    EXPECT_EQ(book.getFilePathByPageIndex(5), QStringLiteral("t5.htm"));
    // Pages run from 0 to 5 for six topics. An index on either side gives a null string and is not
    // moved to the nearest page.
    EXPECT_TRUE(book.getFilePathByPageIndex(6).isNull());
    EXPECT_TRUE(book.getFilePathByPageIndex(-1).isNull());
    // The leading slash, the letter case and the fragment don't matter: "/T1.htm#top" finds
    // "t1.htm", the second topic.
    EXPECT_EQ(book.getPageIndexByFilePath("/T1.htm#top"), 1);
    EXPECT_EQ(book.getPageIndexByFilePath("missing.htm"), -1);
    // Topic pages are served as they are.
    EXPECT_TRUE(servedText(book, "/t3.htm").contains(QStringLiteral("orgword3")));
    EXPECT_TRUE(servedText(book, "/chmbook.html").isEmpty());

    // The contents know their pages; every topic, the first one too, is
    // searchable.
    book.setPageCount(quint64(book.getTocFilePagesCount()));
    // The snapshot of the page is empty, so the page numbers have to come from the order of the
    // topics: the child at index 2 gets page 2.
    o.book->getTocItemPages(*BookDOMSnapshot::fromJson("{}"));
    EXPECT_EQ(o.toc->getRootOutline()->childAtIndex(2)->pageIndex(), 2);
    ChmFakeWorker worker;
    EXPECT_TRUE(book.searchWorkerBuildIndex(&worker, [] { return false; }));
    EXPECT_EQ(worker.added.size(), 6);
    // The number at the end of the address is the topic's page index, counted from 0, so the six
    // topics end in 0 to 5.
    EXPECT_TRUE(worker.added.value(QStringLiteral("opeb://9/jfrag_wf_page-0")).contains(QStringLiteral("orgstartword")));
    EXPECT_TRUE(worker.added.value(QStringLiteral("opeb://9/jfrag_wf_page-5")).contains(QStringLiteral("orgword5")));
}

TEST(CHMDocument, ABookTooSmallForAnnotationsStillHasItsTopicPages)
{
    ChmFakeDoc doc;
    ChmOpened o = openAndShow(doc, chmtest::fixture("few.chm"));
    ASSERT_TRUE(o.book);
    EXPECT_TRUE(o.book->isInXMLOrgMode());
    // Three topics are too few for annotations, while the six of "org.chm" are enough. Paging and
    // lookup by path work the same in both.
    EXPECT_TRUE(o.book->notSupportAnnotations());
    EXPECT_EQ(o.book->getTocFilePagesCount(), 3);
    EXPECT_EQ(o.book->getFilePathByPageIndex(2), QStringLiteral("f3.htm"));
    EXPECT_EQ(o.book->getPageIndexByFilePath("F2.htm"), 1);
}

TEST(CHMDocument, ContentsWithoutEntriesShowTheHomePage)
{
    ChmFakeDoc doc;
    ChmOpened o = openAndShow(doc, chmtest::fixture("flat.chm"));
    ASSERT_TRUE(o.book);
    EXPECT_TRUE(o.book->isInXMLOrgMode());
    EXPECT_TRUE(o.book->notSupportAnnotations());
    EXPECT_EQ(o.book->getTocFilePagesCount(), 0);
    EXPECT_EQ(o.book->getHomePagePath(), QStringLiteral("index.htm"));
    // This topic is in no contents entry, as there are none; files are served by their path,
    // whether or not the contents name them.
    EXPECT_TRUE(servedText(*o.book, "/more.htm").contains(QStringLiteral("More")));
}

TEST(CHMDocument, Windows1251Book)
{
    ChmFakeDoc doc;
    ChmOpened o = openAndShow(doc, chmtest::fixture("cp1251.chm"));
    ASSERT_TRUE(o.book);
    CHMDocument& book = *o.book;
    EXPECT_EQ(book.docTitle(), QStringLiteral("Книга"));
    EXPECT_EQ(book.currentEncodingName(), QStringLiteral("windows-1251"));
    EXPECT_EQ(book.currentEncoding(), QStringLiteral("windows-1251"));
    EXPECT_EQ(o.toc->getRootOutline()->childAtIndex(0)->label(), QStringLiteral("Глава 1"));
    const QString page = servedText(book, "/chmbook.html");
    EXPECT_TRUE(page.contains(QStringLiteral("мягких французских булок 16")));
    EXPECT_TRUE(page.contains(QStringLiteral("charset=UTF-8")));
    // The page goes out as UTF-8, so a declaration left over from the source topics would make the
    // browser misread the Cyrillic text.
    EXPECT_FALSE(page.contains(QStringLiteral("windows-1251")));

    // Shown topic by topic, the pages go out in the book's own encoding;
    // a custom encoding replaces it.
    ChmFakeDoc orgDoc;
    // The preferences have to be in place before the book is opened. Without them this same book
    // is merged, as the first half of the test shows.
    orgDoc.prefs.insert(QStringLiteral("CHMMode"), QStringLiteral("org"));
    orgDoc.prefs.insert(QStringLiteral("CustomEncodingName"), QStringLiteral("koi8-r"));
    ChmOpened org = openAndShow(orgDoc, chmtest::fixture("cp1251.chm"));
    ASSERT_TRUE(org.book);
    EXPECT_TRUE(org.book->isInXMLOrgMode());
    // The topic layout is the reader's choice here and not forced by the book, unlike in
    // "org.chm", where onlyTraditional is true.
    EXPECT_FALSE(org.book->onlyTraditional());
    EXPECT_FALSE(org.merge->finished);
    // The name is reported in its standard spelling, not as "koi8-r", the way the preference has
    // it.
    EXPECT_EQ(org.book->usedEncodingName(), QStringLiteral("KOI8-R"));
    EXPECT_EQ(org.book->getTocFilePagesCount(), 16);
}

TEST(CHMDocument, LargeFilesAreShownOnlyTopicByTopic)
{
    QTemporaryDir dir;
    // The limit itself, 102400000 bytes, may still be merged; a single byte more may not.
    for (const auto& [size, orgMode] : {std::pair{qint64(102400000), false}, std::pair{qint64(102400001), true}}) {
        const QString path = dir.filePath(QStringLiteral("big%1.chm").arg(size));
        ASSERT_TRUE(QFile::copy(chmtest::fixture("merged.chm"), path));
        QFile file(path);
        ASSERT_TRUE(file.resize(size));  // sparse: the help file with room after it
        ChmFakeDoc doc;
        const auto book = openChm(doc, path);
        ASSERT_TRUE(book) << size;
        // Asked straight after opening, with no outline made, so for the larger file the size
        // alone has already settled the layout.
        EXPECT_EQ(book->isInXMLOrgMode(), orgMode) << size;
        EXPECT_EQ(book->onlyTraditional(), orgMode) << size;
        book->close();
    }
}

TEST(CHMDocument, DamagedFilesCannotBeRead)
{
    QTemporaryDir dir;
    const QByteArray good = wftest::readFile(chmtest::fixture("merged.chm"));
    ASSERT_GT(good.size(), 4096);
    QByteArray zeroed = good;
    // Header and directory kept, the compressed content gone.
    zeroed.replace(good.size() - 6000, 6000, QByteArray(6000, '\0'));
    // Every case must end in the same error. The last one keeps a valid header and directory, so
    // it is refused only if opening the book also tries to read some of its content.
    const std::pair<const char*, QByteArray> damaged[] = {
        {"empty", QByteArray()},
        {"junk", QByteArray(8192, '\x5a')},
        {"cut header", good.left(40)},
        {"cut in half", good.left(good.size() / 2)},
        {"content zeroed", zeroed},
    };
    for (const auto& [name, bytes] : damaged) {
        const QString path = dir.filePath(QString::fromLatin1(name) + QStringLiteral(".chm"));
        ASSERT_TRUE(wftest::writeFile(path, bytes));
        ChmFakeDoc doc;
        // New for each case, so values left from an earlier failure can't satisfy the checks.
        Error error;
        EXPECT_FALSE(openChm(doc, path, &error)) << name;
        EXPECT_EQ(error.domain, NSCocoaErrorDomain) << name;
        EXPECT_EQ(error.code, 22) << name;
        EXPECT_EQ(error.reason, QStringLiteral("Can't read from book content.")) << name;
    }
}

TEST(CHMDocument, ClosingDuringTheMergeStopsIt)
{
    ChmFakeDoc doc;
    auto book = openChm(doc, chmtest::fixture("merged.chm"));
    ASSERT_TRUE(book);
    bool finished = false;
    book->setMergeObserver({}, [&](bool) { finished = true; });
    auto toc = COutline::newTOCSource(QStringLiteral("Contents"), book.get());
    // Comes straight after the outline is made, with no wait between, so a merge gets no chance to
    // report before the book is closed.
    book->close();
    book.reset();  // the worker holds no reference to the book
    // The condition never holds, so this waits its full time and gives a late report the chance to
    // arrive and be noticed.
    wftest::waitUntil([] { return false; }, 100);
    EXPECT_FALSE(finished);
}

TEST(CHMQuickLook, CoverAndLabels)
{
    wftest::ScopedXdg xdg;
    const QString path = chmtest::fixture("merged.chm");
    std::unique_ptr<CHMLibFile> file = CHMLibFile::open(path);
    ASSERT_TRUE(file);
    QStringList labels, targets;
    QString encoding;
    ASSERT_TRUE(chmQuickTOCLabels(*file, labels, &targets, &encoding));
    // Only the top level gives labels, the same two entries the outline has under its root,
    // whereas the targets are taken from all levels.
    EXPECT_EQ(labels, (QStringList{"Home", "Notes"}));
    EXPECT_EQ(targets.size(), 20);
    EXPECT_EQ(targets.first(), QStringLiteral("index.htm"));
    EXPECT_EQ(encoding, QStringLiteral("windows-1252"));

    // The spacer is passed over; the portrait picture is the cover, is
    // remembered and kept in the cover cache, so the next request reads it
    // directly.
    const QImage thumb = chmCoverThumbnail(path, QSize(30, 30));
    // The picture is fitted into the 30 by 30 box with its proportions kept: the height fills it
    // and the width comes to 22.
    EXPECT_EQ(thumb.size(), QSize(22, 30));
    EXPECT_EQ(AppFolders::bookInfoObject(BookInfo::BookCoverPath, path).toString(), QStringLiteral("images/cover.png"));
    EXPECT_TRUE(readCoverFromCache(path, QSize(30, 30)).value_or("").startsWith("\x89PNG"));
    AppFolders::setBookInfoObject(QStringLiteral("images/wide.png"), BookInfo::BookCoverPath, path);
    // The remembered path is followed instead of searching again, which would find the portrait
    // picture. The result is 90 by 30 although the box has room for 200 by 67, so small pictures
    // are not enlarged.
    EXPECT_EQ(chmCoverThumbnail(path, QSize(200, 200)).size(), QSize(90, 30));
    // Through the list of formats, from the cache.
    EXPECT_EQ(coverImageForBookFile(path, QSize(30, 30)).size(), QSize(22, 30));
    // A book without a usable cover gives a null image.
    EXPECT_TRUE(chmCoverThumbnail(chmtest::fixture("org.chm"), QSize(100, 100)).isNull());
}

TEST(CHMQuickLook, CoverCandidatesOfAPage)
{
    // Mixes the ways an attribute can be written: upper case, double, single or no quotes, spaces
    // around "=", and src before or after height. The last tag is cut off inside its value and
    // must yield nothing.
    const QString page = QStringLiteral(
        "<IMG SRC=\"images/_.gif\"><img alt='x' src = 'a.png'><img src=b.jpg width=3>"
        "<img height=\"20\" src=\"small.png\"><img src=\"http://x/c.png\"><img src=\"d.png\" height=\"400\">"
        "<img src=\"e.png\"><img src=\"f.png\"><img src=\"g.png\"><img src=\"h.png\"><img src=\"never");
    // Left out are "_.gif", the picture 20 high and the one on another host; a height of 400 is no
    // obstacle. "h.png" is written just like "g.png" but missing, as the list ends at six names.
    EXPECT_EQ(chmCoverImageCandidates(page), (QStringList{"a.png", "b.jpg", "d.png", "e.png", "f.png", "g.png"}));
    EXPECT_TRUE(chmCoverImageCandidates(QString()).isEmpty());
}
