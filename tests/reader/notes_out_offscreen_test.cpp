// A book's notes as one styled text, as RTF and on paper: page headings,
// each marked text styled like its mark, each note; the RTF a word
// processor opens (read back by our reader and, when it is installed, by
// pandoc), a file exported beside another is never silently replaced, and
// notes printed to a PDF file hold their text.
#include "annotations/CPDFAnnotation.h"
#include "annotations/NotesText.h"
#include "foundation/GeometryStrings.h"
#include "foundation/RTFText.h"
#include "platform/Alerts.h"
#include "platform/StoredNames.h"
#include "reader/NotesPrinting.h"

#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace wf;

namespace {

// A null tip or contents string leaves its key out of the property map, while an empty but
// non-null string would still be stored. Page is a zero-based index, so 0 comes out under the
// heading "Page 1".
std::shared_ptr<ZOduAnnotation> note(const char* type, qint64 page, const QString& tip, const QString& contents,
                                     QColor color = QColor(255, 220, 0))
{
    QVariantMap p{{NoteProperty::Type, QString::fromLatin1(type)},
                  {NoteProperty::Bounds, NSStringFromRect(QRectF(10, 10, 100, 20))},
                  {NoteProperty::PageIndex, quint32(page)},
                  {NoteProperty::Color, color}};
    if (!tip.isNull())
        p.insert(NoteProperty::Tip, tip);
    if (!contents.isNull())
        p.insert(NoteProperty::Contents, contents);
    // FreeText takes the same colour a second time as its font colour; the test of the styled text
    // expects the typed words in that colour.
    if (QString::fromLatin1(type) == "FreeText")
        p.insert(NoteProperty::FontColor, color);
    return CPDFAnnotation::createAnnotationWithProperties(p);
}

// Each text block with the first run's format.
struct Block {
    QString text;
    QTextCharFormat format;
};
// Each block gives one entry, empty ones included, so a position in the list is also the block's
// number in the document.
QList<Block> blocksOf(const QTextDocument& doc)
{
    QList<Block> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QTextCharFormat f;
        // An empty block has no fragment to read, so its entry keeps a default format instead of
        // dereferencing the end iterator.
        if (auto it = b.begin(); !it.atEnd())
            f = it.fragment().charFormat();
        out.append({b.text(), f});
    }
    return out;
}

// Notes of a small book: what a reader marks on three pages.
QList<std::shared_ptr<ZOduAnnotation>> smallBook()
{
    // Two entries should leave no trace in the text: the Square, although it has contents, and the
    // last FreeText, which has neither tip nor contents. Page indexes 0, 2 and 4 become Page 1,
    // Page 3 and Page 5.
    return {
        note("Highlight", 0, "abc", QString(), QColor(255, 255, 0)),
        note("Underline", 0, QString::fromUtf8("подчёркнутый текст"), QString::fromUtf8("a note {with} \\braces"),
             QColor(0, 0, 255)),
        note("Square", 0, QString(), QStringLiteral("boxes carry no text")),
        note("StrikeOut", 2, QStringLiteral("struck"), QString(), QColor(255, 0, 0)),
        note("Text", 2, QString(), QString::fromUtf8("读书笔记")),
        note("FreeText", 4, QString(), QStringLiteral("typed on the page"), QColor(0, 128, 0)),
        note("FreeText", 4, QString(), QString()),
    };
}

} // namespace

TEST(NotesText, PagesMarksAndNotesInTheirOrder)
{
    const auto doc = NotesText::attributedStringForNotes(smallBook());
    const QList<Block> blocks = blocksOf(*doc);
    QStringList texts;
    for (const Block& b : blocks)
        texts.append(b.text);
    // A doubled bar stands for an empty block between two texts. So texts sit at even positions: 0
    // is "Page 1", 2 is "abc", 8 is "Page 3", 10 is "struck" and 16 is "typed on the page". The
    // format checks below rely on these numbers.
    EXPECT_EQ(texts.join('|'), QString::fromUtf8("Page 1||abc||подчёркнутый текст||a note {with} \\braces||"
                                                 "Page 3||struck||读书笔记||Page 5||typed on the page||"));
    EXPECT_EQ(blocks[0].format.background().style(), Qt::NoBrush) << "headings carry no style";
    EXPECT_EQ(blocks[2].format.background().color(), QColor(255, 255, 0));
    EXPECT_EQ(blocks[4].format.underlineStyle(), QTextCharFormat::SingleUnderline);
    EXPECT_EQ(blocks[4].format.underlineColor(), QColor(0, 0, 255));
    EXPECT_EQ(blocks[6].format.underlineStyle(), QTextCharFormat::NoUnderline) << "the note is plain";
    EXPECT_TRUE(blocks[10].format.fontStrikeOut());
    // Qt's character format has a strike-out flag but no colour for it, so the colour travels in a
    // property of our own.
    EXPECT_EQ(blocks[10].format.property(RTFText::kStrikeColorProperty).value<QColor>(), QColor(255, 0, 0));
    EXPECT_EQ(blocks[16].format.foreground().color(), QColor(0, 128, 0));

    // The caller's order decides: pages 2, 1, 2 give three headings.
    const auto again = NotesText::attributedStringForNotes(
        {note("Text", 1, QString(), "x"), note("Text", 0, QString(), "y"), note("Text", 1, QString(), "z")});
    // Sorting or merging by page would give two headings here instead of three.
    EXPECT_EQ(again->toPlainText().count("Page "), 3);
    EXPECT_TRUE(NotesText::attributedStringForNotes({note("Line", 0, QString(), "a line")})->isEmpty());
}

TEST(NotesText, TheRTFOpensWithItsMarksAndNotes)
{
    const auto doc = NotesText::attributedStringForNotes(smallBook());
    const QByteArray rtf = RTFText::rtfFromTextDocument(*doc);
    // The structure a word processor needs: the header, the colours of the
    // marks in the table, each mark's control words, the paragraphs.
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi"));
    EXPECT_TRUE(rtf.endsWith("}\n"));
    for (const char* part : {"\\red255\\green255\\blue0;", "\\red0\\green0\\blue255;", "\\red255\\green0\\blue0;",
                             "\\red0\\green128\\blue0;", "\\highlight", "\\ul\\ulc", "\\strike", "\\cf", "\\par",
                             "a note \\{with\\} \\\\braces"})
        EXPECT_TRUE(rtf.contains(part)) << part;
    // Escaped braces are text and need not pair up, so each side is corrected for them: all "{"
    // less the "\{" must equal all "}" less the "\}". The underline's note adds one escaped brace
    // of each kind.
    EXPECT_EQ(rtf.count("{"), rtf.count("}") - rtf.count("\\}") + rtf.count("\\{"));

    const auto back = RTFText::textDocumentFromRTF(rtf);
    ASSERT_TRUE(back);
    // The round trip compares the words and paragraph breaks only, not the styles.
    EXPECT_EQ(back->toPlainText(), doc->toPlainText());

    const QString pandoc = QStandardPaths::findExecutable("pandoc");
    // The skip comes after the checks that need no outside program, so those run on every machine.
    if (pandoc.isEmpty())
        GTEST_SKIP() << "pandoc is not installed";
    QProcess p;
    p.start(pandoc, {"-f", "rtf", "-t", "plain"});
    ASSERT_TRUE(p.waitForStarted());
    p.write(rtf);
    // Pandoc reads standard input to its end, so without this it would go on waiting for more
    // until the timeout.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString plain = QString::fromUtf8(p.readAllStandardOutput());
    for (const char* text : {"Page 1", "abc", "подчёркнутый текст", "a note {with} \\braces", "Page 3", "struck",
                             "读书笔记", "typed on the page"})
        EXPECT_TRUE(plain.contains(QString::fromUtf8(text))) << text << "\n" << plain.toStdString();
}

TEST(NotesText, ExportedNotesNeverReplaceAFileUnasked)
{
    QTemporaryDir dir;
    // Stands in for the folder dialog and always chooses the temporary folder.
    NotesPrinting::setFolderPanelRunner([&](const QString&, QWidget*) { return dir.path(); });
    QList<QString> asked;
    // The handler captures this by reference, so changing it later changes the reply to the next
    // question. The first button is Cancel, the one after it replaces the file.
    int answer = Alerts::FirstButton;
    Alerts::setHandler([&](const AlertRequest& r) {
        asked.append(r.message);
        return answer;
    });
    const QString path = NotesPrinting::exportSelectedNotes(smallBook(), "My Book", nullptr);
    EXPECT_EQ(path, dir.filePath("My Book-notes-part.rtf"));
    EXPECT_TRUE(asked.isEmpty());

    // Overwrites the export with a marker, so that the contents show whether a later export
    // touched the file.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("kept");
    f.close();
    EXPECT_TRUE(NotesPrinting::exportSelectedNotes(smallBook(), "My Book", nullptr).isEmpty()) << "Cancel keeps it";
    // Exactly one question so far: the first export met no file and asked nothing.
    ASSERT_EQ(asked.size(), 1);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "kept");
    f.close();
    answer = Alerts::FirstButton + 1;
    // Getting the same path back shows that the file was replaced, not written beside the old one
    // under another name.
    EXPECT_EQ(NotesPrinting::exportSelectedNotes(smallBook(), "My Book", nullptr), path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("{\\rtf1"));
    f.close();

    // Notes that are all lines and links write nothing.
    EXPECT_TRUE(NotesPrinting::exportSelectedNotes({note("Line", 0, QString(), "x")}, "Lines", nullptr).isEmpty());
    // An empty path is also what Cancel returns, so the disk is checked too.
    EXPECT_FALSE(QFile::exists(dir.filePath("Lines-notes-part.rtf")));
    // Both hooks refer to locals of this test and outlive it unless cleared.
    NotesPrinting::setFolderPanelRunner({});
    Alerts::setHandler({});
}

TEST(NotesText, NotesPrintedToAFileHoldTheirText)
{
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    QTemporaryDir dir;
    // The sixty notes added below fall six to a page on indexes 10 to 19: note 0 is on 10, note 59
    // on 10 + 59 / 6 = 19.
    auto notes = smallBook();
    // Enough notes for several sheets.
    for (int i = 0; i < 60; ++i)
        notes.append(note("Text", 10 + i / 6, QString(), QStringLiteral("note number %1 of the long run").arg(i)));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("notes.pdf"));
    NotesPrinting::preparePrinter(&printer);
    const auto text = NotesText::attributedStringForNotes(notes);
    // The PDF is read while the printer object still exists, so painting must have ended by the
    // time this returns.
    ASSERT_TRUE(NotesPrinting::printNotesText(*text, &printer));

    QProcess p;
    p.start(pdftotext, {"-enc", "UTF-8", dir.filePath("notes.pdf"), "-"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString printed = QString::fromUtf8(p.readAllStandardOutput());
    for (const char* t : {"Page 1", "abc", "подчёркнутый текст", "struck", "typed on the page", "note number 0 of",
                          "note number 59 of the long run"})
        EXPECT_TRUE(printed.contains(QString::fromUtf8(t))) << t;
    // pdftotext ends each page with a form feed, so two of them mean at least two sheets.
    EXPECT_GE(printed.count('\f'), 2) << "the notes run over several sheets";

    QPrinter none(QPrinter::HighResolution);
    none.setOutputFormat(QPrinter::PdfFormat);
    none.setOutputFileName(dir.filePath("none.pdf"));
    // An empty document is refused, and the caller learns it from the result.
    EXPECT_FALSE(NotesPrinting::printNotesText(QTextDocument(), &none));
}
