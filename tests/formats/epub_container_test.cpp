// The EPUB container over the fixture books of tests/fixtures/make_epubs.py,
// which also writes what each book's outline and spine must read
// (expected.json).
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <thread>
#include <tuple>

#include "formats/epub/EpubContainer.h"
#include "support/TestSupport.h"

using namespace wfepub;

namespace {

// Exercises the EPUB container's functions on books that a Python script writes into a temporary
// folder. The first call of containerFixtures() runs the script and parses expected.json; book()
// and openContainer() turn a fixture's name into a path or an open handle. walk() flattens an
// outline iterator into a list of Entry, and expectedEntries() builds the same kind of list from
// the JSON, so the two compare directly. If the script fails, the tests still run on whatever it
// left in the folder, so one broken setup can show up as many failures.
struct ContainerFixtures {
    QTemporaryDir dir;
    QJsonObject expected;
    // Stays false unless the script started, ended in time and returned 0. FixturesAreMade asserts
    // it.
    bool ok = false;
};

ContainerFixtures& containerFixtures()
{
    // A static object rather than a leaked one, so that its folder goes
    // when the test program ends.
    static ContainerFixtures f;
    // The initialiser of this static runs once, on the first call, and the language makes other
    // threads wait for it. The lambda needs no capture because f has static storage, and f is
    // already constructed at this point.
    static const bool made = [] {
        ContainerFixtures* fx = &f;
        QProcess p;
        p.start(QStringLiteral("python3"),
                {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_epubs.py"), fx->dir.path()});
        // The order counts: waitForFinished() is false when python3 can't be started or is still
        // running after 120,000 ms, two minutes, and the exit code means something only after a
        // normal exit.
        fx->ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        // A non-fatal failure, since the fatal kind returns from a void function and this lambda
        // returns bool. It is charged to whichever test asked for the fixtures first.
        if (!fx->ok)
            ADD_FAILURE() << "fixture script failed: " << p.readAllStandardError().toStdString();
        // Text that doesn't parse gives an empty object here, not an error. Lookups in it then
        // yield undefined values, which the helpers below turn into null strings and empty lists.
        fx->expected = QJsonDocument::fromJson(wftest::readFile(fx->dir.filePath("expected.json"))).object();
        return true;
    }();
    (void)made;
    return f;
}

// Builds the fixtures if need be, then joins the name to their folder. It doesn't check that the
// file exists: BooksThatCannotBeOpened passes "no_such_file.epub" on purpose.
QString book(const char* name)
{
    return containerFixtures().dir.filePath(QString::fromUtf8(name));
}

EpubHandle openContainer(const char* name)
{
    return epub_open(book(name));
}

// One outline or guide entry. The defaulted comparison uses QString's ==, which takes a null
// string and an empty one as equal, so a walk can't be told from its expectation by that
// difference alone.
struct Entry {
    int depth;
    QString label;
    QString link;
    bool operator==(const Entry&) const = default;
};

// GoogleTest finds this by its name and argument type and prints entries with it when a comparison
// fails. It writes "null" for a null string, a difference that Entry's == doesn't see.
void PrintTo(const Entry& e, std::ostream* os)
{
    *os << "(" << e.depth << ", " << (e.label.isNull() ? "null" : e.label.toStdString()) << ", "
        << (e.link.isNull() ? "null" : e.link.toStdString()) << ")";
}

// Follows the iterator from its first entry to its end. A null iterator gives an empty list, so a
// caller that must tell "no such navigation" from "navigation without entries" has to call
// epub_get_titerator() itself.
std::vector<Entry> walk(const Epub* epub, int kind)
{
    std::vector<Entry> out;
    TIteratorHandle it = epub_get_titerator(epub, kind, 0);
    if (!it)
        return out;
    // Validity is checked before the first read as well, so an iterator that starts out with no
    // current entry adds nothing to the list.
    while (epub_tit_curr_valid(it.get())) {
        out.push_back({epub_tit_get_curr_depth(it.get()), epub_tit_get_curr_label(it.get()),
                       epub_tit_get_curr_link(it.get())});
        if (!epub_tit_next(it.get()))
            break;
    }
    epub_free_titerator(it);
    return out;
}

// An entry in the JSON is an array of depth, label and link: [1, "Cover", null] becomes depth 1,
// label "Cover" and a null link.
std::vector<Entry> expectedEntries(const QJsonArray& list)
{
    std::vector<Entry> out;
    for (const QJsonValue& v : list) {
        const QJsonArray e = v.toArray();
        out.push_back({e.at(0).toInt(), e.at(1).isNull() ? QString() : e.at(1).toString(),
                       e.at(2).isNull() ? QString() : e.at(2).toString()});
    }
    return out;
}

// Gives a null string alike for an unknown fixture, a missing key and a JSON null. A caller that
// compares with the result therefore expects "nothing" in all three cases, and a misspelt key goes
// unnoticed.
QString expectedString(const char* fixture, const char* key)
{
    const QJsonValue v = containerFixtures().expected.value(QString::fromUtf8(fixture)).toObject().value(QString::fromUtf8(key));
    return v.isString() ? v.toString() : QString();
}

} // namespace

// The script's own failure is reported just once, in the test that triggered it. This test fails
// in any order of running, and also when the script succeeded but its expectations are empty.
TEST(EpubContainer, FixturesAreMade)
{
    ASSERT_TRUE(containerFixtures().ok);
    EXPECT_FALSE(containerFixtures().expected.isEmpty());
}

TEST(EpubContainer, OutlineOfEveryFixtureMatchesItsNcxOrNav)
{
    const QJsonObject& all = containerFixtures().expected;
    int checked = 0;
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        // Books listed without an outline are passed over here and don't count as checked.
        if (!o.contains(QLatin1String("outline")))
            continue;
        SCOPED_TRACE(it.key().toStdString());
        EpubHandle epub = epub_open(containerFixtures().dir.filePath(it.key()));
        ASSERT_TRUE(epub);
        EXPECT_EQ(walk(epub.get(), TocNavMap), expectedEntries(o.value(QLatin1String("outline")).toArray()));
        if (o.contains(QLatin1String("guide"))) {
            EXPECT_EQ(walk(epub.get(), TocGuide), expectedEntries(o.value(QLatin1String("guide")).toArray()));
        }
        ++checked;
    }
    // With an empty expected.json the loop body would never run and the test would pass without
    // comparing anything. The lower bound rules that out.
    EXPECT_GE(checked, 5);
}

TEST(EpubContainer, NavigationDepthsDriveTheOutlineShape)
{
    // Depths 1, 2, 3, 1, 1: every step deeper is one level, so a tree builder
    // never skips a level.
    EpubHandle epub = openContainer("epub2_ncx.epub");
    ASSERT_TRUE(epub);
    std::vector<int> depths;
    for (const Entry& e : walk(epub.get(), TocNavMap))
        depths.push_back(e.depth);
    // The depth may fall by several levels at once, as from 3 to 1 here, but it rises by one at a
    // time. The numbers are written out so that this check doesn't lean on expected.json.
    EXPECT_EQ(depths, (std::vector<int>{1, 2, 3, 1, 1}));
    // The EPUB 2 guide.
    EXPECT_EQ(walk(epub.get(), TocGuide), (std::vector<Entry>{{1, "Cover", "OEBPS/Text/cover.xhtml"}}));
    // A book without an NCX or a guide has neither walk.
    EpubHandle bare = openContainer("no_metadata.epub");
    ASSERT_TRUE(bare);
    // A missing navigation gives a null handle. The spine differs:
    // IteratorsPastTheirEndAnswerNothing gets a valid iterator for a walk without items.
    EXPECT_FALSE(epub_get_titerator(bare.get(), TocNavMap, 0));
    EXPECT_FALSE(epub_get_titerator(bare.get(), TocGuide, 0));
}

TEST(EpubContainer, SpineWalkKeepsGoingPastUnreadableItems)
{
    const QJsonObject& all = containerFixtures().expected;
    for (const char* name : {"epub2_ncx.epub", "epub3_nav.epub", "hrefs.epub", "unreadable_middle.epub"}) {
        SCOPED_TRACE(name);
        const QJsonObject o = all.value(QLatin1String(name)).toObject();
        const QJsonArray spine = o.value(QLatin1String("spine")).toArray();
        const QJsonArray readable = o.value(QLatin1String("readable")).toArray();
        EpubHandle epub = openContainer(name);
        ASSERT_TRUE(epub);
        EIteratorHandle it = epub_get_iterator(epub.get(), SpineLinear, 0);
        ASSERT_TRUE(it);
        int i = 0;
        // The iterator already stands on the first item when it is made, so the body runs before
        // the first step. A loop that stepped first would skip that item.
        do {
            // Stops the test before at(i) runs off the array if the container yields more items
            // than expected. The count after the loop catches the opposite case, a walk that ends
            // early.
            ASSERT_LT(i, spine.size());
            const QString want = spine.at(i).isNull() ? QString() : spine.at(i).toString();
            EXPECT_EQ(epub_it_get_curr_url(it.get()), want) << "item " << i;
            // The "readable" list runs parallel to the spine, and books without one skip this
            // check. Where it says false, the read must fail and the next step must still succeed.
            if (!readable.isEmpty()) {
                EXPECT_EQ(epub_it_get_curr(it.get()), readable.at(i).toBool()) << "item " << i;
            }
            ++i;
        } while (epub_it_get_next(it.get()));
        EXPECT_EQ(i, spine.size());
    }
}

TEST(EpubContainer, DamagedChapterReadsEmptyAndItsNeighboursStay)
{
    // A failed read shows as empty bytes and nothing else, so the neighbours are matched on their
    // text to prove that they were really read.
    EpubHandle epub = openContainer("unreadable_middle.epub");
    ASSERT_TRUE(epub);
    EXPECT_TRUE(epub_get_data(epub.get(), "OEBPS/Text/ch1.xhtml").contains("Text of chapter 1."));
    EXPECT_TRUE(epub_get_data(epub.get(), "OEBPS/Text/bad.xhtml").isEmpty());
    EXPECT_TRUE(epub_get_data(epub.get(), "OEBPS/Text/gone.xhtml").isEmpty());
    EXPECT_TRUE(epub_get_data(epub.get(), "OEBPS/Text/ch3.xhtml").contains("Text of chapter 3."));
}

// A chapter that inflates whole but not to the bytes its checksum names is
// damaged too: it reads empty, and so does nothing else.
TEST(EpubContainer, AChapterWhoseChecksumDiffersReadsEmpty)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("checksum.epub"));
    QByteArray zip = wftest::readFile(book("epub2_ncx.epub"));
    ASSERT_FALSE(zip.isEmpty());
    const QByteArray name = "OEBPS/Text/ch2.xhtml";
    // The checksum stands in the entry's local header and again in its
    // record of the central directory.
    int patched = 0;
    // In a ZIP file the fixed part of a local header is 30 bytes, with the name right after it and
    // the checksum at byte 14. A central directory record has 46 fixed bytes and its checksum at
    // byte 16.
    for (const auto& [signature, nameAt, crcAt] : {std::tuple{QByteArray("PK\x03\x04"), 30, 14},
                                                    std::tuple{QByteArray("PK\x01\x02"), 46, 16}}) {
        // The signature's four bytes may also turn up inside compressed data, so a hit counts only
        // if the chapter's name follows at the right distance. Near the end of the file mid()
        // returns fewer bytes, which can't match.
        for (qsizetype at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 4)) {
            if (zip.mid(at + nameAt, name.size()) == name) {
                // Flipping one bit is sure to change the checksum, and doing the same in both
                // places keeps the two copies equal. What disagrees is then the checksum and the
                // content, not header and directory. The index is in range because the checksum
                // lies before the name that was just matched.
                zip[at + crcAt] = char(zip[at + crcAt] ^ 0x01);
                ++patched;
                break;
            }
        }
    }
    // One hit for each signature. With fewer, the reads below would test a book that was changed
    // by half or not at all.
    ASSERT_EQ(patched, 2);
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(zip) == zip.size());
    // Flushes what QFile still holds in its buffer. Without it epub_open() could read an
    // incomplete archive, as the object lives until the end of the test.
    out.close();

    EpubHandle epub = epub_open(path);
    ASSERT_TRUE(epub);
    EXPECT_TRUE(epub_get_data(epub.get(), "OEBPS/Text/ch1.xhtml").contains("Text of chapter 1."));
    EXPECT_TRUE(epub_get_data(epub.get(), QString::fromLatin1(name)).isEmpty());
    EXPECT_TRUE(epub_get_data(epub.get(), "OEBPS/Text/ch3.xhtml").contains("Text of chapter 3."));
}

TEST(EpubContainer, IteratorsPastTheirEndAnswerNothing)
{
    EpubHandle epub = openContainer("cover_none.epub");
    ASSERT_TRUE(epub);
    EIteratorHandle it = epub_get_iterator(epub.get(), SpineAll, 0);
    ASSERT_TRUE(it);
    // The book has two spine items: the first step reaches the second item and the next one goes
    // past it.
    EXPECT_TRUE(epub_it_get_next(it.get()));
    EXPECT_FALSE(epub_it_get_next(it.get()));
    // Repeated, so that a call past the end is shown neither to fail differently the second time
    // nor to bring the iterator back to an item.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(epub_it_get_curr(it.get()));
        EXPECT_TRUE(epub_it_get_curr_url(it.get()).isNull());
        EXPECT_TRUE(epub_it_get_curr_type(it.get()).isNull());
        EXPECT_FALSE(epub_it_get_next(it.get()));
    }
    // Non-linear walk of a book without non-linear items is empty, not broken.
    EIteratorHandle none = epub_get_iterator(epub.get(), SpineNonLinear, 0);
    // The handle itself is valid here; the emptiness shows only in the calls on it.
    ASSERT_TRUE(none);
    EXPECT_FALSE(epub_it_get_curr(none.get()));
    EXPECT_FALSE(epub_it_get_next(none.get()));

    TIteratorHandle tit = epub_get_titerator(epub.get(), TocNavMap, 0);
    ASSERT_TRUE(tit);
    // The step that returns false also leaves the last entry, so afterwards there is no current
    // entry and the depth reads 0.
    while (epub_tit_next(tit.get())) {
    }
    EXPECT_FALSE(epub_tit_curr_valid(tit.get()));
    EXPECT_EQ(epub_tit_get_curr_depth(tit.get()), 0);
    EXPECT_TRUE(epub_tit_get_curr_label(tit.get()).isNull());
    EXPECT_TRUE(epub_tit_get_curr_link(tit.get()).isNull());
    EXPECT_FALSE(epub_tit_next(tit.get()));

    // Null handles everywhere.
    EXPECT_FALSE(epub_get_iterator(nullptr, SpineAll, 0));
    EXPECT_FALSE(epub_get_titerator(nullptr, TocNavMap, 0));
    EXPECT_FALSE(epub_it_get_curr(nullptr));
    EXPECT_FALSE(epub_it_get_next(nullptr));
    EXPECT_FALSE(epub_tit_curr_valid(nullptr));
    EXPECT_TRUE(epub_get_data(nullptr, "a").isEmpty());
    EXPECT_TRUE(epub_get_metadata(nullptr, MetaTitle).isEmpty());
    EXPECT_TRUE(epub_get_firstpage_url(nullptr).isNull());
}

TEST(EpubContainer, IteratorOutlivesItsContainer)
{
    EpubHandle epub = openContainer("epub2_ncx.epub");
    ASSERT_TRUE(epub);
    EIteratorHandle it = epub_get_iterator(epub.get(), SpineLinear, 0);
    // The iterator is taken before the close and used after it. The close also empties the
    // caller's handle, yet the iterator must still be able to read its item's content, not merely
    // repeat its name.
    epub_close(epub);
    EXPECT_FALSE(epub);
    ASSERT_TRUE(it);
    EXPECT_TRUE(epub_it_get_curr(it.get()));
    EXPECT_EQ(epub_it_get_curr_url(it.get()), "OEBPS/Text/cover.xhtml");
    EXPECT_EQ(epub_it_get_curr_type(it.get()), "application/xhtml+xml");
}

TEST(EpubContainer, Metadata)
{
    EpubHandle epub2 = openContainer("epub2_ncx.epub");
    ASSERT_TRUE(epub2);
    EXPECT_EQ(epub_get_metadata(epub2.get(), MetaTitle), QStringList{"Two Rivers"});
    EXPECT_EQ(epub_get_metadata(epub2.get(), MetaCreator), QStringList{"Author: Ann Author"});
    EXPECT_EQ(epub_get_metadata(epub2.get(), MetaContributor), QStringList{"Author: Cora Helper"});
    EXPECT_EQ(epub_get_metadata(epub2.get(), MetaLanguage), QStringList{"en"});
    EXPECT_EQ(epub_get_metadata(epub2.get(), MetaDate), QStringList{"2011-05-04T10:00:00Z"});
    EXPECT_EQ(epub_get_metadata(epub2.get(), MetaIdentifier), QStringList{"urn:uuid:1"});
    // Entries come as name and value joined by a colon and a space. This one names the manifest id
    // that CoverLookups uses for the same book.
    EXPECT_EQ(epub_get_metadata(epub2.get(), MetaEntries), QStringList{"cover: cover-image"});
    EXPECT_TRUE(epub_get_metadata(epub2.get(), MetaRights).isEmpty());
    // A number that stands for no kind of metadata gives an empty list, just as a kind that the
    // package lacks does.
    EXPECT_TRUE(epub_get_metadata(epub2.get(), 99).isEmpty());

    EpubHandle epub3 = openContainer("epub3_nav.epub");
    ASSERT_TRUE(epub3);
    EXPECT_EQ(epub_get_metadata(epub3.get(), MetaCreator), QStringList{"Author: Bea Writer"});
    // The name has a colon of its own, so whoever splits such an entry must look for the colon
    // followed by a space; cutting at the first colon would leave "dcterms".
    EXPECT_EQ(epub_get_metadata(epub3.get(), MetaEntries), QStringList{"dcterms:modified: 2020-01-01T00:00:00Z"});

    // A package without metadata opens and simply has none.
    EpubHandle bare = openContainer("no_metadata.epub");
    ASSERT_TRUE(bare);
    // Relies on the kinds being consecutive numbers between these two. A kind added outside that
    // range would not be covered here.
    for (int kind = MetaIdentifier; kind <= MetaEntries; ++kind)
        EXPECT_TRUE(epub_get_metadata(bare.get(), kind).isEmpty()) << kind;
    EXPECT_TRUE(epub_get_guidecover_url(bare.get()).isNull());
    EXPECT_TRUE(epub_get_manifest_href_by_id(bare.get(), "cover").isNull());
}

TEST(EpubContainer, CoverLookups)
{
    struct Case {
        const char* book;
        const char* coverId;
    };
    // Each cover kind: the id the reader looks up ("cover" unless a meta
    // entry names another), the guide's cover and the first page.
    for (const Case& c : {Case{"epub2_ncx.epub", "cover-image"}, Case{"epub3_nav.epub", "cover"},
                          Case{"cover_page_first.epub", "cover"}, Case{"cover_page_second.epub", "cover-page"},
                          Case{"cover_page_late.epub", "cover"}, Case{"cover_image.epub", "cover-jpg"},
                          Case{"cover_derived.epub", "cover"}, Case{"cover_none.epub", "cover"}}) {
        SCOPED_TRACE(c.book);
        EpubHandle epub = openContainer(c.book);
        ASSERT_TRUE(epub);
        EXPECT_EQ(epub_get_manifest_href_by_id(epub.get(), c.coverId), expectedString(c.book, "cover"));
        EXPECT_EQ(epub_get_guidecover_url(epub.get()), expectedString(c.book, "guidecover"));
        // For the cover and the guide's cover a null expectation means that the lookup must find
        // nothing. For the first page it means that the fixture states no expectation, so nothing
        // is compared.
        if (!expectedString(c.book, "firstpage").isNull()) {
            EXPECT_EQ(epub_get_firstpage_url(epub.get()), expectedString(c.book, "firstpage"));
        }
        // The path that the manifest lookup returns must work as it is as a name for
        // epub_get_data().
        const QString cover = epub_get_manifest_href_by_id(epub.get(), c.coverId);
        if (!cover.isNull()) {
            EXPECT_FALSE(epub_get_data(epub.get(), cover).isEmpty());
        }
    }
}

TEST(EpubContainer, InnerFileNames)
{
    EpubHandle epub = openContainer("hrefs.epub");
    ASSERT_TRUE(epub);
    const QByteArray chapter = epub_get_data(epub.get(), "OEBPS/Text/My Chapter.xhtml");
    // Must hold before the table runs: were the chapter empty, the refused names, which read
    // empty, would compare equal to it.
    ASSERT_TRUE(chapter.contains("Text of chapter 1."));
    struct Case {
        const char* name;
        bool found;
    };
    // Names are matched after clean-up: "OEBPS/Images/../Text/./My Chapter.xhtml" drops "Images"
    // and the dot and becomes "OEBPS/Text/My Chapter.xhtml". With its escapes decoded,
    // "OEBPS/Text/%2E%2E/%2E%2E/../x" climbs three levels from a depth of two, so it leaves the
    // archive.
    for (const Case& c : {Case{"/OEBPS/Text/My Chapter.xhtml", true}, Case{"oebps/text/my chapter.XHTML", true},
                          Case{"OEBPS/Images/../Text/./My Chapter.xhtml", true},
                          Case{"OEBPS//Text/My Chapter.xhtml", true}, Case{"OEBPS/Text/My%20Chapter.xhtml", true},
                          Case{"OEBPS/Text/My Chapter.xhtml%00", false}, Case{"OEBPS/Text/%2E%2E/%2E%2E/../x", false},
                          Case{"../OEBPS/Text/My Chapter.xhtml", false}, Case{"OEBPS/Text", false},
                          Case{"", false}, Case{"OEBPS/Text/nothing.xhtml", false}}) {
        SCOPED_TRACE(c.name);
        const QByteArray data = epub_get_data(epub.get(), QString::fromUtf8(c.name));
        EXPECT_EQ(data == chapter, c.found);
        // Being different from the chapter isn't enough, since the bytes of some other file would
        // pass that check too.
        if (!c.found) {
            EXPECT_TRUE(data.isEmpty());
        }
    }
    EXPECT_TRUE(epub_get_data(epub.get(), QStringLiteral("OEBPS/Text/My Chapter.xhtml") + QChar(0)).isEmpty());
    // The stored first entry reads back as written.
    EXPECT_EQ(epub_get_data(epub.get(), "mimetype"), QByteArray("application/epub+zip"));
}

TEST(EpubContainer, ContentBytesComeBackUntouched)
{
    // A UTF-16 chapter and one with a stray byte: the container hands both
    // over as they are; decoding is the reader's concern.
    EpubHandle epub = openContainer("encodings.epub");
    ASSERT_TRUE(epub);
    const QByteArray utf16 = epub_get_data(epub.get(), "OEBPS/Text/ch2.xhtml");
    ASSERT_GE(utf16.size(), 2);
    // FF FE is the byte order mark of little-endian UTF-16. A container that converted text to
    // UTF-8 would not return it.
    EXPECT_EQ(uchar(utf16[0]), 0xFF);
    EXPECT_EQ(uchar(utf16[1]), 0xFE);
    EXPECT_TRUE(epub_get_data(epub.get(), "OEBPS/Text/ch3.xhtml").contains("Te\xffxt of"));
}

TEST(EpubContainer, BooksThatCannotBeOpened)
{
    // Only content that is there but locked away counts as encrypted; an
    // encryption list over files the archive lacks is damage.
    const QString empty = containerFixtures().dir.filePath("empty.epub");
    ASSERT_TRUE(wftest::writeFile(empty, QByteArray()));
    const struct {
        QString path;
        OpenRefusal refusal;
    } cases[] = {
        {book("not_a_zip.epub"), OpenRefusal::Unreadable},
        {book("truncated.epub"), OpenRefusal::Unreadable},
        {book("no_such_file.epub"), OpenRefusal::Unreadable},
        {book("encrypted_chapters_missing.epub"), OpenRefusal::Unreadable},
        {empty, OpenRefusal::Unreadable},
        {containerFixtures().dir.path(), OpenRefusal::Unreadable},
        {book("drm.epub"), OpenRefusal::Encrypted},
        {book("zip_encrypted.epub"), OpenRefusal::Encrypted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Starts as None so that the call has to set the reason itself. The success case further
        // down starts from Unreadable, which shows that a successful open resets it.
        OpenRefusal refusal = OpenRefusal::None;
        EXPECT_FALSE(epub_open(c.path, 0, &refusal));
        EXPECT_EQ(refusal, c.refusal);
    }
    OpenRefusal refusal = OpenRefusal::Unreadable;
    EXPECT_TRUE(epub_open(book("font_obfuscated.epub"), 0, &refusal));
    EXPECT_EQ(refusal, OpenRefusal::None);
}

TEST(EpubContainer, LenientAboutHowTheArchiveIsMade)
{
    // No container file; bytes in front of the archive; ZIP64 records; only
    // a font obfuscated (the book is readable and the font is handed out).
    EpubHandle loose = openContainer("no_container.epub");
    ASSERT_TRUE(loose);
    EXPECT_EQ(epub_get_metadata(loose.get(), MetaTitle), QStringList{"Loose"});
    EXPECT_EQ(epub_get_firstpage_url(loose.get()), "a.xhtml");

    EpubHandle prefixed = openContainer("prefixed.epub");
    ASSERT_TRUE(prefixed);
    EXPECT_TRUE(epub_get_data(prefixed.get(), "OEBPS/Text/ch2.xhtml").contains("Text of chapter 2."));

    EpubHandle zip64 = openContainer("zip64.epub");
    ASSERT_TRUE(zip64);
    EXPECT_TRUE(epub_get_data(zip64.get(), "OEBPS/Text/ch2.xhtml").contains("Text of chapter 2."));
    EXPECT_EQ(epub_get_data(zip64.get(), "mimetype"), QByteArray("application/epub+zip"));

    EpubHandle font = openContainer("font_obfuscated.epub");
    ASSERT_TRUE(font);
    EXPECT_EQ(epub_get_data(font.get(), "OEBPS/Fonts/f.otf"), QByteArray("OTTO-obfuscated"));
}

TEST(EpubContainer, DeclaredSizesAreNotTrusted)
{
    EpubHandle epub = openContainer("lying_sizes.epub");
    ASSERT_TRUE(epub);
    // The wrong sizes elsewhere in the archive don't spoil this chapter. Both a claim that is too
    // large and one that is too small must end in an empty read, not in cut-off content.
    EXPECT_TRUE(epub_get_data(epub.get(), "OEBPS/Text/ch1.xhtml").contains("Text of chapter 1."));
    // Claims 4 GB, holds a few hundred bytes.
    EXPECT_TRUE(epub_get_data(epub.get(), "OEBPS/Text/huge.xhtml").isEmpty());
    // Claims 1,000 bytes, inflates to 10 MB.
    EXPECT_TRUE(epub_get_data(epub.get(), "OEBPS/Text/bomb.xhtml").isEmpty());
}

TEST(EpubContainer, ReadsUnderTheCallersCap)
{
    EpubHandle bomb = openContainer("content_bomb.epub");
    EpubHandle lying = openContainer("lying_sizes.epub");
    ASSERT_TRUE(bomb);
    ASSERT_TRUE(lying);
    // The real size is measured first so that the table can test the exact boundary: a cap equal
    // to the size reads the chapter, and one byte less refuses it.
    const qint64 chapter = epub_get_data(bomb.get(), "OEBPS/Text/ch1.xhtml").size();
    const qint64 page = containerFixtures().expected.value("content_bomb.epub").toObject().value("big_page").toInteger();
    ASSERT_GT(chapter, 0);
    // The cap of 1 << 20 bytes in the table must lie below the page's size, or the "too large"
    // case would test nothing. A missing value in the JSON reads as 0 and fails here.
    ASSERT_GT(page, 1 << 20);
    // The two flags give three outcomes: content read, refused for its size, or neither, which
    // covers damaged content, an absent name and a null container.
    struct Case {
        const Epub* epub;
        const char* name;
        qint64 cap;
        bool read;
        bool tooLarge;
    } cases[] = {
        {bomb.get(), "OEBPS/Text/ch1.xhtml", kMaxInnerFileSize, true, false},
        {bomb.get(), "OEBPS/Text/ch1.xhtml", chapter, true, false},
        {bomb.get(), "OEBPS/Text/ch1.xhtml", chapter - 1, false, true},
        {bomb.get(), "OEBPS/Text/ch1.xhtml", 0, false, true},
        {bomb.get(), "OEBPS/Text/bomb.xhtml", 1 << 20, false, true},
        // A cap above the container's own is the container's.
        {bomb.get(), "OEBPS/Text/bomb.xhtml", kMaxInnerFileSize * 4, true, false},
        // Claims 1,000 bytes and inflates past them: damaged, not too large.
        {lying.get(), "OEBPS/Text/bomb.xhtml", 1 << 20, false, false},
        // Claims 4 GB.
        {lying.get(), "OEBPS/Text/huge.xhtml", 1 << 20, false, true},
        {bomb.get(), "OEBPS/Text/none.xhtml", 1 << 20, false, false},
        {nullptr, "OEBPS/Text/ch1.xhtml", 1 << 20, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " under " + std::to_string(c.cap));
        // Starts as the opposite of what is expected, so a call that leaves the flag untouched
        // fails the case.
        bool tooLarge = !c.tooLarge;
        const QByteArray data = epub_get_data(c.epub, QString::fromUtf8(c.name), c.cap, &tooLarge);
        EXPECT_EQ(!data.isEmpty(), c.read);
        EXPECT_EQ(tooLarge, c.tooLarge);
        EXPECT_LE(data.size(), c.cap);
    }
    // Without a cap of the caller's, the bomb is only a large file.
    EXPECT_GT(epub_get_data(bomb.get(), "OEBPS/Text/bomb.xhtml").size(), page);
}

TEST(EpubContainer, DeclaredEntitiesAreNeitherExpandedNorFetched)
{
    // A package whose title expands a billion times over: the parser gives
    // up on it, so the book is refused (or, were it read, its title small).
    if (EpubHandle bomb = openContainer("entity_bomb.epub")) {
        // Either outcome passes: a refused book skips the block, and a book that opens must show
        // short titles.
        for (const QString& title : epub_get_metadata(bomb.get(), MetaTitle))
            EXPECT_LT(title.size(), 100);
    }
    // An NCX label that names a file of the system and a DTD on the network:
    // the outline is read, without the file.
    EpubHandle epub = openContainer("entity_outside.epub");
    ASSERT_TRUE(epub);
    const std::vector<Entry> outline = walk(epub.get(), TocNavMap);
    // Fatal, because the lines below index the first entry.
    ASSERT_EQ(outline.size(), 1u);
    // "root:" begins the superuser's line in a Unix account file, so finding it in the label would
    // mean that such a file had been read in.
    EXPECT_FALSE(outline[0].label.contains(QLatin1String("root:")));
    EXPECT_EQ(outline[0].link, QStringLiteral("OEBPS/ch1.xhtml"));
}

TEST(EpubContainer, PathsResolveAgainstTheirDocument)
{
    struct Case {
        const char* base;
        const char* rel;
        const char* want;  // nullptr: refused
    };
    // The base's last part is its file name and is dropped first. From "OEBPS/Text/a.xhtml", two
    // steps up reach the root and give "b.png"; a third leaves the archive and is refused, whereas
    // resolveRelativePath() in the cover tests stays at the root. A leading slash starts at the
    // archive's root, and backslashes count as slashes.
    for (const Case& c : {
             Case{"OEBPS/content.opf", "Text/a.xhtml", "OEBPS/Text/a.xhtml"},
             Case{"OEBPS/Text/a.xhtml", "../Images/b.png", "OEBPS/Images/b.png"},
             Case{"OEBPS/Text/a.xhtml", "../../b.png", "b.png"},
             Case{"OEBPS/Text/a.xhtml", "../../../b.png", nullptr},
             Case{"OEBPS/Text/a.xhtml", "/c.css", "c.css"},
             Case{"OEBPS/Text/a.xhtml", "./x/./y/../z.css", "OEBPS/Text/x/z.css"},
             Case{"a.xhtml", "b.xhtml", "b.xhtml"},
             Case{"", "Text\\win.xhtml", "Text/win.xhtml"},
             Case{"", "..", nullptr},
         }) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.rel);
        const QString got = resolveContainerPath(QString::fromUtf8(c.base), QString::fromUtf8(c.rel));
        if (c.want) {
            EXPECT_EQ(got, QString::fromUtf8(c.want));
        } else {
            // Asks for null rather than empty, so an empty path returned for a refused one would
            // fail.
            EXPECT_TRUE(got.isNull()) << got.toStdString();
        }
    }
}

TEST(EpubContainer, ReadsFromManyThreadsAtOnce)
{
    EpubHandle epub = openContainer("fixed_layout.epub");
    ASSERT_TRUE(epub);
    QStringList names;
    QList<QByteArray> want;
    EIteratorHandle it = epub_get_iterator(epub.get(), SpineAll, 0);
    do {
        names << epub_it_get_curr_url(it.get());
        want << epub_get_data(epub.get(), names.last());
        // These single-threaded reads are the reference for the threads. An empty one would let
        // reads that fail in a thread pass as equal.
        ASSERT_FALSE(want.last().isEmpty());
    } while (epub_it_get_next(it.get()));

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    const Epub* shared = epub.get();
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while the thread may still be
        // starting. The rest is captured by reference, which holds because the threads are joined
        // before those locals go out of scope.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                // Shifting by the thread's number spreads the threads over different chapters at
                // the same moment: with five names, thread 3 in round 4 reads index 2.
                const int k = (i + t) % int(names.size());
                if (epub_get_data(shared, names[k]) != want[k])
                    ++mismatches;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
}
