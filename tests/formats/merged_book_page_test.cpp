// The merged book page: its fixed names, and the HTML and CSS rewriting that
// merges a book's files into it, over small fixture pieces, hostile ones
// included.
#include <gtest/gtest.h>

#include <QStringList>
#include <vector>

#include "formats/MergedBookPage.h"
#include "foundation/NSString_ZOdu.h"

using namespace wf;
namespace P = wf::MergedBookPage;
namespace N = wf::BookPage;

namespace {

struct Pair {
    QString in, out;
};

const QString kPrefix = QStringLiteral("div#wf_fs_0 ");

} // namespace

TEST(BookPageNames, ServedNamesIdsAndTemplates)
{
    const std::vector<Pair> cases = {
        {N::epubBookName("xhtml"), "epubbook.xhtml"},
        {N::comicImageName(3), "_wf_cbz_img_3"},
        {N::mobiImageName(7), "img/00007"},
        {N::mobiImageName(123456), "img/123456"},
        {N::allStylesName("0a1b"), "_wf_allstyles_0a1b.css"},
        {N::allStylesName(""), "_wf_allstyles.css"},
        {N::sectionId(12), "wf_fs_12"},
        {N::sectionId(QString("OEBPSText")), "wf_fs_OEBPSText"},
        {N::styleSheetClass("OEBPSstylecss"), "wf_OEBPSstylecss"},
        {N::mobiFlowClass(2), "wf_flow_2-css"},
        {N::bookPageId(5), "wf_bp_5"},
        {N::pageAnchor(42), "#_wf_page-42"},
        {N::sectionAnchor("OEBPSch1.xhtml"), "<a name=\"OEBPSch1.xhtml\">&#160;</a>"},
        {N::imageSourceAttributes("img/00001", false), "src=\"img/00001\""},
        {N::imageSourceAttributes("a\"b.png", true), "src=\"_wf_res_loading.png\" data-src=\"a&quot;b.png\""},
        {N::comicPageBlock(0), "<div class=\"comic_img\" id=\"page_0\" ><img src=\"_wf_cbz_img_0\" /></div>"},
        {N::comicSpreadSectionStart(1), "<div class=\"comic_section\" id=\"section_1\" >"},
        {N::comicSpreadPageBlock(3, true),
         "<div class=\"comic_img2 right\" id=\"page_3\" ><img src=\"_wf_cbz_img_3\" /></div>"},
        {N::comicSpreadPageBlock(2, false),
         "<div class=\"comic_img2 left\" id=\"page_2\" ><img src=\"_wf_cbz_img_2\" /></div>"},
        // Anchor names: "/" removed, escaped once, safe in attributes.
        {N::anchorNameForPath("OEBPS/Text/ch 1.xhtml"), "OEBPSTextch%201.xhtml"},
        {N::anchorNameForPath("OEBPS/Text/ch%201.xhtml"), "OEBPSTextch%201.xhtml"},
        {N::anchorNameForPath("a/\"$x\".html"), "a%22%24x%22.html"},
        {N::anchorNameForPath(QString::fromUtf8("é/ü.html")), "%C3%A9%C3%BC.html"},
    };
    for (const Pair& c : cases)
        EXPECT_EQ(c.in, c.out);
    EXPECT_EQ(N::kCoverBlockStart, "<div id=\"wf_bookcover\" align=\"center\"><a name=\"cover\">&#160;</a>");
    EXPECT_EQ(N::kSectionSeparator, "<div class=\"page-break-after-always\"></div>");
}

TEST(MergedPageStrip, KeepsTheBodyContentOfEveryKindOfFile)
{
    const std::vector<Pair> cases = {
        {"<html><head><title>T</title></head><body class=\"c\">Hello <b>you</b></body></html>", "Hello <b>you</b>"},
        {"<HTML><HEAD></HEAD><BODY>Upper</BODY></HTML>", "Upper"},
        {"<html><head><style>p{}</style></head>No body here</html>", "No body here"},
        {"<meta http-equiv=\"x\" content=\"y\"><title>T</title>Headless", "Headless"},
        {"<meta a=\"1\"><meta b=\"2\"><title>T</title><style type=\"text/css\">p{}</style>Text", "Text"},
        {"<title>Only a title</title>Text", "Text"},
        {"Plain text only", "Plain text only"},
        // The last "</body>" ends the content.
        {"<body>a</body>b</body>c", "a</body>b"},
        // No closing tag at all: everything after the body tag.
        {"<body>open ended", "open ended"},
        {"<html><body>no body end</html>", "no body end"},
        // An end that comes before the start does not count.
        {"</body><body>after", "after"},
        {"</html></body><html><body>tail", "tail"},
        {"x</body></html><body>y</body>", "y"},
        // A tag whose name only begins with "body".
        {"<html><bodyguard>g</bodyguard><body id=\"b\">real</body>", "real"},
        // A body tag that never ends keeps everything.
        {"<html><head></head><body class=\"x\"", "<html><head></head><body class=\"x\""},
        // A meta or title that never ends moves nothing.
        {"<meta charset=\"utf-8\" text", "<meta charset=\"utf-8\" text"},
        {"<title>Never closed", "<title>Never closed"},
        {"", ""},
    };
    for (const Pair& c : cases) {
        QString page = c.in;
        P::stripToBodyContent(page);
        EXPECT_EQ(page, c.out) << c.in.toStdString();
    }
}

TEST(MergedPageReferences, RewritesImagesLinksAndAnchors)
{
    struct Case {
        QString tag, base, in, out;
    };
    const QString A = "OEBPSTextch1.xhtml";
    const QString D = "OEBPSText";
    const std::vector<Case> cases = {
        // Images against the base directory.
        {"img", "OEBPS/Text/", "<img src=\"a.png\"/>", "<img src=\"OEBPS/Text/a.png\"/>"},
        {"img", "OEBPS/Text", "<img src='a.png'>", "<img src='OEBPS/Text/a.png'>"},
        {"img", "OEBPS/Text/", "<IMG alt=\"x\" SRC=a.png/>", "<IMG alt=\"x\" SRC=OEBPS/Text/a.png/>"},
        {"img", "OEBPS/Text/", "<img src=\"../Images/a.png\"/>", "<img src=\"OEBPS/Images/a.png\"/>"},
        {"img", "OEBPS/Text/", "<img src=\"../../a.png\"/>", "<img src=\"a.png\"/>"},
        {"img", "OEBPS/Text/", "<img src=\"../../../a.png\"/>", "<img src=\"a.png\"/>"},
        {"img", "OEBPS/Text/", "<img src=\"./a.png\"/>", "<img src=\"OEBPS/Text/a.png\"/>"},
        {"img", "OEBPS/Text/", "<img src=\"/Images/a.png\"/>", "<img src=\"Images/a.png\"/>"},
        {"img", "OEBPS/Text/", "<img src=\"http://x.org/a.png\"/>", "<img src=\"http://x.org/a.png\"/>"},
        {"img", "OEBPS/Text/", "<img src=\"data:image/png;base64,AA\"/>", "<img src=\"data:image/png;base64,AA\"/>"},
        {"img", "OEBPS/Text/", "<img data-src=\"a.png\"/>", "<img data-src=\"a.png\"/>"},
        {"img", "OEBPS/Text/", "<img src=\"\"/>", "<img src=\"\"/>"},
        {"img", "OEB\"P#S/", "<img src=\"a.png\">", "<img src=\"OEB%22P%23S/a.png\">"},
        {"img", "/", "<img src=\"a.png\"/>", "<img src=\"a.png\"/>"},  // top level: nothing to do
        {"img", "", "<img src=\"a.png\"/>", "<img src=\"a.png\"/>"},
        {"link", "OEBPS/Styles/", "<link rel=\"stylesheet\" href=\"book.css\"/>",
         "<link rel=\"stylesheet\" href=\"OEBPS/Styles/book.css\"/>"},
        {"link", "OEBPS/Text/", "<link href=\"../Styles/book.css\" rel=\"stylesheet\"/>",
         "<link href=\"OEBPS/Styles/book.css\" rel=\"stylesheet\"/>"},
        // Links become anchors of the merged page.
        {"a", "OEBPS/Text/", "<a href=\"#p1\">x</a>", "<a href=\"#OEBPSTextch1.xhtmlp1\">x</a>"},
        {"a", "OEBPS/Text/", "<a href=\"ch2.xhtml#p3\">x</a>", "<a href=\"#OEBPSTextch2.xhtmlp3\">x</a>"},
        {"a", "OEBPS/Text/", "<a href=\"./ch2.xhtml\">x</a>", "<a href=\"#OEBPSTextch2.xhtml\">x</a>"},
        {"a", "OEBPS/Sub/", "<a href=\"../Text/ch2.xhtml#p1\">x</a>", "<a href=\"#OEBPSTextch2.xhtmlp1\">x</a>"},
        {"a", "OEBPS/Text/", "<a href=\"/OEBPS/ch9.html\">x</a>", "<a href=\"#OEBPSch9.html\">x</a>"},
        {"a", "", "<a href=\"ch2.html\">x</a>", "<a href=\"#OEBPSTextch2.html\">x</a>"},
        {"a", "OEBPS/Text/", "<a href=\"http://x.org/#y\">x</a>", "<a href=\"http://x.org/#y\">x</a>"},
        {"a", "OEBPS/Text/", "<a href=\"MAILTO:me@x.org\">x</a>", "<a href=\"MAILTO:me@x.org\">x</a>"},
        {"a", "OEBPS/Text/", "<A\nHREF='#top'>x</A>", "<A\nHREF='#OEBPSTextch1.xhtmltop'>x</A>"},
        {"a", "OEBPS/Text/", "<a name=\"n1\">x</a>", "<a name=\"OEBPSTextch1.xhtmln1\">x</a>"},
        {"a", "OEBPS/Text/", "<a name=\"n1\"/>", "<a name=\"OEBPSTextch1.xhtmln1\"></a>"},
        {"a", "OEBPS/Text/", "<a id=\"q\"/>", "<a id=\"q\"></a>"},
        {"a", "OEBPS/Text/", "<a>plain</a><abbr title=\"x\">y</abbr>", "<a>plain</a><abbr title=\"x\">y</abbr>"},
        // A quoted value without its closing quote ends at the tag's ">":
        // the text after the tag is never taken for part of the value.
        {"a", "OEBPS/Text/", "<a href=\"ch2.html>two</a> and <a href=\"#z\">z</a>",
         "<a href=\"#OEBPSTextch2.html>two</a> and <a href=\"#OEBPSTextch1.xhtmlz\">z</a>"},
        {"img", "OEBPS/", "<img src=\"a.png><p>text</p>", "<img src=\"OEBPS/a.png><p>text</p>"},
    };
    for (const Case& c : cases) {
        QString page = c.in;
        P::rewriteTagReferences(page, c.tag, c.base, A, D);
        EXPECT_EQ(page, c.out) << c.tag.toStdString() << " " << c.in.toStdString();
    }
}

TEST(MergedPageStyles, ScopesEveryRuleUnderThePrefix)
{
    const std::vector<Pair> cases = {
        {"h1, h2 { color: red }", "\ndiv#wf_fs_0 h1,div#wf_fs_0 h2 { color: red }"},
        {"p{a:b}\n.c > d{e:f}", "\ndiv#wf_fs_0 p{a:b}\ndiv#wf_fs_0 .c > d{e:f}"},
        // A font face (any block at-rule but the group rules) is copied whole.
        {"@font-face { font-family: F; src: url(f.ttf) } p {x:y}",
         "\n@font-face { font-family: F; src: url(f.ttf) }\ndiv#wf_fs_0 p {x:y}"},
        {"@keyframes k { from {a:b} to {c:d} } p {x:y}",
         "\n@keyframes k { from {a:b} to {c:d} }\ndiv#wf_fs_0 p {x:y}"},
        // Inside a media block every rule is scoped, and the block closes.
        {"@media screen { p { a: b } .x, .y { c: d } } q {e:f}",
         "\n@media screen {\ndiv#wf_fs_0 p { a: b }\ndiv#wf_fs_0 .x,div#wf_fs_0 .y { c: d }\n}\ndiv#wf_fs_0 q {e:f}"},
        {"@supports (display: grid) { body { g: h } }",
         "\n@supports (display: grid) {\ndiv#wf_fs_0 body { g: h }\n}"},
        // Comments are skipped whole, slashes and braces inside included.
        {"/* a/b {x} c/d */ p {x:y}", "\ndiv#wf_fs_0 p {x:y}"},
        {"/* never closed p {x:y}", ""},
        {"p /* in a selector */ {x:y}", "\ndiv#wf_fs_0 p /* in a selector */ {x:y}"},
        // A statement at-rule ends at its ";": the rule after it is scoped.
        {"@charset \"utf-8\";\np { a: b }", "\n@charset \"utf-8\";\ndiv#wf_fs_0 p { a: b }"},
        {"@import url(\"a;b.css\") screen; @namespace svg url(x); p{a:b}",
         "\n@import url(\"a;b.css\") screen;\n@namespace svg url(x);\ndiv#wf_fs_0 p{a:b}"},
        // Commas inside a selector function or an attribute value are no separators.
        {":is(h1, h2) em, [title=\"a,b\"] {x:y}", "\ndiv#wf_fs_0 :is(h1, h2) em,div#wf_fs_0 [title=\"a,b\"] {x:y}"},
        // A brace inside a string does not end the rule.
        {"p::before { content: \"}\" } q {x:y}", "\ndiv#wf_fs_0 p::before { content: \"}\" }\ndiv#wf_fs_0 q {x:y}"},
        // The HTML comment marks of an inline sheet mean nothing.
        {"<!--\np {x:y}\n-->", "\ndiv#wf_fs_0 p {x:y}"},
        // A block left open is closed, a stray "}" dropped, a broken rule left out.
        {"@media print { p {x:y}", "\n@media print {\ndiv#wf_fs_0 p {x:y}\n}"},
        {"} p {x:y} }", "\ndiv#wf_fs_0 p {x:y}"},
        {"p {x:y} q {broken", "\ndiv#wf_fs_0 p {x:y}"},
        {"just text", ""},
        {"", ""},
    };
    for (const Pair& c : cases)
        EXPECT_EQ(P::scopedStyleSheet(c.in, kPrefix), c.out) << c.in.toStdString();

    // Two files' sheets joined: the second is never swallowed by the first.
    const QString joined = P::scopedStyleSheet("@media screen { p {a:b}", "div.wf_one ")
        + P::scopedStyleSheet("q {c:d}", "div.wf_two ");
    EXPECT_EQ(joined, "\n@media screen {\ndiv.wf_one p {a:b}\n}\ndiv.wf_two q {c:d}");
}

TEST(MergedPageStyles, LinksInlineStylesAndViewport)
{
    const QString head =
        "<link rel=\"stylesheet\" href=\"a.css\"/>\n"
        "<LINK REL='stylesheet' HREF='b.css'>\n"
        "<link type=\"text/css\" href=c.css>\n"
        "<link rel=\"icon\" href=\"icon.png\"/>\n"
        "<link rel=\"stylesheet\" href=\"\"/>\n"
        "<link rel=\"stylesheet\" title=\"no href\"/>\n"
        "<link rel=\"stylesheet\" href=\"d.css\"";  // never ends
    EXPECT_EQ(P::styleSheetLinks(head), (QStringList{"a.css", "b.css", "c.css"}));

    const std::vector<Pair> inlineCases = {
        {"<style type=\"text/css\">p{a:b}</style>", "p{a:b}"},
        {"</style><STYLE media=\"all\" TYPE = \"text/css\">q{}</style>", "q{}"},
        {"<style type=\"text/css\"></style>", ""},
    };
    for (const Pair& c : inlineCases)
        EXPECT_EQ(P::inlineStyleText(c.in), c.out) << c.in.toStdString();
    EXPECT_TRUE(P::inlineStyleText("<style type=\"text/css\">never closed").isNull());
    EXPECT_TRUE(P::inlineStyleText("<style>no type</style>").isNull());
    EXPECT_TRUE(P::inlineStyleText("").isNull());

    struct Height {
        QString page;
        int height;
    };
    const std::vector<Height> heights = {
        {"<meta name=\"viewport\" content=\"width=600, height=800\"/>", 800},
        {"<meta name=\"viewport\" content=\"width=600\"/>", 980},
        {"<META NAME = \"viewport\" CONTENT=\"width=1, HEIGHT=1200\" />", 1200},
        {"<meta name=\"viewport\" content=\"height=device-height\"/>", 0},
        {"<meta name=\"viewport\" content=\"height=99999999999999\"/>", 2147483647},
        {"<meta name=\"viewport\" content=\"height=800\">", 0},  // not self-closed
        {"<meta name=\"author\" content=\"x\"/>", 0},
        {"", 0},
    };
    for (const Height& h : heights)
        EXPECT_EQ(P::viewportHeight(h.page), h.height) << h.page.toStdString();
}

TEST(MergedPageStyles, ReplaceStyleSheetsLinksTheMergedSheetOnce)
{
    QString page =
        "<html><head><title>T</title>\n"
        "<style type=\"text/css\">p { a: b }</style>\n"
        "<style><!-- q { c: d } --></style>\n"
        "<link rel=\"stylesheet\" type=\"text/css\" href=\"x.css\"></link>\n"
        "<link type='text/css' href=\"y.css\"/>\n"
        "<link rel=\"icon\" href=\"i.png\"/>\n"
        "<link rel=\"stylesheet\" href=\"z.css\"/></HEAD><body>x</body></html>";
    P::replaceStyleSheets(page, "div#wf_fs_1 p{}", "f00d");
    EXPECT_EQ(page,
              "<html><head><title>T</title>\n\n\n\n\n<link rel=\"icon\" href=\"i.png\"/>\n"
              "<link rel=\"stylesheet\" type=\"text/css\" href=\"_wf_allstyles_f00d.css\" />\n"
              "<style type=\"text/css\">\ndiv#wf_fs_1 p{}\n</style>\n"
              "</HEAD><body>x</body></html>");

    QString noStyle = "<head></head>";
    P::replaceStyleSheets(noStyle, "", "");
    EXPECT_EQ(noStyle, "<head><link rel=\"stylesheet\" type=\"text/css\" href=\"_wf_allstyles.css\" />\n</head>");

    // Without "</head>" the page gets no link; its own styles still go.
    QString headless = "<style>p{}</style><p>x</p>";
    P::replaceStyleSheets(headless, "s", "f");
    EXPECT_EQ(headless, "<p>x</p>");

    // A style element that never closes stays.
    QString open = "<head><style>p{}</head>";
    P::replaceStyleSheets(open, "", "f");
    EXPECT_TRUE(open.startsWith("<head><style>p{}<link"));
}

TEST(MergedPageTags, BodyAttributesClassCharsetAndSelfClosingTags)
{
    const std::vector<Pair> attrs = {
        {"<html><body id=\"b1\" class=\"a b\" style=\"s\">", " class=\"a b\" style=\"s\""},
        {"<BODY ID='x' dir=\"rtl\">", " dir=\"rtl\""},
        {"<body data-id=\"q\" id=z>", " data-id=\"q\""},
        {"<body>", ""},
        {"<p>no body</p>", ""},
        {"<body class=\"x\"", ""},  // no ">" after it
        {"<body id=\"never closed>text", ""},
    };
    for (const Pair& c : attrs)
        EXPECT_EQ(P::bodyTagAttributes(c.in), c.out) << c.in.toStdString();

    const std::vector<std::pair<Pair, QString>> classes = {
        {{" class=\"a b\" style=\"s\"", " style=\"s\""}, "a b"},
        {{" style=\"s\" CLASS='c'", " style=\"s\""}, "c"},
        {{" class=c dir=\"x\"", " dir=\"x\""}, "c"},
        {{" style=\"s\"", " style=\"s\""}, ""},
        {{" data-class=\"n\"", " data-class=\"n\""}, ""},
        {{" class=\"open ended", ""}, "open ended"},
    };
    for (const auto& [pair, value] : classes) {
        QString a = pair.in;
        EXPECT_EQ(P::takeClassAttribute(a), value) << pair.in.toStdString();
        EXPECT_EQ(a, pair.out) << pair.in.toStdString();
    }

    QString charset = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\"/>"
                      "<META CHARSET=\"windows-1252\">";
    P::forceUTF8Charset(charset);
    // A quoted charset is left as it is: the response names the charset.
    EXPECT_EQ(charset, "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>"
                       "<META CHARSET=\"windows-1252\">");

    QString closing = "<title/><TITLE lang=\"en\"/><script src=\"a.js\"/><script>x</script>";
    P::expandSelfClosingTags(closing);
    EXPECT_EQ(closing, "<title>opps</title><title lang=\"en\">opps</title><script src=\"a.js\"></script>"
                       "<script>x</script>");

    EXPECT_EQ(P::htmlOpenTagRange("<?xml?>\n<html xmlns=\"x\"><head>"), (NSRange{8, 16}));
    EXPECT_EQ(P::htmlOpenTag("<?xml?>\n<HTML xmlns=\"x\"><head>"), "<HTML xmlns=\"x\">");
    EXPECT_EQ(P::htmlOpenTagRange("<head></head>"), (NSRange{0, 0}));
    EXPECT_TRUE(P::htmlOpenTag("<html never closed").isNull());
    EXPECT_EQ(P::htmlHeadContent("<html><head><title>t</title></head><body>"), "<head><title>t</title></head>");
    EXPECT_TRUE(P::htmlHeadContent("<html><head><title>t</title>").isNull());
    EXPECT_TRUE(P::htmlHeadContent("</head><body>").isNull());
}

TEST(MergedPageFiles, ContentFileBecomesItsSection)
{
    QString file =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>C</title>"
        "<link rel=\"stylesheet\" href=\"../Styles/s.css\"/></head>\n"
        "<body class=\"ch\" id=\"top\">"
        "<h2 id=\"sec1\">One</h2>"
        "<p>See <a href=\"#sec1\">above</a>, <a href=\"ch2.xhtml#p4\">next</a> and "
        "<a href=\"../Other/x.xhtml\">other</a>.</p>"
        "<a name=\"old\"/>"
        "<img alt=\"f\" src=\"../Images/f.png\"/><img src=\"data:image/png;base64,AA\"/>"
        "<div class=\"clear\"/>"
        "</body></html>";
    P::mergeContentFile(file, "OEBPSTextch1.xhtml", "OEBPS/Text/", "OEBPSText");
    EXPECT_EQ(file,
              "<h2 id=\"OEBPSTextch1.xhtmlsec1\">One</h2>"
              "<p>See <a href=\"#OEBPSTextch1.xhtmlsec1\">above</a>, <a href=\"#OEBPSTextch2.xhtmlp4\">next</a> and "
              "<a href=\"#OEBPSOtherx.xhtml\">other</a>.</p>"
              "<a name=\"OEBPSTextch1.xhtmlold\"></a>"
              "<img alt=\"f\" src=\"OEBPS/Text/../Images/f.png\"/><img src=\"data:image/png;base64,AA\"/>"
              "<div class=\"clear\"></div>");

    // A link to an anchor of the same file is exactly the rewritten id.
    EXPECT_TRUE(file.contains("id=\"OEBPSTextch1.xhtmlsec1\""));
    EXPECT_TRUE(file.contains("href=\"#OEBPSTextch1.xhtmlsec1\""));

    // Dollar signs and backslashes in a folder name are text, not template.
    QString dollars = "<body><img src=\"a.png\"/></body>";
    P::mergeContentFile(dollars, "k", "Te$1xt\\/", "d");
    EXPECT_EQ(dollars, "<img src=\"Te$1xt\\/a.png\"/>");

    // Top-level files: no base directory, images as they are.
    QString top = "<body><img src=\"a.png\"/></body>";
    P::mergeContentFile(top, "ch.html", "", "");
    EXPECT_EQ(top, "<img src=\"a.png\"/>");

    // Tags in capitals, and a file with a lone surrogate (a broken UTF-16
    // file): rewritten all the same, the surrogate shown as U+FFFD.
    QString odd = "<BODY><P ID=\"x\">" + QString(QChar(0xDC00)) + "</P><IMG SRC=\"a.png\"/><DIV/></BODY>";
    P::mergeContentFile(odd, "k", "T/", "d");
    EXPECT_EQ(odd, "<P id=\"kx\">" + QString(QChar(QChar::ReplacementCharacter))
                       + "</P><img src=\"T/a.png\"/><div></div>");
}

TEST(MergedPageFiles, CoverFileAndHead)
{
    QString cover =
        "<html><head><title>Cover</title></head><body>"
        "<svg:svg viewBox=\"0 0 600 800\" preserveAspectRatio=\"none\">"
        "<svg:image width=\"600\" height=\"800\" xlink:href=\"../Images/cover.jpg\"/></svg:svg>"
        "<img class=\"c\" src=\"back.png\"/></body></html>";
    P::mergeCoverFile(cover, "OEBPS/Text/");
    EXPECT_EQ(cover,
              "<svg:svg viewBox=\"0 0 600 800\" >"
              "<img width=\"600\" height=\"800\" src=\"OEBPS/Text/../Images/cover.jpg\"/></svg:svg>"
              "<img class=\"c\" src=\"OEBPS/Text/back.png\"/>");

    const QString chapter = "<html><head><link rel=\"stylesheet\" href=\"s.css\"/></head><BODY>x</BODY></html>";
    EXPECT_EQ(P::fileHead(chapter, "OEBPS/"),
              "<html><head><link rel=\"stylesheet\" href=\"OEBPS/s.css\"/></head>");
    EXPECT_TRUE(P::fileHead("<p>no body</p>", "OEBPS/").isNull());

    const QString first = "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"e\"><head></head><body>";
    const QString chosen = "<html><head><title/><style>p{}</style><link rel=\"stylesheet\" href=\"a.css\"/></head>";
    EXPECT_EQ(P::finishBookHead(chosen, first, "", "fp"),
              "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"e\"><head><title>opps</title>"
              "<link rel=\"stylesheet\" type=\"text/css\" href=\"_wf_allstyles_fp.css\" />\n</head>");
    // A first tag that is not more than 10 characters longer leaves the head's own.
    EXPECT_TRUE(P::finishBookHead("<html lang=\"en\"><head></head>", "<html dir=\"rtl\"><head>", "", "fp")
                    .startsWith("<html lang=\"en\"><head><link"));
    EXPECT_EQ(P::finishBookHead(QString(), QString(), "", "fp"),
              "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"_wf_allstyles_fp.css\" />\n</head>");
}

TEST(MergedPageHostile, LongBrokenPagesCostOnePass)
{
    // Tags whose quotes never close, tags without attributes, and a body
    // that never ends: each function must stay linear, not search to the
    // end of the page once per tag.
    QString broken;
    for (int i = 0; i < 40000; ++i)
        broken += QStringLiteral("<a href=\"x%1.html <img alt=\"x\"> <link rel=\"stylesheet\">").arg(i);
    QString page = "<body>" + broken;
    P::mergeContentFile(page, "A", "OEBPS/", "D");
    EXPECT_TRUE(page.startsWith("<a href=\"#Dx0.html <img"));
    EXPECT_EQ(P::styleSheetLinks(broken).size(), 0);
    QString linked = broken;
    P::rewriteTagReferences(linked, "img", "OEBPS/", "A", "D");
    EXPECT_EQ(P::scopedStyleSheet(broken, kPrefix), "");
}

TEST(MergedPageText, LoneSurrogatesFoundAtEveryOffset)
{
    // The look for surrogates goes sixteen units at a time, then a word at
    // a time, then unit by unit: a unit at any offset in each, and a pair
    // split across two blocks, are seen.
    for (int at = 0; at < 40; ++at) {
        QString lone = QString(at, u'a') + QChar(0xDC00) + QStringLiteral("bcdefgh");
        EXPECT_TRUE(NSString_ZOdu::replaceLoneSurrogates(lone)) << at;
        EXPECT_EQ(lone, QString(at, u'a') + QChar(QChar::ReplacementCharacter) + QStringLiteral("bcdefgh")) << at;

        QString pair = QString(at, u'a') + QChar(0xD83D) + QChar(0xDE00) + QStringLiteral("bcd");
        const QString before = pair;
        EXPECT_FALSE(NSString_ZOdu::replaceLoneSurrogates(pair)) << at;
        EXPECT_EQ(pair, before) << at;

        QString plain = QString(at, u'\uF7FF') + QChar(0xE000);
        EXPECT_FALSE(NSString_ZOdu::replaceLoneSurrogates(plain)) << at;
    }
}
