#pragma once
// Styled text as RTF, the form word processors open with its colours: the
// notes of a book (each marked text styled like its mark) and lists of
// books. Our own small writer, and a reader of the same small subset so
// that what we write can be read back and checked.
//
// What is written: paragraphs (one per text block), and per run of text its
// foreground colour (\cf), background colour (\cb and \highlight, which word
// processors read one or the other of), single underline with its colour
// (\ul, \ulc), strike-through (\strike, and its colour as \strikec, which
// readers that don't know it skip), bold and italic. Characters outside
// ASCII are written as \u with an escaped "?" for readers without Unicode, so no
// text is lost; "\", "{" and "}" are escaped.
//
// The reader takes that subset and skips every other group and control word
// (it is meant for our own files, but never trusts them: nesting and sizes
// are bounded). Pure functions; any thread.
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QTextFormat>

#include <memory>

class QTextDocument;

namespace wf::RTFText {

// The strike-through colour of a run: Qt's formats have none of their own.
inline constexpr int kStrikeColorProperty = QTextFormat::UserProperty + 0x51;

// A run of text in one style; "\n" in its text ends a paragraph. Colours
// that are not valid are not set.
struct TextRun {
    QString text;
    QColor foreground;
    QColor background;
    bool underline = false;
    QColor underlineColor;
    bool strike = false;
    QColor strikeColor;
    bool bold = false;
    bool italic = false;
};

} // namespace wf::RTFText

// Lists of a book's runs grow by moving their bytes, not run by run.
Q_DECLARE_TYPEINFO(wf::RTFText::TextRun, Q_RELOCATABLE_TYPE);

namespace wf::RTFText {

QByteArray rtfFromRuns(const QList<TextRun>& runs);
QByteArray rtfFromTextDocument(const QTextDocument& text);
// The runs as a text document (the formats of rtfFromTextDocument).
std::unique_ptr<QTextDocument> textDocumentFromRuns(const QList<TextRun>& runs);
// Plain text: each line a paragraph.
QByteArray rtfFromPlainText(const QString& text);
// The subset above as a text document; null for data that isn't RTF.
std::unique_ptr<QTextDocument> textDocumentFromRTF(const QByteArray& rtf);

} // namespace wf::RTFText
