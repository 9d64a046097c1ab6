// Content documents that are not well-formed XML, as converters and hand
// edits leave them, and the merged page that must still hold the whole
// book: the check, the mending of a document's body, the named references
// XML does not know, and the books of tests/fixtures/make_converter_epubs.py
// with one malformed chapter each.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "formats/MergedBookPage.h"
#include "formats/OPEBProtocol.h"
#include "formats/WellFormedXHTML.h"
#include "formats/XMLBook.h"
#include "formats/epub/EPUBDocument.h"
#include "support/FakeBookDocument.h"
#include "support/TestSupport.h"

using namespace wf;
using namespace wf::WellFormedXHTML;

namespace {

const QString kXhtmlOpen = QStringLiteral("<div xmlns=\"http://www.w3.org/1999/xhtml\">");

QString document(const QString& body)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<!DOCTYPE html>\n"
                          "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head>\n"
                          "<body class=\"b\">%1</body></html>\n")
        .arg(body);
}

} // namespace

TEST(WellFormedXHTML, TheCheckFailsWhereTheWebEnginesXmlParserWould)
{
    const struct {
        const char* body;
        bool wellFormed;
    } cases[] = {
        {"<p>Plain <em>text</em> &amp; &#8230; &#x2014; &lt;tag&gt;<br/></p>", true},
        // The encoding declared is overridden: the text is UTF-8 already.
        {"<p>caf\xc3\xa9</p>", true},
        {"<p>Copyright <year> <name of author></p>", false},
        {"<p>Salt & pepper</p>", false},
        {"<p>an <em>emphasis never closed</p>", false},
        // Entities: the merged page declares none, whatever the file's DTD.
        {"<p>Wait&hellip;</p>", false},
        {"<p>&madeup;</p>", false},
        // Name spaces must be declared.
        {"<p>Word<o:p></o:p></p>", false},
        {"<p epub:type=\"note\">x</p>", false},
        {"<p xmlns:epub=\"http://www.idpf.org/2007/ops\" epub:type=\"note\">x</p>", true},
        {"<p class=\"a\" class=\"b\">twice</p>", false},
        {"<p>\x01</p>", false},
    };
    for (const auto& c : cases) {
        const QString doc = document(QString::fromUtf8(c.body));
        QString why;
        EXPECT_EQ(isWellFormed(doc, &why), c.wellFormed) << c.body;
        EXPECT_EQ(why.isEmpty(), c.wellFormed) << c.body << ": " << why.toStdString();
    }
    // Entities of its own are never parsed: the document is mended instead,
    // whatever case the declaration is written in and even when nothing
    // refers to them (the XML parser would take that).
    EXPECT_FALSE(isWellFormed(QStringLiteral("<!DOCTYPE x [<!ENTITY a \"aaaa\">]><x>&a;</x>")));
    for (const char* doc : {"<!DOCTYPE x [<!ENTITY a \"b\">]><x/>", "<!DOCTYPE x [<!entity a \"b\">]><x/>",
                            "<!DOCTYPE x [<!Entity"}) {
        QString why;
        EXPECT_FALSE(isWellFormed(QString::fromLatin1(doc), &why)) << doc;
        EXPECT_EQ(why, QStringLiteral("declares entities")) << doc;
    }
    EXPECT_TRUE(isWellFormed(QStringLiteral("<!DOCTYPE x><x>Entity! <!-- !ENTITY --></x>")));
    EXPECT_FALSE(isWellFormed(QString()));
}

// The parser is handed a document a few kilobytes at a time: what stands
// across the pieces (a character of several bytes, a tag, an error at the
// very end of a long document) is read as in one piece.
TEST(WellFormedXHTML, ALongDocumentIsCheckedWholeAcrossItsPieces)
{
    QByteArray body;
    for (int i = 0; body.size() < (1 << 20); ++i)
        body += "<p id=\"p" + QByteArray::number(i) + "\">caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80 na\xc3\xafve</p>\n";
    const QByteArray open = "<?xml version=\"1.0\" encoding=\"utf-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">"
                            "<head><title>t</title></head><body>";
    const QByteArray close = "</body></html>";
    for (int shift = 0; shift < 4; ++shift) {
        // Every piece boundary falls at each place within the characters.
        const QByteArray doc = open + QByteArray(shift, ' ') + body + close;
        QString why;
        EXPECT_TRUE(isWellFormed(doc, &why)) << shift << why.toStdString();
        EXPECT_TRUE(isWellFormed(QByteArrayView(doc), &why)) << shift << why.toStdString();
    }
    const int lines = int(body.count('\n')) + 1;
    const struct {
        QByteArray doc;
        QString complaint;
    } broken[] = {
        {open + body + "</body>", QStringLiteral("line %1: Premature end of data").arg(lines)},
        {open + body + "<p>a & b</p>" + close, QStringLiteral("line %1: xmlParseEntityRef: no name").arg(lines)},
        {open + body + close + "\xff", QStringLiteral("line %1:").arg(lines)},
    };
    for (const auto& c : broken) {
        QString why;
        EXPECT_FALSE(isWellFormed(c.doc, &why));
        EXPECT_TRUE(why.startsWith(c.complaint)) << why.toStdString() << " / " << c.complaint.toStdString();
    }
}

// The bytes checked are UTF-8 whatever a document's XML declaration says,
// and whatever way the parser is set up to read them: a declaration of
// UTF-8, of none, of another or of a broken encoding, a byte-order mark,
// bytes that look like UTF-16, EBCDIC or UCS-4 at the start each get the
// same verdict, and the same complaint.
TEST(WellFormedXHTML, VerdictOfEveryDeclaredEncoding)
{
    const QByteArray body = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head>"
                            "<body><p>caf\xc3\xa9 \xe2\x80\x94 x</p></body></html>";
    const struct {
        QByteArray start;
        bool wellFormed;
        const char* complaint;
    } cases[] = {
        {"", true, ""},
        {"\xef\xbb\xbf", true, ""},
        {"<?xml version=\"1.0\"?>", true, ""},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?>", true, ""},
        {"<?xml version='1.0' encoding='UTF8'?>\n", true, ""},
        {"\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>", true, ""},
        {"<?xml version=\"1.0\"   encoding =  \"Utf-8\" standalone=\"yes\" ?>", true, ""},
        {"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>", true, ""},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>", true, ""},
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?>", true, ""},
        {"<?xml version=\"1.0\" encoding=\"no-such-code\"?>", false, "Unsupported encoding no-such-code"},
        {"<?xml version=\"1.0\" encoding=\"\"?>", false, "Invalid XML encoding name"},
        {"<?xml version=\"1.0\" encoding=utf-8?>", false, "parsing XML declaration: '?>' expected"},
        {"<?xml encoding=\"utf-8\"?>", false, "Blank needed here"},
        {"  <?xml version=\"1.0\" encoding=\"utf-8\"?>", false, "XML declaration allowed only at the start"},
        {"<?XML version=\"1.0\"?>", false, "Invalid PI name"},
        {QByteArray("<\0?\0x\0m\0l\0", 10), false, "StartTag: invalid element name"},
        {QByteArray("\0<\0?", 4), false, "Document is empty"},
        {"Lo\xa7\x94", false, "Start tag expected"},
        {"\xff\xfe", false, "Start tag expected"},
    };
    for (const auto& c : cases) {
        QString why;
        EXPECT_EQ(isWellFormed(c.start + body, &why), c.wellFormed) << c.start.toStdString();
        EXPECT_TRUE(why.contains(QLatin1String(c.complaint))) << c.start.toStdString() << ": " << why.toStdString();
    }
    EXPECT_FALSE(isWellFormed(body + "\xff"));
    EXPECT_FALSE(isWellFormed(body.chopped(3)));
}

TEST(WellFormedXHTML, NamedReferencesOfHtmlBecomeNumeric)
{
    EXPECT_EQ(withNumericCharacterReferences(
                  QStringLiteral("&hellip; &amp; &lt; &eacute;&nbsp;&madeup; & &#160; &hellip")),
              QStringLiteral("&#8230; &amp; &lt; &#233;&#160;&madeup; & &#160; &hellip"));
    const QString plain = QStringLiteral("no references here");
    EXPECT_EQ(withNumericCharacterReferences(plain), plain);
}

TEST(WellFormedXHTML, ABodyIsMendedAsABrowserReadsIt)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        // Text that only looks like a tag stays text.
        {"<p>Copyright <year> <name of author>.</p>", "<p>Copyright &lt;year&gt; &lt;name of author&gt;.</p>"},
        {"<p>a < b and c<d</p>", "<p>a &lt; b and c&lt;d</p>"},
        // A stray "&", an unknown reference, a known one.
        {"<p>Salt & pepper &madeup; &hellip;</p>", "<p>Salt &amp; pepper &amp;madeup; \xe2\x80\xa6</p>"},
        // Open elements close where a browser closes them; empty ones of
        // HTML close themselves, others get their end tag.
        {"<p>one<p>two <em>three", "<p>one</p><p>two <em>three</em></p>"},
        {"<p>x<br>y<img src=\"a.png\" alt=\"\"></p><div></div>",
         "<p>x<br />y<img src=\"a.png\" alt=\"\" /></p><div></div>"},
        // Attribute values are quoted and escaped.
        {"<p title=a&b class=x>t</p>", "<p title=\"a&amp;b\" class=\"x\">t</p>"},
        // SVG keeps its mixed-case names.
        {"<svg viewBox=\"0 0 10 10\" preserveAspectRatio=\"none\"><linearGradient id=\"g\"/></svg>",
         "<svg viewBox=\"0 0 10 10\" preserveAspectRatio=\"none\" xmlns=\"http://www.w3.org/2000/svg\">"
         "<linearGradient id=\"g\"></linearGradient></svg>"},
        // Name spaces: well-known ones are declared where used; others go,
        // their content staying. SVG and MathML are theirs, as in HTML.
        {"<p epub:type=\"note\">n</p>", "<p epub:type=\"note\" xmlns:epub=\"http://www.idpf.org/2007/ops\">n</p>"},
        {"<p>Word<o:p>kept</o:p> <span w:x=\"1\">s</span></p>", "<p>Wordkept <span>s</span></p>"},
        {"<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\"><svg:rect width=\"1\"/></svg:svg><math><mi>x</mi></math>",
         "<svg xmlns:svg=\"http://www.w3.org/2000/svg\" xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"1\"></rect></svg>"
         "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>x</mi></math>"},
        // Comments go (XML refuses some of theirs); scripts keep their text.
        {"<!-- a -- b --><p>t</p><script>if (a < b && c) {}</script>",
         "<p>t</p><script>if (a &lt; b &amp;&amp; c) {}</script>"},
        {"<p>\x01" "control</p>", "<p>control</p>"},
    };
    for (const auto& c : cases) {
        const QString out = repairedBodyContent(QString::fromUtf8(c.in));
        EXPECT_EQ(out, QString::fromUtf8(c.out)) << c.in;
        EXPECT_TRUE(isWellFormed(kXhtmlOpen + out + QStringLiteral("</div>"))) << c.in << " -> " << out.toStdString();
    }
}

TEST(WellFormedXHTML, ADocumentKeepsEverythingButItsBrokenMarkup)
{
    // Well-formed: only its named references change.
    const QString good = document(QStringLiteral("<p>Wait&hellip;</p>"));
    bool repaired = true;
    EXPECT_EQ(documentForXHTMLPage(good, &repaired), document(QStringLiteral("<p>Wait&#8230;</p>")));
    EXPECT_FALSE(repaired);

    // Malformed: the head and the body's start tag stay, the content is mended.
    const QString bad = document(QStringLiteral("<p>Copyright <year>.</p><p>After.</p>"));
    const QString mended = documentForXHTMLPage(bad, &repaired);
    EXPECT_TRUE(repaired);
    EXPECT_EQ(mended, document(QStringLiteral("<p>Copyright &lt;year&gt;.</p><p>After.</p>")));
    EXPECT_TRUE(isWellFormed(mended));

    // A document too long to mend stays as it is (its page goes out as HTML).
    const QString huge = document(QStringLiteral("<p>a & b</p>") + QString(kMaxMendedChars, u'x'));
    EXPECT_EQ(documentForXHTMLPage(huge, &repaired), huge);
    EXPECT_FALSE(repaired);

    // A document checked in the bytes it was decoded from gets the same
    // page: the bytes stand for the text only where making its references
    // numeric changed nothing, and the depth the parser counts decides the
    // flattening as the depth of its tags does (html and body count; a
    // paragraph of text one level too deep keeps its tags, a wrapper there
    // is unwrapped).
    const auto nested = [](int levels) {
        return document(QString("<div>").repeated(levels) + "<p>Deep.</p>" + QString("</div>").repeated(levels));
    };
    const struct {
        const char* what;
        QString text;
        bool mends;
        bool flattens;
    } decoded[] = {
        {"well-formed", good, false, false},
        {"with a named reference the bytes still hold", document(QStringLiteral("<p>R&amp;D&hellip;</p>")), false, false},
        {"malformed", bad, true, false},
        {"as deep as may be", nested(kMaxNestingDepth - 3), false, false},
        {"a paragraph one level deeper", nested(kMaxNestingDepth - 2), false, false},
        {"a wrapper one level deeper", nested(kMaxNestingDepth - 1), false, true},
    };
    for (const auto& c : decoded) {
        SCOPED_TRACE(c.what);
        bool fromText = !c.mends;
        bool fromBytes = !c.mends;
        const QString page = documentForXHTMLPage(c.text, c.text.toUtf8(), &fromBytes);
        EXPECT_EQ(page, documentForXHTMLPage(c.text, &fromText));
        EXPECT_EQ(fromBytes, c.mends);
        EXPECT_EQ(fromText, c.mends);
        EXPECT_EQ(page.contains("wf-nesting-notice"), c.flattens);
        EXPECT_TRUE(isWellFormed(page));
    }

    // A head the XML parser refuses is mended too.
    const QString badHead = QStringLiteral("<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><meta charset=utf-8>"
                                           "<title>T</title></head><body><p>x</p></body></html>");
    const QString mendedHead = documentForXHTMLPage(badHead);
    EXPECT_TRUE(isWellFormed(mendedHead)) << mendedHead.toStdString();
    EXPECT_TRUE(mendedHead.contains(QStringLiteral("<title>T</title>")));
}

TEST(WellFormedXHTML, TheEnginesErrorBannerIsFoundInMarkup)
{
    EXPECT_TRUE(holdsParserError(QByteArray("<html><body><parsererror xmlns=\"http://www.w3.org/1999/xhtml\" "
                                            "style=\"display: block\"><h3>This page contains the following errors:"
                                            "</h3></parsererror><p>x</p></body></html>")));
    EXPECT_TRUE(holdsParserError(QStringLiteral("<PARSERERROR>")));
    EXPECT_FALSE(holdsParserError(QByteArray("<p>&lt;parsererror&gt; in a book's text</p>")));

    // Bytes of a cached page are searched tag by tag: wherever the banner's
    // tag stands, in whatever case, and however the markup ends.
    const struct {
        const char* markup;
        bool holds;
    } cases[] = {
        {"<parsererror", true},
        {"<ParserError>", true},
        {"x<<parsererror>", true},
        {"<p><div></div><parsererror/></p>", true},
        {"<p>a</p><parsererro", false},
        {"<parsererro", false},
        {"<", false},
        {"", false},
        {"parsererror<", false},
        {"< parsererror>", false},
        {"<p>text</p>", false},
    };
    for (const auto& c : cases) {
        const QByteArray bytes(c.markup);
        EXPECT_EQ(holdsParserError(bytes), c.holds) << c.markup;
        EXPECT_EQ(holdsParserError(QByteArrayView(bytes)), c.holds) << c.markup;
        EXPECT_EQ(holdsParserError(QString::fromLatin1(bytes)), c.holds) << c.markup;
        // Only the view's bytes count, not what follows them in memory.
        const QByteArray longer = bytes + "parsererror";
        EXPECT_EQ(holdsParserError(QByteArrayView(longer.constData(), bytes.size())), c.holds) << c.markup;
    }
}

TEST(WellFormedXHTML, AnXhtmlFileThatIsNotXmlIsServedAsHtml)
{
    class Files : public OpenEBookDoc {
    public:
        std::optional<QByteArray> getDataFromInternalFile(const QString& path) override
        {
            if (path == QLatin1String("/good.xhtml"))
                return QByteArray("<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>x</p></body></html>");
            if (path == QLatin1String("/bad.xhtml"))
                return QByteArray("<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>x & y</body></html>");
            return std::nullopt;
        }
    };
    MyDocDelegate::Snapshot source;
    source.doc = std::make_shared<Files>();
    source.xhtmlCheck = true;
    EXPECT_EQ(OPEBProtocol::serve(QUrl(QStringLiteral("opeb://h/good.xhtml")), source).mimeType,
              QStringLiteral("application/xhtml+xml"));
    EXPECT_EQ(OPEBProtocol::serve(QUrl(QStringLiteral("opeb://h/bad.xhtml")), source).mimeType,
              QStringLiteral("text/html"));
}

namespace {

struct XhtmlFakeDoc : wftest::FakeBookDocument {
    XhtmlFakeDoc()
    {
        id = 3;
    }
};

} // namespace

TEST(WellFormedXHTML, ABookWithAMalformedChapterKeepsEveryChapterInOrder)
{
    QTemporaryDir dir;
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_converter_epubs.py"),
                                        QStringLiteral("--faults"), dir.path()});
    ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();

    const struct {
        const char* book;
        const char* shown;  // what the malformed chapter must still show
        const char* served; // the type the page goes out as
    } cases[] = {
        {"word.epub", "Copyright \xc2\xa9 <year> <name of author>. All rights reserved.", "application/xhtml+xml"},
        {"entity.epub", "Caf\xc3\xa9 au lait \xe2\x80\x94 served \xe2\x80\xa6 with a &madeup; spoon.",
         "application/xhtml+xml"},
        {"unclosed.epub", "A paragraph after it", "application/xhtml+xml"},
        {"ampersand.epub", "Salt & pepper, fish & chips, AT&T and R&D.", "application/xhtml+xml"},
        // A chapter declared HTML among XHTML ones is not mended: the page
        // then goes out as HTML, whole.
        {"htmlchapter.epub", "A line break", "text/html"},
    };
    for (const auto& c : cases) {
        XhtmlFakeDoc doc;
        Error error;
        auto book = EPUBDocument::openBook(&doc, QUrl::fromLocalFile(dir.filePath(QLatin1String(c.book))), &error);
        ASSERT_TRUE(book) << c.book;
        ASSERT_TRUE(book->readFileContent(QString())) << c.book;
        EXPECT_EQ(book->getBookPath(), QStringLiteral("epubbook.xhtml")) << c.book;
        EXPECT_EQ(doc.prefs.value(QStringLiteral("XHTMLCheck")).toString(), QStringLiteral("over"));
        const QString page = book->bookContent();
        MyDocDelegate::Snapshot source;
        source.doc = book;
        source.xhtmlCheck = true;
        const OPEBResponse served =
            OPEBProtocol::serve(QUrl(QStringLiteral("opeb://h/") + book->getBookPath()), source);
        EXPECT_EQ(served.mimeType, QLatin1String(c.served)) << c.book;
        if (served.mimeType == QLatin1String("application/xhtml+xml")) {
            QString why;
            EXPECT_TRUE(isWellFormed(page, &why)) << c.book << ": " << why.toStdString();
        }
        // Every chapter's text, in order, as the page shows it.
        const QString text = XMLBook::indexTextFromHTML(page.toUtf8(), QStringLiteral("UTF-8")).simplified();
        qsizetype at = 0;
        for (const QString& marker : {QStringLiteral("Chapter 1 begins here."), QStringLiteral("End of chapter 1."),
                                      QStringLiteral("Chapter 2 begins here."), QString::fromUtf8(c.shown),
                                      QStringLiteral("End of chapter 2."), QStringLiteral("Chapter 3 begins here."),
                                      QStringLiteral("End of chapter 3.")}) {
            const qsizetype found = text.indexOf(marker, at);
            EXPECT_GE(found, at) << c.book << ": " << marker.toStdString() << " in " << text.toStdString();
            at = found < 0 ? at : found + marker.size();
        }
    }
}

// The depth of markup is counted by its tags alone: what only looks like a
// tag (in a comment, a CDATA section, a quoted attribute) counts nothing.
TEST(WellFormedXHTML, NestingIsCountedAndFlattenedByTagsAlone)
{
    struct Case {
        const char* markup;
        int depth;
    };
    const Case cases[] = {
        {"text only", 0},
        {"<a><b/></a>", 2},
        {"<a><b><c></c></b><d/></a>", 3},
        {"<a title=\"x>y\" alt='<b>'><!-- <b><c> --><![CDATA[<b><c>]]><?pi <b>?></a>", 1},
        {"<?xml version=\"1.0\"?><!DOCTYPE html><html><body><p>x<br/></p></body></html>", 4},
        {"<!DOCTYPE x [ <!ELEMENT x ANY> ]><x><y/></x>", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nestingDepth(QString::fromLatin1(c.markup)), c.depth) << c.markup;

    // Below the bound the tags of elements that hold others go, the text
    // stays, elements of text alone keep their tags, the notice stands once
    // where the structure ends, and the result is still well-formed.
    const QString deep = "<r><a><b><c><d>deep &amp; words<e/></d></c></b><!-- c --><i id=\"x\">after</i></a></r>";
    const QString flat = withNestingFlattened(deep, 2, "Too deep <here>");
    EXPECT_EQ(flat, "<r><a><p class=\"wf-nesting-notice\">Too deep &lt;here&gt;</p>deep &amp; words<e/>"
                    "<!-- c --><i id=\"x\">after</i></a></r>");
    EXPECT_TRUE(isWellFormed(flat));
    EXPECT_EQ(nestingDepth(flat), 3);
    // Text alone below the bound: nothing is unwrapped, so nothing is said.
    EXPECT_EQ(withNestingFlattened("<a><b><c>x</c><c>y</c></b></a>", 2, "said"), "<a><b><c>x</c><c>y</c></b></a>");
    EXPECT_EQ(withNestingFlattened(deep, 6, "unused"), deep);  // <e/> is the sixth level
}

// A chapter thousands of elements deep, which the web engine never lays
// out, goes into the page flattened, its words and a notice kept.
TEST(WellFormedXHTML, ADocumentNestedTooDeepIsFlattenedForThePage)
{
    const int levels = 5000;
    const QString doc = QStringLiteral("<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
                                       "<title>t</title></head><body>")
                      + QString("<div>").repeated(levels) + "<p>The deepest words.</p>" + QString("</div>").repeated(levels)
                      + "<p>After.</p></body></html>";
    // The page made of a document: mended or not as expected, well-formed,
    // within the bound, with its words and one notice.
    const auto flattened = [](const QString& document, bool mends, const char* words) {
        SCOPED_TRACE(words);
        bool repaired = !mends;
        const QString page = documentForXHTMLPage(document, &repaired);
        EXPECT_EQ(repaired, mends);
        EXPECT_TRUE(isWellFormed(page));
        EXPECT_LE(nestingDepth(page), kMaxNestingDepth + 1);
        EXPECT_TRUE(page.contains(QLatin1String(words)) && page.contains("<p>After.</p>"));
        EXPECT_EQ(page.count("wf-nesting-notice"), 1);
    };
    ASSERT_TRUE(isWellFormed(doc));
    flattened(doc, false, "<p>The deepest words.</p>");
    // One that is not well-formed either comes out mended and flattened.
    const QString broken = QString(doc).replace("The deepest words.", "Fish & chips, <year>.");
    ASSERT_FALSE(isWellFormed(broken));
    flattened(broken, true, "Fish &amp; chips");
    // A document within the bound is left as it is.
    const QString shallow = QString(doc).replace(QString("<div>").repeated(levels), QString("<div>").repeated(400))
                                .replace(QString("</div>").repeated(levels), QString("</div>").repeated(400));
    EXPECT_EQ(documentForXHTMLPage(shallow), shallow);
}
