/*
 * Turns a list of annotations into styled text in one pass, which both outputs share. notesRuns
 * picks the annotations that carry text and emits page headings, marked texts and notes as runs.
 * rtfForNotes and attributedStringForNotes only hand those runs to RTFText, so the RTF and the
 * document have the same content. The overloads taking shared pointers first build a list of plain
 * pointers, borrowed for the length of the call.
 */
#include "annotations/NotesText.h"

#include "annotations/CPDFAnnotation.h"
#include "annotations/ZOduAnnotation.h"
#include "foundation/RTFText.h"

#include <QCoreApplication>
#include <QTextDocument>

namespace wf::NotesText {

namespace {

// "<Page> %2\n\n": the heading of a page once its number is put in.
QString pageHeadingPattern()
{
    // Only %1 is filled here; %2 stays in the result for the caller's arg(), so page index 4 ends
    // up as "Page 5".
    return QStringLiteral("%1 %2\n\n").arg(QCoreApplication::translate("NotesText", "Page"));
}

} // namespace

QString notesPageHeading(qint64 pageIndex)
{
    return pageHeadingPattern().arg(pageIndex + 1);
}

QList<RTFText::TextRun> notesRuns(const QList<const ZOduAnnotation*>& notes)
{
    QList<RTFText::TextRun> runs;
    // Room for two runs a note (a marked text and its paragraph's end),
    // which most notes with text give.
    runs.reserve(2 * notes.size() + 1);
    const QString paragraphEnd = QStringLiteral("\n\n");
    // Translated once, not for every page.
    const QString headingPattern = pageHeadingPattern();
    // Page index 0 equals the initial lastPage, so without this flag the first page would get no
    // heading.
    bool anyPage = false;
    qint64 lastPage = 0;
    for (const ZOduAnnotation* a : notes) {
        if (!a)
            continue;
        const qint64 kind = a->annoteMode();
        if (kind != kFreeTextAnnotation && kind != kNoteAnnotation && kind != kHighlightAnnotation &&
            kind != kStrikeOutAnnotation && kind != kUnderlineAnnotation)
            continue;
        const QString tip = a->getTipText();
        const QString contents = a->contents();
        // Dropped before the heading is added, so an annotation without text cannot start a page.
        if (tip.isEmpty() && contents.isEmpty())
            continue;
        const bool freeText = kind == kFreeTextAnnotation;
        const QString& main = freeText ? contents : tip;
        // Compared with the previous heading only: page indexes 0, 0, 2, 0 give the headings 1, 3,
        // 1.
        if (!anyPage || a->pageIndex() != lastPage) {
            runs.append(RTFText::TextRun{headingPattern.arg(a->pageIndex() + 1)});
            lastPage = a->pageIndex();
            anyPage = true;
        }
        if (!main.isEmpty()) {
            RTFText::TextRun run{main};
            const QColor color = a->color();
            switch (kind) {
            case kUnderlineAnnotation:
                run.underline = true;
                run.underlineColor = color;
                break;
            case kStrikeOutAnnotation:
                run.strike = true;
                run.strikeColor = color;
                break;
            case kHighlightAnnotation:
                run.background = color;
                break;
            case kFreeTextAnnotation:
                // An unset or fully transparent colour would hide the text, so the run then keeps
                // the default one.
                if (a->notationColor().isValid() && a->notationColor().alpha() > 0)
                    run.foreground = a->notationColor();
                break;
            default:
                break;
            }
            runs.append(std::move(run));
            // A run of its own, so that the underline, strike or background ends with the marked
            // text.
            runs.append(RTFText::TextRun{paragraphEnd});
        }
        // Free text has already given its contents as the main text and would appear twice.
        if (!freeText && a->hasNoteText() && !contents.isEmpty())
            runs.append(RTFText::TextRun{contents + paragraphEnd});
    }
    return runs;
}

std::unique_ptr<QTextDocument> attributedStringForNotes(const QList<const ZOduAnnotation*>& notes)
{
    return RTFText::textDocumentFromRuns(notesRuns(notes));
}

QByteArray rtfForNotes(const QList<std::shared_ptr<ZOduAnnotation>>& notes)
{
    // Null entries are passed on as null and skipped in notesRuns.
    QList<const ZOduAnnotation*> plain;
    plain.reserve(notes.size());
    for (const auto& a : notes)
        plain.append(a.get());
    return RTFText::rtfFromRuns(notesRuns(plain));
}

std::unique_ptr<QTextDocument> attributedStringForNotes(const QList<std::shared_ptr<ZOduAnnotation>>& notes)
{
    QList<const ZOduAnnotation*> plain;
    plain.reserve(notes.size());
    for (const auto& a : notes)
        plain.append(a.get());
    return attributedStringForNotes(plain);
}

} // namespace wf::NotesText
