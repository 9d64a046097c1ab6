/*
 * Turns runs of formatted text, plain text or a QTextDocument into RTF, and reads RTF back into a
 * QTextDocument. A document is first cut into runs, and a run with formatting becomes a group of
 * its own around its escaped text. The body is written before the header, because the header's
 * colour table fills up while the body asks for indexes. Reading is one pass over the bytes with a
 * stack of states, one per open group; text gathers until its formatting changes and is then
 * inserted in one go.
 */
#include "foundation/RTFText.h"

#include "foundation/ByteWriter.h"

#include <QColor>
#include <QList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <charconv>
#include <string>
#include <unordered_map>
#include <vector>

namespace wf::RTFText {

namespace {

// Numbers the colours in the order they are first asked for. An index already handed out stays
// valid, since entries are only appended; table() must come after the last indexOf(), or the body
// would name colours the table lacks.
class ColorTable {
public:
    // The table's index of the colour (from 1; 0 is the reader's default).
    int indexOf(const QColor& color)
    {
        // rgb() leaves the alpha out, so colours that differ only in transparency share one entry.
        const QRgb rgb = color.rgb();
        // A book's notes bring hundreds of colours, looked up for each run.
        const auto [at, added] = m_indexes.try_emplace(rgb, int(m_colors.size()) + 1);
        // The list is appended to only for a new key, which keeps m_indexes[c] equal to c's
        // position in m_colors plus one.
        if (added)
            m_colors.append(rgb);
        return at->second;
    }
    QByteArray table() const
    {
        // The ";" straight after the word is the empty entry 0. With red asked for first, the
        // result is "{\colortbl;\red255\green0\blue0;}" and \cf1 means red.
        QByteArray out("{\\colortbl;");
        for (QRgb c : m_colors)
            out += "\\red" + QByteArray::number(qRed(c)) + "\\green" + QByteArray::number(qGreen(c)) + "\\blue" +
                   QByteArray::number(qBlue(c)) + ';';
        return out + '}';
    }

private:
    QList<QRgb> m_colors;
    std::unordered_map<QRgb, int> m_indexes;
};

// An unset brush has the style NoBrush but still reports a colour (black), so the style has to be
// tested as well.
bool visible(const QBrush& brush)
{
    return brush.style() != Qt::NoBrush && brush.color().alpha() > 0;
}

// Text as RTF: "\n" ends a paragraph, U+2028 a line; "\", "{" and "}" are
// escaped, characters outside ASCII written as \u with "?" for readers
// without Unicode, other control characters left out. A "\r" of its own
// and U+2029 end a paragraph too, as they do in a text document (a note
// typed elsewhere, the printed notes), so that no two lines run together.
void writeEscaped(ByteWriter& out, QStringView text)
{
    // Pieces of text, so that the room for the longest escapes ("\u-32768\'3f",
    // 12 bytes for one unit) stays small.
    constexpr qsizetype kPiece = 4096;
    for (qsizetype from = 0; from < text.size(); from += kPiece) {
        const QStringView piece = text.mid(from, kPiece);
        // Room for the worst case is taken once per piece, 12 * 4096 = 49152 bytes at most, so the
        // loop below writes through p without checking bounds.
        char* p = out.room(12 * size_t(piece.size()));
        for (qsizetype i = 0; i < piece.size(); ++i) {
            char16_t c = piece[i].unicode();
            // The "\r" of a "\r\n" stays as it is and is dropped below as a control character, so
            // the pair gives one \par. The look ahead goes into text, not piece, so a pair split
            // between two pieces is still recognised.
            if (c == '\r' && !(from + i + 1 < text.size() && text[from + i + 1] == u'\n'))
                c = '\n';
            else if (c == 0x2029)
                c = '\n';
            if (c >= 0x20 && c < 0x80 && c != '\\' && c != '{' && c != '}') {
                *p++ = char(c);
                continue;
            }
            switch (c) {
            case '\\': std::memcpy(p, "\\\\", 2); p += 2; break;
            case '{': std::memcpy(p, "\\{", 2); p += 2; break;
            case '}': std::memcpy(p, "\\}", 2); p += 2; break;
            case '\t': std::memcpy(p, "\\tab ", 5); p += 5; break;
            case '\n': std::memcpy(p, "\\par\n", 5); p += 5; break;
            case 0x2028: std::memcpy(p, "\\line ", 6); p += 6; break;
            default:
                if (c >= 0x80) {
                    std::memcpy(p, "\\u", 2);
                    p = std::to_chars(p + 2, p + 8, int(qint16(c))).ptr;
                    std::memcpy(p, "\\'3f", 4);
                    p += 4;
                }
                // other control characters carry nothing readable
            }
        }
        out.advance(p);
    }
}

// "\word<n>".
template <size_t N>
void writeControl(ByteWriter& out, const char (&word)[N], int n)
{
    out.literal(word);
    char* p = out.room(12);
    out.advance(std::to_chars(p, p + 12, n).ptr);
}

// Opens the outermost group and leaves it open: whoever appends the body must close it with "}".
// \fs24 counts half points, so the text is 12 point.
QByteArray header(const ColorTable& colors)
{
    return "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}" + colors.table() +
           "\n\\pard\\plain\\f0\\fs24 ";
}

} // namespace

QByteArray rtfFromRuns(const QList<TextRun>& runs)
{
    // Filled while the body is written; the header can be made only after the loop.
    ColorTable colors;
    qsizetype size = 0;
    for (const TextRun& run : runs)
        size += run.text.size();
    ByteWriter body(size + size / 4 + 64);
    const QRgb black = QColor(Qt::black).rgb();
    for (const TextRun& run : runs) {
        // Black is left to the reader's default colour, so plain black text needs no group and
        // reads back with no foreground set.
        const bool foreground = run.foreground.isValid() && run.foreground.alpha() > 0 && run.foreground.rgb() != black;
        const bool background = run.background.isValid() && run.background.alpha() > 0;
        const bool styled = foreground || background || run.underline || run.strike || run.bold || run.italic;
        if (styled) {
            body.append('{');
            // The group sits inside the run's own group, because the reader hands the index to the
            // enclosing group. "\*" lets readers that don't know the word pass over it.
            if (run.strike && run.strikeColor.isValid()) {
                writeControl(body, "{\\*\\strikec", colors.indexOf(run.strikeColor));
                body.append('}');
            }
            if (foreground)
                writeControl(body, "\\cf", colors.indexOf(run.foreground));
            if (background) {
                // The same index goes out under both words, for readers that honour just one of
                // them; the reader below treats them alike.
                const int n = colors.indexOf(run.background);
                writeControl(body, "\\cb", n);
                writeControl(body, "\\highlight", n);
            }
            if (run.underline) {
                body.literal("\\ul");
                if (run.underlineColor.isValid())
                    writeControl(body, "\\ulc", colors.indexOf(run.underlineColor));
            }
            if (run.strike)
                body.literal("\\strike");
            if (run.bold)
                body.literal("\\b");
            if (run.italic)
                body.literal("\\i");
            // Ends the last control word, and the reader swallows it. Without it, bold "old" would
            // be written "\bold" and read as one unknown word.
            body.append(' ');
        }
        writeEscaped(body, run.text);
        if (styled)
            body.append('}');
    }
    body.literal("}\n");
    // Put together once: the body of a book's notes is most of a megabyte.
    QByteArray out = header(colors);
    out.reserve(out.size() + body.size());
    out.append(body.take());
    return out;
}

namespace {

// Cuts the document into one run per fragment, with a bare "\n" run between blocks. Colours that
// are not set stay invalid in the run.
QList<TextRun> runsOfDocument(const QTextDocument& text)
{
    QList<TextRun> runs;
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat f = fragment.charFormat();
            TextRun run;
            run.text = fragment.text();
            if (visible(f.foreground()))
                run.foreground = f.foreground().color();
            if (visible(f.background()))
                run.background = f.background().color();
            run.underline = f.fontUnderline() || f.underlineStyle() != QTextCharFormat::NoUnderline;
            run.underlineColor = f.underlineColor();
            run.strike = f.fontStrikeOut();
            run.strikeColor = f.property(kStrikeColorProperty).value<QColor>();
            // Weights below Bold, such as DemiBold, count as not bold.
            run.bold = f.fontWeight() >= QFont::Bold;
            run.italic = f.fontItalic();
            runs.append(run);
        }
        // No break after the last block, otherwise a document written and read back would gain an
        // empty paragraph.
        if (block.next().isValid())
            runs.append(TextRun{QStringLiteral("\n")});
    }
    return runs;
}

} // namespace

QByteArray rtfFromTextDocument(const QTextDocument& text)
{
    return rtfFromRuns(runsOfDocument(text));
}

// The direct way, without RTF in between: transparency and an explicit black, which rtfFromRuns()
// drops, are kept. A "\n" in a run starts a new block, as insertText() does for line feeds.
std::unique_ptr<QTextDocument> textDocumentFromRuns(const QList<TextRun>& runs)
{
    auto doc = std::make_unique<QTextDocument>();
    QTextCursor cursor(doc.get());
    for (const TextRun& run : runs) {
        QTextCharFormat f;
        if (run.foreground.isValid())
            f.setForeground(run.foreground);
        if (run.background.isValid())
            f.setBackground(run.background);
        if (run.underline) {
            f.setUnderlineStyle(QTextCharFormat::SingleUnderline);
            if (run.underlineColor.isValid())
                f.setUnderlineColor(run.underlineColor);
        }
        if (run.strike) {
            f.setFontStrikeOut(true);
            if (run.strikeColor.isValid())
                f.setProperty(kStrikeColorProperty, run.strikeColor);
        }
        if (run.bold)
            f.setFontWeight(QFont::Bold);
        if (run.italic)
            f.setFontItalic(true);
        cursor.insertText(run.text, f);
    }
    return doc;
}

// One unformatted body under a header whose colour table holds just the default entry. Empty text
// still gives a complete RTF document.
QByteArray rtfFromPlainText(const QString& text)
{
    ByteWriter body(text.size() + text.size() / 4 + 64);
    writeEscaped(body, text);
    body.literal("}\n");
    return header(ColorTable()) + body.take();
}

// ---- reading back ----

namespace {

// The most groups that may be open at once; one more makes read() give up with null, so the stack
// stays bounded whatever the input.
constexpr int kMaxDepth = 256;

struct RunState {
    int cf = 0, cb = 0, ulc = 0, strikec = 0;
    bool ul = false, strike = false, b = false, i = false;
    int uc = 1;
    bool skip = false;  // a destination we don't read
    bool colortbl = false;
};

// Reads one RTF text. It keeps a reference to the bytes, which must outlive it, and read() gives
// the document away, so a Reader serves for one call.
class Reader {
public:
    explicit Reader(const QByteArray& rtf) : m_in(rtf), m_doc(std::make_unique<QTextDocument>()), m_cursor(m_doc.get())
    {
    }

    std::unique_ptr<QTextDocument> read()
    {
        // Null is returned for input that does not start as RTF, nests too deep or ends before its
        // first group is closed; there is no partial document.
        if (!m_in.startsWith("{\\rtf"))
            return nullptr;
        std::vector<RunState> stack;
        RunState state;
        bool sawEnd = false;
        qsizetype pos = 0;
        int skipChars = 0;
        QColor pendingColor(0, 0, 0);
        bool colorStarted = false;
        while (pos < m_in.size() && !sawEnd) {
            const char c = m_in[pos];
            if (c == '{') {
                if (stack.size() >= kMaxDepth)
                    return nullptr;
                // Pending text is not flushed here: the new group starts with the same formatting,
                // so its text may continue the run.
                stack.push_back(state);
                ++pos;
                continue;
            }
            if (c == '}') {
                flush(state);
                if (stack.empty())
                    return nullptr;
                state = stack.back();
                stack.pop_back();
                // Closing the outermost group ends the reading, and bytes after it are ignored.
                sawEnd = stack.empty();
                ++pos;
                continue;
            }
            if (c == '\\') {
                ++pos;
                if (pos >= m_in.size())
                    break;
                const char d = m_in[pos];
                if (d == '\\' || d == '{' || d == '}') {
                    text(state, skipChars, QChar(QLatin1Char(d)));
                    ++pos;
                    continue;
                }
                if (d == '\'') {
                    const int v = m_in.mid(pos + 1, 2).toInt(nullptr, 16);
                    text(state, skipChars, QChar(char16_t(v)));  // cp1252's letters are Latin-1's here
                    pos += 3;
                    continue;
                }
                if (d == '*') {
                    // Holds until the group's "}" brings back the saved state.
                    state.skip = true;
                    ++pos;
                    continue;
                }
                if (d == '\n' || d == '\r') {
                    newParagraph(state);
                    ++pos;
                    continue;
                }
                if (!((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z'))) {
                    if (d == '~')
                        text(state, skipChars, QChar(0xA0));
                    ++pos;
                    continue;
                }
                qsizetype end = pos;
                while (end < m_in.size() && ((m_in[end] >= 'a' && m_in[end] <= 'z') || (m_in[end] >= 'A' && m_in[end] <= 'Z')))
                    ++end;
                const QByteArray word = m_in.mid(pos, end - pos);
                qsizetype numEnd = end;
                if (numEnd < m_in.size() && m_in[numEnd] == '-')
                    ++numEnd;
                while (numEnd < m_in.size() && m_in[numEnd] >= '0' && m_in[numEnd] <= '9' && numEnd - end < 10)
                    ++numEnd;
                const bool hasNumber = numEnd > end && !(numEnd == end + 1 && m_in[end] == '-');
                const int n = hasNumber ? m_in.mid(end, numEnd - end).toInt() : 0;
                pos = hasNumber ? numEnd : end;
                // One space belongs to the control word; a second one is text.
                if (pos < m_in.size() && m_in[pos] == ' ')
                    ++pos;
                // Inside the colour table: its colours, one per ";".
                if (state.colortbl) {
                    // Marks that the entry has a colour, so that a bare ";" can be told from
                    // black.
                    colorStarted = true;
                    if (word == "red")
                        pendingColor.setRed(std::clamp(n, 0, 255));
                    else if (word == "green")
                        pendingColor.setGreen(std::clamp(n, 0, 255));
                    else if (word == "blue")
                        pendingColor.setBlue(std::clamp(n, 0, 255));
                    continue;
                }
                // Tested ahead of control(), which would ignore the word because "\*" has already
                // set skip. The index goes to the saved state as well, since "}" is about to
                // restore that one.
                if (word == "strikec" && hasNumber) {
                    // Our own colour of a strike-through, in its optional group.
                    if (!stack.empty())
                        stack.back().strikec = n;
                    state.strikec = n;
                    continue;
                }
                control(word, hasNumber, n, state, skipChars);
                continue;
            }
            // Raw line ends are layout of the RTF source, such as the one written after each \par,
            // and not text.
            if (c == '\r' || c == '\n') {
                ++pos;
                continue;
            }
            if (state.colortbl) {
                if (c == ';') {
                    // Entries are stored by position, the empty first one as an invalid colour, so
                    // an index from the text can be used directly.
                    m_colors.append(colorStarted ? pendingColor : QColor());
                    pendingColor = QColor(0, 0, 0);
                    colorStarted = false;
                }
                ++pos;
                continue;
            }
            text(state, skipChars, QChar(QLatin1Char(c)));
            ++pos;
        }
        if (!sawEnd)
            return nullptr;
        return std::move(m_doc);
    }

private:
    void control(const QByteArray& word, bool hasNumber, int n, RunState& state, int& skipChars)
    {
        if (word == "fonttbl" || word == "stylesheet" || word == "info" || word == "pict" || word == "header" ||
            word == "footer") {
            state.skip = true;
        } else if (word == "colortbl") {
            state.colortbl = true;
        } else if (state.skip) {
            return;
        } else if (word == "par") {
            newParagraph(state);
        } else if (word == "line") {
            text(state, skipChars, QChar(0x2028));
        } else if (word == "tab") {
            text(state, skipChars, QLatin1Char('\t'));
        } else if (word == "u" && hasNumber) {
            // Undoes the signed form: -8704 + 65536 = 56832, which is 0xDE00.
            text(state, skipChars, QChar(char16_t(n < 0 ? n + 65536 : n)));
            skipChars = state.uc;
        } else if (word == "uc") {
            // The limit keeps a wild number from swallowing the text that follows.
            state.uc = std::clamp(n, 0, 8);
        } else if (word == "plain") {
            flush(state);
            // \plain resets character formatting, but the fallback count is not part of that and
            // has to survive.
            const int uc = state.uc;
            state = RunState();
            state.uc = uc;
        } else if (word == "cf") {
            flush(state);
            state.cf = n;
        } else if (word == "cb" || word == "highlight" || word == "chcbpat") {
            flush(state);
            state.cb = n;
        } else if (word == "ul") {
            flush(state);
            state.ul = !hasNumber || n != 0;
        } else if (word == "ulnone") {
            flush(state);
            state.ul = false;
        } else if (word == "ulc") {
            flush(state);
            state.ulc = n;
        } else if (word == "strike") {
            flush(state);
            state.strike = !hasNumber || n != 0;
        } else if (word == "b") {
            flush(state);
            state.b = !hasNumber || n != 0;
        } else if (word == "i") {
            flush(state);
            state.i = !hasNumber || n != 0;
        }
    }

    QColor color(int index) const
    {
        // Index 0, a negative one or one past the table gives an invalid colour, which flush()
        // takes as nothing to set.
        return index > 0 && index < m_colors.size() ? m_colors[index] : QColor();
    }

    void text(const RunState& state, int& skipChars, QChar c)
    {
        if (state.skip || state.colortbl)
            return;
        if (skipChars > 0) {
            --skipChars;
            return;
        }
        // Flushing only on a real change joins neighbouring groups of equal formatting into one
        // insertion.
        if (!m_pending.isEmpty() && !sameRun(state))
            flush(m_pendingState);
        m_pending += c;
        m_pendingState = state;
    }

    // Compares what flush() turns into formatting; uc, skip and colortbl don't show in the text
    // and are left out.
    bool sameRun(const RunState& s) const
    {
        const RunState& p = m_pendingState;
        return s.cf == p.cf && s.cb == p.cb && s.ul == p.ul && s.ulc == p.ulc && s.strike == p.strike &&
               s.strikec == p.strikec && s.b == p.b && s.i == p.i;
    }

    // Inserts the pending text with the formatting recorded when it arrived. The argument is not
    // used, so it makes no difference whether the caller's state has changed since.
    void flush(const RunState&)
    {
        if (m_pending.isEmpty())
            return;
        const RunState& s = m_pendingState;
        QTextCharFormat f;
        if (color(s.cf).isValid())
            f.setForeground(color(s.cf));
        if (color(s.cb).isValid())
            f.setBackground(color(s.cb));
        if (s.ul) {
            f.setUnderlineStyle(QTextCharFormat::SingleUnderline);
            if (color(s.ulc).isValid())
                f.setUnderlineColor(color(s.ulc));
        }
        if (s.strike) {
            f.setFontStrikeOut(true);
            if (color(s.strikec).isValid())
                f.setProperty(kStrikeColorProperty, color(s.strikec));
        }
        if (s.b)
            f.setFontWeight(QFont::Bold);
        if (s.i)
            f.setFontItalic(true);
        m_cursor.insertText(m_pending, f);
        m_pending.clear();
    }

    void newParagraph(const RunState& state)
    {
        if (state.skip || state.colortbl)
            return;
        // Must come before the new block, or the pending text would land in the next paragraph.
        flush(state);
        m_cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    }

    const QByteArray& m_in;
    std::unique_ptr<QTextDocument> m_doc;
    // Built from m_doc, so it has to be declared after it.
    QTextCursor m_cursor;
    QList<QColor> m_colors;
    QString m_pending;
    RunState m_pendingState;
};

} // namespace

std::unique_ptr<QTextDocument> textDocumentFromRTF(const QByteArray& rtf)
{
    return Reader(rtf).read();
}

} // namespace wf::RTFText
