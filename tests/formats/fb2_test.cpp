// The FB2 reader over the books of tests/fixtures/make_fb2.py: the page of
// each kind of book (sections in order, notes and their links, the cover
// first, images by id), the contents, the metadata and cover of the quick
// pass, the encodings, hostile books that must render as text, and books
// that can't be read. Also the document a book document holds.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "formats/BookCovers.h"
#include "formats/BookOpening.h"
#include "formats/COutline.h"
#include "formats/DocOutline.h"
#include "formats/fb2/FB2Document.h"
#include "formats/fb2/FB2FileInfo.h"
#include "formats/fb2/FB2Reader.h"
#include "fb2_fixtures.h"
#include "support/FakeBookDocument.h"
#include "support/TestSupport.h"

using namespace wf;

namespace {


const QString kRussian = QStringLiteral("Глава первая: съешь же ещё этих мягких французских булок");

// The page of a fixture, built as the document builds it; null when the
// book can't be read. The file information stays for looking at.
struct Built {
    std::unique_ptr<FB2FileInfo> info;
    QString page;
};

Built buildFb2(const QString& name, bool lazy = true)
{
    Built b;
    b.info = FB2FileInfo::initWithFile(fb2test::fixture(name));
    b.page = fb2CreateBookHTML(*b.info, fb2FileBytes(b.info->fb2Handle()), lazy);
    return b;
}

// "label -> path" of every entry, indented by depth.
void describeFb2(const DocOutline* node, int depth, QStringList& out)
{
    for (qsizetype k = 0; node && k < node->numberOfChildren(); ++k) {
        const DocOutline* child = node->childAtIndex(k);
        out << QString(depth * 2, u' ') + child->label() + QStringLiteral(" -> ") + child->path();
        describeFb2(child, depth + 1, out);
    }
}

qsizetype countInFb2(const QString& text, const QString& what)
{
    return text.count(what);
}

// Every div the page opens is closed.
void expectBalanced(const QString& page)
{
    EXPECT_EQ(countInFb2(page, "<div"), countInFb2(page, "</div>"));
}

QSize fb2ImageSize(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).size();
}

using Fb2FakeDoc = wftest::FakeBookDocument;

} // namespace

TEST(FB2Reader, ThePageHasItsSectionsInOrderItsNotesAndTheCoverFirst)
{
    const Built b = buildFb2(QStringLiteral("utf8.fb2"));
    const QString& page = b.page;
    ASSERT_FALSE(page.isNull());
    EXPECT_TRUE(page.startsWith("<html><head></head><body id=\"fb2body\"><div id=\"wf_bookcover\" align=\"center\">"
                                "<a name=\"cover\">&#160;</a><img id=\"bookcoverimg\" src=\"_wf_res_loading.png\" "
                                "data-src=\"cover.jpg\" /></div><div id=\"bookbody_org\">"));
    EXPECT_TRUE(page.endsWith("</div></body></html>"));
    EXPECT_EQ(countInFb2(page, "bookcoverimg"), 1);
    EXPECT_EQ(countInFb2(page, "id=\"bookbody_org\""), 1);
    expectBalanced(page);

    // The body's title, the sections and sub-sections in order, then the notes.
    QStringList order = {"<div id=\"wf_fs_1\" class=\"wf_filesection\"><h1>A Test Book</h1></div>",
                         "<a name=\"fb2.section0002\">&#160;</a><div id=\"wf_fs_2\" class=\"wf_filesection\">"
                         "<h1>Chapter One</h1>",
                         "<p>An epigraph of chapter one.</p>",
                         "<div class=\"wf_fb2_subsect\"><a name=\"fb2.section.sub0001\">&#160;</a><h2>Section 1.1</h2>",
                         "<div class=\"wf_fb2_subsect\"><a name=\"fb2.section.sub0002\">&#160;</a><h2>Section 1.1.1</h2>",
                         "<p>Deepest <strong>text</strong>.</p><img src=\"pic.png\" /></div></div>"
                         "</div><div class=\"page-break-after-always\"></div>",
                         "<a name=\"fb2.section0003\">&#160;</a><div id=\"wf_fs_3\" class=\"wf_filesection\">"
                         "<h1>Chapter Two</h1>",
                         "<div id=\"wf_fs_4\" class=\"wf_filesection\"><h1>Notes</h1></div>",
                         "<a name=\"fb2.section0005\">&#160;</a><div id=\"wf_fs_5\" class=\"wf_filesection\">"
                         "<div id=\"n1\" class=\"wf_notesection\"><h1>1</h1><p>The first note. <a>Back</a></p></div>"
                         "<div id=\"n2\" class=\"wf_notesection\">"};
    qsizetype at = 0;
    for (const QString& part : order) {
        const qsizetype found = page.indexOf(part, at);
        EXPECT_GE(found, at) << part.toStdString();
        if (found >= 0)
            at = found + part.size();
    }
    // A paragraph stays one paragraph whatever its text holds; a note link
    // leads to its note; a link elsewhere leads nowhere.
    for (const char* part : {"<p>First <strong>emphasised</strong> last.</p>",
                             "<p>Has a note<a href=\"#n1\"><sup>1</sup></a> in it.</p>",
                             "<p>Second note<a href=\"#n2\"><sup>2</sup></a>, and <a>a web link</a>.</p>",
                             "<p class=\"wf_stanza\">Line one <strong>stressed</strong> end<br />Line two<br /></p>",
                             "<h4>A subtitle</h4><span class=\"brspan\"><br></span>",
                             "<img src=\"photo.jpg\" />"})
        EXPECT_TRUE(page.contains(QString::fromUtf8(part))) << part;

    // The contents: sections with their anchors; a poem's title names no
    // section; notes are no contents.
    QStringList lines;
    describeFb2(b.info->tocRootOutline.get(), 0, lines);
    EXPECT_EQ(lines, QStringList({"Chapter One -> fictionbook.html#fb2.section0002",
                                  "  Section 1.1 -> fictionbook.html#fb2.section.sub0001",
                                  "    Section 1.1.1 -> fictionbook.html#fb2.section.sub0002",
                                  "Chapter Two -> fictionbook.html#fb2.section0003"}));
    QStringList labels;
    fb2BuildTOC(fb2OpenFile(fb2test::fixture("utf8.fb2")).get(), labels);
    EXPECT_EQ(labels, QStringList({"Chapter One", "Chapter Two"}));

    // Images by id, decoded when asked for; unknown ids give nothing.
    FB2Handle* handle = b.info->fb2Handle();
    EXPECT_EQ(fb2ImageSize(fb2BinaryForId(handle, "pic.png")), QSize(3, 2));
    EXPECT_EQ(fb2ImageSize(fb2BinaryForId(handle, "photo.jpg")), QSize(8, 8));
    EXPECT_FALSE(QImage::fromData(fb2BinaryForId(handle, "cover.jpg")).isNull());
    EXPECT_TRUE(fb2BinaryForId(handle, "missing").isNull());
    EXPECT_EQ(fb2BinaryForId(handle, "pic.png"), fb2BinaryForId(handle, "pic.png"));

    // Without lazy images the cover's source is the image itself.
    EXPECT_TRUE(buildFb2("utf8.fb2", false).page.contains("<img id=\"bookcoverimg\" src=\"cover.jpg\" />"));
}

TEST(FB2Reader, TheQuickPassGivesTheMetadataAndTheCover)
{
    FB2HandlePtr handle = fb2OpenFile(fb2test::fixture("utf8.fb2"));
    const QVariantMap metadata = fb2ReadMetadata(handle.get());
    EXPECT_EQ(metadata.value("title"), "A Test Book");
    EXPECT_EQ(metadata.value("genre"), "adventure");
    EXPECT_EQ(metadata.value("author"), "Ivan P. Petrov, Anna Sidorova");
    EXPECT_EQ(metadata.value("description"), "First paragraph of the blurb.\nSecond and last one.");
    EXPECT_EQ(metadata.value("pubdate"), "2001");
    EXPECT_EQ(metadata.value("language"), "ru");
    EXPECT_EQ(metadata.value("publisher"), "Test House");
    EXPECT_EQ(metadata.value("isbn"), "978-0-00-000000-0");
    // Asked again, nothing doubles.
    EXPECT_EQ(fb2ReadMetadata(handle.get()), metadata);
    EXPECT_TRUE(fb2ReadMetadata(fb2OpenFile(fb2test::fixture("no_body.fb2")).get()).contains("title"));
    EXPECT_TRUE(fb2ReadMetadata(fb2OpenFile(fb2test::fixture("not_xml.fb2")).get()).isEmpty());

    // The cover: named by the description; else the first binary.
    EXPECT_EQ(fb2ImageSize(fb2CoverData(handle.get())), QSize(8, 8));
    EXPECT_EQ(fb2ImageSize(fb2CoverData(fb2OpenFile(fb2test::fixture("first_binary_cover.fb2")).get())), QSize(6, 3));
    EXPECT_TRUE(fb2CoverData(fb2OpenFile(fb2test::fixture("empty_elements.fb2")).get()).isNull());

    // The thumbnail: no side longer than asked; the full cover is cached.
    wftest::ScopedXdg xdg;
    const QString path = fb2test::fixture("first_binary_cover.fb2");
    const QImage thumbnail = fb2CoverThumbnail(nullptr, path, QSize(3, 3));
    ASSERT_FALSE(thumbnail.isNull());
    EXPECT_EQ(thumbnail.width(), 3);
    EXPECT_LE(thumbnail.height(), 3);
    EXPECT_EQ(fb2ImageSize(readCoverFromCache(path, QSize(3, 3)).value_or(QByteArray())), QSize(6, 3));
    EXPECT_EQ(fb2CoverThumbnail(handle.get(), QString(), QSize(40, 40)).size(), QSize(8, 8));
    EXPECT_TRUE(fb2CoverThumbnail(nullptr, fb2test::fixture("empty_elements.fb2"), QSize(40, 40)).isNull());
    EXPECT_TRUE(fb2CoverThumbnail(nullptr, fb2test::fixture("absent.fb2"), QSize(40, 40)).isNull());
}

TEST(FB2Reader, EncodingsAreSniffedAndDecodedLossily)
{
    struct Case {
        const char* head;
        const char* encoding;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"windows-1251\"?>", "windows-1251"},
        {"<?xml version='1.0' encoding='koi8-r'?>", "KOI8-R"},
        {"<?xml version=\"1.0\" encoding = \"cp1251\" ?>", "windows-1251"},
        {"<?xml version=\"1.0\"?><FictionBook encoding=\"koi8-r\">", "UTF-8"},  // only the declaration counts
        {"<?xml version=\"1.0\" encoding=\"\"?>", "UTF-8"},
        {"<?xml version=\"1.0\" encoding=\"no-such-thing\"?>", "UTF-8"},
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "UTF-8"},  // read byte by byte: it is not
        {"<?xml version=\"1.0\" encoding=\"windows-1251", "UTF-8"},
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1251\"?>", "UTF-8"},
        {"\xFF\xFE<\0?\0", "UTF-16LE"},
        {"", "UTF-8"},
    };
    for (const Case& c : cases) {
        const QByteArray head(c.head, c.head[0] == '\xFF' ? 6 : qsizetype(std::strlen(c.head)));
        EXPECT_EQ(fb2SniffEncodingOfBytes(head), QString::fromLatin1(c.encoding)) << c.head;
    }
    EXPECT_EQ(fb2SniffEncoding(fb2test::fixture("cp1251.fb2")), "windows-1251");
    EXPECT_EQ(fb2SniffEncoding(fb2test::fixture("absent.fb2")), "UTF-8");

    for (const char* name : {"cp1251.fb2", "koi8r_single_quotes.fb2", "utf16.fb2"}) {
        SCOPED_TRACE(name);
        const Built b = buildFb2(QString::fromLatin1(name));
        ASSERT_FALSE(b.page.isNull());
        EXPECT_TRUE(b.page.contains("<h1>" + kRussian + "</h1>"));
        EXPECT_TRUE(b.page.contains("<p>" + kRussian + ", да выпей чаю.</p>"));
    }
    // A byte windows-1251 leaves unassigned is one character, and the
    // text goes on.
    EXPECT_TRUE(buildFb2("cp1251.fb2").page.contains(QRegularExpression("<p>Bad . byte.</p>")));

    // Stray bytes, a control character, U+FFFF and a broken image cost only
    // themselves.
    const Built bad = buildFb2("bad_bytes.fb2");
    ASSERT_FALSE(bad.page.isNull());
    EXPECT_TRUE(bad.page.contains(QStringLiteral("<p>Before   control and \uFFFD here.</p>")));
    EXPECT_TRUE(bad.page.contains(QStringLiteral("\uFFFD(\uFFFD after.</p>")));
    EXPECT_TRUE(bad.page.contains("<p>The end.</p>"));
    EXPECT_TRUE(fb2BinaryForId(bad.info->fb2Handle(), "broken").isEmpty());
    EXPECT_EQ(fb2ImageSize(fb2BinaryForId(bad.info->fb2Handle(), "fine")), QSize(2, 2));

    // Clean UTF-8 goes to the parser as it is, not copied.
    const QByteArray clean("<?xml version=\"1.0\"?>\n<FictionBook>\t\u00e9</FictionBook>");
    const QByteArray parseable = fb2ParseableBytes(clean, "UTF-8");
    EXPECT_EQ(parseable.constData(), clean.constData());
}

TEST(FB2Reader, HostileBooksRenderAsText)
{
    const Built b = buildFb2(QStringLiteral("hostile.fb2"));
    const QString& page = b.page;
    ASSERT_FALSE(page.isNull());
    expectBalanced(page);
    // No markup of the book's own: no element, no attribute, no script URL.
    for (const char* never : {"<script", "<img src=x", "<iframe", "<b ", "onerror=\"", "onclick=\"",
                              "onmouseover=\"", "href=\"javascript", "http://", "alert(\""})
        EXPECT_FALSE(page.contains(QString::fromLatin1(never), Qt::CaseInsensitive)) << never;
    EXPECT_TRUE(page.contains("<h1>&lt;img src=x onerror=alert(1)&gt;Title</h1>"));
    EXPECT_TRUE(page.contains("<p>&lt;script&gt;alert(&quot;text&quot;)&lt;/script&gt; &amp; more</p>"));
    EXPECT_TRUE(page.contains("<p>Plain <strong>&lt;b onmouseover=alert(3)&gt;</strong></p>"));
    EXPECT_FALSE(page.contains("element"));  // text of unknown elements is dropped
    // Note links: one that leads outside goes nowhere; ids stay inside
    // their attribute.
    EXPECT_TRUE(page.contains("<a><sup>j</sup></a>"));
    EXPECT_TRUE(page.contains("<a href=\"#x&quot; onclick=&quot;alert(5)\"><sup>k</sup></a>"));
    EXPECT_TRUE(page.contains("<div id=\"x&quot; onclick=&quot;alert(5)\" class=\"wf_notesection\">"
                              "<p>Note &lt;iframe&gt;</p></div>"));
    // Image ids become addresses inside the book, which lead back to them.
    EXPECT_TRUE(page.contains("<img src=\"img%22%20onerror%3D%22alert%286%29\" />"));
    EXPECT_TRUE(page.contains("<img src=\"http%3A%2F%2Fexample.com%2Ftrack.png\" />"));
    EXPECT_TRUE(page.contains("data-src=\"c%22%20onerror%3D%22alert%287%29\""));
    EXPECT_EQ(countInFb2(page, "bookcoverimg"), 1);
    EXPECT_EQ(fb2ImageSize(fb2BinaryForId(b.info->fb2Handle(), "img\" onerror=\"alert(6)")), QSize(1, 1));

    // No entity reaches outside the book, and none multiplies the page.
    const Built entities = buildFb2(QStringLiteral("entities.fb2"));
    ASSERT_FALSE(entities.page.isNull());
    EXPECT_FALSE(entities.page.contains("TOP-SECRET"));
    EXPECT_LT(entities.page.size(), 10000);
    EXPECT_TRUE(entities.page.contains("end.</p>"));
}

TEST(FB2Reader, DeepNestingStaysWholeAndBounded)
{
    // The parser reads sections nested to any depth: the page stays whole,
    // and the contents stop growing deeper at their limit (a tree that deep
    // would be walked and freed recursively).
    for (const int levels : {50, 200000}) {
        SCOPED_TRACE(levels);
        QByteArray xml = "<?xml version=\"1.0\"?><FictionBook><body>";
        for (int k = 0; k < levels; ++k)
            xml += "<section><title><p>L</p></title>";
        for (int k = 0; k < levels; ++k)
            xml += "</section>";
        xml += "</body></FictionBook>";
        FB2FileInfo info(fb2OpenData(xml));
        const QString page = fb2CreateBookHTML(info, fb2FileBytes(info.fb2Handle()), true);
        ASSERT_FALSE(page.isNull());
        expectBalanced(page);
        EXPECT_EQ(countInFb2(page, "<h2>L</h2>"), levels - 1);
        int depth = 0;
        for (const DocOutline* node = info.tocRootOutline.get(); node->numberOfChildren() > 0;
             node = node->childAtIndex(0))
            ++depth;
        EXPECT_EQ(depth, std::min<int>(levels, int(kFB2MaxContentsDepth)));
    }
}

// Tables of a body come along with their rows and cells, their text and
// its marks; markup stays whole whatever the book nests, and a cell's
// attributes are only its spans and alignment.
TEST(FB2Reader, TablesKeepTheirRowsCellsAndText)
{
    const struct {
        const char* body;
        const char* page;  // what the page holds of it
    } cases[] = {
        {"<section><title><p>T</p></title><p>Before.</p>"
         "<table><tr><th>K</th><th>V</th></tr><tr><td>one</td><td>1</td></tr></table><p>After.</p></section>",
         "<p>Before.</p><table class=\"wf_fb2_table\"><tr><th>K</th><th>V</th></tr><tr><td>one</td><td>1</td></tr>"
         "</table><p>After.</p>"},
        // Marked text, and the space between two marked runs.
        {"<section><table><tr><td><strong>a</strong> <emphasis>b</emphasis> c &amp; d</td></tr></table></section>",
         "<td><strong>a</strong> <strong>b</strong> c &amp; d</td>"},
        // Spans and alignment; anything else of a cell stays behind.
        {"<section><table><tr><td colspan=\"2\" rowspan=\"3\" align=\"right\" style=\"x\">w</td>"
         "<td colspan=\"2 onclick=alert(1)\" align=\"right&quot; onclick\" rowspan=\"0\">z</td></tr></table></section>",
         "<tr><td colspan=\"2\" rowspan=\"3\" align=\"right\">w</td><td>z</td></tr>"},
        // A paragraph in a cell; a table in a cell.
        {"<section><table><tr><td><p>para</p></td><td><table><tr><td>in</td></tr></table></td></tr></table></section>",
         "<td><p>para</p></td><td><table class=\"wf_fb2_table\"><tr><td>in</td></tr></table></td>"},
        // Rows and cells outside a table write nothing of their own.
        {"<section><tr><td>stray</td></tr><p>x</p></section>", "<p>x</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const QByteArray xml = QByteArray("<?xml version=\"1.0\"?><FictionBook><description><title-info>"
                                          "<annotation><table><tr><td>blurb</td></tr></table></annotation>"
                                          "</title-info></description><body>")
                               + c.body + "</body></FictionBook>";
        FB2FileInfo info(fb2OpenData(xml));
        const QString page = fb2CreateBookHTML(info, fb2FileBytes(info.fb2Handle()), true);
        ASSERT_FALSE(page.isNull());
        EXPECT_TRUE(page.contains(QString::fromUtf8(c.page))) << page.toStdString();
        expectBalanced(page);
        for (const char* tag : {"table", "tr", "td", "th"})
            EXPECT_EQ(page.count(QRegularExpression(QStringLiteral("<%1[ >]").arg(QLatin1String(tag)))),
                      countInFb2(page, QStringLiteral("</%1>").arg(QLatin1String(tag))))
                << tag;
        EXPECT_FALSE(page.contains("onclick"));
        EXPECT_FALSE(page.contains("blurb"));  // the description is no text of the book
    }
}

TEST(FB2Reader, CoversAndEmptyElements)
{
    // Of several cover images, the first carries the cover's id.
    const QString two = buildFb2(QStringLiteral("two_covers.fb2"), false).page;
    EXPECT_TRUE(two.contains("<img id=\"bookcoverimg\" src=\"c1\" /><img src=\"c2\" /></div>"));
    EXPECT_EQ(countInFb2(two, "bookcoverimg"), 1);

    // Without a cover page, an image that opens the body goes into the cover
    // block; later images stay where they are.
    const QString front = buildFb2(QStringLiteral("body_cover.fb2"), false).page;
    EXPECT_TRUE(front.contains("<a name=\"cover\">&#160;</a><img id=\"bookcoverimg\" src=\"front\" /></div>"));
    EXPECT_EQ(countInFb2(front, "front"), 1);
    EXPECT_TRUE(front.contains("<p>Text.</p><img src=\"inner\" />"));

    // Without either, the cover block stays empty.
    const QString none = buildFb2(QStringLiteral("first_binary_cover.fb2")).page;
    EXPECT_TRUE(none.contains("<a name=\"cover\">&#160;</a></div>"));
    EXPECT_FALSE(none.contains("bookcoverimg"));

    // Empty elements end where they start: the link closes, the empty
    // section neither swallows the next one nor leaves a div open.
    const Built empty = buildFb2(QStringLiteral("empty_elements.fb2"));
    ASSERT_FALSE(empty.page.isNull());
    expectBalanced(empty.page);
    EXPECT_TRUE(empty.page.contains("<p>Link<a href=\"#n1\"></a> then text.</p>"));
    QStringList lines;
    describeFb2(empty.info->tocRootOutline.get(), 0, lines);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.first(), "First -> fictionbook.html#fb2.section0001");
    EXPECT_EQ(lines.last(), "Second -> fictionbook.html#fb2.section0002");
}

TEST(FB2Reader, AnImageOverTenMegabytesIsKept)
{
    const Built b = buildFb2(QStringLiteral("big_image.fb2"));
    ASSERT_FALSE(b.page.isNull());
    EXPECT_TRUE(b.page.contains("<p>Before.</p><img src=\"big\" /><p>After.</p>"));
    EXPECT_EQ(fb2ImageSize(fb2BinaryForId(b.info->fb2Handle(), "big")), QSize(2200, 1200));
}

TEST(FB2Reader, BooksThatCannotBeReadGiveNoPage)
{
    for (const char* name : {"not_xml.fb2", "other_root.fb2", "no_body.fb2", "empty.fb2", "truncated_head.fb2",
                             "absent.fb2"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(buildFb2(QString::fromLatin1(name)).page.isNull());
    }
    // A book cut in its body shows what was read, whole.
    const Built cut = buildFb2(QStringLiteral("truncated_body.fb2"));
    ASSERT_FALSE(cut.page.isNull());
    EXPECT_TRUE(cut.page.contains("<h2>Section 1.1</h2>"));
    EXPECT_TRUE(cut.page.endsWith("</div></body></html>"));
    EXPECT_FALSE(cut.page.contains("Chapter Two"));
    // It says where the text stops, and why; a sound book says nothing so.
    const qsizetype notice = cut.page.indexOf(QStringLiteral("wf_damage_notice"));
    ASSERT_GE(notice, 0);
    EXPECT_TRUE(cut.page.indexOf(QStringLiteral("cut short"), notice) > notice);
    EXPECT_GT(notice, cut.page.indexOf(QStringLiteral("<h2>Section 1.1</h2>")));
    EXPECT_FALSE(buildFb2(QStringLiteral("utf8.fb2")).page.contains(QStringLiteral("wf_damage_notice")));
}

TEST(FB2Document, OpensBuildsAndServesABook)
{
    wftest::ScopedXdg xdg;
    Fb2FakeDoc doc;
    Error error;
    const std::shared_ptr<FB2Document> book =
        FB2Document::openBook(&doc, QUrl::fromLocalFile(fb2test::fixture("utf8.fb2")), &error);
    ASSERT_TRUE(book);
    EXPECT_EQ(book->docType(), "fb2");
    EXPECT_EQ(book->getBookPath(), "fictionbook.html");
    EXPECT_EQ(book->getHomePagePath(), "fictionbook.html#wf_bookcover");
    EXPECT_EQ(book->documentHandle().value<void*>(), static_cast<void*>(book->fb2FileInfo()->fb2Handle()));
    ASSERT_TRUE(book->readFileContent(QString()));
    EXPECT_EQ(book->currentEncoding(), "UTF-8");
    // The file's bytes are let go once the page is built.
    EXPECT_TRUE(fb2FileBytes(book->fb2FileInfo()->fb2Handle()).isNull());

    const auto page = book->getDataFromInternalFile("/fictionbook.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(*page, book->bookContent().toUtf8());
    EXPECT_EQ(book->getDataFromInternalFile("fictionbook.html"), page);
    EXPECT_EQ(fb2ImageSize(book->getDataFromInternalFile("/pic.png").value_or(QByteArray())), QSize(3, 2));
    EXPECT_TRUE(book->getDataFromInternalFile("_wf_res_loading.png"));
    EXPECT_FALSE(book->getDataFromInternalFile("nothing"));
    EXPECT_FALSE(book->getDataFromInternalFile(QString()));

    // The contents go to the outline once.
    const std::unique_ptr<COutline> toc = COutline::newTOCSource("Contents", book.get());
    ASSERT_TRUE(toc);
    ASSERT_EQ(toc->getRootOutline()->numberOfChildren(), 2);
    EXPECT_EQ(toc->getRootOutline()->childAtIndex(0)->childAtIndex(0)->label(), "Section 1.1");
    std::unique_ptr<COutline> again = COutline::initForToc();
    book->getTOCGenerator()->doParsingForOutline(*again);
    EXPECT_EQ(again->getRootOutline()->numberOfChildren(), 0);
}

TEST(FB2Document, ACachedPageStillGetsItsContentsAndImages)
{
    wftest::ScopedXdg xdg;
    Fb2FakeDoc doc;
    const auto book = FB2Document::openBook(&doc, QUrl::fromLocalFile(fb2test::fixture("utf8.fb2")), nullptr);
    ASSERT_TRUE(book);
    const QByteArray cached("<html><body>cached</body></html>");
    book->setBookCache(cached);
    ASSERT_TRUE(book->readFileContent(QStringLiteral("/cache/file")));
    EXPECT_TRUE(book->bookContent().isEmpty());
    EXPECT_EQ(book->getDataFromInternalFile("fictionbook.html"), cached);
    EXPECT_EQ(fb2ImageSize(book->getDataFromInternalFile("photo.jpg").value_or(QByteArray())), QSize(8, 8));
    EXPECT_EQ(book->fb2FileInfo()->tocRootOutline->numberOfChildren(), 2);
}

TEST(FB2Document, BooksThatCannotBeReadFailToReadTheirContent)
{
    wftest::ScopedXdg xdg;
    Fb2FakeDoc doc;
    for (const char* name : {"not_xml.fb2", "truncated_head.fb2", "empty.fb2", "absent.fb2"}) {
        SCOPED_TRACE(name);
        const auto book = FB2Document::openBook(&doc, QUrl::fromLocalFile(fb2test::fixture(QString::fromLatin1(name))), nullptr);
        ASSERT_TRUE(book);
        EXPECT_FALSE(book->readFileContent(QString()));
        EXPECT_FALSE(book->getDataFromInternalFile("fictionbook.html"));
    }
}

TEST(FB2Document, TextMadeOfTheFilesOwnEntitiesIsLeftOutSayingWhy)
{
    // Entities the file defines are never expanded (a billion laughs would
    // take all memory): the book opens with the rest of its text, and the
    // reader is told what was left out and why, on the cached page's road
    // as well. A book without such entities says nothing.
    wftest::ScopedXdg xdg;
    const struct {
        const char* file;
        bool leftOut;
        const char* shown;
    } books[] = {
        {"laughs.fb2", true, "<p>Before the laughs."},
        {"entities.fb2", true, "end.</p>"},
        {"utf8.fb2", false, "Chapter One"},
    };
    for (const auto& b : books) {
        SCOPED_TRACE(b.file);
        for (const bool cached : {false, true}) {
            Fb2FakeDoc doc;
            const auto book =
                FB2Document::openBook(&doc, QUrl::fromLocalFile(fb2test::fixture(QString::fromLatin1(b.file))), nullptr);
            ASSERT_TRUE(book);
            if (cached)
                book->setBookCache("<html><body>cached</body></html>");
            ASSERT_TRUE(book->readFileContent(cached ? QStringLiteral("/cache/file") : QString()));
            if (!cached) {
                EXPECT_TRUE(book->bookContent().contains(QLatin1String(b.shown)));
                EXPECT_FALSE(book->bookContent().contains(QLatin1String("lollol")));
                EXPECT_LT(book->bookContent().size(), 20000);
            }
            const IRealDocument::ReadingNotice notice = book->readingNotice();
            EXPECT_EQ(notice.isEmpty(), !b.leftOut) << cached;
            if (b.leftOut) {
                EXPECT_TRUE(notice.message.contains(QLatin1String(b.file)));
                EXPECT_TRUE(notice.detail.contains(QLatin1String("entities"))) << notice.detail.toStdString();
            }
        }
    }
}

TEST(FB2Document, ABookTooLargeToShowIsRefusedSayingSo)
{
    wftest::ScopedXdg xdg;
    const QUrl url = QUrl::fromLocalFile(fb2test::fixture("utf8.fb2"));
    Fb2FakeDoc doc;
    Error error;
    const std::optional<OpenedBook> opened = openBookWithType(QStringLiteral("FB2"), &doc, url, {}, &error);
    ASSERT_TRUE(opened) << error.reason.toStdString();
    const qint64 size = static_cast<const FB2Document*>(opened->reader.get())->bookContent().size();
    opened->reader->close();

    // A small bound stands for the real one: the page built is refused.
    const auto restore = qScopeGuard([] { BookFormats::setMaxBookTextBytesForTesting(std::nullopt); });
    BookFormats::setMaxBookTextBytesForTesting(size - 1);
    EXPECT_FALSE(openBookWithType(QStringLiteral("FB2"), &doc, url, {}, &error));
    EXPECT_EQ(error.code, 22);
    EXPECT_EQ(error.reason, BookFormats::bookTooLargeReason(size, size - 1));
    BookFormats::setMaxBookTextBytesForTesting(size);
    const std::optional<OpenedBook> atBound = openBookWithType(QStringLiteral("FB2"), &doc, url, {}, &error);
    ASSERT_TRUE(atBound);
    atBound->reader->close();
}

// A book of one titled section still has that section in its contents.
TEST(FB2Document, ABookOfOneTitledSectionListsItInItsContents)
{
    wftest::ScopedXdg xdg;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("single.fb2"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
               "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\">"
               "<description><title-info><book-title>Single</book-title></title-info></description>"
               "<body><section><title><p>The Only Chapter</p></title>"
               "<p>River stone lantern meadow.</p><p>Letter garden window.</p></section></body></FictionBook>");
    file.close();
    Fb2FakeDoc doc;
    const auto book = FB2Document::openBook(&doc, QUrl::fromLocalFile(path), nullptr);
    ASSERT_TRUE(book);
    ASSERT_TRUE(book->readFileContent(QString()));
    const std::unique_ptr<COutline> toc = COutline::newTOCSource("Contents", book.get());
    ASSERT_TRUE(toc);
    ASSERT_EQ(toc->getRootOutline()->numberOfChildren(), 1);
    EXPECT_EQ(toc->getRootOutline()->childAtIndex(0)->label(), QStringLiteral("The Only Chapter"));
}
