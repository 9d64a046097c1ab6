// A large merged page served in parts: where it is cut (only between the
// merger's files, never inside one, never a page from the page cache), that
// the parts give back every byte of its text in order, each part a document
// of its own, and how a serving view hands them out (its first part for the
// page, each further part once, every part checked as XHTML by itself).
#include <gtest/gtest.h>

#include <QHash>

#include "formats/MergedBookPage.h"
#include "formats/MergedPageParts.h"
#include "formats/OPEBProtocol.h"
#include "formats/OpenEBookDoc.h"

using namespace wf;

namespace {

const QByteArray kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
                         "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">"
                         "<head><title>t</title></head>";

// The text of file n as the merger writes it: its anchor, its section, the separator.
QByteArray mergedFile(int n, const QByteArray& text)
{
    return "<a name=\"ch" + QByteArray::number(n) + "\">&#160;</a><div id=\"wf_fs_" + QByteArray::number(n)
        + "\" class=\"wf_filesection\">" + text + "</div>" + BookPage::kSectionSeparator.toUtf8();
}

struct MergedPage {
    QByteArray page;
    QByteArray text;  // of "bookbody_org"
};

// A page of count files, each of about size bytes; file n's text can be given.
MergedPage mergedPage(int count, int size, const QHash<int, QByteArray>& texts = {})
{
    MergedPage m;
    for (int i = 0; i < count; ++i) {
        QByteArray text = texts.value(i);
        if (text.isEmpty()) {
            text = "<p>File " + QByteArray::number(i) + " begins.</p>";
            while (text.size() < size)
                text += "<p>Some words of the file, and then <em>some</em> more.</p>";
            text += "<p>File " + QByteArray::number(i) + " ends.</p>";
        }
        m.text += mergedFile(i, text);
    }
    m.page = kHead + "<body id=\"epubbody\">" + BookPage::kCoverBlockStart.toUtf8() + "</div>"
        + BookPage::kBodyOrgStart.toUtf8() + m.text + BookPage::kPageEnd.toUtf8();
    return m;
}

// What a part holds between "bookbody_org" and the page's end.
QByteArray textOf(const QByteArray& part)
{
    const QByteArray org = BookPage::kBodyOrgStart.toUtf8();
    const qsizetype from = part.indexOf(org) + org.size();
    const qsizetype to = part.lastIndexOf(BookPage::kPageEnd.toUtf8());
    return part.mid(from, to - from);
}

class PartsBook : public OpenEBookDoc {
public:
    std::optional<QByteArray> getDataFromInternalFile(const QString& path) override
    {
        asked.append(path);
        const auto it = files.constFind(path);
        if (it == files.constEnd())
            return std::nullopt;
        return it.value();
    }
    std::optional<bool> xhtmlCheckSetting() const override { return true; }
    QHash<QString, QByteArray> files;
    QStringList asked;
};

OPEBResponse serveFrom(const std::shared_ptr<MyDocDelegate>& holder, const QString& path)
{
    return OPEBProtocol::serve(QUrl(QStringLiteral("opeb://fp") + path), holder.get());
}

} // namespace

TEST(MergedPageParts, PartsGiveBackTheWholeTextInOrderCutOnlyBetweenFiles)
{
    const MergedPage m = mergedPage(40, 3000);
    const auto parts = MergedPageParts::split(m.page, 10000, 20000);
    ASSERT_TRUE(parts.has_value());
    ASSERT_GE(parts->size(), 3);

    // The first part is the page with its first files, marked with the count.
    const QByteArray& first = parts->first();
    const QByteArray meta = "<meta name=\"wf-page-parts\" content=\"" + QByteArray::number(parts->size()) + "\" />";
    EXPECT_TRUE(first.startsWith(kHead.left(kHead.indexOf("</head>")) + meta + "</head>"));
    EXPECT_TRUE(first.endsWith(BookPage::kPageEnd.toUtf8()));

    QByteArray joined;
    for (qsizetype i = 0; i < parts->size(); ++i) {
        const QByteArray& part = parts->at(i);
        const QByteArray text = textOf(part);
        if (i > 0) {
            // A document of its own, as the page begins, then a file's anchor.
            EXPECT_TRUE(part.startsWith(m.page.left(m.page.indexOf(BookPage::kBodyOrgStart.toUtf8()))));
            EXPECT_TRUE(text.startsWith("<a name=\"ch")) << i;
            EXPECT_TRUE(part.endsWith(BookPage::kPageEnd.toUtf8()));
        }
        EXPECT_TRUE(text.endsWith(BookPage::kSectionSeparator.toUtf8())) << i;
        joined += text;
    }
    EXPECT_EQ(joined, m.text);
    // About the sizes asked for: the first part's text past 10000 bytes,
    // each other (but the last) past 20000, none much more.
    EXPECT_GE(textOf(first).size(), 10000);
    EXPECT_LT(textOf(first).size(), 10000 + 4000);
    for (qsizetype i = 1; i + 1 < parts->size(); ++i)
        EXPECT_GE(textOf(parts->at(i)).size(), 20000);
}

TEST(MergedPageParts, PagesThatAreNotCut)
{
    const MergedPage small = mergedPage(3, 3000);
    // A single file larger than the first part: no boundary to cut at.
    const MergedPage oneFile = mergedPage(1, 50000);
    // A page from the page cache: laid-out pages, no longer a row of files.
    QByteArray cached = mergedPage(40, 3000).page;
    cached.replace("<div id=\"bookbody_org\">", "<div id=\"wf_bookbody\"><div id=\"bookbody_org\">");
    QByteArray headless = mergedPage(40, 3000).page;
    headless.replace("</head>", "");
    QByteArray noText = mergedPage(40, 3000).page;
    noText.replace("<div id=\"bookbody_org\">", "<div id=\"other\">");
    const struct {
        const char* what;
        QByteArray page;
    } cases[] = {
        {"smaller than the first part", small.page},
        {"one file", oneFile.page},
        {"from the page cache", cached},
        {"no head", headless},
        {"no text box", noText},
        {"empty", QByteArray()},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(MergedPageParts::split(c.page, 10000, 20000).has_value()) << c.what;
}

TEST(MergedPageParts, PartPathsNameTheirPage)
{
    EXPECT_EQ(MergedPageParts::partPath(QStringLiteral("/epubbook.xhtml"), 3), QStringLiteral("/_wf_part-3-epubbook.xhtml"));
    EXPECT_EQ(MergedPageParts::partPath(QStringLiteral("/dir/book.html"), 12), QStringLiteral("/dir/_wf_part-12-book.html"));
    const auto named = MergedPageParts::pageOfPartPath(QStringLiteral("/dir/_wf_part-12-book.html"));
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->first, QStringLiteral("/dir/book.html"));
    EXPECT_EQ(named->second, 12);
    for (const char* other : {"/epubbook.xhtml", "/_wf_part-0-book.html", "/_wf_part--book.html", "/_wf_part-3-",
                              "/_wf_part-x-book.html", "/_wf_part-1234567-book.html", "/OEBPS/_wf_partly.html"})
        EXPECT_FALSE(MergedPageParts::pageOfPartPath(QString::fromLatin1(other)).has_value()) << other;
}

TEST(MergedPageParts, AServingViewHandsOutEachPartOnceAndChecksEachByItself)
{
    // File 30 is not well-formed XML: the part that holds it goes out as
    // HTML, the others as XHTML.
    const MergedPage m = mergedPage(60, 30 * 1024, {{30, "<p>Copyright <year> the author.</p>"}});
    ASSERT_GT(m.page.size(), MergedPageParts::kSplitAbove);
    auto book = std::make_shared<PartsBook>();
    book->files.insert(QStringLiteral("/epubbook.xhtml"), m.page);

    // A view that does not ask for parts gets the page whole.
    auto whole = MyDocDelegate::holderForDoc(book, QStringLiteral("utf-8"));
    EXPECT_EQ(serveFrom(whole, QStringLiteral("/epubbook.xhtml")).data, m.page);
    EXPECT_FALSE(serveFrom(whole, QStringLiteral("/_wf_part-1-epubbook.xhtml")).ok());

    auto holder = MyDocDelegate::holderForDoc(book, QStringLiteral("utf-8"));
    holder->setServesPageInParts(true);
    const OPEBResponse first = serveFrom(holder, QStringLiteral("/epubbook.xhtml"));
    ASSERT_TRUE(first.ok());
    EXPECT_LT(first.data.size(), m.page.size() / 4);
    EXPECT_EQ(first.servedMimeType, QStringLiteral("application/xhtml+xml"));
    const qsizetype at = first.data.indexOf("content=\"") + 9;
    const int count = first.data.mid(at, first.data.indexOf('"', at) - at).toInt();
    ASSERT_GE(count, 3);

    QByteArray joined = textOf(first.data);
    int htmlParts = 0;
    for (int i = 1; i < count; ++i) {
        const QString path = MergedPageParts::partPath(QStringLiteral("/epubbook.xhtml"), i);
        const OPEBResponse part = serveFrom(holder, path);
        ASSERT_TRUE(part.ok()) << i;
        const bool holdsTheFault = part.data.contains("<year>");
        EXPECT_EQ(part.servedMimeType, holdsTheFault ? QStringLiteral("text/html") : QStringLiteral("application/xhtml+xml"))
            << i;
        htmlParts += holdsTheFault;
        joined += textOf(part.data);
        // Once: asked again, it is no part any more (nor a file of the book).
        EXPECT_FALSE(serveFrom(holder, path).ok()) << i;
    }
    EXPECT_EQ(htmlParts, 1);
    EXPECT_EQ(joined, m.text);
    EXPECT_FALSE(serveFrom(holder, MergedPageParts::partPath(QStringLiteral("/epubbook.xhtml"), count)).ok());

    // Other files of the book go out as they are, however large.
    QByteArray image(MergedPageParts::kSplitAbove + 10, 'x');
    book->files.insert(QStringLiteral("/big.png"), image);
    EXPECT_EQ(serveFrom(holder, QStringLiteral("/big.png")).data, image);
}
