// The EPUB reader as a book document holds it, over the fixture books of
// tests/fixtures/make_epubs.py: the merged page of each kind of book (covers,
// fixed layout, style sheets, encodings, damaged spines), the contents
// outline against what each book's NCX or nav says, the inner files served,
// and the books that cannot be read.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "formats/BookOpening.h"
#include "formats/COutline.h"
#include "formats/MergedBookPage.h"
#include "formats/epub/EPUBBookHTML.h"
#include "formats/epub/EPUBDocument.h"
#include "formats/epub/EpubContainer.h"
#include "support/FakeBookDocument.h"
#include "support/TestSupport.h"

using namespace wf;

namespace {

struct EpubDocumentFixtures {
    QTemporaryDir dir;
    QJsonObject expected;
};

EpubDocumentFixtures& epubDocumentFixtures()
{
    // A static object rather than a leaked one, so that its folder goes
    // when the test program ends.
    static EpubDocumentFixtures f;
    static const bool made = [] {
        EpubDocumentFixtures* fx = &f;
        QProcess p;
        p.start(QStringLiteral("python3"),
                {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_epubs.py"), fx->dir.path()});
        const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!ok)
            ADD_FAILURE() << "fixture script failed: " << p.readAllStandardError().toStdString();
        fx->expected = QJsonDocument::fromJson(wftest::readFile(fx->dir.filePath("expected.json"))).object();
        return true;
    }();
    (void)made;
    return f;
}

QString fixture(const QString& name)
{
    return epubDocumentFixtures().dir.filePath(name);
}

struct EpubFakeDoc : wftest::FakeBookDocument {
    EpubFakeDoc()
    {
        id = 3;
    }
};

struct EpubOpened {
    EpubFakeDoc doc;
    std::shared_ptr<EPUBDocument> book;
    QString page;
};

// Opens a fixture and builds its page; fails the test when either fails.
std::unique_ptr<EpubOpened> buildEpub(const QString& name)
{
    auto o = std::make_unique<EpubOpened>();
    Error error;
    o->book = EPUBDocument::openBook(&o->doc, QUrl::fromLocalFile(fixture(name)), &error);
    EXPECT_TRUE(o->book) << name.toStdString() << ": " << error.reason.toStdString();
    if (!o->book)
        return o;
    EXPECT_TRUE(o->book->readFileContent(QString())) << name.toStdString();
    o->page = o->book->bookContent();
    return o;
}

// The ids of the sections in page order, each with the anchor before it.
QStringList sections(const QString& page)
{
    static const QRegularExpression re(QStringLiteral("<a name=\"([^\"]*)\">&#160;</a><div id=\"(wf_fs_\\d+)\""));
    QStringList out;
    for (auto it = re.globalMatch(page); it.hasNext();) {
        const auto m = it.next();
        out << m.captured(2) + u'=' + m.captured(1);
    }
    return out;
}

QString coverImageSource(const QString& page)
{
    static const QRegularExpression re(QStringLiteral("<img id=\"bookcoverimg\" src=\"_wf_res_loading.png\" "
                                                      "data-src=\"([^\"]*)\" /></div><div id=\"bookbody_org\">"));
    const auto m = re.match(page);
    return m.hasMatch() ? m.captured(1) : QString();
}

struct Line {
    int depth;
    QString label;
    QString path;
};

void flatten(const DocOutline* node, int depth, std::vector<Line>& out)
{
    for (qsizetype k = 0; k < node->numberOfChildren(); ++k) {
        const DocOutline* child = node->childAtIndex(k);
        out.push_back({depth, child->label(), child->path()});
        flatten(child, depth + 1, out);
    }
}

std::vector<Line> epubOutlineOf(EPUBDocument& book)
{
    std::vector<Line> lines;
    std::unique_ptr<COutline> source = COutline::newTOCSource(QStringLiteral("Contents"), &book);
    if (source && source->getRootOutline())
        flatten(source->getRootOutline().get(), 1, lines);
    return lines;
}

int countInEpub(const QString& text, const QString& needle)
{
    return int(text.count(needle));
}

} // namespace

TEST(EPUBDocument, ABookWithItsNcxBecomesOnePage)
{
    auto o = buildEpub(QStringLiteral("epub2_ncx.epub"));
    ASSERT_TRUE(o->book);
    EPUBDocument& book = *o->book;
    EXPECT_EQ(book.docType(), QStringLiteral("epub"));
    EXPECT_EQ(book.getBookPath(), QStringLiteral("epubbook.xhtml"));
    EXPECT_EQ(book.getHomePagePath(), QStringLiteral("epubbook.xhtml#wf_bookcover"));
    EXPECT_EQ(o->doc.prefs.value(QStringLiteral("XHTMLCheck")), QVariant(QStringLiteral("over")));
    EXPECT_EQ(book.documentHandle().value<void*>(),
              const_cast<void*>(static_cast<const void*>(book.epubFileInfo()->epubHandle())));

    const QString& page = o->page;
    EXPECT_TRUE(page.startsWith(QStringLiteral("<?xml"))) << page.left(80).toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("<body id=\"epubbody\"><div id=\"wf_bookcover\" align=\"center\">"
                                             "<a name=\"cover\">&#160;</a><img id=\"bookcoverimg\"")));
    // The package's cover image; the first page only shows it, so it goes,
    // and the chapters keep their numbers after it.
    EXPECT_EQ(coverImageSource(page), QStringLiteral("OEBPS/Images/cover.jpg"));
    EXPECT_EQ(sections(page), (QStringList{"wf_fs_1=OEBPSTextch1.xhtml", "wf_fs_2=OEBPSTextch2.xhtml",
                                           "wf_fs_3=OEBPSTextch3.xhtml"}));
    EXPECT_TRUE(page.contains(QStringLiteral("id=\"OEBPSTextch1.xhtmlp1\"")));
    EXPECT_EQ(countInEpub(page, QStringLiteral("<div class=\"page-break-after-always\"></div>")), 3);
    EXPECT_TRUE(page.endsWith(QStringLiteral("</div></body></html>")));
    // The chapters' own style sheet gives way to the merged one.
    EXPECT_TRUE(page.contains(QStringLiteral("href=\"_wf_allstyles.css\"")));
    EXPECT_FALSE(page.contains(QStringLiteral("book.css\"")));
    EXPECT_TRUE(book.cssCache().contains("div.wf_OEBPS_Styles_book-css p"));
    EXPECT_EQ(book.getDataFromInternalFile(QStringLiteral("_wf_allstyles.css")), book.cssCache());

    // The page and the book's files, served by name.
    EXPECT_EQ(book.getDataFromInternalFile(QStringLiteral("/epubbook.xhtml")), page.toUtf8());
    EXPECT_EQ(book.getDataFromInternalFile(QStringLiteral("epubbook.xhtml")), page.toUtf8());
    EXPECT_EQ(book.getDataFromInternalFile(QStringLiteral("/OEBPS/Images/cover.jpg")),
              QByteArray("\xff\xd8\xff\xe0" "fakejpeg"));
    EXPECT_TRUE(book.getDataFromInternalFile(QStringLiteral("_wf_res_loading.png")));
    EXPECT_FALSE(book.getDataFromInternalFile(QStringLiteral("OEBPS/Images/none.jpg")));
    EXPECT_FALSE(book.getDataFromInternalFile(QStringLiteral("../etc/passwd")));
    EXPECT_FALSE(book.getDataFromInternalFile(QStringLiteral("epubbook.html")));
}

TEST(EPUBDocument, OutlineOfEveryFixtureMatchesItsNcxOrNav)
{
    const QJsonObject& expected = epubDocumentFixtures().expected;
    int checked = 0;
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const QJsonObject want = it.value().toObject();
        if (!want.contains(QStringLiteral("outline")))
            continue;
        SCOPED_TRACE(it.key().toStdString());
        auto o = buildEpub(it.key());
        ASSERT_TRUE(o->book);
        const QString name = o->book->getBookPath();
        const std::vector<Line> lines = epubOutlineOf(*o->book);
        const QJsonArray entries = want.value(QStringLiteral("outline")).toArray();
        ASSERT_EQ(lines.size(), size_t(entries.size()));
        for (qsizetype k = 0; k < entries.size(); ++k) {
            const QJsonArray e = entries.at(k).toArray();
            EXPECT_EQ(lines[size_t(k)].depth, e.at(0).toInt()) << k;
            EXPECT_EQ(lines[size_t(k)].label, e.at(1).toString()) << k;
            const QString link = e.at(2).toString();
            const bool outside = link.contains(QStringLiteral("://"));
            if (link.isEmpty() || outside) {
                EXPECT_TRUE(lines[size_t(k)].path.isEmpty()) << k << lines[size_t(k)].path.toStdString();
                continue;
            }
            EXPECT_EQ(lines[size_t(k)].path, EPUBTOCGenerator::outlinePathForLink(name, link)) << k;
            // Where the link's file was merged, the link lands on its anchor
            // or on the fragment's id (ids with blanks are no ids of HTML).
            const QString file = link.section(u'#', 0, 0);
            if (!o->page.contains(BookPage::sectionAnchor(BookPage::anchorNameForPath(file))) || link.section(u'#', 1).contains(u' '))
                continue;
            const QString anchor = lines[size_t(k)].path.section(u'#', 1);
            EXPECT_TRUE(o->page.contains(QStringLiteral("name=\"%1\"").arg(anchor))
                        || o->page.contains(QStringLiteral("id=\"%1\"").arg(anchor)))
                << anchor.toStdString();
        }
        ++checked;
    }
    EXPECT_GE(checked, 5);
}

TEST(EPUBDocument, NavigationDepthsShapeTheOutline)
{
    // 1, 2, 3, 1, 1: three levels in, two out, and back to the top.
    auto o = buildEpub(QStringLiteral("epub2_ncx.epub"));
    ASSERT_TRUE(o->book);
    std::unique_ptr<COutline> source = COutline::newTOCSource(QStringLiteral("Contents"), o->book.get());
    ASSERT_TRUE(source);
    const DocOutline* root = source->getRootOutline().get();
    ASSERT_EQ(root->numberOfChildren(), 3);
    EXPECT_EQ(root->childAtIndex(0)->childAtIndex(0)->childAtIndex(0)->label(), QStringLiteral("Deep"));
    EXPECT_EQ(root->childAtIndex(0)->childAtIndex(0)->childAtIndex(0)->path(),
              QStringLiteral("epubbook.xhtml#OEBPSTextch1.xhtmlc1"));
    EXPECT_EQ(root->childAtIndex(2)->path(), QStringLiteral("epubbook.xhtml#OEBPSTextch3.xhtmlp3"));
    // The reader keeps the tree it built.
    EXPECT_EQ(o->book->outlineRoot(), source->getRootOutline());
}

TEST(EPUBDocument, EveryKindOfCover)
{
    struct Case {
        const char* book;
        const char* coverImage;  // null: the cover page is section 0
        QStringList sections;
    };
    const Case cases[] = {
        // A cover page first in the spine is merged once, as section 0, in the cover block.
        {"cover_page_first.epub", nullptr,
         {"wf_fs_0=OEBPSTextcover.xhtml", "wf_fs_1=OEBPSTextch1.xhtml", "wf_fs_2=OEBPSTextch2.xhtml"}},
        // Second in the spine: it takes the first item's place.
        {"cover_page_second.epub", nullptr, {"wf_fs_0=OEBPSTextcover.xhtml", "wf_fs_1=OEBPSTextch1.xhtml"}},
        // Second readable item, third in the spine after a missing one: the
        // missing item makes way, and the cover is not merged again later.
        {"cover_page_after_missing.epub", nullptr,
         {"wf_fs_0=OEBPSTextcover.xhtml", "wf_fs_1=OEBPSTexttitle.xhtml", "wf_fs_2=OEBPSTextch1.xhtml"}},
        // Further on, it is a chapter like the others and lends its image.
        {"cover_page_late.epub", "OEBPS/Images/c.png",
         {"wf_fs_0=OEBPSTextch1.xhtml", "wf_fs_1=OEBPSTextch2.xhtml", "wf_fs_2=OEBPSTextch3.xhtml",
          "wf_fs_3=OEBPSTextcover.xhtml"}},
        // Not in the spine at all: no chapter makes way for it.
        {"cover_page_outside.epub", "OEBPS/Images/My%20Cover.png",
         {"wf_fs_0=OEBPSTextch1.xhtml", "wf_fs_1=OEBPSTextch2.xhtml"}},
        // The package's image; the first page that only shows it goes.
        {"cover_image.epub", "OEBPS/Images/cover.jpg", {"wf_fs_1=OEBPSTextch1.xhtml", "wf_fs_2=OEBPSTextch2.xhtml"}},
        // An EPUB 3 cover image by its landmark; the first page does not show it.
        {"epub3_nav.epub", "book/images/front.png",
         {"wf_fs_0=booktextch1.xhtml", "wf_fs_1=booktextch2.xhtml", "wf_fs_2=booktextch3.xhtml"}},
        // No cover named: the first page's first image.
        {"cover_derived.epub", "OEBPS/Images/pic.png", {"wf_fs_0=OEBPSTextp1.xhtml", "wf_fs_1=OEBPSTextch1.xhtml"}},
        // Nothing at all: the stock cover.
        {"cover_none.epub", "_wf_res_epub_cover.png", {"wf_fs_0=OEBPSTextch1.xhtml", "wf_fs_1=OEBPSTextch2.xhtml"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.book);
        auto o = buildEpub(QString::fromLatin1(c.book));
        ASSERT_TRUE(o->book);
        EXPECT_EQ(sections(o->page), c.sections);
        if (c.coverImage) {
            EXPECT_EQ(coverImageSource(o->page), QString::fromLatin1(c.coverImage));
            const QString image = QUrl::fromPercentEncoding(QByteArray(c.coverImage));
            const auto served = o->book->getDataFromInternalFile(image);
            ASSERT_TRUE(served);
            EXPECT_TRUE(served->startsWith("\x89PNG") || served->startsWith("\xff\xd8")) << served->left(8).toHex().toStdString();
        } else {
            EXPECT_FALSE(o->page.contains(QStringLiteral("bookcoverimg")));
            EXPECT_EQ(countInEpub(o->page, QStringLiteral("<a name=\"OEBPSTextcover.xhtml\">")), 1);
            // The cover block closes after section 0 and the book body opens.
            ASSERT_GE(c.sections.size(), 2);
            EXPECT_TRUE(o->page.contains(QStringLiteral("</div></div><div id=\"bookbody_org\"><a name=\"%1\">")
                                             .arg(c.sections[1].section(u'=', 1))));
            // Its image stands against the book root.
            EXPECT_TRUE(o->page.contains(QStringLiteral("src=\"OEBPS/Text/../Images/c.png\""))
                        || o->page.contains(QStringLiteral("src=\"OEBPS/Images/c.png\"")));
        }
    }
}

TEST(EPUBDocument, FixedLayoutBooks)
{
    {
        auto o = buildEpub(QStringLiteral("fixed_layout.epub"));  // 6 of 10 pages fixed
        ASSERT_TRUE(o->book);
        EXPECT_TRUE(o->book->epubFileInfo()->bViewport);
        EXPECT_TRUE(o->book->isInViewport());
        EXPECT_FLOAT_EQ(o->book->textMultiplier(), 1.0f);
        EXPECT_EQ(o->doc.prefs.value(QStringLiteral("ScaleMode")), QVariant(QStringLiteral("noscale")));
        EXPECT_TRUE(o->page.contains(QStringLiteral("<div id=\"wf_fs_0\" class=\"wf_filesection wf_viewport\" "
                                                    "style=\"height:800px;\" >")));
        EXPECT_TRUE(o->page.contains(QStringLiteral("<div id=\"wf_fs_6\" class=\"wf_filesection\">")));
        // The fixed pages' own styles, scoped to their sections, with their
        // references made paths from the book root.
        EXPECT_TRUE(o->page.contains(QStringLiteral("div#wf_fs_5 div")));
        EXPECT_FALSE(o->page.contains(QStringLiteral("div#wf_fs_6 div")));
        EXPECT_TRUE(o->page.contains(QStringLiteral("url(\"OEBPS/Images/bg.png\")")));
    }
    {
        auto o = buildEpub(QStringLiteral("fixed_layout_half.epub"));  // 5 of 10
        ASSERT_TRUE(o->book);
        EXPECT_FALSE(o->book->epubFileInfo()->bViewport);
        EXPECT_FALSE(o->book->isInViewport());
        EXPECT_FALSE(o->doc.prefs.contains(QStringLiteral("ScaleMode")));
    }
}

TEST(EPUBDocument, AHeadLongerThanItsRoomStillLeadsThePage)
{
    auto o = buildEpub(QStringLiteral("fixed_layout_big_styles.epub"));
    ASSERT_TRUE(o->book);
    const qsizetype body = o->page.indexOf(QStringLiteral("<body id=\"epubbody\">"));
    EXPECT_GT(body, 64 * 1024);
    EXPECT_TRUE(o->page.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>")));
    EXPECT_FALSE(o->page.left(body).contains(QStringLiteral("wf_fs_0\"")));
    EXPECT_TRUE(o->page.contains(QStringLiteral("div#wf_fs_7 .r8_899")));
    EXPECT_EQ(sections(o->page).size(), 8);
    EXPECT_TRUE(o->page.endsWith(QStringLiteral("</div></body></html>")));
}

TEST(EPUBDocument, SharedAndImportedStyleSheets)
{
    auto o = buildEpub(QStringLiteral("stylesheets.epub"));
    ASSERT_TRUE(o->book);
    const QString css = QString::fromUtf8(o->book->cssCache());
    const QString scope = QStringLiteral("div.wf_OEBPS_Styles_shared-css ");
    // Shared by two chapters: read and scoped once, and both carry its class.
    EXPECT_EQ(countInEpub(css, scope + QStringLiteral("h1")), 1) << css.toStdString();
    EXPECT_TRUE(o->page.contains(QStringLiteral("<div id=\"wf_fs_0\" class=\"wf_filesection wf_OEBPS_Styles_shared-css\">")));
    EXPECT_TRUE(o->page.contains(QStringLiteral("<div id=\"wf_fs_1\" class=\"wf_filesection wf_OEBPS_Styles_shared-css\">")));
    EXPECT_TRUE(o->page.contains(QStringLiteral("<div id=\"wf_fs_2\" class=\"wf_filesection\">")));
    // Imported sheets stand in the place of their rules, scoped as well,
    // under their media list; a sheet that imports itself ends there.
    EXPECT_FALSE(css.contains(QStringLiteral("@import")));
    EXPECT_EQ(countInEpub(css, scope + QStringLiteral("body")), 1);
    EXPECT_TRUE(css.contains(QStringLiteral("@media print {")));
    EXPECT_TRUE(css.contains(scope + QStringLiteral("p { color: black }")));
    // References are made paths from the book root, where the merged sheet
    // is served; data URLs stay.
    EXPECT_TRUE(css.contains(QStringLiteral("url(\"OEBPS/Fonts/f.otf\")")));
    EXPECT_TRUE(css.contains(QStringLiteral("url(\"OEBPS/Images/bg.png\")")));
    EXPECT_TRUE(css.contains(QStringLiteral("url('data:image/png;base64,AAAA')")));
    EXPECT_TRUE(o->book->getDataFromInternalFile(QStringLiteral("OEBPS/Fonts/f.otf")));
}

TEST(EPUBDocument, StyleTextBeyondItsBudgetIsLeftOut)
{
    const QJsonObject sizes = epubDocumentFixtures().expected.value(QStringLiteral("style_bomb.epub")).toObject();
    const qint64 sheet = sizes.value(QStringLiteral("sheet")).toInteger();
    const qint64 big = sizes.value(QStringLiteral("big_sheet")).toInteger();
    // What the book is made to show: sheets that each fit their cap, three
    // of which fit the budget and four do not, and one sheet over its cap.
    ASSERT_LE(sheet, kMaxEpubStyleSheetSize);
    ASSERT_LE(3 * sheet + 4096, kMaxEpubStyleChars);
    ASSERT_GT(4 * sheet, kMaxEpubStyleChars);
    ASSERT_GT(big, kMaxEpubStyleSheetSize);

    auto o = buildEpub(QStringLiteral("style_bomb.epub"));
    ASSERT_TRUE(o->book);
    const QByteArray css = o->book->cssCache();
    EXPECT_LE(css.size(), kMaxEpubStyleChars);
    struct Case {
        const char* rule;
        bool kept;
    } cases[] = {
        {"div.wf_OEBPS_Styles_huge-css .sheet-huge", false},  // over the sheet cap
        {"div.wf_OEBPS_Styles_a-css .sheet-a", true},
        {"div.wf_OEBPS_Styles_b-css .sheet-b", true},
        {"div.wf_OEBPS_Styles_imp-css .sheet-c", true},  // imported, still fits
        {"div.wf_OEBPS_Styles_imp-css .sheet-imp", true},
        {".sheet-d", false},  // imported once the budget was short of it
        {".sheet-e", false},
        {"div.wf_OEBPS_Styles_small-css .sheet-small", true},  // fits what is left
    };
    for (const Case& c : cases)
        EXPECT_EQ(css.contains(c.rule), c.kept) << c.rule;
    // Every chapter is there, with the classes of all its sheets, read or not.
    EXPECT_EQ(sections(o->page), (QStringList{"wf_fs_0=OEBPSTextch1.xhtml", "wf_fs_1=OEBPSTextch2.xhtml",
                                              "wf_fs_2=OEBPSTextch3.xhtml", "wf_fs_3=OEBPSTextch4.xhtml"}));
    EXPECT_TRUE(o->page.contains(QStringLiteral(
        "class=\"wf_filesection wf_OEBPS_Styles_huge-css wf_OEBPS_Styles_a-css wf_OEBPS_Styles_b-css\"")));
    EXPECT_TRUE(o->page.contains(QStringLiteral("class=\"wf_filesection wf_OEBPS_Styles_e-css wf_OEBPS_Styles_small-css\"")));
    EXPECT_TRUE(o->page.contains(QStringLiteral("Text of chapter 4.")));
    EXPECT_LT(o->page.size(), 1 << 20);
}

TEST(EPUBDocument, ImportedSheetsStayWithinTheirBudget)
{
    auto o = buildEpub(QStringLiteral("stylesheets.epub"));
    ASSERT_TRUE(o->book);
    const wfepub::Epub* epub = o->book->epubFileInfo()->epubHandle();
    const QString path = QStringLiteral("OEBPS/Styles/shared.css");
    const QString own = QStringLiteral("h1 { color: red }");
    const QString base = QStringLiteral("body { margin: 1em");  // imported first
    const QString print = QStringLiteral("p { color: black }");  // imported second

    const QString full = epubLoadStyleSheet(epub, path);
    ASSERT_TRUE(full.contains(own) && full.contains(base) && full.contains(print)) << full.toStdString();
    // With no room, nothing; with room for the sheet alone, its own rules.
    EXPECT_TRUE(epubLoadStyleSheet(epub, path, 0).isEmpty());
    const QString alone = epubLoadStyleSheet(epub, path, wfepub::epub_get_data(epub, path).size());
    EXPECT_TRUE(alone.contains(own));
    EXPECT_FALSE(alone.contains(base) || alone.contains(print));
    // In between, never longer than allowed, an import that fits kept
    // while the next is left out.
    bool partly = false;
    for (qsizetype room = 0; room <= full.size() + 256; room += 3) {
        const QString css = epubLoadStyleSheet(epub, path, room);
        EXPECT_LE(css.size(), room);
        partly = partly || (css.contains(base) && !css.contains(print));
    }
    EXPECT_TRUE(partly);
}

TEST(EPUBDocument, BooksTooLargeToShowAreRefusedSayingWhy)
{
    using namespace wfepub;
    // The chapters of a real book, as its archive declares them.
    const QString path = fixture(QStringLiteral("epub2_ncx.epub"));
    EpubHandle epub = epub_open(path);
    ASSERT_TRUE(epub);
    qint64 total = 0;
    qint64 largest = 0;
    EIteratorHandle it = epub_get_iterator(epub.get(), SpineLinear, 0);
    do {
        quint64 size = 0;
        if (epub_it_get_curr(it.get()) && epub_get_sizes(epub.get(), epub_it_get_curr_url(it.get()), &size, nullptr)) {
            total += qint64(size);
            largest = std::max(largest, qint64(size));
        }
    } while (epub_it_get_next(it.get()));
    ASSERT_GT(total, largest);

    // Small bounds stand for the real ones.
    struct Case {
        const char* what;
        EpubSizeBounds bounds;
        QString reason;  // null: the book opens
    } cases[] = {
        {"at its bounds", {total, largest, 100}, QString()},
        {"chapters together", {total - 1, largest, 100}, BookFormats::bookTooLargeReason(total, total - 1)},
        {"one chapter", {total, largest - 1, 100}, BookFormats::chapterTooLargeReason(largest, largest - 1)},
        {"a bomb of chapters", {total - 1, largest, 0}, BookFormats::archiveBombReason()},
        {"a bomb of one", {total, largest - 1, 0}, BookFormats::archiveBombReason()},
    };
    const auto restore = qScopeGuard([] { setEpubSizeBoundsForTesting(std::nullopt); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setEpubSizeBoundsForTesting(c.bounds);
        // Through the opening road, as a book tab opens it.
        EpubFakeDoc doc;
        Error error;
        const std::optional<OpenedBook> opened =
            openBookWithType(QStringLiteral("EPUB"), &doc, QUrl::fromLocalFile(path), {}, &error);
        EXPECT_EQ(opened.has_value(), c.reason.isNull());
        EXPECT_EQ(error.reason, c.reason);
        if (!c.reason.isNull()) {
            EXPECT_EQ(error.code, 22);
            EXPECT_FALSE(error.reason.contains(QStringLiteral("DRM")));
        }
    }
    // The texts name the sizes.
    EXPECT_EQ(BookFormats::bookTooLargeReason(qint64(310) << 20, qint64(64) << 20),
              QStringLiteral("This book is too large to be shown: its chapters hold 310 MB of text together, "
                             "more than the 64 MB Wrenfield shows of one book."));

    // With the real bounds: a chapter and the cover page that inflate a
    // thousandfold past the chapter bound are a zip bomb, and so is a
    // chapter that claims 4 GB.
    const qint64 big =
        epubDocumentFixtures().expected.value(QStringLiteral("content_bomb.epub")).toObject().value(QStringLiteral("big_page")).toInteger();
    ASSERT_GT(big, epubSizeBounds().chapterBytes);
    for (const char* name : {"content_bomb.epub", "lying_sizes.epub"}) {
        SCOPED_TRACE(name);
        EpubFakeDoc doc;
        Error error;
        EXPECT_FALSE(openBookWithType(QStringLiteral("EPUB"), &doc, QUrl::fromLocalFile(fixture(QString::fromLatin1(name))),
                                      {}, &error));
        EXPECT_EQ(error.reason, BookFormats::archiveBombReason());
    }
}

TEST(EPUBDocument, StyleReferencesFromTheBookRoot)
{
    const QString base = QStringLiteral("OEBPS/Styles/a.css");
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a { b: url(x.png) }", "a { b: url(\"OEBPS/Styles/x.png\") }"},
        {"a { b: url( '../I/x y.png' ) }", "a { b: url('OEBPS/I/x y.png') }"},
        {"a { b: url(\"/root.png\") }", "a { b: url(\"root.png\") }"},
        {"a { b: URL(http://h/x.png) }", "a { b: URL(http://h/x.png) }"},
        {"a { b: url(#f) }", "a { b: url(#f) }"},
        {"a { b: url(../../../x.png) }", "a { b: url(../../../x.png) }"},
        {"a { b: url() }", "a { b: url() }"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(epubRebaseStyleURLs(QString::fromUtf8(c.in), base), QString::fromUtf8(c.out)) << c.in;
}

TEST(EPUBDocument, ContentInAnyEncodingIsMergedNotLost)
{
    auto o = buildEpub(QStringLiteral("encodings.epub"));
    ASSERT_TRUE(o->book);
    EXPECT_EQ(sections(o->page).size(), 5);
    EXPECT_TRUE(o->page.contains(QStringLiteral("Text of chapter 1")));
    EXPECT_TRUE(o->page.contains(QStringLiteral("Text of chapter 2")));  // UTF-16 with its mark
    EXPECT_TRUE(o->page.contains(QString::fromUtf8("Te\xef\xbf\xbdxt of chapter 3")));  // a bad byte
    EXPECT_TRUE(o->page.contains(QString::fromUtf8("caf\xc3\xa9")));  // declared ISO 8859-1
    EXPECT_TRUE(o->page.contains(QStringLiteral("Text of chapter 5")));  // UTF-16 without a mark
    // The head comes from a UTF-16 file, but the page is UTF-8 and says so.
    EXPECT_FALSE(o->page.contains(QStringLiteral("utf-16"), Qt::CaseInsensitive));
    EXPECT_TRUE(o->page.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>")));
}

TEST(EPUBDocument, DecodingContent)
{
    // asUtf8: the bytes are the text's UTF-8 byte for byte, so that its
    // check may read them rather than the text encoded again.
    struct Case {
        QByteArray bytes;
        QString text;
        bool exact;
        bool asUtf8;
    } cases[] = {
        {"plain", QStringLiteral("plain"), true, true},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80", QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x98\x80"), true, true},
        {"\xEF\xBB\xBFmarked", QStringLiteral("marked"), true, false},
        {QByteArray("\xFF\xFEh\0i\0", 6), QStringLiteral("hi"), true, false},
        {QByteArray("\xFE\xFF\0h\0i", 6), QStringLiteral("hi"), true, false},
        {QByteArray("\xFF\xFE\0\0h\0\0\0", 8), QStringLiteral("h"), true, false},
        {QByteArray("<\0p\0>\0", 6), QStringLiteral("<p>"), true, false},
        {QByteArray("\0<\0p\0>", 6), QStringLiteral("<p>"), true, false},
        {"a\xFF" "b", QString::fromUtf8("a\xef\xbf\xbd" "b"), false, false},
        {"a\xed\xa0\x80" "b", QString::fromUtf8("a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" "b"), false, false},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>\x80", QString::fromUtf8("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\xe2\x82\xac"), true, false},
        {"<meta charset=\"iso-8859-1\">\xe9", QString::fromUtf8("<meta charset=\"iso-8859-1\">\xc3\xa9"), true, false},
        {"<?xml encoding=\"no-such-thing\"?>\xe9", QString::fromUtf8("<?xml encoding=\"no-such-thing\"?>\xef\xbf\xbd"), false, false},
        {QByteArray(), QString(), true, true},
    };
    for (const Case& c : cases) {
        bool exact = !c.exact;
        bool asUtf8 = !c.asUtf8;
        const QString text = epubDecodeContent(c.bytes, &exact, &asUtf8);
        EXPECT_EQ(text, c.text) << c.bytes.toHex().toStdString();
        EXPECT_EQ(exact, c.exact) << c.bytes.toHex().toStdString();
        EXPECT_EQ(asUtf8, c.asUtf8) << c.bytes.toHex().toStdString();
        if (asUtf8)
            EXPECT_EQ(text.toUtf8(), c.bytes) << c.bytes.toHex().toStdString();
    }
}

// The page is built as UTF-8 and served as it was built; its size, which
// the opening road holds to the bound on a book's text, is counted in
// characters, as the text of every other format is, not in bytes.
TEST(EPUBDocument, ThePageIsServedAsBuiltAndMeasuredInCharacters)
{
    auto o = buildEpub(QStringLiteral("encodings.epub"));
    ASSERT_TRUE(o->book);
    const std::optional<QByteArray> served = o->book->getDataFromInternalFile(u'/' + o->book->getBookPath());
    ASSERT_TRUE(served);
    EXPECT_EQ(*served, o->page.toUtf8());
    EXPECT_EQ(o->book->bookContentSize(), o->page.size());
    ASSERT_LT(o->book->bookContentSize(), served->size());  // the book's text is not all ASCII

    const qint64 chars = o->book->bookContentSize();
    const QUrl url = QUrl::fromLocalFile(fixture(QStringLiteral("encodings.epub")));
    const auto restore = qScopeGuard([] { BookFormats::setMaxBookTextBytesForTesting(std::nullopt); });
    BookFormats::setMaxBookTextBytesForTesting(chars);
    EpubFakeDoc doc;
    Error error;
    const std::optional<OpenedBook> atBound = openBookWithType(QStringLiteral("EPUB"), &doc, url, {}, &error);
    EXPECT_TRUE(atBound) << error.reason.toStdString();
    if (atBound)
        atBound->reader->close();
    BookFormats::setMaxBookTextBytesForTesting(chars - 1);
    EXPECT_FALSE(openBookWithType(QStringLiteral("EPUB"), &doc, url, {}, &error));
    EXPECT_EQ(error.reason, BookFormats::bookTooLargeReason(chars, chars - 1));
}

TEST(EPUBDocument, UnreadableSpineItemsBetweenGoodOnes)
{
    // A damaged chapter and a missing one between two good chapters.
    auto o = buildEpub(QStringLiteral("unreadable_middle.epub"));
    ASSERT_TRUE(o->book);
    EXPECT_EQ(sections(o->page), (QStringList{"wf_fs_0=OEBPSTextch1.xhtml", "wf_fs_1=OEBPSTextch3.xhtml"}));
    EXPECT_TRUE(o->page.contains(QStringLiteral("Text of chapter 1")));
    EXPECT_TRUE(o->page.contains(QStringLiteral("Text of chapter 3")));
}

TEST(EPUBDocument, ChaptersJoinInSpineOrderHoweverTheyArePrepared)
{
    auto o = buildEpub(QStringLiteral("many_chapters.epub"));
    ASSERT_TRUE(o->book);
    QStringList want;
    for (int n = 1; n <= 60; ++n)
        want << QStringLiteral("wf_fs_%1=OEBPSTextch%2.xhtml").arg(n - 1).arg(n);
    EXPECT_EQ(sections(o->page), want);
    for (int n = 1; n <= 60; ++n)
        EXPECT_EQ(countInEpub(o->page, QStringLiteral("Text of chapter %1.").arg(n)), 1) << n;

    // The first page that can be read, after two that can't, shows only the
    // package's cover image: it goes, and its number is taken.
    auto cover = buildEpub(QStringLiteral("cover_image_after_missing.epub"));
    ASSERT_TRUE(cover->book);
    EXPECT_EQ(sections(cover->page), (QStringList{"wf_fs_1=OEBPSTextch1.xhtml"}));
}

TEST(EPUBDocument, BooksThatCannotBeRead)
{
    // An entity bomb in the package is refused by the parser: the book is
    // unreadable, never slow. Only encrypted content is called protected:
    // a damaged file, or one that is no archive at all, says so.
    const QString drm = QStringLiteral("Perhaps this book is protected by DRM, not supported by Wrenfield.");
    const QString damaged = QStringLiteral("This book cannot be read: its file is damaged or is not an EPUB book.");
    const QString empty = fixture(QStringLiteral("empty.epub"));
    ASSERT_TRUE(wftest::writeFile(empty, QByteArray()));
    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {fixture(QStringLiteral("drm.epub")), drm},
        {fixture(QStringLiteral("zip_encrypted.epub")), drm},
        {empty, damaged},
        {fixture(QStringLiteral("not_a_zip.epub")), damaged},
        {fixture(QStringLiteral("truncated.epub")), damaged},
        {fixture(QStringLiteral("no_such_file.epub")), damaged},
        {fixture(QStringLiteral("entity_bomb.epub")), damaged},
        {fixture(QStringLiteral("encrypted_chapters_missing.epub")), damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EpubFakeDoc doc;
        Error error;
        EXPECT_FALSE(EPUBDocument::openBook(&doc, QUrl::fromLocalFile(c.path), &error));
        EXPECT_EQ(error.domain, NSCocoaErrorDomain);
        EXPECT_EQ(error.code, 22);
        EXPECT_EQ(error.reason, c.reason);
    }
    // Books the old container library fell over: they open and build.
    for (const char* name : {"navpoint_no_label.epub", "no_metadata.epub", "no_container.epub", "font_obfuscated.epub",
                             "hrefs.epub", "entity_outside.epub", "zip64.epub",
                             "prefixed.epub"}) {
        SCOPED_TRACE(name);
        auto o = buildEpub(QString::fromLatin1(name));
        EXPECT_FALSE(o->page.isEmpty());
    }
}

TEST(EPUBDocument, PageNameAndEntitiesFollowTheFilesMediaType)
{
    {
        auto o = buildEpub(QStringLiteral("media_html.epub"));
        ASSERT_TRUE(o->book);
        EXPECT_EQ(o->book->getBookPath(), QStringLiteral("epubbook.html"));
        EXPECT_FALSE(o->doc.prefs.contains(QStringLiteral("XHTMLCheck")));
        EXPECT_TRUE(o->page.contains(QStringLiteral("one&nbsp;two")));
        // The body's classes join the section's, its id goes, its style stays.
        EXPECT_TRUE(o->page.contains(QStringLiteral("<div id=\"wf_fs_1\" class=\"wf_filesection plain wide\"")));
        EXPECT_TRUE(o->page.contains(QStringLiteral("style=\"color: red\">")));
        EXPECT_FALSE(o->page.contains(QStringLiteral("id=\"b\"")));
        EXPECT_TRUE(o->book->getDataFromInternalFile(QStringLiteral("epubbook.html")));
    }
    // XHTML however its media type is written: in capitals, with parameters.
    for (const char* name : {"nbsp_xhtml.epub", "media_type_case.epub", "media_type_params.epub"}) {
        SCOPED_TRACE(name);
        auto o = buildEpub(QString::fromLatin1(name));
        ASSERT_TRUE(o->book);
        EXPECT_EQ(o->book->getBookPath(), QStringLiteral("epubbook.xhtml"));
        EXPECT_EQ(o->doc.prefs.value(QStringLiteral("XHTMLCheck")), QVariant(QStringLiteral("over")));
        EXPECT_TRUE(o->page.contains(QStringLiteral("a&#160;b")));
        EXPECT_FALSE(o->page.contains(QStringLiteral("&nbsp;")));
    }
}

TEST(EPUBDocument, CachedPageIsServedWithoutBuilding)
{
    EpubFakeDoc doc;
    auto book = EPUBDocument::openBook(&doc, QUrl::fromLocalFile(fixture(QStringLiteral("epub2_ncx.epub"))), nullptr);
    ASSERT_TRUE(book);
    const QByteArray cached = "<html><body>cached</body></html>";
    book->setBookCache(cached);
    ASSERT_TRUE(book->readFileContent(QStringLiteral("/cache/00112233445566778899aabbccddeeff-epubbook.xhtml")));
    EXPECT_TRUE(book->bookContent().isEmpty());
    EXPECT_EQ(book->getBookPath(), QStringLiteral("epubbook.xhtml"));
    EXPECT_EQ(book->getDataFromInternalFile(QStringLiteral("/epubbook.xhtml")), cached);
    // The outline still leads into that page.
    const std::vector<Line> lines = epubOutlineOf(*book);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].path, QStringLiteral("epubbook.xhtml#OEBPSTextch1.xhtml"));

    // Without a path the page is built even so.
    EpubFakeDoc doc2;
    auto fresh = EPUBDocument::openBook(&doc2, QUrl::fromLocalFile(fixture(QStringLiteral("epub2_ncx.epub"))), nullptr);
    ASSERT_TRUE(fresh);
    fresh->setBookCache(cached);
    ASSERT_TRUE(fresh->readFileContent(QString()));
    EXPECT_FALSE(fresh->bookContent().isEmpty());
}

TEST(EPUBDocument, CoverImageReferenceOfAPage)
{
    struct Case {
        const char* page;
        const char* src;  // null for none
    } cases[] = {
        {"<p>x</p><IMG class=\"a\" SRC=\"../i/a.png\"/>", "../i/a.png"},
        {"<svg><image width=\"1\" xlink:href=\"c.jpg\"/></svg>", "c.jpg"},
        {"<img src='q.png'>", "q.png"},
        {"<img src=\"a.png\"><image href=\"b.png\"/>", "a.png"},
        {"<img alt=\"x\"><script src=\"s.js\"></script>", nullptr},
        {"<img src=\"never closes", nullptr},
        {"<p>no image</p>", nullptr},
        {"<img src=\"\">", nullptr},
    };
    for (const Case& c : cases) {
        const QString got = coverImageSrcInPage(QString::fromUtf8(c.page));
        if (c.src)
            EXPECT_EQ(got, QString::fromUtf8(c.src)) << c.page;
        else
            EXPECT_TRUE(got.isNull()) << c.page << " -> " << got.toStdString();
    }
}
