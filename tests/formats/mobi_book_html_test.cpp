// The book page of MOBI books: older books converted from their text (filepos
// anchors, guide contents, recindex images, the cover block) in every
// encoding and compression, and KF8 books converted from a hand-built raw
// markup (parts, style flows, fragment and skeleton indexes) as the MOBI
// library would hand it over.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <deque>
#include <vector>

#include "formats/mobi/MOBIFileInfo.h"
#include "formats/mobi/MobiBookHTML.h"
#include "formats/mobi/MobiLibrary.h"
#include "mobi_fixtures.h"

using namespace wf;
using mobitest::targetPosition;

namespace {

// Every division the page opens, it closes, and never more than it opened.
bool divisionsBalance(const QString& page)
{
    static const QRegularExpression tag(QStringLiteral("<(/?)div[\\s>]"), QRegularExpression::CaseInsensitiveOption);
    int depth = 0;
    for (auto it = tag.globalMatch(page); it.hasNext();) {
        depth += it.next().captured(1).isEmpty() ? 1 : -1;
        if (depth < 0)
            return false;
    }
    return depth == 0;
}

QString anchor(qint64 position)
{
    return QStringLiteral("<a name=\"%1\">&nbsp;</a>").arg(mobiAnchorName(position));
}

} // namespace

TEST(MobiBookHTML, KindleNumbers)
{
    struct Case {
        const char* text;
        qint64 base32;
        qint64 record;
    } cases[] = {
        {"000A", 10, 10}, {"0010", 32, 10}, {"000a", 10, 10}, {"00V", 31, 31},
        {"0000000000", 0, 0}, {"00000000001", 0, 1}, {"", 0, 0}, {"00W", 0, 0}, {"0-1", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(mobiBase32Value(QString::fromLatin1(c.text)), c.base32);
        EXPECT_EQ(mobiRecordNumber(QString::fromLatin1(c.text)), c.record);
    }
}

TEST(MobiBookHTML, ImageNamesAndWhatTheyServe)
{
    struct Case {
        const char* path;
        qint64 image;
    } cases[] = {
        {"img/00001", 1},     {"img/00010", 10},      {"img/000A.jpeg", 10}, {"img/0010.jpeg", 32},
        {"img/0001.gif", 1},  {"img/00003.jpg", 3},   {"img/0", 0},          {"img/0.jpg", 0},
        {"img/", 0},          {"img/.jpg", 0},        {"img/zz.png", 0},     {"img/99999999999", 0},
        {"img/-1", 0},        {"/img/00001", 0},      {"image/00001", 0},    {"img/65536", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(mobiImageNumberForPath(QString::fromLatin1(c.path)), c.image);
    }

    const auto info = MOBIFileInfo::initWithFile(mobitest::fixture(QStringLiteral("plain_utf8.mobi")));
    ASSERT_TRUE(info);
    EXPECT_EQ(mobiImageDataForPath(QStringLiteral("img/00001"), *info), mobiImageRecord(info->mobiHandle(), 0));
    EXPECT_EQ(mobiImageDataForPath(QStringLiteral("img/0003.png"), *info), mobiImageRecord(info->mobiHandle(), 2));
    EXPECT_FALSE(mobiImageDataForPath(QStringLiteral("img/00001"), *info).isEmpty());
    // Image 0 and names past the records are not found: never image -1.
    for (const char* path : {"img/0", "img/00000", "img/00099", "img/zz"})
        EXPECT_TRUE(mobiImageDataForPath(QString::fromLatin1(path), *info).isNull()) << path;
}

TEST(MobiBookHTML, RecindexImagesAndTheTextMultiplier)
{
    EXPECT_EQ(mobiLinkImageRecords(QStringLiteral("<p><img alt=\"x\" recindex=\"00007\"/><IMG RECINDEX='12'>")),
              QStringLiteral("<p><img alt=\"x\" src=\"img/00007\"/><img src=\"img/12\">"));
    struct Case {
        qsizetype images;
        qsizetype length;
        float multiplier;
    } cases[] = {{0, 10, 1.4f}, {5, 100, 1.4f}, {9, 100, 1.4f}, {10, 100, 1.3f}, {15, 100, 1.3f},
                 {25, 5000, 1.2f}, {25, 50000, 1.3f}, {20, 8019, 1.2f}, {20, 8020, 1.3f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(mobiTextMultiplier(c.images, c.length), c.multiplier) << c.images << " " << c.length;

    // The page builder counts the images it links.
    QString text = QStringLiteral("<html><body>");
    for (int k = 0; k < 15; ++k)
        text += QStringLiteral("<img recindex=\"%1\" />").arg(k + 1, 5, 10, QLatin1Char('0'));
    text += QStringLiteral("</body></html>");
    const MobiPage page = mobiBookHTMLFromText(text, text.toUtf8(), kMobiUTF8, -1, false);
    EXPECT_FLOAT_EQ(page.multiplier, 1.3f);
    EXPECT_TRUE(page.page.contains(QStringLiteral("<img src=\"img/00015\" />")));
}

// The passes over the whole text: any case, Unicode white space inside a
// tag, a text with a lone surrogate (which the matcher refuses as it
// stands), and a closing body tag in capitals or none at all.
TEST(MobiBookHTML, WholeTextPassesMatchInAnyCaseAndAnyText)
{
    const QString nbsp(QChar(0x00A0));
    const QString lone(QChar(0xD800));
    struct Case {
        QString text;
        QStringList expected;
    } cases[] = {
        {"<html><body><A HREF=x FILEPOS=12>x</a><IMG ALT='a'" + nbsp + "RECINDEX='3'><BR /></BODY></html>",
         {"<a href=\"#0000000012\">x</a>", "<img ALT='a'" + nbsp + "src=\"img/3\">", "<span class=\"brspan\"><br></span>",
          "</div></BODY>"}},
        {"<html><body>" + lone + "<a filepos=7>x</a><img recindex=\"00002\"><br></body></html>",
         {"<a href=\"#0000000007\">x</a>", "<img src=\"img/00002\">", "<span class=\"brspan\"><br></span>",
          QString(QChar(QChar::ReplacementCharacter))}},
        {"<html><body><p>cut short <a filepos=3>x</a>", {"<a href=\"#0000000003\">x</a>", "x</a></div>"}},
    };
    for (const Case& c : cases) {
        const MobiPage page = mobiBookHTMLFromText(c.text, c.text.toUtf8(), kMobiUTF8, -1, false);
        for (const QString& part : c.expected)
            EXPECT_TRUE(page.page.contains(part)) << qPrintable(part) << "\n in " << qPrintable(page.page);
        EXPECT_FALSE(page.page.contains(lone));
        EXPECT_TRUE(divisionsBalance(page.page)) << qPrintable(page.page);
    }
}

TEST(MobiBookHTML, GuideContentsPositionAndExtent)
{
    struct GuideCase {
        const char* text;
        qint64 position;
    } guides[] = {
        {"<guide><reference type=\"toc\" filepos=0000001234 /></guide>", 1234},
        {"<guide><reference title=\"x\" TYPE=\"TOC\" FILEPOS=\"0000000077\"/></guide>", 77},
        {"<guide><reference type=\"text\" filepos=5 /><reference type=\"toc\" filepos=9 /></guide>", 9},
        {"<guide><reference type=\"text\" filepos=5 /></guide>", -1},
        {"<guide><reference type=\"toc\" filepos=0000001234 />", -1},   // never closed
        {"</guide><guide><reference type=\"toc\" filepos=1 />", -1},    // closed before opened
        {"<GUIDE><reference type=\"toc\" filepos=1 /></GUIDE>", -1},    // the guide tag is exact
        {"<guide><reference type=\"toc\" filepos=\"x\" /></guide>", -1},
    };
    for (const GuideCase& c : guides)
        EXPECT_EQ(mobiGuideTOCPosition(QString::fromLatin1(c.text)), c.position) << c.text;

    struct ExtentCase {
        const char* what;
        QString text;
        qsizetype limit;
        QString extent;
    } extents[] = {
        {"ends where an outer paragraph closes", "<p><a>One</a></p><p><a>Two</a></p></div>rest", 0,
         "<p><a>One</a></p><p><a>Two</a></p>"},
        {"stops at the limit", "<p><a>One</a></p><p><a>Two</a></p>", 17, "<p><a>One</a></p>"},
        {"a block left open starts after the first tag", "<div><p><a>One</a></p>", 0, "<p><a>One</a></p>"},
        {"many blocks without a link are no contents", QString("<p>x</p>").repeated(11) + "<a>late</a>", 0, ""},
        {"no tags", "just text", 0, ""},
    };
    for (const ExtentCase& c : extents) {
        SCOPED_TRACE(c.what);
        const auto range = mobiTOCExtent(c.text, 0, c.limit);
        EXPECT_EQ(c.text.mid(range.first, range.second - range.first), c.extent);
    }
    // Positions outside the text are taken as its ends.
    const auto outside = mobiTOCExtent(QStringLiteral("<p>a</p>"), 50, 100);
    EXPECT_EQ(outside.first, outside.second);
}

// Older books in both encodings and all three compressions give the same
// page: anchors where the links point, links to them, the guide's contents,
// images, the cover block and a body block that closes.
// An older book's first page (up to the first page break) that only shows
// the cover (the same record, or one the book takes for it) is not shown
// again after the cover: its anchors and ids stay, in the cover block. Page
// breaks count in every form converters write them.
TEST(MobiBookHTML, OlderBooksShowTheirOwnCoverPageOnce)
{
    const auto sameBytes = [](qint64 a, qint64 b) { return (a == 3 && b == 1) || (a == 1 && b == 3); };
    const struct {
        const char* what;
        QString first;       // the text before the first page break
        QString pageBreak;
        bool leftOut;
    } cases[] = {
        {"the cover's record", "<p align=\"center\"><img recindex=\"00001\" width=\"600\"></img></p>",
         "<mbp:pagebreak></mbp:pagebreak>", true},
        {"a record of the same bytes", " <div id=\"c\">&nbsp;<img recindex=\"00003\" /></div>\n", "<mbp:pagebreak/>",
         true},
        {"another picture", "<p><img recindex=\"00002\" /></p>", "<mbp:pagebreak />", false},
        {"the cover and a title", "<h1>Title</h1><img recindex=\"00001\" />", "<mbp:pagebreak/>", false},
        {"no picture", "<p>&nbsp;</p>", "<mbp:pagebreak/>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString head =
            QStringLiteral("<html><head><guide></guide></head><body><a filepos=%1></a>");
        QString text = head.arg(0, 10, 10, QLatin1Char('0'));
        const qsizetype position = text.size();  // ASCII: bytes are characters
        text = head.arg(position, 10, 10, QLatin1Char('0')) + c.first + c.pageBreak
            + QStringLiteral("<p>Chapter one.</p><mbp:pagebreak></mbp:pagebreak><p>Chapter two.</p></body></html>");
        const QString page = mobiBookHTMLFromText(text, text.toUtf8(), kMobiUTF8, 0, false, sameBytes).page;
        ASSERT_FALSE(page.isNull());
        EXPECT_TRUE(divisionsBalance(page));
        EXPECT_FALSE(page.contains(QStringLiteral("mbp:pagebreak"), Qt::CaseInsensitive));
        const QString cover = QStringLiteral("<div id=\"wf_bookcover\"><a name=\"cover\">&nbsp;</a>"
                                             "<p align=\"center\"><img id=\"bookcoverimg\" src=\"img/00001\" /></p>");
        const QString anchorHere = QStringLiteral("<a name=\"%1\">").arg(mobiAnchorName(position));
        const QString chapters = QStringLiteral("<p>Chapter one.</p><div class=\"page-break-after-always\"></div>"
                                                "<p>Chapter two.</p></div></body></html>");
        if (c.leftOut) {
            // The page's anchor and ids went to the cover; the text starts
            // with the first chapter.
            const QString ids = c.first.contains(QLatin1String("id=")) ? QStringLiteral("<span id=\"c\"></span>")
                                                                       : QString();
            EXPECT_TRUE(page.contains(cover + anchorHere + QStringLiteral("</a>") + ids
                                      + QStringLiteral("</div><div id=\"bookbody_org\"><p>Chapter one.")))
                << page.toStdString();
            EXPECT_TRUE(page.endsWith(QStringLiteral("<div id=\"bookbody_org\">") + chapters));
            EXPECT_EQ(page.count(QStringLiteral("<img")), 1);
        } else {
            EXPECT_TRUE(page.contains(cover + QStringLiteral("</div><div id=\"bookbody_org\"><a href=\"#%1\"></a>")
                                                  .arg(mobiAnchorName(position))
                                      + anchorHere))
                << page.toStdString();
            EXPECT_TRUE(page.endsWith(QStringLiteral("<div class=\"page-break-after-always\"></div>") + chapters));
        }
    }
}

TEST(MobiBookHTML, OlderBooksLinkTheirLeftOutCoverPageToTheCover)
{
    // A converter leaves the cover page out of an older book and keeps the
    // links to it (here in the contents, as landmarks): they lead to the
    // cover block, which the page holds.
    const QString head = QStringLiteral("<html><head><guide><reference type=\"toc\" title=\"Contents\" "
                                        "filepos=%1 /></guide></head><body><p>Title</p><mbp:pagebreak/>");
    QString text = head.arg(0, 10, 10, QLatin1Char('0'));
    const qsizetype position = text.size();  // ASCII: bytes are characters
    text = head.arg(position, 10, 10, QLatin1Char('0'))
        + QStringLiteral("<p><a filepos=%1>Title Page</a></p><p><a href=\"text/cover.xhtml\">Cover</a></p>"
                         "<p><a href='../Cover.html#top'>Top</a></p><p><a href=\"text/discover.xhtml\">Find</a></p>"
                         "<p><a href=\"https://example.org/cover.html\">Site</a></p>"
                         "<mbp:pagebreak/><p>Chapter one.</p></body></html>")
              .arg(position, 10, 10, QLatin1Char('0'));
    const MobiPage built = mobiBookHTMLFromText(text, text.toUtf8(), kMobiUTF8, 0, false);
    ASSERT_FALSE(built.page.isNull());
    EXPECT_TRUE(built.page.contains(QStringLiteral("<div id=\"wf_bookcover\">")));
    for (const QString& html : {built.page, built.tocData}) {
        EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"#wf_bookcover\">Cover</a>"))) << html.toStdString();
        EXPECT_TRUE(html.contains(QStringLiteral("<a href='#wf_bookcover'>Top</a>"))) << html.toStdString();
        // Other files, and pages elsewhere, are left as they are.
        EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"text/discover.xhtml\">Find</a>")));
        EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"https://example.org/cover.html\">Site</a>")));
        EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"#%1\">Title Page</a>").arg(mobiAnchorName(position))));
    }

    for (const char* href : {"text/cover.xhtml", "cover.html", "COVER.XHTML", " ../cover.htm#c "})
        EXPECT_TRUE(mobiIsLeftOutCoverLink(QString::fromLatin1(href))) << href;
    for (const char* href : {"#cover", "discover.html", "cover.png", "http://example.org/cover.html",
                             "text/cover.xhtml/x.html", "chapter.html", ""})
        EXPECT_FALSE(mobiIsLeftOutCoverLink(QString::fromLatin1(href))) << href;
}

TEST(MobiBookHTML, OlderBooksGetAnchorsContentsAndCover)
{
    for (const char* name : {"linked_utf8", "linked_cp1252", "linked_palmdoc", "linked_huff"}) {
        SCOPED_TRACE(name);
        const QString book = QString::fromLatin1(name);
        const auto info = MOBIFileInfo::initWithFile(mobitest::fixture(book + ".mobi"));
        ASSERT_TRUE(info);
        const QString page = mobiCreateBookHTML(*info, true);
        ASSERT_FALSE(page.isNull());
        const bool utf8 = book != QLatin1String("linked_cp1252");

        // Targets sit before their tags; a target on an attribute inside a
        // tag gets its anchor before that tag's "<".
        EXPECT_TRUE(page.contains(anchor(targetPosition(book, "CH1")) + QStringLiteral("<h2>Chapter One")));
        EXPECT_TRUE(page.contains(anchor(targetPosition(book, "CH2")) + anchor(targetPosition(book, "ATTR"))
                                  + QStringLiteral("<h2 class=\"c\">")));
        EXPECT_TRUE(page.contains(anchor(targetPosition(book, "SEC")) + QStringLiteral("<p>A section.")));
        EXPECT_TRUE(page.contains(anchor(targetPosition(book, "TOC")) + QStringLiteral("<p>Contents</p>")));
        for (const char* target : {"TOC", "CH1", "CH2", "SEC", "ATTR"})
            EXPECT_EQ(page.count(anchor(targetPosition(book, target))), 1) << target;
        // A position inside a UTF-8 character gets no anchor.
        EXPECT_EQ(page.contains(anchor(targetPosition(book, "INSIDE"))), !utf8);

        // Links, padded or not, lead to the ten-digit anchors.
        EXPECT_FALSE(page.contains(QStringLiteral("filepos")));
        EXPECT_FALSE(page.contains(QStringLiteral("<guide>")));  // the book's metadata stays out of the page
        const QString ch1 = QStringLiteral("<a href=\"#%1\">").arg(mobiAnchorName(targetPosition(book, "CH1")));
        EXPECT_TRUE(page.contains(ch1 + QStringLiteral("Chapter One</a>")));
        EXPECT_TRUE(page.contains(ch1 + QStringLiteral("unpadded</a>")));
        EXPECT_TRUE(page.contains(QStringLiteral("<a href=\"#0000000000\">start</a>")));
        // The start of the file is the start of the body.
        EXPECT_TRUE(page.startsWith(QStringLiteral("<html><head><title>Linked</title></head><body id=\"mobibody\">")));
        EXPECT_TRUE(page.contains(QStringLiteral("<div id=\"bookbody_org\">") + anchor(0) + QStringLiteral("<p>Caf")));

        // The body: cover block first, every section inside the body block.
        EXPECT_TRUE(page.contains(QStringLiteral(
            "<body id=\"mobibody\"><div id=\"wf_bookcover\"><a name=\"cover\">&nbsp;</a><p align=\"center\">"
            "<img id=\"bookcoverimg\" src=\"_wf_res_loading.png\" data-src=\"img/00003\" /></p></div>"
            "<div id=\"bookbody_org\">")));
        EXPECT_TRUE(page.contains(QStringLiteral("</p></div></body></html>")));
        EXPECT_TRUE(divisionsBalance(page));
        EXPECT_TRUE(page.contains(QStringLiteral("<img src=\"img/00002\" />")));
        EXPECT_TRUE(page.contains(QStringLiteral("one<span class=\"brspan\"><br></span>two")));
        EXPECT_FALSE(page.contains(QStringLiteral("mbp:pagebreak")));
        EXPECT_TRUE(page.contains(QStringLiteral("<div class=\"page-break-after-always\"></div>")));
        EXPECT_TRUE(page.contains(QString::fromUtf8("Caf\u00e9 \u2014 na\u00efve")) || !utf8);
        EXPECT_FLOAT_EQ(info->multiplier, 1.4f);

        // The contents: the block after the guide's target, up to the next
        // page break, with its links made anchor links.
        EXPECT_TRUE(info->tocData.startsWith(QStringLiteral("<p>Contents</p><p>") + ch1));
        EXPECT_TRUE(info->tocData.endsWith(QStringLiteral("A Section</a></p></blockquote>")));
        EXPECT_FALSE(info->tocData.contains(QStringLiteral("pagebreak")));
        EXPECT_TRUE(info->cssCache.isEmpty());
        EXPECT_EQ(mobiTextToHTML(mobiBookText(info->mobiHandle()), mobiAssembleText(info->mobiHandle(), -1),
                                 utf8 ? kMobiUTF8 : kMobiWindows1252),
                  info->tocData);
    }
}

TEST(MobiBookHTML, BooksWithoutCoverBodyOrContents)
{
    // No cover: the cover block stays, without an image.
    const auto noCover = MOBIFileInfo::initWithFile(mobitest::fixture(QStringLiteral("no_exth.mobi")));
    ASSERT_TRUE(noCover);
    const QString page = mobiCreateBookHTML(*noCover, false);
    EXPECT_TRUE(page.contains(QStringLiteral(
        "<body id=\"mobibody\"><div id=\"wf_bookcover\"><a name=\"cover\">&nbsp;</a></div><div id=\"bookbody_org\">")));
    EXPECT_TRUE(divisionsBalance(page));
    EXPECT_TRUE(page.contains(QStringLiteral("<img src=\"img/00001\" />")));

    // A cover named with offset 0 is image record 1.
    const auto cover0 = MOBIFileInfo::initWithFile(mobitest::fixture(QStringLiteral("search_first_image.mobi")));
    ASSERT_TRUE(cover0);
    EXPECT_TRUE(mobiCreateBookHTML(*cover0, false).contains(QStringLiteral("<img id=\"bookcoverimg\" src=\"img/00001\" />")));

    // Plain text without markup is escaped into a body; markup without a
    // body gets one.
    const auto plain = MOBIFileInfo::initWithFile(mobitest::fixture(QStringLiteral("plain_text.mobi")));
    ASSERT_TRUE(plain);
    const QString text = mobiCreateBookHTML(*plain, false);
    EXPECT_TRUE(text.contains(QStringLiteral("First line &amp; more\n1 &lt; 2 &gt; 0")));
    EXPECT_TRUE(text.startsWith(QStringLiteral("<html><head></head><body id=\"mobibody\">")));
    EXPECT_TRUE(divisionsBalance(text));
    EXPECT_TRUE(plain->tocData.isNull());

    const QString fragment = QStringLiteral("<p>One</p><p>Two");
    const MobiPage wrapped = mobiBookHTMLFromText(fragment, fragment.toUtf8(), kMobiUTF8, -1, false);
    EXPECT_TRUE(wrapped.page.contains(QStringLiteral("<div id=\"bookbody_org\"><p>One</p><p>Two</div></body></html>")));
    EXPECT_TRUE(divisionsBalance(wrapped.page));
}

// ---- KF8 -------------------------------------------------------------------

namespace {

// A raw markup as the MOBI library hands it over for a KF8 book: markup
// parts (one per skeleton file), flow parts, and the skeleton, fragment
// and contents indexes. Storage is owned here; pointers stay valid.
class Rawml {
public:
    Rawml() = default;
    Rawml(const Rawml&) = delete;

    // A markup part; its skeleton starts where the previous part ended.
    void addPart(const QByteArray& html)
    {
        const size_t uid = m_partCount++;
        link(m_rawml.markup, makePart(uid, T_HTML, html));
        m_skelStarts.push_back(m_textLength);
        m_textLength += uint32_t(html.size());
    }
    void addFlow(size_t uid, MOBIFiletype type, const QByteArray& data) { link(m_rawml.flow, makePart(uid, type, data)); }
    // An embedded resource: uid 0 is image 1 ("kindle:embed:0001").
    void addResource(size_t uid, const QByteArray& data) { link(m_rawml.resources, makePart(uid, T_PNG, data)); }
    // A fragment entry: its insert position (label) and its file.
    void addFragment(const QByteArray& label, std::optional<uint32_t> file)
    {
        std::vector<std::pair<size_t, std::vector<uint32_t>>> tags;
        if (file)
            tags.push_back({3, {*file}});
        tags.push_back({6, {0, 0}});
        m_fragments.push_back(entry(label, tags));
    }
    uint32_t partStart(size_t part) const { return m_skelStarts.at(part); }
    void setNcxEntries(size_t count) { m_ncxCount = count; }

    const MOBIRawml& build()
    {
        m_skeletons.clear();
        for (uint32_t start : m_skelStarts)
            m_skeletons.push_back(entry("SKEL", {{1, {1}}, {6, {start, 0}}}));
        m_skel = MOBIIndx{};
        m_skel.entries = m_skeletons.data();
        m_skel.entries_count = m_skeletons.size();
        m_frag = MOBIIndx{};
        m_frag.entries = m_fragments.data();
        m_frag.entries_count = m_fragments.size();
        m_rawml.skel = &m_skel;
        m_rawml.frag = &m_frag;
        m_rawml.version = 8;
        if (m_ncxCount) {
            m_ncxEntries.assign(m_ncxCount, entry("ncx", {}));
            m_ncx = MOBIIndx{};
            m_ncx.entries = m_ncxEntries.data();
            m_ncx.entries_count = m_ncxEntries.size();
            m_rawml.ncx = &m_ncx;
        }
        return m_rawml;
    }

private:
    MOBIPart* makePart(size_t uid, MOBIFiletype type, const QByteArray& data)
    {
        m_data.push_back(data);
        m_parts.push_back(MOBIPart{});
        MOBIPart& part = m_parts.back();
        part.uid = uid;
        part.type = type;
        part.size = size_t(data.size());
        part.data = reinterpret_cast<unsigned char*>(m_data.back().data());
        return &part;
    }
    static void link(MOBIPart*& head, MOBIPart* part)
    {
        MOBIPart** at = &head;
        while (*at)
            at = &(*at)->next;
        *at = part;
    }
    MOBIIndexEntry entry(const QByteArray& label, const std::vector<std::pair<size_t, std::vector<uint32_t>>>& tags)
    {
        m_labels.push_back(label);
        m_tagLists.emplace_back();
        for (const auto& [id, values] : tags) {
            m_values.push_back(values);
            m_tagLists.back().push_back(MOBIIndexTag{id, values.size(), m_values.back().data()});
        }
        MOBIIndexEntry e{};
        e.label = m_labels.back().data();
        e.tags_count = m_tagLists.back().size();
        e.tags = m_tagLists.back().data();
        return e;
    }

    MOBIRawml m_rawml{};
    MOBIIndx m_skel{}, m_frag{}, m_ncx{};
    std::deque<QByteArray> m_data, m_labels;
    std::deque<MOBIPart> m_parts;
    std::deque<std::vector<uint32_t>> m_values;
    std::deque<std::vector<MOBIIndexTag>> m_tagLists;
    std::vector<MOBIIndexEntry> m_skeletons, m_fragments, m_ncxEntries;
    std::vector<uint32_t> m_skelStarts;
    uint32_t m_textLength = 0;
    size_t m_partCount = 0;
    size_t m_ncxCount = 0;
};

const QByteArray kPart0 =
    "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\"><head>"
    "<title>Cover</title><link href=\"kindle:flow:0001?mime=text/css\" rel=\"stylesheet\" type=\"text/css\"/>"
    "</head><body aid=\"0\"><p id=\"top\">Cover <img src=\"kindle:embed:0001?mime=image/jpeg\"/></p></body></html>";
const QByteArray kPart1 =
    "<html><head><title>Nav</title><link href=\"kindle:flow:0001?mime=text/css\" rel=\"stylesheet\" type=\"text/css\"/>"
    "<link href=\"kindle:flow:000A?mime=text/css\" rel=\"stylesheet\" type=\"text/css\"/></head><body>"
    "<nav epub:type=\"toc\"><ol><li><a href=\"kindle:pos:fid:0002:off:0000000000\">Two</a></li>"
    "<li><a href=\"kindle:pos:fid:0002:off:DEEP\">Deep &amp; deeper</a></li></ol></nav>"
    "<p>See <a href=\"kindle:pos:fid:0002:off:DEEP\">again</a>, <a href=\"kindle:pos:fid:ZZZZ:off:0000000000\">lost</a>"
    " and <a href=\"kindle:pos:fid:0003:off:0000000004\">plain</a>; <img src=\"kindle:embed:0010?mime=image/gif\"/>"
    "<mbp:pagebreak/></p></body></html>";
const QByteArray kPart2 =
    "<html><head><title>Two</title></head><body><h1 id=\"chap2\">Two</h1><p>Some text of the second chapter, "
    "long enough to keep ids apart.</p><p id=\"deep\">Deep &#160; text.</p></body></html>";
const QByteArray kPart3 = "<html><head></head><body><p>No ids here at all, caf\xc3\xa9.</p></body></html>";

QByteArray base32(uint32_t value)
{
    QByteArray out(4, '0');
    for (int k = 3; k >= 0; --k, value /= 32)
        out[k] = "0123456789ABCDEFGHIJKLMNOPQRSTUV"[value % 32];
    return out;
}

// The book of kPart0..kPart3 with fragments 0..3 at their parts' starts.
void fillBook(Rawml& rawml)
{
    const qsizetype deep = kPart2.indexOf("<p id=\"deep\">");
    QByteArray part1 = kPart1;
    part1.replace("DEEP", base32(uint32_t(deep)));
    for (const QByteArray& part : {kPart0, part1, kPart2, kPart3})
        rawml.addPart(part);
    for (uint32_t k = 0; k < 4; ++k)
        rawml.addFragment(QByteArray::number(rawml.partStart(k)), k);
    rawml.addFlow(0, T_HTML, "main text");
    rawml.addFlow(1, T_CSS, "p { color: red }");
    rawml.addFlow(10, T_CSS, "h1, h2 { margin: 0 }");
    rawml.setNcxEntries(3);
}

} // namespace

TEST(MobiKF8, LinkLocationsFromTheFragmentAndSkeletonIndexes)
{
    Rawml rawml;
    fillBook(rawml);
    rawml.addFragment("notanumber", 1);   // 4
    rawml.addFragment(QByteArray::number(rawml.partStart(2) + 5), 99);  // 5: a file the skeletons lack
    rawml.addFragment(QByteArray::number(rawml.partStart(3) + 2), std::nullopt);  // 6: no file tag
    const MOBIRawml& built = rawml.build();

    const auto inTwo = mobiGetLinkLocation(&built, 2, 17);
    ASSERT_TRUE(inTwo);
    EXPECT_EQ(inTwo->part, 2u);
    EXPECT_EQ(inTwo->offset, 17u);
    // Without a usable file tag the part is the one whose skeleton holds
    // the place.
    const auto byPlace = mobiGetLinkLocation(&built, 5, 1);
    ASSERT_TRUE(byPlace);
    EXPECT_EQ(byPlace->part, 2u);
    EXPECT_EQ(byPlace->offset, 6u);
    const auto noTag = mobiGetLinkLocation(&built, 6, 0);
    ASSERT_TRUE(noTag);
    EXPECT_EQ(noTag->part, 3u);
    EXPECT_EQ(noTag->offset, 2u);
    // Fragments that do not exist or whose label is no number.
    EXPECT_FALSE(mobiGetLinkLocation(&built, 4, 0));
    EXPECT_FALSE(mobiGetLinkLocation(&built, 7, 0));
    EXPECT_FALSE(mobiGetLinkLocation(&built, uint64_t(1) << 40, 0));
    EXPECT_FALSE(mobiGetLinkLocation(nullptr, 0, 0));
    MOBIRawml empty{};
    EXPECT_FALSE(mobiGetLinkLocation(&empty, 0, 0));
}

TEST(MobiKF8, PageFromRawMarkup)
{
    Rawml rawml;
    fillBook(rawml);
    const MobiPage built = mobiBookHTMLFromRawML(rawml.build(), 2, QStringLiteral("abc123"), true);
    const QString& page = built.page;
    ASSERT_FALSE(page.isNull());

    // The head: the third part's, with the first part's html tag (it keeps
    // the name spaces), its style links given way to the merged sheet.
    EXPECT_TRUE(page.startsWith(QStringLiteral("<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=")));
    EXPECT_TRUE(page.contains(QStringLiteral("<title>Two</title>")));
    EXPECT_FALSE(page.contains(QStringLiteral("<title>Cover</title>")));
    EXPECT_TRUE(page.contains(QStringLiteral("href=\"_wf_allstyles_abc123.css\"")));
    EXPECT_FALSE(page.contains(QStringLiteral("kindle:flow")));

    // Cover block with the cover image, then one section per part.
    EXPECT_TRUE(page.contains(QStringLiteral(
        "<body id=\"mobibody\"><div id=\"wf_bookcover\" align=\"center\"><a name=\"cover\">&#160;</a>"
        "<p align=\"center\"><img id=\"bookcoverimg\" src=\"_wf_res_loading.png\" data-src=\"img/00003\" /></p>"
        "</div><div id=\"bookbody_org\"><a name=\"part0000.xhtml\">&#160;</a>"
        "<div id=\"wf_fs_0\" class=\"wf_filesection wf_flow_1-css\"><p id=\"top\">")));
    EXPECT_TRUE(page.contains(QStringLiteral(
        "<a name=\"part0001.xhtml\">&#160;</a><div id=\"wf_fs_1\" class=\"wf_filesection wf_flow_1-css wf_flow_10-css\">")));
    EXPECT_TRUE(page.contains(QStringLiteral("<div id=\"wf_fs_3\" class=\"wf_filesection\"><p>No ids here at all, caf\u00e9.</p></div>")));
    EXPECT_TRUE(page.endsWith(QStringLiteral("<div class=\"page-break-after-always\"></div></div></body></html>")));
    EXPECT_TRUE(divisionsBalance(page));

    // Links lead to the id nearest their target, else to the part's anchor;
    // one the indexes cannot place leads to the start of the book.
    EXPECT_TRUE(page.contains(QStringLiteral("<a href=\"#chap2\">Two</a>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<a href=\"#deep\">Deep &amp; deeper</a>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<a href=\"#deep\">again</a>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<a href=\"#top\">lost</a>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<a href=\"#part0003.xhtml\">plain</a>")));
    EXPECT_FALSE(page.contains(QStringLiteral("kindle:")));
    // Embedded images: base-32 ids with the type as extension.
    EXPECT_TRUE(page.contains(QStringLiteral("<img src=\"img/0001.jpeg\"/>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<img src=\"img/0010.gif\"/>")));
    EXPECT_EQ(mobiImageNumberForPath(QStringLiteral("img/0010.gif")), 32);

    // The contents: the navigation block of the book, its links resolved.
    EXPECT_EQ(built.tocData, QStringLiteral("<ol><li><a href=\"#chap2\">Two</a></li>"
                                            "<li><a href=\"#deep\">Deep &amp; deeper</a></li></ol>"));
    // Style flows scoped by the class their sections carry.
    const QString css = QString::fromUtf8(built.css);
    EXPECT_TRUE(css.contains(QStringLiteral(".wf_flow_1-css p")));
    EXPECT_TRUE(css.contains(QStringLiteral(".wf_flow_10-css h1")));
    EXPECT_TRUE(css.contains(QStringLiteral(".wf_flow_10-css  h2")) || css.contains(QStringLiteral(".wf_flow_10-css h2")));
    EXPECT_FALSE(css.contains(QStringLiteral("main text")));
}

TEST(MobiKF8, WithoutCoverTheFirstPartStandsInTheCoverBlock)
{
    Rawml rawml;
    fillBook(rawml);
    rawml.setNcxEntries(0);
    const MobiPage built = mobiBookHTMLFromRawML(rawml.build(), -1, QStringLiteral("fp"), false);
    const QString& page = built.page;
    EXPECT_TRUE(page.contains(QStringLiteral(
        "<div id=\"wf_bookcover\" align=\"center\"><a name=\"cover\">&#160;</a><a name=\"part0000.xhtml\">&#160;</a>"
        "<div id=\"wf_fs_0\"")));
    EXPECT_TRUE(page.contains(QStringLiteral("</p></div></div><div id=\"bookbody_org\"><a name=\"part0001.xhtml\">")));
    EXPECT_FALSE(page.contains(QStringLiteral("bookcoverimg")));
    EXPECT_TRUE(divisionsBalance(page));
    // Without a contents index the navigation is no contents, and neither
    // the first nor the last part is a contents page.
    EXPECT_TRUE(built.tocData.isNull());

    // A book without parts still gives a whole page.
    Rawml none;
    const MobiPage empty = mobiBookHTMLFromRawML(none.build(), -1, QStringLiteral("fp"), false);
    EXPECT_TRUE(empty.page.startsWith(QStringLiteral("<html><head>")));
    EXPECT_TRUE(divisionsBalance(empty.page));
}

// A first part that only shows the cover (the same image, or an image of
// the same bytes) is not shown again after the cover: its anchor and ids
// stay, in the cover block, and the sections keep their numbers. Any other
// first part stays.
TEST(MobiKF8, AFirstPartThatOnlyShowsTheCoverIsLeftOut)
{
    const QByteArray head = "<html><head><title>Cover</title></head><body aid=\"0\">";
    const struct {
        const char* what;
        QByteArray body;
        bool leftOut;
    } cases[] = {
        {"the cover's own record", "<div><img src=\"kindle:embed:0003?mime=image/png\" alt=\"c\"/></div>"
                                   "<div id=\"pb0\" aid=\"2\"></div>", true},
        {"a record of the same bytes", "<p>&#160;<img src=\"kindle:embed:0001?mime=image/png\"/> &nbsp;</p>", true},
        {"an SVG image", "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><image width=\"600\" height=\"800\" "
                         "xlink:href=\"kindle:embed:0003?mime=image/jpeg\"/></svg>", true},
        {"another picture", "<div><img src=\"kindle:embed:0002?mime=image/png\"/></div>", false},
        {"the cover and words", "<h1 id=\"t\">Title</h1><img src=\"kindle:embed:0003?mime=image/png\"/>", false},
        {"the cover twice", "<img src=\"kindle:embed:0003?mime=image/png\"/><img src=\"kindle:embed:0001?mime=image/png\"/>",
         false},
        {"the cover and a table", "<img src=\"kindle:embed:0003?mime=image/png\"/><table><tr><td></td></tr></table>", false},
        {"no picture", "<div id=\"empty\"></div>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rawml rawml;
        rawml.addPart(head + c.body + "</body></html>");
        rawml.addPart("<html><head></head><body><p>Text of <a href=\"kindle:pos:fid:0000:off:0000000000\">the start</a>.</p>"
                      "</body></html>");
        rawml.addFragment("0", 0);
        rawml.addFragment(QByteArray::number(rawml.partStart(1)), 1);
        rawml.addResource(0, "cover bytes");
        rawml.addResource(1, "other bytes");
        rawml.addResource(2, "cover bytes");
        const MobiPage built = mobiBookHTMLFromRawML(rawml.build(), 2, QStringLiteral("fp"), false);
        const QString& page = built.page;
        const QString cover = QStringLiteral("<div id=\"wf_bookcover\" align=\"center\"><a name=\"cover\">&#160;</a>"
                                             "<p align=\"center\"><img id=\"bookcoverimg\" src=\"img/00003\" /></p>");
        EXPECT_TRUE(page.contains(cover));
        EXPECT_TRUE(divisionsBalance(page));
        EXPECT_TRUE(page.contains(QStringLiteral("<div id=\"wf_fs_1\" class=\"wf_filesection\"><p>Text of")));
        if (c.leftOut) {
            EXPECT_FALSE(page.contains(QStringLiteral("wf_fs_0")));
            EXPECT_EQ(page.count(QStringLiteral("img/0003")) + page.count(QStringLiteral("img/0001")), 0);
            const bool withId = QString::fromLatin1(c.body).contains(QLatin1String("pb0"));
            const QString ids = withId ? QStringLiteral("<span id=\"pb0\"></span>") : QString();
            EXPECT_TRUE(page.contains(cover + QStringLiteral("<a name=\"part0000.xhtml\"></a>") + ids
                                      + QStringLiteral("</div><div id=\"bookbody_org\"><a name=\"part0001.xhtml\">")));
            // A link to the page left out leads to the cover, where its
            // places went.
            EXPECT_TRUE(page.contains(QStringLiteral("<a href=\"#%1\">the start</a>")
                                          .arg(withId ? QStringLiteral("pb0") : QStringLiteral("part0000.xhtml"))));
        } else {
            EXPECT_TRUE(page.contains(cover + QStringLiteral("</div><div id=\"bookbody_org\"><a name=\"part0000.xhtml\">"
                                                             "&#160;</a><div id=\"wf_fs_0\" class=\"wf_filesection\">")));
        }
    }
}

TEST(MobiKF8, ContentsPageAndNearestIds)
{
    Rawml rawml;
    rawml.addPart("<html><head></head><body><h2>Table of Contents</h2><p><a href=\"kindle:pos:fid:0001:off:0000000000\">"
                  "One&nbsp;&amp; Two & Three</a></p></body></html>");
    rawml.addPart("<html><head></head><body><p id=\"one\">One</p></body></html>");
    rawml.addFragment(QByteArray::number(rawml.partStart(0)), 0);
    rawml.addFragment(QByteArray::number(rawml.partStart(1)), 1);
    const MobiPage built = mobiBookHTMLFromRawML(rawml.build(), -1, QString(), false);
    EXPECT_EQ(built.tocData, QStringLiteral("<h2>Table of Contents</h2><p><a href=\"#one\">One &amp; Two &amp; Three</a></p>"));

    struct Case {
        const char* text;
        qsizetype position;
        const char* id;  // nullptr: none
    } cases[] = {
        {"<p id=\"a\">x</p><p id=\"b\">y</p>", 12, "b"},                  // the one before is too close
        {"<p id=\"a\">xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx</p><p id=\"b\">", 40, "b"},  // 37 back, 4 ahead
        {"<p id=\"a\">xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx</p><p>", 40, "a"},
        {"<p id=\"a\">xxxxxxxxxxxxxxxxxxxxxxxxxx</p><p>yyyyyyyyyyyyyyyyyyyyy<p id=\"b\">", 30, "a"},
        {"<p>no ids</p>", 3, nullptr},
        {"<p id=\"a\">", 99, nullptr},
        {"<p id=\"a\">", -1, nullptr},
        {"<p id=\"unclosed>", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString id = mobiNearestIdBefore(QString::fromLatin1(c.text), c.position);
        if (c.id)
            EXPECT_EQ(id, QString::fromLatin1(c.id));
        else
            EXPECT_TRUE(id.isEmpty());
    }
}

TEST(MobiKF8, EmbeddedResourcesInStylesGetTheirServedNames)
{
    struct Case {
        const char* written;
        const char* served;
        qint64 image;  // the image (from 1) the served name leads to
    } cases[] = {
        {"url(kindle:embed:0002?mime=image/jpeg)", "url(img/0002.jpeg)", 2},
        {"url(\"kindle:embed:0002?mime=image/jpeg\")", "url(\"img/0002.jpeg\")", 2},
        {"url('kindle:embed:000A')", "url('img/000A.dat')", 10},
        {"url( kindle:embed:0003?mime=application/x-font-ttf )", "url(img/0003.x-font-ttf)", 3},
        {"URL(kindle:embed:0010?mime=font/otf)", "url(img/0010.otf)", 32},
        {"url(kindle:embed:0004?mime=image/svg+xml)", "url(img/0004.svg+xml)", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const QByteArray written(c.written);
        Rawml rawml;
        rawml.addPart("<html><head><link href=\"kindle:flow:0001?mime=text/css\" rel=\"stylesheet\"/></head><body>"
                      "<p style='background: " + written + " no-repeat'>text</p></body></html>");
        rawml.addFragment(QByteArray::number(rawml.partStart(0)), 0);
        rawml.addFlow(1, T_CSS, "p { background: " + written + " } @font-face { src: " + written + " }");
        const MobiPage built = mobiBookHTMLFromRawML(rawml.build(), -1, QStringLiteral("fp"), false);
        const QString served = QString::fromLatin1(c.served);
        EXPECT_TRUE(built.page.contains(QStringLiteral("<p style='background: %1 no-repeat'>").arg(served)));
        const QString css = QString::fromUtf8(built.css);
        EXPECT_EQ(css.count(served), 2) << css.toStdString();
        EXPECT_FALSE(css.contains(QStringLiteral("kindle:embed")));
        const qsizetype name = served.indexOf(QStringLiteral("img/"));
        const qsizetype end = served.indexOf(QRegularExpression(QStringLiteral("[\"') ]")), name);
        EXPECT_EQ(mobiImageNumberForPath(served.mid(name, end - name)), c.image);
    }
}

TEST(MobiKF8, FontRecordsServeTheirFontOrNothing)
{
    const QByteArray font = QByteArray("\0\1\0\0", 4) + QByteArray("glyph ").repeated(50);
    const QByteArray deflated = qCompress(font).mid(4);  // without Qt's length prefix
    const auto record = [](uint32_t size, uint32_t flags, uint32_t dataOffset, uint32_t keyLength,
                           uint32_t keyOffset, const QByteArray& rest) {
        QByteArray r("FONT");
        for (uint32_t v : {size, flags, dataOffset, keyLength, keyOffset})
            r.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
        return r + rest;
    };
    const uint32_t size = uint32_t(font.size());
    EXPECT_TRUE(mobiIsFontRecord(record(size, 1, 24, 0, 0, deflated)));
    EXPECT_FALSE(mobiIsFontRecord(QByteArray("\x89PNG")));
    EXPECT_EQ(mobiDecodeFontRecord(record(size, 1, 24, 0, 0, deflated)), font);

    struct Case {
        const char* what;
        QByteArray record;
    } damaged[] = {
        {"claims a gigabyte", record(1u << 30, 1, 24, 0, 0, deflated)},
        {"data past the record", record(size, 1, 4000, 0, 0, deflated)},
        {"key past the record", record(size, 3, 24, 16, 4000, deflated)},
        {"obfuscated without a key", record(size, 3, 24, 0, 24, deflated)},
        {"compressed data cut", record(size, 1, 24, 0, 0, deflated.left(deflated.size() / 2))},
        {"header cut", record(size, 1, 24, 0, 0, deflated).left(18)},
        {"no font at all", QByteArray("FONT")},
    };
    for (const Case& c : damaged) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(mobiDecodeFontRecord(c.record).isEmpty());
    }
}

// A chapter's contents entry points at the page break that opens it (the
// way converters write older books): its anchor must land after the break,
// on the chapter's first page, not at the end of the page before.
TEST(MobiBookHTML, ContentsAnchorsLandAfterThePageBreakThatOpensAChapter)
{
    struct Case {
        const char* what;
        QString before;  // the text before the position pointed at
        QString after;   // the text from it on
        QString expected;  // what follows the anchor in the page
    } cases[] = {
        {"at the break", "<p>end of one</p>", "<mbp:pagebreak/><h1>Two</h1>", "<h1>Two</h1>"},
        {"white space and two breaks", "<p>end of one</p>", " <mbp:pagebreak/>\n<MBP:PAGEBREAK/><h1>Two</h1>",
         "<h1>Two</h1>"},
        {"at the heading itself", "<p>end of one</p><mbp:pagebreak/>", "<h1>Two</h1>", "<h1>Two</h1>"},
        // Converters write a style's break opened and closed.
        {"at a break opened and closed", "<p>end of one</p>", "<mbp:pagebreak></mbp:pagebreak><h1>Two</h1>",
         "<h1>Two</h1>"},
        {"at its closing tag", "<p>end of one</p><mbp:pagebreak>", "</mbp:pagebreak><mbp:pagebreak /><h1>Two</h1>",
         "<h1>Two</h1>"},
        {"in the middle of a text", "<p>one two ", "three</p>", "three</p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString head = QStringLiteral("<html><head><guide></guide></head><body><p><a filepos=%1>to two</a></p>");
        // The position is in bytes of the text: every character here is ASCII.
        QString text = head.arg(0, 10, 10, QLatin1Char('0')) + c.before;
        const qsizetype position = text.size();
        text = head.arg(position, 10, 10, QLatin1Char('0')) + c.before + c.after + QStringLiteral("</body></html>");
        const MobiPage page = mobiBookHTMLFromText(text, text.toUtf8(), kMobiUTF8, -1, false);
        const QString anchor = QStringLiteral("<a name=\"%1\">&nbsp;</a>").arg(mobiAnchorName(position));
        const qsizetype at = page.page.indexOf(anchor);
        ASSERT_GE(at, 0) << page.page.toStdString();
        const QString rest = page.page.mid(at + anchor.size());
        EXPECT_TRUE(rest.startsWith(c.expected)) << rest.left(80).toStdString();
        // Nothing of the text went missing on the way.
        EXPECT_TRUE(page.page.contains(QStringLiteral("end of one")) || !c.before.contains(QStringLiteral("end")));
    }
}

// The page of a long text is made with few copies of it: links, images,
// page breaks and line breaks found by looking for a key first, then made in
// one copy. Every link and image the patterns find over the whole text is
// made, in any case and wherever the tags break the text; and the page is
// the same as when a space attribute (which must go before line breaks are
// looked for) or an anchor inside a link makes the passes go one by one.
TEST(MobiBookHTML, OnePassMakesWhatPassAfterPassMakes)
{
    const QString longS(QChar(0x017F));
    const QString nbsp(QChar(0x00A0));
    QString body;
    for (int k = 0; k < 40; ++k) {
        body += QStringLiteral("<p>Paragraph %1 \u00e9t\u00e9 \u2014 ").arg(k);
        switch (k % 8) {
        case 0: body += QStringLiteral("<a filepos=0000000000>start</a>"); break;
        case 1: body += QStringLiteral("<IMG ALT='a'") + nbsp + QStringLiteral("RECINDEX=\"%1\">").arg(k); break;
        case 2: body += QStringLiteral("<MBP:PageBreak/><br><BR /><br\t/>"); break;
        case 3: body += QStringLiteral("<A HREF=x\nFILEPOS='40'>x</a> filepos=9 recindex='1' <br x>"); break;
        case 4: body += QStringLiteral("<img a>b recindex=\"5\"><img <img recindex='6'>"); break;
        case 5: body += QStringLiteral("<a filepo") + longS + QStringLiteral("=0000000012>long s</a>"); break;
        case 6: body += QStringLiteral("<mbp:pagebreak /><mbp:pagebreak/><mbp:pagebreak/>"); break;
        default: body += QStringLiteral("<a x=\"y\" filepos=\"0000000030\" >y</a><img\nrecindex=\"00007\"/>"); break;
        }
        body += QStringLiteral("</p>\n");
    }
    const QString head = QStringLiteral("<html><head><guide></guide></head><body>");
    const auto build = [&](const QString& ending) {
        const QString text = head + body + QStringLiteral("<p>MARK</p>") + ending + QStringLiteral("</body></html>");
        return mobiBookHTMLFromText(text, text.toUtf8(), kMobiUTF8, 2, false).page;
    };
    const QString onePass = build(QStringLiteral("<p>end</p>"));

    // What the patterns find over the whole text is all made.
    const auto wholeText = [&](const char* pattern) {
        const QRegularExpression re(QString::fromLatin1(pattern), QRegularExpression::CaseInsensitiveOption
                                                                      | QRegularExpression::UseUnicodePropertiesOption);
        qsizetype n = 0;
        for (auto it = re.globalMatch(body); it.hasNext(); it.next())
            ++n;
        return n;
    };
    EXPECT_EQ(onePass.count(QStringLiteral("<a href=\"#")), wholeText("<a[^>]*[\\s]+filepos=['\"]{0,1}([\\d]+)[\"']{0,1}"));
    EXPECT_EQ(onePass.count(QStringLiteral("src=\"img/")) - 1,  // and the cover
              wholeText("<img([^>]*[\\s]+)recindex=[\"']([\\d]*)[\"']"));
    EXPECT_EQ(onePass.count(QStringLiteral("<span class=\"brspan\"><br></span>")), wholeText("<br(?:[\\s]*)[/]{0,1}>"));
    EXPECT_EQ(onePass.count(QStringLiteral("page-break-after-always")), wholeText("<mbp:pagebreak ?/?>"));
    EXPECT_TRUE(onePass.contains(QStringLiteral("filepos=9 recindex='1'")));
    EXPECT_TRUE(onePass.contains(QStringLiteral("<img a>b recindex=\"5\"><img <img src=\"img/6\">")));
    EXPECT_TRUE(divisionsBalance(onePass));

    // Pass after pass: a space attribute at the end, and a link at the end
    // that a link points inside of (after the "<" in its title).
    const QString spaced = build(QStringLiteral("<p xml:space=\"preserve\">end</p>"));
    EXPECT_EQ(spaced, onePass);
    const QString before = head + body + QStringLiteral("<p>MARK</p><a title=\"");
    const qsizetype inside = before.toUtf8().size() + 1;
    const QString cut = build(QStringLiteral("<a title=\"<b\" filepos=%1>in</a>").arg(inside, 10, 10, QLatin1Char('0')));
    const qsizetype mark = onePass.indexOf(QStringLiteral("MARK"));
    ASSERT_GT(mark, 0);
    EXPECT_EQ(cut.left(mark), onePass.left(mark));
    EXPECT_EQ(cut.count(anchor(inside)), 1);
    EXPECT_TRUE(cut.contains(QStringLiteral("<a title=\"") + anchor(inside) + QStringLiteral("<b\"")))
        << qPrintable(cut.mid(cut.indexOf(QStringLiteral("MARK"))));
}

// Edits that shorten and lengthen the text, mixed, each in its place.
TEST(MobiBookHTML, ShorterAndLongerEditsEachInTheirPlace)
{
    const QString tail = QStringLiteral("<p>a<img recindex=\"1\">b<mbp:pagebreak/>c<br/>d<IMG x RECINDEX='22'>e"
                                        "<img recindex=\"3\"><img recindex=\"4\"><br>f</p></body></html>");
    const QString text = QStringLiteral("<html><head><guide><reference type=\"x\" filepos=0 /></guide></head><body>") + tail;
    const QString page = mobiBookHTMLFromText(text, text.toUtf8(), kMobiUTF8, -1, false).page;
    EXPECT_EQ(page.toStdString(), QStringLiteral("<html><head></head><body id=\"mobibody\"><div id=\"wf_bookcover\"><a name=\"cover\">"
                                   "&nbsp;</a></div><div id=\"bookbody_org\"><p>a<img src=\"img/1\">b"
                                   "<div class=\"page-break-after-always\"></div>c<span class=\"brspan\"><br></span>d"
                                   "<img x src=\"img/22\">e<img src=\"img/3\"><img src=\"img/4\">"
                                   "<span class=\"brspan\"><br></span>f</p></div></body></html>").toStdString());
}
