// A CHM book's contents and its merged page: the sitemap parsed into an
// outline and into the quick view's labels, one topic file's markup made a
// section of the page, and the page merged from topic files served from
// memory.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include "chm_fixtures.h"
#include "formats/COutline.h"
#include "formats/chm/CHMDocument.h"
#include "formats/chm/CHMObjects.h"
#include "formats/chm/CHMTOCGenerator.h"
#include "foundation/RegexKitLite.h"

using namespace wf;
using namespace chmtest;

namespace {

// The params are pasted in as raw bytes, so a test can pass text in whatever encoding it likes.
// The LI is left open: a list for the entry's children is simply appended after it.
QByteArray entry(const char* params)
{
    return QByteArray("<LI><OBJECT type=\"text/sitemap\">") + params + "</OBJECT>";
}

// The COutline is gone once this returns, so the tree handed back has to stay alive through the
// returned pointer alone. A null encoding means that the caller names none.
std::shared_ptr<DocOutline> parse(const QByteArray& sitemap, const QString& encoding = QString())
{
    auto source = std::make_unique<COutline>(std::make_shared<CHMTOCGenerator>(sitemap, encoding),
                                             QStringLiteral("Contents"), true);
    return source->getRootOutline();
}

// "label -> path | raw" of every node, indented by depth.
QStringList describeContents(const DocOutline* node, int depth = 0)
{
    // The root itself gets no line, so a test that cares about the root's own fields has to check
    // them separately.
    QStringList out;
    for (qsizetype k = 0; k < node->numberOfChildren(); ++k) {
        const DocOutline* child = node->childAtIndex(k);
        out << QString(depth * 2, u' ') + child->label() + QStringLiteral(" -> ") + child->path()
                   + QStringLiteral(" | ") + child->rawPath();
        // Children go in right after their parent and before its next sibling, so the list keeps
        // the reading order of the contents as well as the nesting.
        out << describeContents(child, depth + 1);
    }
    return out;
}

} // namespace

TEST(CHMContents, SitemapBecomesTheOutline)
{
    // Each entry tries one rule: "./" is dropped, a Keyword does not replace the name, parameter
    // names match in either case, entities are decoded, a web address leaves both paths empty, and
    // an entry without a usable name gives no node.
    const QByteArray sitemap =
        "<HTML><BODY><OBJECT type=\"text/site properties\"><param name=\"Local\" value=\"props.htm\"></OBJECT>"
        "<UL>" + entry("<param name=\"Name\" value=\"Intro\"><param name=\"Local\" value=\"./index.htm\">")
        + entry("<param name=\"Name\" value=\"First\"><param name=\"Keyword\" value=\"Second\">"
                "<param name=\"Local\" value=\"./html/a.htm#x\">")
        + "<UL>" + entry("<param name=\"name\" value=\"Deep &amp; low\"><param name=\"local\" value=\"html/sub/B.htm\">")
        + "</UL>" + entry("<param name=\"Name\" value=\"Web\"><param name=\"Local\" value=\"http://example.com/\">")
        + entry("<param name=\"Name\" value=\"Up\"><param name=\"Local\" value=\"html/../other/c.htm\">")
        + entry("<param value=\"no name\"><param name=\"Name\">") + "</UL></BODY></HTML>";
    const auto root = parse(sitemap);
    // The path holds the merged page's anchor: the file path without its slashes, in lower case,
    // with the fragment joined on. So "./html/a.htm#x" becomes "htmla.htm" plus "x". The raw path
    // keeps letter case and "..", while the anchor has ".." resolved: "html/../other/c.htm" gives
    // "otherc.htm".
    EXPECT_EQ(describeContents(root.get()), (QStringList{
                                        "Intro -> chmbook.html#index.htm | index.htm",
                                        "First -> chmbook.html#htmla.htmx | html/a.htm#x",
                                        "  Deep & low -> chmbook.html#htmlsubb.htm | html/sub/B.htm",
                                        "Web ->  | ",
                                        "Up -> chmbook.html#otherc.htm | html/../other/c.htm",
                                    }));
    // The site's own properties before any entry leave the root alone.
    EXPECT_EQ(root->path(), QStringLiteral("#wf_bookcover"));
}

TEST(CHMContents, EncodingsOfTheSitemap)
{
    // These five bytes spell the word in windows-1251 and are not valid UTF-8, because 0xCA must
    // be followed by a continuation byte and 0xED is not one. The fallback to Latin-1 below
    // depends on that.
    const QByteArray sitemap = "<UL>" + entry("<param name=\"Name\" value=\"\xca\xed\xe8\xe3\xe0\">") + "</UL>";
    EXPECT_EQ(parse(sitemap, "windows-1251")->childAtIndex(0)->label(), QStringLiteral("Книга"));
    // Without a name: ISO Latin-1, unless the text is valid UTF-8.
    CHMTOCGenerator plain(sitemap, QString());
    EXPECT_EQ(plain.encodingName(), QStringLiteral("iso_8859_1"));
    // The same five bytes read one by one as Latin-1, which shows that the fallback really decides
    // the label.
    EXPECT_EQ(parse(sitemap)->childAtIndex(0)->label(), QStringLiteral("Êíèãà"));
    const QByteArray utf8 = "<UL>" + entry("<param name=\"Name\" value=\"Книга\">") + "</UL>";
    EXPECT_EQ(parse(utf8)->childAtIndex(0)->label(), QStringLiteral("Книга"));
    // A meta tag cannot switch the encoding behind the reader's back.
    const QByteArray meta = "<html><head><meta charset=\"utf-16\"></head><body>" + sitemap + "</body></html>";
    EXPECT_EQ(parse(meta, "windows-1251")->childAtIndex(0)->label(), QStringLiteral("Книга"));
}

TEST(CHMContents, HostileSitemapsStayBounded)
{
    // Lists nested far deeper than any book: the outline stops deepening.
    QByteArray deep;
    // No list is closed, so each entry lands one level below the one before it.
    for (int i = 0; i < 5000; ++i)
        deep += "<UL>" + entry("<param name=\"Name\" value=\"n\"><param name=\"Local\" value=\"a.htm\">");
    const auto root = parse(deep);
    int depth = 0;
    // Following the first child alone reaches the bottom, since each level of this sitemap has a
    // single entry. The count is of steps down from the root, so a bare root counts as 0.
    for (const DocOutline* node = root.get(); node->numberOfChildren() > 0; node = node->childAtIndex(0))
        ++depth;
    EXPECT_LE(depth, CHMTOCGenerator::kMaxDepth + 1);
    // Empty input must still give a root, because the result is used without a null check.
    EXPECT_EQ(parse(QByteArray())->numberOfChildren(), 0);
    // The length is passed because the text starts with NUL bytes and would otherwise be taken as
    // empty. It is 2 NULs + 4 + 5 + 5 for the tags + 1 for the last byte = 17.
    EXPECT_EQ(parse(QByteArray("\0\0<UL></ul></UL>\xff", 17))->numberOfChildren(), 0);
}

TEST(CHMContents, ChapterLabelsForTheQuickView)
{
    // A single top entry wraps the whole book here, so the chapters are one level down. The labels
    // then come from that level, without the wrapper and without the deeper "Two.1".
    const QByteArray wrapped = "<UL>" + entry("<param name=\"Name\" value=\"The Book\"><param name=\"Local\" value=\"./i.htm\">")
                               + "<UL>" + entry("<param name=\"Name\" value=\"One\"><param name=\"Local\" value=\"1.htm\">")
                               + entry("<param name=\"Name\" value=\"Two\"><param name=\"Local\" value=\"2.htm\">")
                               + "<UL>" + entry("<param name=\"Name\" value=\"Two.1\">") + "</UL></UL></UL>";
    QStringList labels, targets;
    chmCollectTOCLabels(wrapped, labels, "utf-8", &targets);
    EXPECT_EQ(labels, (QStringList{"One", "Two"}));
    // Targets and labels do not run in parallel: the wrapper's own file comes first, so targets[1]
    // belongs to labels[0].
    EXPECT_EQ(targets, (QStringList{"i.htm", "1.htm", "2.htm"}));

    // With two entries at the top there is no wrapper, and the top level itself gives the labels.
    const QByteArray flat = "<UL>" + entry("<param name=\"Name\" value=\"A\">") + entry("<param name=\"Name\" value=\"B\">")
                            + "<UL>" + entry("<param name=\"Name\" value=\"B.1\">") + "</UL></UL>";
    // The list is used again, so it is emptied first; the check then holds whether the function
    // appends or replaces.
    labels.clear();
    chmCollectTOCLabels(flat, labels, QString());
    EXPECT_EQ(labels, (QStringList{"A", "B"}));
}

TEST(CHMMergedPage, TopicMarkupBecomesASection)
{
    struct Case {
        const char* name;
        const char* directory;
        const char* in;
        const char* out;
    };
    // Each body is treated as that of "a.htm" in the given folder. For "html/" the topic's key is
    // "htmla.htm", so "#top" turns into "#htmla.htmtop". The same key goes in front of names and
    // ids, which keeps links and their targets matched once all topics share one page.
    const Case cases[] = {
        {"own anchor", "html/", "<a class=\"x\" href=\"#top\">t</a>", "<a class=\"x\" href=\"#htmla.htmtop\">t</a>"},
        {"topic in the folder", "html/", "<a href=\"b.htm#f\">b</a>", "<a href=\"#htmlb.htmf\">b</a>"},
        {"sub folder", "html/", "<a href=\"sub/c.htm\">c</a>", "<a href=\"#htmlsubc.htm\">c</a>"},
        // "../" leads into another folder, whatever its name.
        {"up and over", "html/", "<a href=\"../other/Notes.htm#n2\">n</a>", "<a href=\"#othernotes.htmn2\">n</a>"},
        {"up from the top", "", "<a href=\"../x.htm\">x</a>", "<a href=\"#x.htm\">x</a>"},
        {"from the root", "html/sub/", "<a href=\"/index.htm\">h</a>", "<a href=\"#index.htm\">h</a>"},
        {"case of the link", "", "<a href=\"CHAPTER02.HTM\">c</a>", "<a href=\"#chapter02.htm\">c</a>"},
        {"web links stay", "html/", "<a href=\"http://x.org/a.htm\">w</a> <a href=\"mailto:a@b\">m</a>",
         "<a href=\"http://x.org/a.htm\">w</a> <a href=\"mailto:a@b\">m</a>"},
        {"other schemes stay", "", "<a href=\"ms-its:o.chm::/a.htm\">o</a>", "<a href=\"ms-its:o.chm::/a.htm\">o</a>"},
        {"names and ids", "html/", "<a name=\"p1\">x</a><h2 id=\"s\">s</h2>",
         "<a name=\"htmla.htmp1\">x</a><h2 id=\"htmla.htms\">s</h2>"},
        // A link from another topic may name any element of this one.
        {"ids of any element", "html/", "<p id=\"n2\">x</p><div class=\"c\" id=\"d\">y</div><span data-id=\"k\">z</span>",
         "<p id=\"htmla.htmn2\">x</p><div class=\"c\" id=\"htmla.htmd\">y</div><span data-id=\"k\">z</span>"},
        {"images against the folder", "html/", "<img src=\"pic.gif\"><img src=\"../images/w.png\">",
         "<img src=\"html/pic.gif\"><img src=\"images/w.png\">"},
        {"line breaks", "", "a<br>b<BR />c<br/>d<brx>e<br class=\"x\">",
         "a<span class=\"brspan\"><br></span>b<span class=\"brspan\"><br></span>c<span class=\"brspan\"><br></span>"
         "d<brx>e<br class=\"x\">"},
        {"no tags to rewrite", "html/", "plain < text > here", "plain < text > here"},
    };
    for (const Case& c : cases) {
        // The expected texts hold only what stands between the body tags, so the function must
        // also strip the head and the body tag with its attributes.
        QString markup = QStringLiteral("<html><head><title>t</title></head><body bgcolor=\"white\">")
                         + QString::fromUtf8(c.in) + QStringLiteral("</body></html>");
        const QString directory = QString::fromUtf8(c.directory);
        const QString key = chmFileKey(directory + QStringLiteral("a.htm"));
        // The folder's key is made without the closing slash. The empty folder is handled apart
        // because chopped(1) needs at least one character.
        const QString directoryKey = directory.isEmpty() ? QString() : chmFileKey(directory.chopped(1));
        EXPECT_EQ(CHMDocument::_fix_html_markup(markup, key, directory, directoryKey), 0);
        EXPECT_EQ(markup, QString::fromUtf8(c.out)) << c.name;
    }
}

// The rewrites of links, names and ids as the merged pages were always made
// (the anchors a reader's notes and places point at depend on them): these
// patterns, caseless, over the topic's body.
QString rewrittenByThePatterns(QString markup, const QString& key, const QString& directory)
{
    // Group 1 is greedy, so the last fitting href before the next ">" is the one rewritten. The
    // second "^" in the value's class is a literal, so a quoted value with a caret does not match.
    // A rewritten tag gets a lower-case "<a" and "href", while returning captured[0] keeps the tag
    // as it was.
    CFDFExtensions::replaceOccurrencesOfRegex(
        markup, QStringLiteral("<a([^>]*[\\s]+)href=\"([^>^\"]*)\""), RKLCaseless, NSWholeStringRange, nullptr,
        RKLRegexEnumerationNoOptions, [&](qsizetype, const QString* captured, const NSRange*, bool*) -> QString {
            const QString& value = captured[2];
            const QString start = QStringLiteral("<a") + captured[1] + QStringLiteral("href=\"#");
            if (value.startsWith(u'#'))
                return start + key + value.mid(1) + u'"';
            // "http" is tested without a colon, so https links are covered too.
            if (value.isEmpty() || value.startsWith(QLatin1String("http"), Qt::CaseInsensitive)
                || value.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)
                || value.startsWith(QLatin1String("ftp:"), Qt::CaseInsensitive))
                return captured[0];
            const qsizetype hash = value.indexOf(u'#');
            const QString file = hash >= 0 ? value.left(hash) : value;
            QString fragment = hash >= 0 ? value.mid(hash + 1) : QString();
            // A leading slash counts from the book's root; other paths start at the topic's
            // folder. From "html/", "../other/Notes.htm#n2" becomes "html/../other/Notes.htm",
            // whose key "othernotes.htm" is then followed by "n2".
            const QString topic = chmBookTopicPath(file.startsWith(u'/') ? file : directory + file);
            if (topic.isNull())
                return captured[0];
            // The split was at the first "#", so later ones may remain. "c.htm#a/b#c" ends with
            // the fragment "abc".
            fragment.remove(u'#');
            fragment.remove(u'/');
            return start + chmFileKey(topic) + fragment + u'"';
        });
    // Quotes are optional in the input but always written: name=p1 becomes name="htmla.htmp1". An
    // unquoted value runs on to the next ">", "^" or quote, spaces included. The key becomes part
    // of a replacement template, where "$" and "\" have a meaning, so it must contain neither.
    CFDFExtensions::replaceOccurrencesOfRegex(markup,
                                              QStringLiteral("<a([^>]*[\\s]+)name=[\"]{0,1}([^>^\"]+)[\"]{0,1}"),
                                              QStringLiteral("<a$1name=\"") + key + QStringLiteral("$2\""),
                                              RKLCaseless, NSWholeStringRange, nullptr);
    // White space is required before "id=", which keeps data-id out. The closing ">" is required
    // as well, so a tag left open stays unchanged.
    CFDFExtensions::replaceOccurrencesOfRegex(
        markup,
        QStringLiteral("<([a-zA-Z][^>]*[\\s]+)id=[\"]{0,1}([^>^\"]+)[\"]{0,1}([^>]*)(?![\\s]name=)([^>]*)>"),
        QStringLiteral("<$1id=\"") + key + QStringLiteral("$2\"$3$4>"), RKLCaseless, NSWholeStringRange, nullptr);
    return markup;
}

// Made-up topic bodies of pieces that trip a tag reader (tags left open,
// several attributes of one name, odd quotes, white space beyond ASCII,
// letters whose case folds to ASCII) give what the patterns gave.
TEST(CHMMergedPage, LinksNamesAndIdsAreRewrittenAsThePatternsDid)
{
    // No combination of these pieces can form a br or img tag. The function under test rewrites
    // those too and the patterns do not, so such a tag would count as a difference. U+017F folds
    // to "s" and U+212A to "k"; "$1" and the backslash must come through as plain text.
    const QString pieces[] = {
        "<a", "<A", "<", ">", " ", "\t", "\n", QString(QChar(0xA0)), QString(QChar(0x3000)), QString(QChar(0x85)),
        "href=\"", "HREF=\"", "href=", "hRef=\"", "name=", "NAME=", "id=", "Id=", "\"", "^", "#", "x", "p1",
        "../", "c.htm", "/d.htm", "http://w", "mailto:m", "ms-its:z", "<p", "<div", QString(QChar(0x17F)),
        "<" + QString(QChar(0x212A)), "'", "=", "/", "%41", QStringLiteral("\u00fc"), QStringLiteral("\U0001F600"),
        "$1", "\\", "a", "name=\"n\"", " id=\"i\"", " href=\"h.htm#f\"",
    };
    const qsizetype count = qsizetype(std::size(pieces));
    // A fixed seed gives the same bodies on every run, so a reported difference can be reproduced.
    // The seed must not be zero, because shifts and exclusive-ors would then yield zero forever.
    quint64 seed = 0x2545F4914F6CDD1DULL;
    const auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    const QString directory = QStringLiteral("html/");
    const QString key = chmFileKey(directory + QStringLiteral("a.htm"));
    int differ = 0;
    // Stopping after five differences keeps the output readable, since one broken rule would
    // probably show up in many bodies.
    for (int round = 0; round < 20000 && differ < 5; ++round) {
        QString body;
        const int length = 1 + int(next() % 24);
        for (int k = 0; k < length; ++k)
            body += pieces[next() % count];
        // The rewrite works in place, so it gets a copy; the untouched body is still needed for
        // the patterns and for the failure message.
        QString ours = body;
        CHMDocument::_fix_html_markup(ours, key, directory, QStringLiteral("html"));
        const QString theirs = rewrittenByThePatterns(body, key, directory);
        if (ours != theirs) {
            ++differ;
            ADD_FAILURE() << "body: " << body.toStdString() << "\nours:     " << ours.toStdString()
                          << "\npatterns: " << theirs.toStdString();
        }
    }
}

// A topic whose tags are left open at its end (a damaged or cut file) still
// gets its ids rewritten: the pattern's search for the end of those tags
// used to run past its time limit, and then none of the topic's ids was,
// so the links to them, rewritten, led nowhere.
TEST(CHMMergedPage, TagsLeftOpenDoNotStopTheRewrites)
{
    const QString head = QStringLiteral("<h1 id=\"t\">T</h1><a href=\"#t\">up</a>");
    QString open;
    // The tail has no ">" at all, so from each of the 20000 tags a search for the end can run
    // through to the end of the text.
    for (int k = 0; k < 20000; ++k)
        open += QStringLiteral("<p id=x ");
    QString markup = head + open;
    CHMDocument::_fix_html_markup(markup, QStringLiteral("key"), QString(), QString());
    // The id and the link in the closed tags both get the key and still match. The open tail comes
    // back exactly as it went in.
    EXPECT_EQ(markup, QStringLiteral("<h1 id=\"keyt\">T</h1><a href=\"#keyt\">up</a>") + open);
}

TEST(CHMMergedPage, TopicsInContentsOrderWithTheirHead)
{
    MapSource source;
    QStringList files;
    for (int n = 0; n < 6; ++n) {
        // Three topics lie at the top and three in a folder, so both forms of anchor and section
        // id appear in the page.
        const QString path = n < 3 ? QStringLiteral("t%1.htm").arg(n) : QStringLiteral("html/t%1.htm").arg(n);
        files << path;
        // The source is keyed with a leading slash while the list of files has none, so the merge
        // has to bridge the two. One arg(n) fills both the title and the body.
        source.insert(u'/' + path, QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                                                  "charset=windows-1251\"><title>T%1</title></head><body><p>body %1</p>"
                                                  "</body></html>")
                                       .arg(n)
                                       .toLatin1());
    }
    // Pictures, the root, topics that are missing or empty and places
    // outside the book are left out.
    files << "images/pic.GIF" << "/" << "missing.htm" << "http://example.com/x.htm";
    // The picture does exist in the source, so it is left out for what it is and not because it
    // cannot be found.
    source.insert("/images/pic.GIF", "GIF89a");
    qint64 merged = 0;
    QList<qint64> steps;
    const QString page = CHMDocument::_mergeFilesByOutline(
        source, files, QStringLiteral("A <Title> & \"more\""), QStringLiteral("windows-1251"),
        [&](qint64 done, qint64 total) {
            steps << done;
            // The total is the length of the list, here 10, including the entries that are
            // skipped.
            EXPECT_EQ(total, files.size());
            return true;
        },
        &merged);
    EXPECT_EQ(merged, 6);
    EXPECT_EQ(steps.first(), 0);
    // Progress runs to 10 although only 6 files are merged, so skipped entries move it forward as
    // well.
    EXPECT_EQ(steps.last(), files.size());
    // The head of the fifth merged file, its charset made UTF-8.
    EXPECT_TRUE(page.startsWith(QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                                               "charset=UTF-8\"><title>T4</title></head><body id=\"chmbody\">")))
        << page.left(200).toStdString();
    // The book's title goes into an attribute, so its angle brackets, ampersand and quotes must be
    // escaped or they would end the attribute early.
    EXPECT_TRUE(page.contains(QStringLiteral("<img id=\"bookcoverimg\" title=\"A &lt;Title&gt; &amp; &quot;more&quot;\" "
                                             "src=\"_wf_res_loading.png\" /></div><div id=\"bookbody_org\">")));
    // The anchor's name is the topic's key, the same text that rewritten links carry after "#".
    // The section's id ends in the topic's folder, which is empty for a topic at the top.
    EXPECT_TRUE(page.contains(QStringLiteral("<a name=\"t0.htm\">&#160;</a><div id=\"wf_fs_\" class=\"wf_filesection\">"
                                             "<p>body 0</p></div><div class=\"page-break-after-always\"></div>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<a name=\"htmlt5.htm\">&#160;</a><div id=\"wf_fs_html/\"")));
    EXPECT_FALSE(page.contains(QStringLiteral("GIF89a")));
    EXPECT_TRUE(page.endsWith(QStringLiteral("</div></body></html>")));
    EXPECT_LT(page.indexOf(QStringLiteral("body 1")), page.indexOf(QStringLiteral("body 2")));

    // Fewer than three files: the first file's head; a merge told to stop
    // gives nothing.
    const QString small = CHMDocument::_mergeFilesByOutline(source, {"t0.htm"}, "T", "UTF-8");
    EXPECT_TRUE(small.contains(QStringLiteral("<title>T0</title>")));
    // The callback's return value decides whether the merge goes on. A stopped merge gives a null
    // string, not a page with the topics merged so far.
    EXPECT_TRUE(CHMDocument::_mergeFilesByOutline(source, files, "T", "UTF-8", [](qint64, qint64) { return false; })
                    .isNull());
    // Files without a body give the empty head.
    MapSource bare{{"/x.htm", "just text"}};
    EXPECT_TRUE(CHMDocument::_mergeFilesByOutline(bare, {"x.htm"}, "T", "UTF-8").startsWith(
        QStringLiteral("<html><head></head><body id=\"chmbody\">")));
}
