// The page of a book's notes in the notes viewer: the notes of a PDF book
// and of a web book, as their notes files keep them, grouped by page with a
// link back into the book; the kinds that never show; hostile text and
// colours; and a notes file that is missing or damaged.
#include <gtest/gtest.h>

#include <QColor>
#include <QRegularExpression>

#include "annotations/ChannelNotesPage.h"
#include "annotations/NotesStore.h"
#include "annotations/ZOduAnnotation.h"
#include "support/TestSupport.h"

using namespace wf;

namespace {

// Builds one marked passage as a PDF notes file keeps it. The page index counts from 0, while the
// page shows index + 1, so 2 comes out as the link text "3". The four quad points are measured
// from the corner of the bounds, not from the page: they span the same 120 by 14 as the bounds do.
QVariantMap pdfMarkup(const QString& type, qint64 page, const QString& tip, const QString& contents = {})
{
    QVariantMap m{{"type", type},
                  {"bounds", "{{50, 700}, {120, 14}}"},
                  {"pageIndex", page},
                  {"color", QColor(255, 237, 145)},
                  {"tip", tip},
                  {"quadrilateralPoints", QVariantList{"{0, 14}", "{120, 14}", "{0, 0}", "{120, 0}"}}};
    // The key is left out instead of stored empty, so callers without a comment also cover a
    // dictionary that has no contents at all.
    if (!contents.isEmpty())
        m.insert("contents", contents);
    return m;
}

// A note without marked text: it has no tip and no quad points, so its contents are all there is
// to show. The blue font colour is the one the free text case expects as #0000ff.
QVariantMap pdfNote(const QString& type, qint64 page, const QString& contents)
{
    return QVariantMap{{"type", type},
                       {"bounds", "{{10, 20}, {24, 24}}"},
                       {"pageIndex", page},
                       {"color", QColor(255, 88, 82)},
                       {"fontColor", QColor(0, 0, 255)},
                       {"contents", contents}};
}

// Builds a mark of a web book, whose kind is a number: the first test expects 107 to show as
// StrikeOut and 108 as Underline, and uses 106 for highlights. The page goes in twice, as
// pageIndex and as the prefix of selPosition (page 4 gives "(4)0/1/2:4,0/1/3:2"), and the two must
// agree.
QVariantMap webMark(int kind, qint64 page, const QColor& colour, const QString& tip, const QString& contents = {})
{
    QVariantMap m{{"annotationType", kind},
                  {"color", colour},
                  {"selPosition", QStringLiteral("(%1)0/1/2:4,0/1/3:2").arg(page)},
                  {"pageIndex", page},
                  {"tip", tip}};
    if (!contents.isEmpty())
        m.insert("contents", contents);
    return m;
}

// Goes from dictionaries through annotation objects to HTML in memory, with no notes file
// involved. The default book id 42 is the one the expected links of the first test spell out.
QString body(const QVariantList& notes, bool isPDF, qint64 bookId = 42)
{
    return ChannelNotesPage::notesHTML(annotationObjectsFromNotes(notes, isPDF), bookId);
}

int count(const QString& text, const QString& what)
{
    return int(text.count(what));
}

} // namespace

TEST(NotesPage, PagesOfAPdfBookAndOfAWebBook)
{
    struct Case {
        const char* name;
        QVariantList notes;
        bool isPDF;
        // A string may be listed twice, as the opening div is in the first case; it must then be
        // found twice, the second time behind everything listed before it.
        QStringList inOrder;  // what the page shows, in this order
        // Counts pages with something to show, not notes: two highlights on index 2 and a note on
        // index 6 make 2.
        int groups;
    } cases[] = {
        {"pdf: two highlights on page 3, a note on page 7",
         {pdfMarkup("Highlight", 2, "first marked"), pdfMarkup("Highlight", 2, "second marked", "why it matters"),
          pdfNote("Text", 6, "a note on seven")},
         true,
         {"<div class=\"wf_notepage\">", "first marked", "second marked", "<p class=\"comment\">why it matters</p>",
          "href=\"wfbook://localhost/42?pageidx=2\">3</a>", "<div class=\"wf_notepage\">", "a note on seven",
          "href=\"wfbook://localhost/42?pageidx=6\">7</a>"},
         2},
        {"web: a strike-out and an underline on one page, a highlight later",
         {webMark(107, 0, QColor(255, 0, 0), "struck words"), webMark(108, 0, QColor(0, 255, 0), "underlined words", "mine"),
          webMark(106, 4, QColor(255, 224, 0), "highlighted words")},
         false,
         {"background-color:#ff0000", "markup StrikeOut", "struck words", "markup Underline", "mine",
          "pageidx=0\">1</a>", "background-color:#ffe000", "highlighted words", "pageidx=4\">5</a>"},
         2},
        {"free text with Chinese contents",
         {pdfNote("FreeText", 1, QStringLiteral("中文笔记\nsecond line"))},
         true,
         {"class=\"markup FreeText zhcn\"", "<span style=\"color:#0000ff\">中文笔记<br>second line</span>"},
         1},
        {"a link, an ink drawing and an empty highlight give nothing",
         {QVariantMap{{"type", "Link"}, {"bounds", "{{1, 1}, {10, 10}}"}, {"pageIndex", 0}, {"contents", "label"},
                      {"actionURL", "https://example.org"}},
          QVariantMap{{"type", "Ink"}, {"bounds", "{{1, 1}, {10, 10}}"}, {"pageIndex", 0},
                      {"pointLists", QVariantList{QVariantList{"{1, 1}", "{5, 5}"}}}},
          pdfMarkup("Highlight", 0, "")},
         true,
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString page = body(c.notes, c.isPDF);
        // For the last case these two counts are the real test: its list of expected parts is
        // empty, so the loop below checks nothing there.
        EXPECT_EQ(count(page, "<div class=\"wf_notepage\">"), c.groups) << page.toStdString();
        EXPECT_EQ(count(page, "<div class=\"pagelink\">"), c.groups);
        // The search resumes behind the part just found, which is what enforces the order and
        // keeps one occurrence from answering for two entries. A part that is present but too
        // early gives -1, and the ASSERT then ends the whole test, later cases included.
        qsizetype at = 0;
        for (const QString& part : c.inOrder) {
            const qsizetype found = page.indexOf(part, at);
            ASSERT_GE(found, 0) << "missing after " << at << ": " << part.toStdString() << "\n" << page.toStdString();
            at = found + part.size();
        }
        // Every group is closed: as many closing tags as opening ones.
        EXPECT_EQ(count(page, "<div"), count(page, "</div>"));
    }
}

TEST(NotesPage, NoteTextAndColoursNeverBecomeMarkup)
{
    const QString page =
        body({webMark(106, 0, QColor(255, 255, 255), "<img src=x onerror=alert(1)>", "<script>bad()</script>"),
              pdfNote("FreeText", 1, "<b>bold</b> & more")},
             false);
    EXPECT_FALSE(page.contains("<img")) << page.toStdString();
    EXPECT_FALSE(page.contains("<script>"));
    // The escaped forms must be there too; without these two checks a page that simply dropped the
    // notes would pass.
    EXPECT_TRUE(page.contains("&lt;img src=x onerror=alert(1)&gt;"));
    EXPECT_TRUE(page.contains("&lt;script&gt;bad()&lt;/script&gt;"));
    // Every style attribute holds one colour of seven characters.
    const QRegularExpression style(QStringLiteral("style=\"([^\"]*)\""));
    // Takes the value of each style attribute in turn. Only a lone color or background-color with
    // six lowercase hex digits matches, so white must read #ffffff; a name, an eight-digit form
    // with alpha or a second declaration fails.
    for (auto it = style.globalMatch(page); it.hasNext();)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^(background-)?color:#[0-9a-f]{6}$"))
                        .match(it.next().captured(1))
                        .hasMatch());
}

TEST(NotesPage, UnpairedSurrogatesOfANotesFileReadBackAsReplacementCharacters)
{
    // A notes file (from the sync folder, say) may hold half of a pair in
    // its text: read back, every note's text is valid, each half made
    // U+FFFD and whole pairs kept, so that the page (and the RTF made of
    // the same notes) holds valid text.
    wftest::ScopedXdg xdg;
    resetNotesStoreForTesting();
    // Together the two halves encode U+1F600; either one alone is not valid UTF-16.
    const QString high(QChar(0xD83D)), low(QChar(0xDE00));
    const QString fffd(QChar(QChar::ReplacementCharacter));
    for (const bool isPDF : {true, false}) {
        SCOPED_TRACE(isPDF);
        // The halves stand in different strings, each beside a space or a letter, so neither can
        // join the other into a whole pair by accident.
        const QVariantMap note = isPDF ? pdfMarkup("Highlight", 0, "tip " + high + " end", "why " + low + "x")
                                       : webMark(106, 0, QColor(255, 224, 0), "tip " + high + " end", "why " + low + "x");
        // The counter-example: an intact pair that must survive. It sits in the contents of the
        // PDF note but in the tip of the web mark, so both fields are covered over the two rounds.
        const QVariantMap whole = isPDF ? pdfNote("Text", 1, "smile " + high + low)
                                        : webMark(106, 1, QColor(255, 224, 0), "smile " + high + low);
        const QString path = noteFilePath("0123456789abcdef0123456789abcdef", isPDF);
        ASSERT_TRUE(saveNoteData(path, archivedNotesData({note, whole})));

        const QString page = ChannelNotesPage::buildBookNotesPage(path, isPDF, 7);
        EXPECT_TRUE(page.contains("tip " + fffd + " end")) << page.toStdString();
        EXPECT_TRUE(page.contains("why " + fffd + "x"));
        EXPECT_TRUE(page.contains("smile " + high + low));
        // Valid text: it goes to UTF-8 and back unchanged.
        EXPECT_EQ(QString::fromUtf8(page.toUtf8()), page);

        // Reads the same file again without the page builder, to show that the repair already
        // holds in the annotation objects. The root must pass through the migration for its own
        // kind of book before it becomes a list of notes.
        const NotesFileContents read = readNotesFile(path);
        ASSERT_EQ(read.state, NotesFileContents::Read);
        const QList<std::shared_ptr<ZOduAnnotation>> notes =
            annotationObjectsFromNotes(isPDF ? migratePdfNotes(read.root) : migrateXmlNotes(read.root), isPDF);
        ASSERT_EQ(notes.size(), 2);
        EXPECT_EQ(notes[0]->contents(), "why " + fffd + "x");
        // Picks the field that holds the smile: the contents for the PDF note, the tip for the web
        // mark, which has no contents.
        EXPECT_EQ(notes[1]->contents().isEmpty() ? notes[1]->getTipText() : notes[1]->contents(),
                  "smile " + high + low);
    }
}

TEST(NotesPage, AMissingOrDamagedNotesFileGivesAnEmptyPage)
{
    wftest::ScopedXdg xdg;
    resetNotesStoreForTesting();
    // The page for no notes at all serves as the yardstick: the missing and the damaged file must
    // both give exactly this text.
    const QString empty = ChannelNotesPage::pageHTML(QString());
    EXPECT_TRUE(empty.contains("<body id=\"notebody\"></body>"));
    EXPECT_TRUE(empty.contains("href=\"note.css\""));
    const QString missing = noteFilePath("0123456789abcdef0123456789abcdef", true);
    EXPECT_EQ(ChannelNotesPage::buildBookNotesPage(missing, true, 1), empty);
    // Writes to the very path that was missing a moment ago, so from here on the variable names a
    // damaged file.
    ASSERT_TRUE(wftest::writeFile(missing, "not a notes file"));
    EXPECT_EQ(ChannelNotesPage::buildBookNotesPage(missing, true, 1), empty);
    // The library only looks: the damaged file stays where it is.
    EXPECT_TRUE(QFile::exists(missing));

    // The web notes of the same identifier still give a full page, which shows that the empty
    // results above come from the state of the file and not from a builder that returns nothing
    // whatever it is given.
    const QString web = noteFilePath("0123456789abcdef0123456789abcdef", false);
    ASSERT_TRUE(saveNoteData(web, archivedNotesData({webMark(106, 3, QColor(255, 224, 0), "kept words")})));
    const QString page = ChannelNotesPage::buildBookNotesPage(web, false, 9);
    EXPECT_TRUE(page.contains("kept words"));
    EXPECT_TRUE(page.contains("wfbook://localhost/9?pageidx=3"));
}
