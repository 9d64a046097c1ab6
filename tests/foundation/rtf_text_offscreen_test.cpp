// Styled text as RTF: special characters and every script escaped so that
// they come back, each run's colours and lines kept, and our reader of the
// subset reading what word processors write around it (and refusing what
// is no RTF).
#include "foundation/RTFText.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace wf;

namespace {

// The runs of a document: text and format, with paragraphs as "\n".
struct TextRun {
    QString text;
    QTextCharFormat format;
};

QList<TextRun> runsOf(const QTextDocument& doc)
{
    QList<TextRun> runs;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it)
            runs.append({it.fragment().text(), it.fragment().charFormat()});
        if (b.next().isValid())
            runs.append({QStringLiteral("\n"), {}});
    }
    return runs;
}

QString textOf(const QByteArray& rtf)
{
    const auto doc = RTFText::textDocumentFromRTF(rtf);
    return doc ? doc->toPlainText() : QStringLiteral("<not RTF>");
}

} // namespace

TEST(RTFText, EveryCharacterComesBack)
{
    struct Row {
        const char* name;
        QString text;
        QByteArray written;  // as it must appear in the file
    };
    const std::vector<Row> rows = {
        {"braces and backslashes", QStringLiteral("a{b}c\\d"), "a\\{b\\}c\\\\d"},
        {"Latin-1", QString::fromUtf8("café"), "caf\\u233\\'3f"},
        {"Russian", QString::fromUtf8("Привет"), "\\u1055\\'3f"},
        {"Chinese above U+7FFF", QString::fromUtf8("读书 龍"), "\\u-29701\\'3f"},
        {"outside the BMP", QString::fromUtf8("a😀b"), "\\u-10179\\'3f\\u-8704\\'3f"},
        {"a tab", QStringLiteral("x\ty"), "x\\tab y"},
        {"longer than the writer's pieces", QString(4095, QChar(0x44F)) + QStringLiteral("}\\ end"),
         "\\u1103\\'3f\\}\\\\ end}"},
    };
    for (const Row& row : rows) {
        const QByteArray rtf = RTFText::rtfFromPlainText(row.text);
        EXPECT_TRUE(rtf.contains(row.written)) << row.name << ": " << rtf.toStdString();
        EXPECT_EQ(textOf(rtf), row.text) << row.name;
        for (const char c : rtf)
            ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80) << row.name << ": RTF is 7-bit text";
    }
    EXPECT_EQ(textOf(RTFText::rtfFromPlainText("one\ntwo\n")), "one\ntwo\n");
    EXPECT_TRUE(RTFText::rtfFromPlainText("one\ntwo").contains("one\\par\ntwo}"));
    EXPECT_TRUE(RTFText::rtfFromPlainText(QString::fromUtf8("a\u2028b\x01" "c")).contains("a\\line bc}"));

    // Line ends of text typed elsewhere: each ends one paragraph, as in the
    // text document the same runs make (the notes as printed), and no two
    // lines run together.
    const struct {
        const char* name;
        QString text;
    } ends[] = {
        {"a carriage return", QStringLiteral("one\rtwo")},
        {"a carriage return and a line feed", QStringLiteral("one\r\ntwo")},
        {"a paragraph separator", QString::fromUtf8("one\u2029two")},
    };
    for (const auto& end : ends) {
        const QList<RTFText::TextRun> runs{{end.text}};
        const QByteArray rtf = RTFText::rtfFromRuns(runs);
        EXPECT_TRUE(rtf.contains("one\\par\ntwo}")) << end.name << ": " << rtf.toStdString();
        EXPECT_EQ(textOf(rtf), RTFText::textDocumentFromRuns(runs)->toPlainText()) << end.name;
    }
}

TEST(RTFText, RunsKeepTheirColoursAndLines)
{
    QTextDocument doc;
    QTextCursor c(&doc);
    QTextCharFormat highlight;
    highlight.setBackground(QColor(255, 255, 0));
    QTextCharFormat underline;
    underline.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    underline.setUnderlineColor(QColor(0, 0, 255));
    QTextCharFormat strike;
    strike.setFontStrikeOut(true);
    strike.setProperty(RTFText::kStrikeColorProperty, QColor(255, 0, 0));
    QTextCharFormat red;
    red.setForeground(QColor(200, 0, 0));
    c.insertText("Page 1\n\n", {});
    c.insertText("marked", highlight);
    c.insertText(" and ", {});
    c.insertText("lined", underline);
    c.insertText("\n", {});
    c.insertText("struck", strike);
    c.insertText(" then ", {});
    c.insertText("red", red);

    const QByteArray rtf = RTFText::rtfFromTextDocument(doc);
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi"));
    EXPECT_TRUE(rtf.contains("{\\colortbl;"));
    EXPECT_TRUE(rtf.contains("\\red255\\green255\\blue0;"));
    const auto back = RTFText::textDocumentFromRTF(rtf);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toPlainText(), doc.toPlainText());
    const QList<TextRun> want = runsOf(doc), got = runsOf(*back);
    ASSERT_EQ(got.size(), want.size()) << back->toPlainText().toStdString();
    for (qsizetype i = 0; i < want.size(); ++i) {
        const QTextCharFormat& w = want[i].format;
        const QTextCharFormat& g = got[i].format;
        EXPECT_EQ(got[i].text, want[i].text);
        EXPECT_EQ(g.background().color().name(), w.background().color().name()) << want[i].text.toStdString();
        EXPECT_EQ(g.background().style() == Qt::NoBrush, w.background().style() == Qt::NoBrush);
        EXPECT_EQ(g.underlineStyle(), w.underlineStyle());
        EXPECT_EQ(g.underlineColor().name(), w.underlineColor().name());
        EXPECT_EQ(g.fontStrikeOut(), w.fontStrikeOut());
        EXPECT_EQ(g.property(RTFText::kStrikeColorProperty).value<QColor>().name(),
                  w.property(RTFText::kStrikeColorProperty).value<QColor>().name());
        EXPECT_EQ(g.foreground().color().name(), w.foreground().color().name());
    }
}

TEST(RTFText, TheReaderTakesTheSubsetAndRefusesTheRest)
{
    // What a word processor writes around the same runs: groups it does not
    // read are skipped, hex escapes and \u with other fallbacks are read.
    const QByteArray foreign =
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}{\\colortbl;\\red0\\green128\\blue0;}{\\*\\generator Writer;}"
        "{\\info{\\title Hidden}}\\uc2 caf\\'e9 {\\cf1 green}\\par \\u1044??x y}";
    EXPECT_EQ(textOf(foreign), QString::fromUtf8("café green\nДx y"));
    const auto doc = RTFText::textDocumentFromRTF(foreign);
    ASSERT_TRUE(doc);
    EXPECT_EQ(runsOf(*doc)[1].format.foreground().color(), QColor(0, 128, 0));

    for (const QByteArray& bad : {QByteArray(), QByteArray("plain text"), QByteArray("{\\rtf1 never closed"),
                                  QByteArray(10000, '{').prepend("{\\rtf1")})
        EXPECT_FALSE(RTFText::textDocumentFromRTF(bad)) << bad.left(40).toStdString();
}
